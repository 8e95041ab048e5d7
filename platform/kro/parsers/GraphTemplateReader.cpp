/*
 * Reads a graph template into a graph model and a list of warnings. `readGraphTemplate` puts the
 * results into a context manager and starts the parse; the loader registered by `loadParsers`
 * answers the root with a `GraphParser`, which makes the graph and hands out parsers for its
 * regions and range maps. These parsers share the one results object, through which a finished map
 * finds the graph. Attributes are gathered first, and ranges and maps are added only when their
 * elements end.
 */
#include "kro/parsers/GraphTemplateReader.h"

#include <string>

#include "kro/attributes/AttributesMap.h"
#include "kro/parsers/AttributesModelParser.h"
#include "kro/parsers/ModelParser.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/style/ColorUtilities.h"
#include "vorn/text/NumberConversions.h"
#include "vorn/text/StringUtilities.h"
#include "vorn/xml/ParserLoader.h"

namespace kro {

namespace {

constexpr std::string_view GRAPH = "Graph";
constexpr std::string_view LAYOUT_REGION = "LayoutRegion";
constexpr std::string_view RANGE_ATTRIBUTES_MAP = "RangeAttributesMap";
constexpr std::string_view RANGE = "Range";

/// A `LayoutRegion`: takes no child of its own, so that the diagram loaders are asked for
/// each; the diagram they make lands in the region.
class LayoutRegionParser final : public ModelParser {
public:
  LayoutRegionParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
                     std::shared_ptr<LayoutRegion> region)
      : ModelParser(std::move(contexts), std::move(results), std::move(region)) {}
};

/// One `Range` of a map: `min` and `max` numbers and a `color`.
class RangeParser final : public ModelParser {
public:
  // The base is initialised before the member, so it gets a copy of the handle and the move into
  // `map_` comes last.
  RangeParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
              std::shared_ptr<RangeAttributesMap> map)
      : ModelParser(std::move(contexts), std::move(results), map), map_(std::move(map)) {}

  // A value that does not read still answers true through `unreadable`, and the field of `range_`
  // keeps what it held before.
  bool setAttribute(std::string_view name, std::string_view value) override {
    if (name == "min" || name == "max") {
      std::optional<double> number = vorn::NumberConversions::parse<double>(value);
      if (!number) return unreadable(name, value);
      (name == "min" ? range_.min : range_.max) = *number;
      return true;
    }
    if (name == "color") {
      // Blanks around the colour are no part of it, as on the attribute elements.
      std::optional<std::uint32_t> color = vorn::ColorUtilities::parseColor(vorn::StringUtilities::trim(value));
      if (!color) return unreadable(name, value);
      range_.color = *color;
      return true;
    }
    return false;
  }

  // The range is added only now, when its attributes have been read. It is added even if one was
  // absent or unreadable; that field then has its initial value from `AttributeRange`.
  bool endElement(std::string_view) override {
    map_->addRange(range_);
    return true;
  }

private:
  // Always true, so that `setAttribute` can return it directly: the attribute is known, only its
  // value was bad.
  bool unreadable(std::string_view name, std::string_view value) {
    std::string warning = "unreadable value \"";
    warning.append(value).append("\" of ").append(name).append(" on <Range>; ignored");
    warn(std::move(warning));
    return true;
  }

  // The same map that the enclosing `RangeAttributesMapParser` holds, so a range added here is in
  // the map when that parser ends.
  std::shared_ptr<RangeAttributesMap> map_;
  AttributeRange range_;
};

/// A `RangeAttributesMap`: its `name` and its ranges; a map without a name is dropped.
class RangeAttributesMapParser final : public ModelParser {
public:
  RangeAttributesMapParser(std::weak_ptr<vorn::ParserContextManager> contexts,
                           std::shared_ptr<GraphParserResults> results, std::shared_ptr<RangeAttributesMap> map)
      : ModelParser(std::move(contexts), std::move(results), map), map_(std::move(map)) {}

