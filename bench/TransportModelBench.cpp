// The model layer on large documents: a 10,000-report folder listing read into models,
// beside the DOM parser building its tree of the same bytes in the same run
// (ListingOverDomParse gives the ratio), and a depot's data with 2,000 and with 4,000
// reports of 20 assets each, written and read (the per-report figures should match).

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <string>

#include "TransportDocuments.h"

namespace {

constexpr int LISTING_REPORTS = 10000;
constexpr int ASSETS_PER_REPORT = 20;
// The options the platform's reader parses with, so that the DOM does the same work.
constexpr unsigned READER_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                        pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                        pugi::parse_fragment;
constexpr int WIRE_VERSION = 2;
constexpr int CACHE_VERSION = 0;

const std::string& listing() {
  static const std::string document = bench_documents::folderListing(LISTING_REPORTS);
  return document;
}

bool parseDom(const std::string& xml) {
  pugi::xml_document dom;
  return dom.load_buffer(xml.data(), xml.size(), READER_PARSE_FLAGS, pugi::encoding_utf8);
}

std::shared_ptr<vorn::BaseModel> readModels(const std::string& xml, int version) {
  static const auto wire = transport::TransportDeserializer::create(WIRE_VERSION);
  static const auto cache = transport::TransportDeserializer::create(CACHE_VERSION);
  return (version == CACHE_VERSION ? cache : wire)->deserializeDocument(xml).model;
}

void ListingDomParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parseDom(listing()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}

void ListingIntoModels(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readModels(listing(), WIRE_VERSION));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(listing().size()));
}

// The two alternate, so that a change of load on the machine weighs on both alike.
void ListingOverDomParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration dom{}, models{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(parseDom(listing()));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(readModels(listing(), WIRE_VERSION));
    auto t2 = Clock::now();
    dom += t1 - t0;
    models += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(models).count() / std::chrono::duration<double>(dom).count();
  state.counters["bytes"] = static_cast<double>(listing().size());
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
  state.counters["perReport"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsIterationInvariantRate |
                                                                                     benchmark::Counter::kInvert);
}

void DepotDataRead(benchmark::State& state) {
  const int reports = static_cast<int>(state.range(0));
  const std::string document =
      transport::TransportSerializer::create()->serialize(bench_documents::depotData(reports, ASSETS_PER_REPORT), CACHE_VERSION);
  for (auto _ : state) benchmark::DoNotOptimize(readModels(document, CACHE_VERSION));
  state.counters["perReport"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsIterationInvariantRate |
                                                                                     benchmark::Counter::kInvert);
}

BENCHMARK(ListingDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingIntoModels)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingOverDomParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DepotDataWrite)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(DepotDataRead)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
