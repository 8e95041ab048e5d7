#pragma once

#include <memory>

#include "kro/Export.h"
#include "kro/model/RendererModel.h"
#include "vorn/properties/Property.h"

namespace kro {

/// A data renderer model that draws a visualization of its data, with a transparency
/// that applies to all that it draws.
class KRO_EXPORT DataVisualization : public DataRendererModel {
public:
  /// 0 (opaque) to 1; legends take it unless an attribute object sets its own.
  vorn::Property<float> transparency{this, 0.0f};

protected:
  DataVisualization() = default;
  DataVisualization(const DataVisualization& other)
      : DataRendererModel(other), transparency(this, other.transparency, other.transparency.get()) {}
};

/// A visualization that occupies a region of a graph.
class KRO_EXPORT Region : public DataVisualization {
public:
  /// How the display list renders the region's objects; passed on uninterpreted.
  vorn::Property<unsigned> renderingMode{this, 0u};

protected:
  Region() = default;
  Region(const Region& other)
      : DataVisualization(other), renderingMode(this, other.renderingMode, other.renderingMode.get()) {}
};

/// The container that lays out one region of a graph. A template's diagram element is
/// parsed into `region`; a later one replaces an earlier one.
class KRO_EXPORT LayoutRegion : public KROModel {
public:
  static std::shared_ptr<LayoutRegion> create() { return make<LayoutRegion>(); }

  vorn::Property<std::shared_ptr<Region>> region{this};

protected:
  LayoutRegion() = default;
  void _registerSubModelProperties() override {
    KROModel::_registerSubModelProperties();
    registerSubModelProperty(region);
  }
};

class Overlay;

/// A layer of a layout overlay map: something drawn over a map that may hand the
/// framework an overlay and a renderer model of its own.
class KRO_EXPORT AbstractLayoutOverlayMapLayer : public KROModel {
public:
  virtual std::shared_ptr<Overlay> getOverlay() = 0;
  virtual std::shared_ptr<RendererModel> getRendererModel() = 0;

protected:
  AbstractLayoutOverlayMapLayer() = default;
  AbstractLayoutOverlayMapLayer(const AbstractLayoutOverlayMapLayer&) = default;
  AbstractLayoutOverlayMapLayer& operator=(const AbstractLayoutOverlayMapLayer&) = default;
};

}  // namespace kro
