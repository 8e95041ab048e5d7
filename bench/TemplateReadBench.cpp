// Parsing a graph template of 1 MiB, a decision tree whose node tip holds 10,000 value
// children, into its model, beside the DOM parser building its tree of the same bytes.
// TemplateOverDomParse gives the ratio of the two; FrameworkAloneOverDomParse the share
// of the parser framework itself, with a parser that makes nothing.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <string>

#include "linvora/linvora.h"

namespace {

constexpr std::size_t TEMPLATE_BYTES = std::size_t{1} << 20;
constexpr int VALUES = 10000;
// The options the platform's reader parses with, so that both do the same work.
constexpr unsigned READER_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                        pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                        pugi::parse_fragment;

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

pugi::xml_parse_status parseDom(const std::string& xml) {
  pugi::xml_document dom;
  return dom.load_buffer(xml.data(), xml.size(), READER_PARSE_FLAGS, pugi::encoding_utf8).status;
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

/// Takes every element and reads every child itself, making nothing: what the parser
/// framework costs on this document without any model.
class CountingParser : public vorn::Parser {
public:
  std::size_t count = 0;
  void startElement(std::string_view, const vorn::XmlAttributes&) override { ++count; }
  bool setAttribute(std::string_view, std::string_view) override { return true; }
  void setCharacters(std::string_view text) override { count += text.size(); }
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view, const vorn::XmlAttributes&) override {
    return shared_from_this();
  }
};

void DomParseAlone(benchmark::State& state) {
  const std::string& xml = largeTemplate();
  for (auto _ : state) benchmark::DoNotOptimize(parseDom(xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

void TemplateIntoModel(benchmark::State& state) {
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  if (parseTemplate(*manager, xml) != VALUES) state.SkipWithError("the model lacks tip roles");
  for (auto _ : state) benchmark::DoNotOptimize(parseTemplate(*manager, xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

// The two parses alternate, so that a change of load on the machine weighs on both alike;
// the counter is the template's time over the DOM parse's.
void TemplateOverDomParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& xml = largeTemplate();
  auto manager = templateManager();
  Clock::duration dom{};
  Clock::duration model{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(parseDom(xml));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(parseTemplate(*manager, xml));
    auto t2 = Clock::now();
    dom += t1 - t0;
    model += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(model).count() / std::chrono::duration<double>(dom).count();
}

// The same with a parser that makes no model: the share of the framework itself.
void FrameworkAloneOverDomParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& xml = largeTemplate();
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view name, const vorn::XmlAttributes&) { return name == "Graph"; },
                                 [] { return std::make_shared<CountingParser>(); }));
  Clock::duration dom{};
  Clock::duration framework{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(parseDom(xml));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(manager.parse(xml).rootParser);
    auto t2 = Clock::now();
    dom += t1 - t0;
    framework += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(framework).count() / std::chrono::duration<double>(dom).count();
}

BENCHMARK(DomParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateIntoModel)->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FrameworkAloneOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
