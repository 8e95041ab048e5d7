// Reading a folder listing of about 5 MB, many small elements, through the parser
// framework with a parser that only counts, beside the DOM parser building its tree of
// the same bytes alone. FrameworkOverDomParse gives the ratio of the two.

#include <string>

#include "DomBaseline.h"
#include "vorn/xml/ParserManager.h"

namespace {

constexpr std::size_t LISTING_BYTES = std::size_t{5} << 20;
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

vorn::ParserManager countingManager() {
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view name, const auto&) { return name == "folderListing"; },
                                 [] { return std::make_shared<bench::CountingParser>(); }));
  return manager;
}

std::size_t parseWithFramework(const vorn::ParserManager& manager, const std::string& xml) {
  vorn::ParseResult result = manager.parse(xml);
  return result ? std::static_pointer_cast<bench::CountingParser>(result.rootParser)->count : 0;
}

void DomParseAlone(benchmark::State& state) { bench::domParseAlone(state, listing()); }

void ParserFramework(benchmark::State& state) {
  const std::string& xml = listing();
  vorn::ParserManager manager = countingManager();
  for (auto _ : state) benchmark::DoNotOptimize(parseWithFramework(manager, xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

// The counter is the framework's time over the DOM parse's.
void FrameworkOverDomParse(benchmark::State& state) {
  const std::string& xml = listing();
  vorn::ParserManager manager = countingManager();
  bench::ratioToDomParse(state, xml, [&] { return parseWithFramework(manager, xml); });
}

BENCHMARK(DomParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ParserFramework)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameworkOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
