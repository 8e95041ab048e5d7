// Feeds arbitrary bytes to the graph-template reader, then walks whatever model it gives:
// copies the diagram, reads every role through the role metadata and every styled value
// through its own `get`, so that the sanitizers watch the check, the parsers, resolution,
// copies and destruction on every input.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "linvora/linvora.h"

namespace {

const vorn::ParserManager& templateManager() {
  static const std::shared_ptr<vorn::ParserManager> manager = [] {
    auto made = vorn::ParserManager::create();
    kro::GraphParserLoader::loadParsers(*made);
    kro::NLDParserLoader::loadParsers(made);
    return made;
  }();
  return *manager;
}

// Reads a styled value through its own `get`, which resolves it; answers whether it was
// one of the types T.
template <class... T>
bool readStyled(const kro::StyleBinding& value) {
  const auto readAs = [&]<class V>(V*) {
    const auto* typed = dynamic_cast<const kro::StyleAttributeProperty<V>*>(&value.asProperty());
    if (typed == nullptr) return false;
    static_cast<void>(typed->get());
    return true;
  };
  return (readAs(static_cast<T*>(nullptr)) || ...);
}

std::size_t readStyles(const kro::AttributesModel& object) {
  std::size_t read = 0;
  for (const kro::StyleBinding* value : object.getStyledValues()) {
    read += value->findDecidingBundle() != nullptr;
    read += readStyled<unsigned, float, vorn::Text, std::shared_ptr<const vorn::Dimension>, vorn::FontStyle::type,
                       vorn::FontWeight::type, vorn::LineStyle::type>(*value);
  }
  return read;
}

std::size_t readStyles(std::initializer_list<const kro::AttributesModel*> objects) {
  std::size_t read = 0;
  for (const kro::AttributesModel* object : objects) read += readStyles(*object);
  return read;
}

std::size_t walk(const std::shared_ptr<kro::DecisionTree>& source) {
  if (!source) return 0;
  auto tree = kro::DecisionTree::createCopy(source);
  return tree->getRoleMetadata()->getAllRoles().size() +
         readStyles({tree->nodeFillAttrs.get().get(), tree->linkAttrs.get().get(), tree->linkFillAttrs.get().get(),
                     tree->nodeOutlineAttrs.get().get(), tree->nodeTitleAttrs.get().get(),
                     tree->nodeInputLabelAttrs.get().get(), tree->nodeOutputLabelAttrs.get().get(),
                     tree->nodeDetailsAttrs.get().get(), tree->overviewNodeLabelAttrs.get().get(),
                     tree->nodeColorModel.get().get()});
}

std::size_t walk(const std::shared_ptr<kro::NetworkDiagram>& source) {
  if (!source) return 0;
  auto network = kro::NetworkDiagram::createCopy(source);
  return network->getRoleMetadata()->getAllRoles().size() +
         readStyles({network->nodeColorModel.get().get(), network->linkColorModel.get().get(),
                     network->linkAttrs.get().get(), network->nodeFillAttrs.get().get(),
                     network->nodeOutlineAttrs.get().get(), network->nodeLabelAttrs.get().get()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const auto results = kro::readGraphTemplate(templateManager(), document);
  const auto& graph = results->getGraph();
  if (!graph || !graph->layoutRegion.get()) return 0;
  const auto region = graph->layoutRegion.get()->region.get();
  walk(std::dynamic_pointer_cast<kro::DecisionTree>(region));
  walk(std::dynamic_pointer_cast<kro::NetworkDiagram>(region));
  return 0;
}
