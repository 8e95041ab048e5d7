#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kro/data/DataSource.h"
#include "kro/parsers/GraphTemplateReader.h"
#include "linvora/model/NLDParserLoader.h"
#include "linvora/model/NetworkDiagram.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "linvora/render/ViewportManager.h"

namespace testing_support {

/// A network diagram as a host makes one: a graph template read with the diagram
/// parsers, its renderer, and rows of the columns below, committed with `commit`.
struct NetworkScene {
  /// The roles of the template's NetworkDiagram element, by column.
  static constexpr const char* ROLES =
      R"(type="kind" nodeId="id" linkId="id" fromId="from" toId="to" linkDirection="direction" )"
      R"(nodeX="x" nodeY="y" nodeLabel="name")";
  static inline const std::vector<std::string> COLUMNS{"kind", "id",   "from",  "to",   "direction", "x",
                                                       "y",    "name", "group", "heat", "size",      "bytes"};

  std::shared_ptr<kro::NetworkDiagram> model;
  std::shared_ptr<kro::NetworkDiagramRenderer> renderer;
  std::vector<std::vector<std::string>> rows;
  std::shared_ptr<kro::TableDataSource> source;

  /// `attributes` go on the NetworkDiagram element after the roles, `children` inside it;
  /// `maps` are the graph's range attributes maps.
  explicit NetworkScene(const std::string& attributes = "", const std::string& children = "",
                        const std::string& maps = "", const std::string& roles = ROLES) {
    auto manager = vorn::ParserManager::create();
    kro::GraphParserLoader::loadParsers(*manager);
    kro::NLDParserLoader::loadParsers(manager);
    const auto results =
        kro::readGraphTemplate(*manager, "<Graph>" + maps + "<LayoutRegion><NetworkDiagram " + roles + " " +
                                             attributes + ">" + children + "</NetworkDiagram></LayoutRegion></Graph>");
    const auto& graph = results->getGraph();
    model = std::dynamic_pointer_cast<kro::NetworkDiagram>(graph->layoutRegion.get()->region.get());
    renderer = std::dynamic_pointer_cast<kro::NetworkDiagramRenderer>(model->createRenderer());
    renderer->setRendererModel(model);
  }

  void addNode(std::string id, std::string x, std::string y, std::string name = "", std::string group = "",
               std::string heat = "", std::string size = "") {
    rows.push_back({"NODE", std::move(id), "", "", "", std::move(x), std::move(y), std::move(name), std::move(group),
                    std::move(heat), std::move(size), ""});
  }
  void addLink(std::string id, std::string from, std::string to, std::string direction = "", std::string bytes = "") {
    rows.push_back({"LINK", std::move(id), std::move(from), std::move(to), std::move(direction), "", "", "", "", "", "",
                    std::move(bytes)});
  }

  /// Hands the rows to the renderer as a new data source (of `columns`, all by default)
  /// and runs the update cycle.
  std::shared_ptr<kro::TableDataSource> commit(const std::vector<std::string>& columns = COLUMNS) {
    source = kro::TableDataSource::create(columns);
    for (const auto& row : rows) {
      std::vector<std::string> fields;
      for (const auto& column : columns) {
        const auto at = std::find(COLUMNS.begin(), COLUMNS.end(), column) - COLUMNS.begin();
        fields.push_back(row[static_cast<std::size_t>(at)]);
      }
      source->addRow(fields);
    }
    renderer->setDataSource(source);
    renderer->validateNow();
    return source;
  }

  std::shared_ptr<kro::NodeItem> node(const std::string& id) const {
    return std::dynamic_pointer_cast<kro::NodeItem>(renderer->getItemManager()->getItemById(vorn::makeText(id)));
  }
  std::shared_ptr<kro::LinkItem> link(const std::string& id) const {
    return std::dynamic_pointer_cast<kro::LinkItem>(renderer->getItemManager()->getItemById(vorn::makeText(id)));
  }
  const plavex::DisplayList& display() const { return *renderer->getDisplayListEditor()->getDisplayList(); }
  /// The display object an item was drawn as.
  template <class Object>
  Object* objectOf(const std::shared_ptr<kro::NodeLinkDiagramItem>& item) const {
    return dynamic_cast<Object*>(renderer->getItemManager()->getDisplayNode(item));
  }
  /// Where an item's position is on the screen.
  std::array<float, 2> screenOf(const std::string& id) const {
    const auto p = node(id)->getPosition();
    return display().toScreen(p.x, p.y);
  }
};

}  // namespace testing_support
