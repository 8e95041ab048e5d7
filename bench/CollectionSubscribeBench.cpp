// Subscribing a collection: the first update check of a collection of 200 and of 2,000
// reports against the sample server in this process, from the call to the end of its
// voucher (the list fetched, every report subscribed with AUTO and its download asked
// for). The 200-report run is the baseline: a linear reconciliation takes about ten times
// as long for ten times the reports: "ratio" is the time per report of a run over that of
// the 200-report run in the same process (about 1 when linear). "commits" counts the writes of the depot's data that
// the subscription made: one for the collection and one for all of its reports. A run
// that fails says "warning": its warning type, or -1 when its voucher did not end in time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/ReportServer.h"
#include "transport/reports/ReportManager.h"
#include "transport/transport.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/PasswordStore.h"

namespace {

using namespace transport;
using Clock = std::chrono::steady_clock;

constexpr auto PATIENCE = std::chrono::seconds(120);
constexpr const char* COLLECTION = "/Collections/Bench";
/// The size of the baseline run, which the others are told against.
constexpr int BASELINE_REPORTS = 200;

/// Seconds per report of the baseline run, once it has run; 0 before.
double baselinePerReport = 0;

/// A depot in a fresh folder with one logged-on connection to `server`.
struct Session {
  std::filesystem::path root;
  std::shared_ptr<Depot> depot;
  std::shared_ptr<Connection> connection;

  explicit Session(sampleserver::ReportServer& server) {
    std::random_device random;
    root = std::filesystem::temp_directory_path() / ("collection-bench-" + std::to_string(random()));
    auto configuration = DepotConfiguration::create();
    configuration->persistentStorageDirectoryPath = vorn::makeText((root / "data").string());
    configuration->cacheDirectoryPath = vorn::makeText((root / "cache").string());
    configuration->shouldPerformPeriodicDeviceChecks = false;
    configuration->shouldPerformPeriodicReportUpdateChecks = false;
    auto device = DeviceInfo::create();
    device->deviceId = vorn::makeText("bench-device");
    configuration->deviceInfo = device;
    depot = Depot::create(configuration);
    connection = Connection::create();
    auto address = Server::create();
    address->hostName = vorn::makeText("127.0.0.1");
    address->port = server.port();
    address->versionId = server.schemaVersion();
    auto meta = ServerConfig::create();
    meta->transportServicesVersion = vorn::makeText("7.3");
    address->meta = meta;
    connection->server = address;
    connection->userId = vorn::makeText("ann");
    connection->password = vorn::makeText("north-star-7");
    (void)depot->addConnection(connection);
    // Logged on before the measured part.
    auto listed = depot->getCollectionsManager(connection)->getCollections(false);
    vorn::MainLoop::current().runUntil([&] { return listed->isCompleted(); }, PATIENCE);
  }
  ~Session() {
    depot.reset();
    vorn::MainLoop::current().runPending();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void SubscribeCollection(benchmark::State& state) {
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  sampleserver::ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  sampleserver::ReportServer server(options);
  server.start();
  std::vector<std::string> reports;
  for (int at = 0; at < state.range(0); ++at) reports.push_back("/Bench/Report-" + std::to_string(at));
  server.putCollection(COLLECTION, "Bench", reports);
  std::size_t commits = 0;
  std::size_t subscribed = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Session session(server);
    const std::size_t writesBefore = session.depot->getWriteCount();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    auto voucher =
        session.depot->getCollectionsManager(session.connection)->subscribeToCollection(vorn::makeText(COLLECTION));
    vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(took);
    seconds += took;
    state.PauseTiming();
    commits = session.depot->getWriteCount() - writesBefore;
    subscribed = session.depot->getAllSubscribedReports().size();
    // A voucher still open when the wait ran out carries no warning.
    if (voucher->getType() != Voucher::FULFILLED)
      state.counters["warning"] = voucher->getWarning() ? voucher->getWarning()->getWarningType() : -1;
    state.ResumeTiming();
  }
  state.counters["commits"] = static_cast<double>(commits);
  state.counters["subscribed"] = static_cast<double>(subscribed);
  const double perReport = seconds / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
  if (state.range(0) == BASELINE_REPORTS) baselinePerReport = perReport;
  if (baselinePerReport > 0) state.counters["ratio"] = perReport / baselinePerReport;
  server.stop();
}

BENCHMARK(SubscribeCollection)
    ->Arg(BASELINE_REPORTS)
    ->Arg(2000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
