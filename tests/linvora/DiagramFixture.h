#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kro/data/DataSource.h"
#include "linvora/model/DecisionTree.h"
#include "linvora/render/DecisionTreeRenderer.h"
#include "linvora/render/ViewportManager.h"

namespace testing_support {

/// A decision tree drawn from rows of (id, parent, label, class, count): the model with
/// its roles bound, its renderer and the rows, committed with `commit`.
struct DecisionTreeScene {
  std::shared_ptr<kro::DecisionTree> model = kro::DecisionTree::create();
  std::shared_ptr<kro::DecisionTreeRenderer> renderer;
  std::vector<std::vector<std::string>> rows;

  /// The model's own renderer, or `made` (a subclass) in its place.
  explicit DecisionTreeScene(std::shared_ptr<kro::DecisionTreeRenderer> made = nullptr) {
    model->nodeId.set(kro::Role::create(vorn::makeText("id")));
    model->parentId.set(kro::Role::create(vorn::makeText("parent")));
    model->nodeTitle.set(kro::Role::create(vorn::makeText("label")));
    renderer = made ? std::move(made) : std::static_pointer_cast<kro::DecisionTreeRenderer>(model->createRenderer());
    renderer->setRendererModel(model);
  }

  void add(std::string id, std::string parent, std::string label = "", std::string group = "",
           std::string count = "1") {
    rows.push_back({std::move(id), std::move(parent), std::move(label), std::move(group), std::move(count)});
  }

  /// Hands the rows to the renderer as a new data source and runs the update cycle.
  std::shared_ptr<kro::TableDataSource> commit() {
    auto source = kro::TableDataSource::create({"id", "parent", "label", "class", "count"});
    for (const auto& row : rows) source->addRow(row);
    renderer->setDataSource(source);
    renderer->validateNow();
    return source;
  }

  std::shared_ptr<kro::TreeNodeItem> node(const std::string& id) const {
    return std::dynamic_pointer_cast<kro::TreeNodeItem>(renderer->getItemManager()->getItemById(vorn::makeText(id)));
  }
  const plavex::DisplayList& display() const { return *renderer->getDisplayListEditor()->getDisplayList(); }
};

}  // namespace testing_support
