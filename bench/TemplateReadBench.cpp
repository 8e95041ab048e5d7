// Parsing a graph template of 1 MiB, a decision tree whose node tip holds 10,000 value
// children, into its model, beside the DOM parser building its tree of the same bytes.
// TemplateOverDomParse gives the ratio of the two; FrameworkAloneOverDomParse the share
// of the parser framework itself, with a parser that makes nothing.

#include <string>

#include "DomBaseline.h"
#include "linvora/linvora.h"

namespace {

constexpr std::size_t TEMPLATE_BYTES = std::size_t{1} << 20;
constexpr int VALUES = 10000;
const std::string& largeTemplate() {
  static const std::string document = [] {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Graph><LayoutRegion>\n"
        "<DecisionTree nodeId=\"node\" parentId=\"parent\" nodeTitle=\"label\" nodeDetails=\"nodeTitle nodeTip\">\n"
        "<NodeTip>\n";
    const std::string tail = "</NodeTip>\n</DecisionTree>\n</LayoutRegion></Graph>\n";
    const std::size_t perValue = (TEMPLATE_BYTES - head.size() - tail.size()) / VALUES;
    std::string xml = head;
    for (int i = 0; i < VALUES; ++i) {
      std::string value = "  <Value>column " + std::to_string(i) + " ";
      const std::string close = "</Value>\n";
      value.append(perValue - value.size() - close.size(), 'x');
      xml += value + close;
    }
    xml += tail;
    xml.append(TEMPLATE_BYTES - xml.size(), '\n');
    return xml;
  }();
  return document;
}

std::shared_ptr<vorn::ParserManager> templateManager() {
  auto manager = vorn::ParserManager::create();
  kro::GraphParserLoader::loadParsers(*manager);
  kro::NLDParserLoader::loadParsers(manager);
  return manager;
}

/// The number of tip roles of the model, which must be every value.
std::size_t parseTemplate(const vorn::ParserManager& manager, const std::string& xml) {
  auto graph = kro::readGraphTemplate(manager, xml)->getGraph();
  auto tree = std::dynamic_pointer_cast<kro::DecisionTree>(graph->layoutRegion.get()->region.get());
  return tree->nodeTip.get()->size();
}

void DomParseAlone(benchmark::State& state) { bench::domParseAlone(state, largeTemplate()); }

void TemplateIntoModel(benchmark::State& state) {
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  if (parseTemplate(*manager, xml) != VALUES) state.SkipWithError("the model lacks tip roles");
  for (auto _ : state) benchmark::DoNotOptimize(parseTemplate(*manager, xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

// The counter is the template's time over the DOM parse's.
void TemplateOverDomParse(benchmark::State& state) {
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  bench::ratioToDomParse(state, xml, [&] { return parseTemplate(*manager, xml); });
}

// The same with a parser that makes no model: the share of the framework itself.
void FrameworkAloneOverDomParse(benchmark::State& state) {
  const std::string& xml = largeTemplate();
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view name, const vorn::XmlAttributes&) { return name == "Graph"; },
                                 [] { return std::make_shared<bench::CountingParser>(); }));
  bench::ratioToDomParse(state, xml, [&] { return manager.parse(xml).rootParser; });
}

BENCHMARK(DomParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateIntoModel)->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FrameworkAloneOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