  bool setAttribute(std::string_view name, std::string_view value) override {
    if (name != "name") return false;
    map_->name = vorn::makeText(value);
    return true;
  }

  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name, const vorn::XmlAttributes&) override {
    if (name != RANGE) return nullptr;
    return std::make_shared<RangeParser>(getParserContextManager(), getGraphParserResults(), map_);
  }

  // The name decides at the end whether the map joins the graph; a nameless one is not stored, and
  // its ranges go with it. Names are not compared, so two maps of one name are both added, in the
  // order in which their elements end.
  bool endElement(std::string_view) override {
    if (vorn::textView(map_->name.get()).empty()) {
      warn("<RangeAttributesMap> without a name; ignored");
      return true;
    }
    const auto& graph = getGraphParserResults()->getGraph();
    // The vector is made with the first map that has a name; the `push_back` below needs it to
    // exist.
    if (!graph->attributesMaps.get()) graph->attributesMaps.set(decltype(graph->attributesMaps)::Vector::create());
    graph->attributesMaps.get()->push_back(map_);
    return true;
  }

private:
  std::shared_ptr<RangeAttributesMap> map_;
};

/// The root `Graph`: makes the graph model and keeps it in the results of the parse.
class GraphParser final : public ModelParser {
public:
  // The loader makes this parser without arguments, so it starts empty; `startElement` supplies
  // the results and the model. The context manager must be set before that call, which uses it at
  // once.
  GraphParser() : ModelParser({}, nullptr, nullptr) {}

  void startElement(std::string_view, const vorn::XmlAttributes&) override {
    auto contexts = getParserContextManager();
    auto results = contexts->getContext<GraphParserResults>(GraphParserResults::CONTEXT_NAME);
    // `readGraphTemplate` has already added its results, and they are reused. A parse started with
    // a context manager that holds none gets new ones here.
    if (!results) {
      results = GraphParserResults::create();
      contexts->addContext(results);
    }
    graph_ = Graph::create();
    // Must come before the handle is moved into `setGraphParserResults`, which leaves `results`
    // empty.
    results->setGraph(graph_);
    setGraphParserResults(std::move(results));
    setModel(graph_);
  }

  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name, const vorn::XmlAttributes&) override {
    if (name == LAYOUT_REGION) {
      auto region = LayoutRegion::create();
      // The graph gets the region before its content is parsed. Both hold the same object, so what
      // the region's parser adds later shows in the graph.
      graph_->layoutRegion = region;  // a later region replaces an earlier one
      return std::make_shared<LayoutRegionParser>(getParserContextManager(), getGraphParserResults(),
                                                  std::move(region));
    }
    // Unlike a region, the map is not put into the graph here: its parser does that at the end,
    // once the name is known.
    if (name == RANGE_ATTRIBUTES_MAP)
      return std::make_shared<RangeAttributesMapParser>(getParserContextManager(), getGraphParserResults(),
                                                        RangeAttributesMap::create());
    return nullptr;
  }

private:
  std::shared_ptr<Graph> graph_;
};

}  // namespace

void GraphParserLoader::loadParsers(vorn::ParserManager& manager) {
  // The first function tests the root's name, the second makes a new `GraphParser` on each call,
  // so no parser carries its graph over to another parse.
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view name, const vorn::XmlAttributes&) { return name == GRAPH; },
                                 []() -> std::shared_ptr<vorn::Parser> { return std::make_shared<GraphParser>(); }));
}

std::shared_ptr<GraphParserResults> readGraphTemplate(const vorn::ParserManager& manager, std::string_view document,
                                                      const GraphTemplateOptions& options) {
  auto results = GraphParserResults::create();
  auto contexts = vorn::ParserContextManager::create();
  // Added before the parse starts, so that `GraphParser` finds this object; otherwise it would
  // make its own, and the graph would not reach the results returned here.
  contexts->addContext(results);
  vorn::ParseOptions parse;
  parse.limits.maxDocumentBytes = options.maxTemplateBytes;
  // The handle is captured by reference, which holds because `results` outlives the `parse` call
  // below.
  parse.onWarning = [&results](const vorn::ParseWarning& warning) { results->addWarning(warning.describe()); };
  vorn::ParseResult outcome = manager.parse(document, contexts, parse);
  // A failed parse clears the graph, so the caller finds no half-made one, and the reason follows
  // the warnings already gathered.
  if (!outcome) {
    results->setGraph(nullptr);
    results->addWarning(outcome.reason);
  }
  return results;
}

}  // namespace kro
