// The library views at scale. Each figure's time is taken around the one operation, its
// setting up left out (manual time):
// - ReconcileOnePercentChanged/N: a folder of N reports merged with the same listing of
//   which 1% left and 1% is new; `baseline` is the plain set differences of the same
//   location strings with std::set, in the same run, and "ratio" the merge over it. A
//   linear (n log n) merge keeps the ratio flat from 2,000 to 20,000 and takes about
//   eleven times as long at the larger size; a quadratic one a hundred times.
// - RestoreCachedTree: a depot's folder manager made over a "folderCache.xml" of 5,000
//   folders holding 100,000 report entries (read, indexes rebuilt, every entry made the
//   report manager's own); `baseline` is pugixml loading the same file.
// - SaveCachedTree: the same tree pruned to the largest limit (10,000 entries) and
//   written; `baseline` is writing the unpruned tree in the cache form without pruning.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "transport/reports/ReportManager.h"
#include "transport/transport.h"
#include "vorn/system/ResourceManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace transport;

constexpr int CHANGED_PER_HUNDRED = 1;
constexpr int TREE_FOLDERS = 5000;
constexpr int TREE_REPORTS = 100000;
constexpr int TREE_FAN_OUT = 8;
constexpr int LARGEST_LIMIT = 10000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// A depot over a fresh temporary folder with one registered connection, no server.
struct Bench {
  std::filesystem::path root;
  std::shared_ptr<Depot> depot;
  std::shared_ptr<Connection> connection;

