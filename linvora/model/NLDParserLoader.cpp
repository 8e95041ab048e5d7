#include "linvora/model/NLDParserLoader.h"

#include <string>

#include "kro/model/Region.h"
#include "linvora/model/NodeLinkDiagramParser.h"
#include "vorn/xml/ParserLoader.h"

namespace kro {

namespace {

/// The loader of one diagram element: accepts exactly `elementName`, and makes model M
/// with its parser P under a parser of a model.
template <class M, class P>
std::shared_ptr<vorn::ChildParserLoader> diagramLoader(const std::string& elementName) {
  return vorn::ChildParserLoader::create(
      [&elementName](std::string_view name, const vorn::XmlAttributes&) { return name == elementName; },
      [&elementName](const std::shared_ptr<vorn::Parser>& parent) -> std::shared_ptr<vorn::Parser> {
        auto modelParser = std::dynamic_pointer_cast<ModelParser>(parent);
        if (!modelParser) return nullptr;
        std::shared_ptr<M> model = M::create();
        auto parser =
            std::make_shared<P>(parent->getParserContextManager(), modelParser->getGraphParserResults(), model);
        if (auto region = std::dynamic_pointer_cast<LayoutRegion>(modelParser->getModel())) {
          region->region.assignModel(model);
        } else if (const auto& results = modelParser->getGraphParserResults()) {
          // Read all the same, but no region holds it: without a word the host would be
          // left with a template that draws nothing.
          results->addWarning("<" + elementName + "> outside a <LayoutRegion> is read but drawn nowhere");
        }
        return parser;
      });
}

const std::string& decisionTreeElement() {
  static const std::string name = "DecisionTree";
  return name;
}

const std::string& networkDiagramElement() {
  static const std::string name = "NetworkDiagram";
  return name;
}

}  // namespace

void NLDParserLoader::loadParsers(const std::shared_ptr<vorn::ParserManager>& manager) {
  if (!manager) return;
  manager->addChildElementParserLoader(diagramLoader<DecisionTree, DecisionTreeParser>(decisionTreeElement()));
  manager->addChildElementParserLoader(diagramLoader<NetworkDiagram, NetworkDiagramParser>(networkDiagramElement()));
}

}  // namespace kro
