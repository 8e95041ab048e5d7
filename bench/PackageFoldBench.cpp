// Folding a package into a subscribed report: 1,000 and 5,000 assets, each against a
// report that already holds the previous package of the same names with one content key
// changed (the update case). "usPerAsset" should match between the two sizes (the fold is
// linear); "ratio" is the larger fold's time per asset over the smaller's, measured in
// the same process.
//
// Counted in instructions (valgrind's callgrind, which a loaded machine does not sway),
// the fold costs the same per asset at both sizes: 13,200 each, where it was 15,300 and
// 16,950 while it went through two node-based hash tables. The time per asset still grows
// somewhat with the size (1.2 to 1.9 here, on a shared machine; 1.8 to 2.2 before): the
// larger report's objects no longer fit the caches, and freeing the old addresses' many
// small blocks makes the allocator merge them once blocks over 64 KiB are freed in the
// fold, which at 1,000 assets happens later, outside the timed fold.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "transport/reports/PackageFold.h"
#include "transport/transport.h"

namespace {

using namespace transport;
using Clock = std::chrono::steady_clock;

constexpr int SMALL = 1000;
constexpr int LARGE = 5000;

std::shared_ptr<ReportManifest> package(int assets, int generation) {
  auto manifest = ReportManifest::create();
  auto urls = vorn::MonitoredVector<std::shared_ptr<ReportAssetURL>>::create();
  for (int at = 0; at < assets; ++at) {
    auto url = ReportAssetURL::create();
    url->name = vorn::makeText("assets/file-" + std::to_string(at) + ".xml");
    url->type = ReportAssetURLType::DATA;
    const int key = at == 0 ? generation : 1;
    url->contentKey = vorn::makeText("key-" + std::to_string(at) + "-" + std::to_string(key));
    url->urlString = vorn::makeText("/files/file-" + std::to_string(at) + ".xml");
    urls->push_back(url);
  }
  manifest->urls = urls;
  return manifest;
}

/// A report holding the first package's assets, as after a download.
std::shared_ptr<Report> subscribed(int assets) {
  auto report = Report::create();
  PackageFold first = foldPackage(report, *package(assets, 0), CSSAdapter::NONE);
  auto status = DownloadStatus::create();
  auto list = vorn::MonitoredVector<std::shared_ptr<ReportAsset>>::create();
  for (const auto& asset : first.assets) list->push_back(asset);
  status->assets = list;
  report->downloadStatus = status;
  return report;
}

double microsecondsPerAsset(int assets, benchmark::State& state, int& generation) {
  std::shared_ptr<Report> report = subscribed(assets);
  Clock::duration spent{};
  for (int round = 0; round < 3; ++round) {
    std::shared_ptr<ReportManifest> next = package(assets, ++generation);
    auto t0 = Clock::now();
    PackageFold fold = foldPackage(report, *next, CSSAdapter::NONE);
    spent += Clock::now() - t0;
    benchmark::DoNotOptimize(fold.changed);
    if (fold.assets.size() != static_cast<std::size_t>(assets)) state.SkipWithError("the fold lost assets");
  }
  return std::chrono::duration<double, std::micro>(spent).count() / 3 / assets;
}

void FoldPackage(benchmark::State& state) {
  int generation = 0;
  double small = 0, large = 0;
  for (auto _ : state) {
    small += microsecondsPerAsset(SMALL, state, generation);
    large += microsecondsPerAsset(LARGE, state, generation);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["usPerAsset1000"] = small / n;
  state.counters["usPerAsset5000"] = large / n;
  state.counters["ratio"] = large / small;
}

}  // namespace

BENCHMARK(FoldPackage)->Unit(benchmark::kMillisecond)->Iterations(5);