  Bench() {
    std::random_device random;
    root = std::filesystem::temp_directory_path() / ("library-bench-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    depot = makeDepot();
    connection = Connection::create();
    auto server = Server::create();
    server->hostName = vorn::makeText("bench.invalid");
    server->port = 80;
    server->versionId = 8;
    auto meta = ServerConfig::create();
    meta->transportServicesVersion = vorn::makeText("7.3.0");
    server->meta = meta;
    connection->server = server;
    connection->userId = vorn::makeText("ann");
    connection->password = vorn::makeText("bench");
    if (depot->addConnection(connection)) throw std::runtime_error("the depot refused the connection");
  }
  ~Bench() {
    depot.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::shared_ptr<Depot> makeDepot() const {
    auto configuration = DepotConfiguration::create();
    configuration->persistentStorageDirectoryPath = vorn::makeText((root / "data").string());
    configuration->cacheDirectoryPath = vorn::makeText((root / "cache").string());
    configuration->shouldPerformPeriodicDeviceChecks = false;
    configuration->expandedFolderReportCacheLimit = LARGEST_LIMIT;
    return Depot::create(configuration);
  }
  std::filesystem::path cacheFile() const {
    return root / "cache" / "connectionData" / *connection->uuid.get() / "folderCache.xml";
  }
};

std::shared_ptr<AbstractCollectionManager::ReportMetadatas> listingOf(const std::vector<std::string>& locations) {
  auto list = std::make_shared<AbstractCollectionManager::ReportMetadatas>();
  for (const auto& location : locations) {
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText(location);
    list->push_back(meta);
  }
  return list;
}

void ReconcileOnePercentChanged(benchmark::State& state) {
  Bench bench;
  auto reports = bench.depot->getReportManager(bench.connection);
  if (!reports) throw std::runtime_error("no report manager");
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> before;
  std::vector<std::string> after;
  for (int i = 0; i < n; ++i) before.push_back("/Bench/r" + std::to_string(i * 7919 % 1000003));
  after = before;
  const int changed = n * CHANGED_PER_HUNDRED / 100;
  for (int i = 0; i < changed; ++i) after[static_cast<std::size_t>(i * 97 % n)] = "/Bench/new" + std::to_string(i);
  Clock::duration ours{};
  Clock::duration baseline{};
  for (auto _ : state) {
    auto folder = Folder::create();
    AbstractCollectionManager::reconcileReports(folder, listingOf(before), reports, nullptr);
    auto next = listingOf(after);
    const auto t0 = Clock::now();
    AbstractCollectionManager::reconcileReports(folder, next, reports, nullptr);
    const auto t1 = Clock::now();
    std::set<std::string> present(before.begin(), before.end());
    std::set<std::string> listed(after.begin(), after.end());
    std::size_t differences = 0;
    for (const auto& key : present) differences += listed.count(key) == 0 ? 1 : 0;
    for (const auto& key : listed) differences += present.count(key) == 0 ? 1 : 0;
    benchmark::DoNotOptimize(differences);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    baseline += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["ratio"] = seconds(ours) / seconds(baseline);
  state.counters["baselineMs"] = 1e3 * seconds(baseline) / static_cast<double>(state.iterations());
}
BENCHMARK(ReconcileOnePercentChanged)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

/// The cached tree: folders eight to a parent, breadth first, every one expanded, the
/// reports dealt out to them in turn.
std::shared_ptr<CacheRoot> bigTree() {
  std::vector<std::shared_ptr<Folder>> made;
  auto root = Folder::create();
  root->isExpanded = true;
  std::vector<std::vector<std::shared_ptr<Folder>>> children(TREE_FOLDERS + 1);
  std::vector<std::vector<std::shared_ptr<Report>>> entries(TREE_FOLDERS);
  for (int i = 0; i < TREE_FOLDERS; ++i) {
    auto folder = Folder::create();
    auto meta = FolderMetadata::create();
    meta->resourceId = vorn::makeText("/F" + std::to_string(i));
    folder->meta = meta;
    folder->isExpanded = true;
    // A visit stamps every ancestor too, so a parent is never older than its children.
    folder->lastVisited = TREE_FOLDERS - i;
    folder->depth = 1;
    made.push_back(folder);
  }
  for (int i = 0; i < TREE_REPORTS; ++i) {
    auto report = Report::create();
    report->uuid = vorn::makeText("u" + std::to_string(i));
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText("/F" + std::to_string(i % TREE_FOLDERS) + "/r" + std::to_string(i));
    report->meta = meta;
    entries[static_cast<std::size_t>(i % TREE_FOLDERS)].push_back(report);
  }
  for (int i = 0; i < TREE_FOLDERS; ++i) {
    const std::size_t parent = i < TREE_FAN_OUT ? TREE_FOLDERS : static_cast<std::size_t>(i / TREE_FAN_OUT - 1);
    children[parent].push_back(made[static_cast<std::size_t>(i)]);
    made[static_cast<std::size_t>(i)]->reports =
        vorn::MonitoredVector<std::shared_ptr<Report>>::create(entries[static_cast<std::size_t>(i)]);
  }
  root->folders = vorn::MonitoredVector<std::shared_ptr<Folder>>::create(children[TREE_FOLDERS]);
  for (int i = 0; i < TREE_FOLDERS; ++i)
    if (!children[static_cast<std::size_t>(i)].empty())
      made[static_cast<std::size_t>(i)]->folders =
          vorn::MonitoredVector<std::shared_ptr<Folder>>::create(children[static_cast<std::size_t>(i)]);
  auto cache = CacheRoot::create();
  cache->folder = root;
  return cache;
}

void writeTree(const Bench& bench, const std::shared_ptr<CacheRoot>& tree) {
  std::filesystem::create_directories(bench.cacheFile().parent_path());
  (void)vorn::ResourceManager::getSharedInstance()->writeToFile(
      vorn::makeText(bench.cacheFile().string()), vorn::makeText(TransportSerializer::create()->serialize(tree, 0)),
      true);
}

void RestoreCachedTree(benchmark::State& state) {
  Bench bench;
  writeTree(bench, bigTree());
  Clock::duration ours{};
  Clock::duration baseline{};
  int entries = 0;
  for (auto _ : state) {
    auto depot = bench.makeDepot();
    auto connection = depot->getConnection(bench.connection->uuid.get());
    const auto t0 = Clock::now();
    auto folders = depot->getFolderManager(connection);
    const auto t1 = Clock::now();
    if (!folders) throw std::runtime_error("no folder manager");
    entries = folders->getCurrentNumberOfReportsInCacheFolderTree();
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_file(bench.cacheFile().c_str()));
    const auto t2 = Clock::now();
    ours += t1 - t0;
    baseline += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["entries"] = entries;
  state.counters["ratio"] = seconds(ours) / seconds(baseline);
  state.counters["baselineMs"] = 1e3 * seconds(baseline) / static_cast<double>(state.iterations());
}
BENCHMARK(RestoreCachedTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void SaveCachedTree(benchmark::State& state) {
  Bench bench;
  Clock::duration ours{};
  Clock::duration baseline{};
  int entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = bigTree();
    writeTree(bench, tree);
    auto depot = bench.makeDepot();
    auto folders = depot->getFolderManager(depot->getConnection(bench.connection->uuid.get()));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    folders->saveToCache();
    const auto t1 = Clock::now();
    entries = folders->getCurrentNumberOfReportsInCacheFolderTree();
    benchmark::DoNotOptimize(TransportSerializer::create()->serialize(tree, 0));
    const auto t2 = Clock::now();
    ours += t1 - t0;
    baseline += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["entriesKept"] = entries;
  state.counters["ratio"] = seconds(ours) / seconds(baseline);
  state.counters["baselineMs"] = 1e3 * seconds(baseline) / static_cast<double>(state.iterations());
}
BENCHMARK(SaveCachedTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
