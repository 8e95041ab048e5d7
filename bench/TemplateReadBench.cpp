// Parsing a graph template of 1 MiB, a decision tree whose node tip holds 10,000 value
// children, into its model, beside the DOM parser building its tree of the same bytes.
// TemplateOverDomParse gives the ratio of the two; FrameworkAloneOverDomParse the share
// of the parser framework itself, with a parser that makes nothing.

#include <malloc.h>

#include <string>

#include "DomBaseline.h"
#include "linvora/linvora.h"

namespace {

// This process does nothing but read one document and release all it made, again and
// again, so its heap holds little else: with the C library's thresholds left to adjust
// themselves (the first free of the 1 MiB document copy sets them to about 1 MiB and
// 2 MiB), the release at the end of an iteration may leave more than the trim threshold
// free at the heap's top, which is handed back to the system and faulted in again by the
// next read. Which side pays that depends on where the heap top falls, not on the code:
// the DOM parse alone pays it as much. Fixed thresholds, set before any benchmark runs,
// give both sides the warm heap of a host that keeps other data around.
constexpr int MMAP_THRESHOLD_BYTES = 8 << 20;
constexpr int TRIM_THRESHOLD_BYTES = 64 << 20;
const bool heapSettled = [] {
  return mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES) == 1 && mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES) == 1;
}();

bool heapReady(benchmark::State& state) {
  if (!heapSettled) state.SkipWithError("the heap's thresholds could not be fixed");
  return heapSettled;
}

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

void DomParseAlone(benchmark::State& state) {
  if (heapReady(state)) bench::domParseAlone(state, largeTemplate());
}

void TemplateIntoModel(benchmark::State& state) {
  if (!heapReady(state)) return;
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  if (parseTemplate(*manager, xml) != VALUES) state.SkipWithError("the model lacks tip roles");
  for (auto _ : state) benchmark::DoNotOptimize(parseTemplate(*manager, xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

// The counter is the template's time over the DOM parse's.
void TemplateOverDomParse(benchmark::State& state) {
  if (!heapReady(state)) return;
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  bench::ratioToDomParse(state, xml, [&] { return parseTemplate(*manager, xml); });
}

// The same with a parser that makes no model: the share of the framework itself.
void FrameworkAloneOverDomParse(benchmark::State& state) {
  if (!heapReady(state)) return;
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
