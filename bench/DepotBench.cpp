// The depot on a large account: restoring and committing "depotData.xml" with 50
// connections and 2,500 or 10,000 subscribed reports (the per-report figures should
// match), each beside writing and reading the same bytes as a plain file; subscribing
// 1,000 reports in one commit batch against one commit each; and one timer tick over
// 1,000 timers against a plain loop of the same calls; and the removal of every
// connection, with the subscriptions of each, at 2,500 and 10,000 reports; and 1,000 and
// 10,000 downloads started, most of them queued, then cancelled one by one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "transport/transport.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/Clock.h"
#include "vorn/system/PasswordStore.h"

namespace {

using namespace transport;
using Clock = std::chrono::steady_clock;

constexpr int CONNECTIONS = 50;
constexpr int SUBSCRIPTIONS = 1000;
constexpr int TIMERS = 1000;
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// A fresh folder that goes with the object.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() / ("depot-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::shared_ptr<DepotConfiguration> configurationIn(const std::filesystem::path& folder) {
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((folder / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((folder / "cache").string());
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  configuration->deviceInfo = DeviceInfo::create();
  return configuration;
}

std::shared_ptr<Connection> account(int n) {
  auto connection = Connection::create();
  auto server = Server::create();
  server->hostName = vorn::makeText("reports" + std::to_string(n) + ".example");
  server->port = 443;
  server->versionId = 8;
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  server->meta = meta;
  connection->server = server;
  connection->userId = vorn::makeText("user" + std::to_string(n));
  return connection;
}

std::shared_ptr<Report> report(int n, const std::shared_ptr<Connection>& owner) {
  auto made = Report::create();
  made->uuid = vorn::makeText("report-" + std::to_string(n));
  made->connection = owner;
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("/Sales/Region " + std::to_string(n % 97) + "/Report " + std::to_string(n));
  meta->shortName = vorn::makeText("Report " + std::to_string(n));
  meta->modifiedBy = vorn::makeText("Author " + std::to_string(n % 13));
  made->meta = meta;
  made->downloadStatus = DownloadStatus::create();
  return made;
}

/// A depot of `reports` subscriptions over 50 connections, committed once.
std::shared_ptr<Depot> fill(const std::filesystem::path& folder, int reports) {
  auto depot = Depot::create(configurationIn(folder));
  std::vector<std::shared_ptr<Connection>> connections;
  Depot::CommitBatch batch(*depot);
  for (int c = 0; c < CONNECTIONS; ++c) {
    connections.push_back(account(c));
    (void)depot->addConnection(connections.back());
  }
  for (int r = 0; r < reports; ++r) (void)depot->addReportToCache(report(r, connections[r % CONNECTIONS]));
  return depot;
}

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Restoring alternates with reading the file's bytes plainly, committing with writing
// them plainly; "restoreRatio" and "commitRatio" are the depot's time over the plain one.
void RestoreAndCommit(benchmark::State& state) {
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore scope(passwords);
  Folder folder;
  const int reports = static_cast<int>(state.range(0));
  std::shared_ptr<Depot> depot = fill(folder.path, reports);
  const std::filesystem::path file = folder.path / "data" / "depot" / "depotData.xml";
  const std::filesystem::path plain = folder.path / "plain.xml";
  const std::string bytes = readWhole(file);
  Clock::duration restore{}, commit{}, plainRead{}, plainWrite{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    depot = Depot::create(configurationIn(folder.path));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(depot->commit());
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(readWhole(file).size());
    auto t3 = Clock::now();
    {
      std::ofstream out(plain, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    auto t4 = Clock::now();
    restore += t1 - t0;
    commit += t2 - t1;
    plainRead += t3 - t2;
    plainWrite += t4 - t3;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["restoreMs"] = seconds(restore) / n * 1000;
  state.counters["commitMs"] = seconds(commit) / n * 1000;
  state.counters["restoreUsPerReport"] = seconds(restore) / n / reports * 1e6;
  state.counters["commitUsPerReport"] = seconds(commit) / n / reports * 1e6;
  state.counters["restoreRatio"] = seconds(restore) / seconds(plainRead);
  state.counters["commitRatio"] = seconds(commit) / seconds(plainWrite);
  state.counters["fileMB"] = static_cast<double>(bytes.size()) / BYTES_PER_MB;
}

// One subscription per commit against 1,000 in one batch: "ratio" is the single
// commits' time over the batch's, "writes" the batch's writes (one).
void SubscribeInOneTurn(benchmark::State& state) {
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore scope(passwords);
  Clock::duration single{}, batched{};
  double batchWrites = 0;
  for (auto _ : state) {
    Folder folder;
    auto depot = fill(folder.path, 0);
    auto connection = depot->getAllConnections()->front();
    auto t0 = Clock::now();
    for (int r = 0; r < SUBSCRIPTIONS; ++r) (void)depot->addReportToCache(report(r, connection));
    auto t1 = Clock::now();
    (void)depot->removeAllReports();
    const std::size_t before = depot->getWriteCount();
    auto t2 = Clock::now();
    {
      Depot::CommitBatch batch(*depot);
      for (int r = 0; r < SUBSCRIPTIONS; ++r) (void)depot->addReportToCache(report(r, connection));
    }
    auto t3 = Clock::now();
    batchWrites = static_cast<double>(depot->getWriteCount() - before);
    single += t1 - t0;
    batched += t3 - t2;
  }
  state.counters["ratio"] = seconds(single) / seconds(batched);
  state.counters["batchMs"] = seconds(batched) / static_cast<double>(state.iterations()) * 1000;
  state.counters["writes"] = batchWrites;
}

/// Seconds per report of the smallest RemoveConnections run, once it has run; 0 before.
double removalBaselinePerReport = 0;

// Every connection removed in turn, each taking its reports with it, which stand between
// those of the other connections. "usPerReport" is the time per report; "ratio" is that
// over the 2,500-report run's in the same process (about 1 when the removal is linear).
void RemoveConnections(benchmark::State& state) {
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore scope(passwords);
  const int reports = static_cast<int>(state.range(0));
  Clock::duration removal{};
  for (auto _ : state) {
    Folder folder;
    auto depot = fill(folder.path, reports);
    const auto connections = *depot->getAllConnections();
    const auto t0 = Clock::now();
    {
      Depot::CommitBatch batch(*depot);
      for (const auto& connection : connections) (void)depot->removeConnection(connection);
    }
    removal += Clock::now() - t0;
    if (!depot->getAllSubscribedReports().empty()) state.SkipWithError("reports left after the removal");
  }
  const double perReport = seconds(removal) / static_cast<double>(state.iterations()) / reports;
  if (removalBaselinePerReport == 0) removalBaselinePerReport = perReport;
  state.counters["usPerReport"] = perReport * 1e6;
  state.counters["ratio"] = perReport / removalBaselinePerReport;
}

/// Seconds per report of the smallest QueueAndCancel run, once it has run; 0 before.
double queueBaselinePerReport = 0;

// Every report of a connection that is never logged on asked to download its one file,
// all but the first few waiting for a slot, then each cancelled in the order started.
// "startUs" and "cancelUs" are the times per report; "ratio" is the time per report over
// that of the 1,000-report run in the same process (about 1 when both are linear).
void QueueAndCancel(benchmark::State& state) {
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore scope(passwords);
  const int reports = static_cast<int>(state.range(0));
  Clock::duration starting{}, cancelling{};
  for (auto _ : state) {
    Folder folder;
    auto configuration = configurationIn(folder.path);
    configuration->shouldAutoConnect = false;
    auto depot = Depot::create(configuration);
    // On loopback, to a port where nothing listens: whatever is sent goes nowhere else.
    auto connection = account(0);
    connection->server.get()->hostName = vorn::makeText("127.0.0.1");
    connection->server.get()->port = 9;
    (void)depot->addConnection(connection);
    std::vector<std::shared_ptr<Report>> queued;
    {
      Depot::CommitBatch batch(*depot);
      for (int r = 0; r < reports; ++r) {
        auto made = report(r, connection);
        auto url = ReportAssetURL::create();
        url->name = vorn::makeText("report.xml");
        url->urlString = vorn::makeText("/files/report.xml");
        url->contentKey = vorn::makeText("k1");
        auto asset = ReportAsset::create();
        asset->url = url;
        made->downloadStatus.get()->assets.setFromVector(
            std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>(std::vector{asset}));
        (void)depot->addReportToCache(made);
        queued.push_back(made);
      }
    }
    auto downloads = depot->getDownloadManager();
    const auto t0 = Clock::now();
    for (const auto& each : queued) (void)downloads->start(each);
    const auto t1 = Clock::now();
    for (const auto& each : queued) (void)downloads->cancel(each);
    const auto t2 = Clock::now();
    starting += t1 - t0;
    cancelling += t2 - t1;
    if (downloads->getWaitingReportCount() != 0) state.SkipWithError("reports left in the queue");
  }
  const double n = static_cast<double>(state.iterations()) * reports;
  const double perReport = seconds(starting + cancelling) / n;
  if (queueBaselinePerReport == 0) queueBaselinePerReport = perReport;
  state.counters["startUs"] = seconds(starting) / n * 1e6;
  state.counters["cancelUs"] = seconds(cancelling) / n * 1e6;
  state.counters["ratio"] = perReport / queueBaselinePerReport;
}

struct Target {
  long calls = 0;
  void fire() { ++calls; }
};

// One tick over 1,000 due repeating timers against calling their 1,000 targets in a
// plain loop.
void UpdateTimers(benchmark::State& state) {
  vorn::TestClock testClock;
  vorn::ScopedClock clockScope(testClock);
  Folder folder;
  auto depot = Depot::create(configurationIn(folder.path));
  auto target = std::make_shared<Target>();
  for (int t = 0; t < TIMERS; ++t)
    depot->addTimerCallback(TimerCallback::create(vorn::Callback<Target>::create(target, &Target::fire), 1.0,
                                                  TimerCallback::getNewRepititionID()));
  std::vector<std::function<void()>> plain(TIMERS, [&] { target->fire(); });
  Clock::duration ticks{}, loops{};
  for (auto _ : state) {
    testClock.advance(std::chrono::seconds(1));
    auto t0 = Clock::now();
    depot->updateTimers();
    auto t1 = Clock::now();
    for (const auto& call : plain) call();
    auto t2 = Clock::now();
    ticks += t1 - t0;
    loops += t2 - t1;
  }
  state.counters["tickUs"] = seconds(ticks) / static_cast<double>(state.iterations()) * 1e6;
  state.counters["ratio"] = seconds(ticks) / seconds(loops);
  state.counters["timers"] = static_cast<double>(depot->getTimerCount());
}

}  // namespace

BENCHMARK(RestoreAndCommit)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SubscribeInOneTurn)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(UpdateTimers)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueAndCancel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RemoveConnections)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
