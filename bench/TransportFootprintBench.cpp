// Memory and allocations of models read from a document: bytes held per parsed report
// metadata (live after the read, the models kept) and allocations per record read, beside
// the same figures for the plain strings of the same values. Counts every allocation of
// this program, so it is a program of its own.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TransportDocuments.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> allocations{0};
std::atomic<long long> peakBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const long long usable = static_cast<long long>(malloc_usable_size(p));
  const long long live = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
  long long peak = peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int REPORTS = 10000;
constexpr int WIRE_VERSION = 2;
constexpr int FULL_WIRE_VERSION = 3;

void ReportMetadataFootprint(benchmark::State& state) {
  const std::string document = bench_documents::folderListing(REPORTS);
  auto deserializer = transport::TransportDeserializer::create(WIRE_VERSION);
  long long heldPerReport = 0, allocationsPerReport = 0;
  for (auto _ : state) {
    const long long bytesBefore = liveBytes.load();
    const long long allocationsBefore = allocations.load();
    auto model = deserializer->deserializeDocument(document).model;
    heldPerReport = (liveBytes.load() - bytesBefore) / REPORTS;
    allocationsPerReport = (allocations.load() - allocationsBefore) / REPORTS;
    benchmark::DoNotOptimize(model);
  }
  state.counters["bytesPerReport"] = static_cast<double>(heldPerReport);
  state.counters["allocationsPerReport"] = static_cast<double>(allocationsPerReport);
}

// The realistic version-3 listing: bytes held per report metadata with its manifest, the
// same without the manifest ("withoutManifestPerReport": what the metadata keeps once its
// cached reports are let go), and the peak of the read beside what the models keep
// ("peakOverHeld").
void FullReportMetadataFootprint(benchmark::State& state) {
  const std::string document = bench_documents::fullListing(REPORTS);
  auto deserializer = transport::TransportDeserializer::create(FULL_WIRE_VERSION);
  long long heldPerReport = 0, allocationsPerReport = 0, withoutManifestPerReport = 0;
  double peakOverHeld = 0;
  for (auto _ : state) {
    const long long bytesBefore = liveBytes.load();
    const long long allocationsBefore = allocations.load();
    peakBytes.store(bytesBefore);
    auto model = deserializer->deserializeDocument(document).model;
    const long long held = liveBytes.load() - bytesBefore;
    heldPerReport = held / REPORTS;
    allocationsPerReport = (allocations.load() - allocationsBefore) / REPORTS;
    peakOverHeld = static_cast<double>(peakBytes.load() - bytesBefore) / static_cast<double>(held);
    auto response = std::dynamic_pointer_cast<transport::FolderContentResponse>(model);
    if (!response || !response->reportMetadatas.get() || response->reportMetadatas.get()->size() != REPORTS) {
      state.SkipWithError("the listing did not read into its reports");
      break;
    }
    for (const auto& metadata : *response->reportMetadatas.get()) metadata->cachedReports = nullptr;
    withoutManifestPerReport = (liveBytes.load() - bytesBefore) / REPORTS;
    benchmark::DoNotOptimize(model);
  }
  state.counters["bytesPerReport"] = static_cast<double>(heldPerReport);
  state.counters["withoutManifestPerReport"] = static_cast<double>(withoutManifestPerReport);
  state.counters["allocationsPerReport"] = static_cast<double>(allocationsPerReport);
  state.counters["peakOverHeld"] = peakOverHeld;
}

// The baseline: the same sixteen values per report, each in a plain std::string.
void PlainStringsFootprint(benchmark::State& state) {
  constexpr int VALUES = 16;
  const std::string value = "Margins and revenue of region 4711";
  long long heldPerReport = 0, allocationsPerReport = 0;
  for (auto _ : state) {
    const long long bytesBefore = liveBytes.load();
    const long long allocationsBefore = allocations.load();
    std::vector<std::vector<std::string>> reports(REPORTS);
    for (auto& report : reports) report.assign(VALUES, value);
    heldPerReport = (liveBytes.load() - bytesBefore) / REPORTS;
    allocationsPerReport = (allocations.load() - allocationsBefore) / REPORTS;
    benchmark::DoNotOptimize(reports);
  }
  state.counters["bytesPerReport"] = static_cast<double>(heldPerReport);
  state.counters["allocationsPerReport"] = static_cast<double>(allocationsPerReport);
}

BENCHMARK(ReportMetadataFootprint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FullReportMetadataFootprint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainStringsFootprint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
