// Reading a folder listing of about 5 MB, many small elements, through the parser
// framework with a parser that only counts, beside the DOM parser building its tree of
// the same bytes alone. FrameworkOverDomParse gives the ratio of the two.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <string>

#include "vorn/xml/Parser.h"
#include "vorn/xml/ParserManager.h"

namespace {

constexpr std::size_t LISTING_BYTES = std::size_t{5} << 20;
// The options the reader parses with (XmlReader.cpp), so that both do the same work.
constexpr unsigned READER_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                        pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                        pugi::parse_fragment;

const std::string& listing() {
  static const std::string document = [] {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderListing path=\"/Sales\">\n";
    for (int i = 0; xml.size() < LISTING_BYTES; ++i) {
      std::string n = std::to_string(i);
      xml += "  <report id=\"r" + n + "\" type=\"report\" owner=\"ann\"><name>Margin &amp; revenue " + n +
             "</name><size>" + std::to_string(i * 37 % 100000) + "</size><modified>2026-03-01T08:00:00Z</modified>" +
             "</report>\n";
    }
    xml += "</folderListing>\n";
    return xml;
  }();
  return document;
}

/// Takes every element, attribute and text, and reads every child itself.
class CountingParser : public vorn::Parser {
public:
  std::size_t count = 0;

  void startElement(std::string_view, const vorn::XmlAttributes&) override { ++count; }
  bool setAttribute(std::string_view, std::string_view value) override {
    count += value.size();
    return true;
  }
  void setCharacters(std::string_view text) override { count += text.size(); }
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view, const vorn::XmlAttributes&) override {
    return shared_from_this();
  }
};

pugi::xml_parse_status parseDom(const std::string& xml) {
  pugi::xml_document dom;
  return dom.load_buffer(xml.data(), xml.size(), READER_PARSE_FLAGS, pugi::encoding_utf8).status;
}

vorn::ParserManager countingManager() {
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(vorn::ParserLoader::create(
      [](std::string_view name, const auto&) { return name == "folderListing"; },
      [] { return std::make_shared<CountingParser>(); }));
  return manager;
}

std::size_t parseWithFramework(const vorn::ParserManager& manager, const std::string& xml) {
  vorn::ParseResult result = manager.parse(xml);
  return result ? std::static_pointer_cast<CountingParser>(result.rootParser)->count : 0;
}

void DomParseAlone(benchmark::State& state) {
  const std::string& xml = listing();
  for (auto _ : state) benchmark::DoNotOptimize(parseDom(xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

void ParserFramework(benchmark::State& state) {
  const std::string& xml = listing();
  vorn::ParserManager manager = countingManager();
  for (auto _ : state) benchmark::DoNotOptimize(parseWithFramework(manager, xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

// The two parses alternate, so that a change of load on the machine weighs on both alike;
// the counter is the framework's time over the DOM parse's.
void FrameworkOverDomParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& xml = listing();
  vorn::ParserManager manager = countingManager();
  Clock::duration dom{};
  Clock::duration framework{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(parseDom(xml));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(parseWithFramework(manager, xml));
    auto t2 = Clock::now();
    dom += t1 - t0;
    framework += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(framework).count() / std::chrono::duration<double>(dom).count();
}

BENCHMARK(DomParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ParserFramework)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameworkOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
