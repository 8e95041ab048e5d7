#pragma once

#include <memory>

#include "kro/data/DataSource.h"
#include "kro/model/RendererModel.h"
#include "vorn/events/EventDispatcher.h"

namespace kro {

/// The seam between the framework and whatever draws a model.
///
/// A model makes its renderer (`RendererModel::createRenderer`); the framework then binds
/// the renderer to the model and hands it a data source. The renderer holds both; neither
/// holds the renderer. Renderers are made by their class's static `create` and held by
/// shared handle. Main thread only.
class AbstractRenderer : public vorn::EventDispatcher, public std::enable_shared_from_this<AbstractRenderer> {
public:
  const std::shared_ptr<RendererModel>& getRendererModel() const { return rendererModel_; }
  virtual void setRendererModel(std::shared_ptr<RendererModel> model) { rendererModel_ = std::move(model); }

  const std::shared_ptr<DataSource>& getDataSource() const { return dataSource_; }
  virtual void setDataSource(std::shared_ptr<DataSource> dataSource) { dataSource_ = std::move(dataSource); }

protected:
  AbstractRenderer() = default;

private:
  std::shared_ptr<RendererModel> rendererModel_;
  std::shared_ptr<DataSource> dataSource_;
};

}  // namespace kro
