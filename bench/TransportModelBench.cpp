// The model layer on large documents: a 10,000-report folder listing read into models,
// beside the DOM parser building its tree of the same bytes in the same run
// (ListingOverDomParse gives the ratio), and a depot's data with 2,000 and with 4,000
// reports of 20 assets each, written and read (the per-report figures should match).

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <map>
#include <string>

#include "TransportDocuments.h"

namespace {

constexpr int LISTING_REPORTS = 10000;
constexpr int ASSETS_PER_REPORT = 20;
// The options the platform's reader parses with, so that the DOM does the same work, but
// for its keeping an element's first text in the element: the baseline makes every text
// a node of its own, as a plain DOM parse does.
constexpr unsigned READER_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                        pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                        pugi::parse_fragment;
constexpr int WIRE_VERSION = 2;
constexpr int FULL_WIRE_VERSION = 3;
constexpr int CACHE_VERSION = 0;
constexpr std::size_t LARGE_ANSWER_BYTES = std::size_t{512} << 20;

const std::string& listing() {
  static const std::string document = bench_documents::folderListing(LISTING_REPORTS);
  return document;
}

bool parseDom(const std::string& xml) {
  pugi::xml_document dom;
  return dom.load_buffer(xml.data(), xml.size(), READER_PARSE_FLAGS, pugi::encoding_utf8);
}

// A realistic version-3 listing of `reports` reports, made once per size.
const std::string& fullListing(int reports) {
  static std::map<int, std::string> documents;
  auto [at, made] = documents.try_emplace(reports);
  if (made) at->second = bench_documents::fullListing(reports);
  return at->second;
}

transport::AnswerLimits largeAnswers() {
  transport::AnswerLimits limits;
  limits.maxAnswerBytes = LARGE_ANSWER_BYTES;
  return limits;
}

std::shared_ptr<vorn::BaseModel> readModels(const std::string& xml, int version) {
  static const auto wire = transport::TransportDeserializer::create(WIRE_VERSION);
  // A host that lists 100,000 reports raises the answer's size limit to take them.
  static const auto full = transport::TransportDeserializer::create(FULL_WIRE_VERSION, largeAnswers());
  static const auto cache = transport::TransportDeserializer::create(CACHE_VERSION);
  return (version == CACHE_VERSION       ? cache
          : version == FULL_WIRE_VERSION ? full
                                         : wire)
      ->deserializeDocument(xml)
      .model;
}

void ListingDomParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parseDom(listing()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}

void ListingIntoModels(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readModels(listing(), WIRE_VERSION));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}

// The two alternate, so that a change of load on the machine weighs on both alike. Each
// result is dropped after its time is taken: "ratio" is the reading alone, "withRelease"
// counts releasing the models (and the DOM) too, and "releaseOverRead" is the release of
// the models beside their read. "domUs" and "modelsUs" are each side's time a report, so
// that a change of the ratio with the size can be told to come from one side or the other.
void readOverDomParse(benchmark::State& state, const std::string& document, int version, int reports) {
  using Clock = std::chrono::steady_clock;
  Clock::duration dom{}, models{}, domReleased{}, modelsReleased{};
  // One round untimed first, so that both sides are timed warm: at 100,000 reports there is
  // time for one timed round only, and the first touch of fresh memory would slow the DOM's
  // parse about four times and the models' read about 1.5 times.
  {
    pugi::xml_document tree;
    benchmark::DoNotOptimize(
        tree.load_buffer(document.data(), document.size(), READER_PARSE_FLAGS, pugi::encoding_utf8));
    benchmark::DoNotOptimize(readModels(document, version));
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      pugi::xml_document tree;
      benchmark::DoNotOptimize(
          tree.load_buffer(document.data(), document.size(), READER_PARSE_FLAGS, pugi::encoding_utf8));
      dom += Clock::now() - t0;
    }
    auto t1 = Clock::now();
    domReleased += t1 - t0;
    {
      auto read = readModels(document, version);
      benchmark::DoNotOptimize(read);
      models += Clock::now() - t1;
    }
    modelsReleased += Clock::now() - t1;
  }
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["ratio"] = seconds(models) / seconds(dom);
  state.counters["withRelease"] = seconds(modelsReleased) / seconds(domReleased);
  state.counters["releaseOverRead"] = seconds(modelsReleased - models) / seconds(models);
  state.counters["bytes"] = static_cast<double>(document.size());
  const double perReport = 1e6 / static_cast<double>(state.iterations()) / reports;
  state.counters["domUs"] = seconds(dom) * perReport;
  state.counters["modelsUs"] = seconds(models) * perReport;
}

void ListingOverDomParse(benchmark::State& state) { readOverDomParse(state, listing(), WIRE_VERSION, LISTING_REPORTS); }

// The version-3 listing with every field, at the size given.
void FullListingOverDomParse(benchmark::State& state) {
  const int reports = static_cast<int>(state.range(0));
  readOverDomParse(state, fullListing(reports), FULL_WIRE_VERSION, reports);
}

void DepotDataWrite(benchmark::State& state) {
  const int reports = static_cast<int>(state.range(0));
  auto data = bench_documents::depotData(reports, ASSETS_PER_REPORT);
  auto serializer = transport::TransportSerializer::create();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string document = serializer->serialize(data, CACHE_VERSION);
    bytes = document.size();
    benchmark::DoNotOptimize(document);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["perReport"] = benchmark::Counter(
      static_cast<double>(reports), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void DepotDataRead(benchmark::State& state) {
  const int reports = static_cast<int>(state.range(0));
  const std::string document = transport::TransportSerializer::create()->serialize(
      bench_documents::depotData(reports, ASSETS_PER_REPORT), CACHE_VERSION);
  for (auto _ : state) benchmark::DoNotOptimize(readModels(document, CACHE_VERSION));
  state.counters["perReport"] = benchmark::Counter(
      static_cast<double>(reports), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(ListingDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingIntoModels)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FullListingOverDomParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DepotDataWrite)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(DepotDataRead)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
