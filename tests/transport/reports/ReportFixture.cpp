/*
 * Builds and ends the surroundings of a report test, a sample server, a depot over a temporary
 * folder and one registered connection, and holds the steps that tests share. Helpers that wait,
 * such as finish and downloaded, run the main loop until their condition holds or PATIENCE is
 * over, while settle only runs what is already queued. A restart replaces both depot and
 * connection, so pointers taken from the old ones belong to a depot that has ended.
 */
#include "transport/reports/ReportFixture.h"

#include "support/RunSteadily.h"
#include "vorn/system/MainLoop.h"

namespace reporttest {

using namespace transport;

namespace {

// The paths on the files route have to begin with this: filesFetched cuts off its length without
// comparing.
constexpr const char* FILES_PATH = "/files/";

}  // namespace

void ReportStory::SetUp() {
  server = testsupport::startServer(REPORT_FIXTURE_DATA);
  depot = Depot::create(makeConfiguration());
  connection = account(USER, PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
}

void ReportStory::TearDown() {
  // Answers a test still holds go first: the depot's client waits for them as it ends.
  server->release(FILES_ROUTE);
  depot.reset();
  // Runs what the depot's end left in the queue while the server and the fixture's members still
  // exist.
  vorn::MainLoop::current().runPending();
  server->stop();
}

std::shared_ptr<DepotConfiguration> ReportStory::makeConfiguration() const {
  auto configuration = testsupport::depotConfiguration(root);
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  configuration->supportsTransportServerLogging = false;
  return configuration;
}

void ReportStory::restart() {
  // A test may have dropped the depot itself, and then there is nothing to quiesce.
  if (depot) (void)depot->quiesce();
  settle();
  restartWithoutQuiesce();
}

void ReportStory::restartWithoutQuiesce() {
  const vorn::Text uuid = connection->uuid.get();
  // The old depot has to end, and its queued work to run, before a new one opens the same folders.
  depot.reset();
  settle();
  depot = Depot::create(makeConfiguration());
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
}

// Only makes the connection; the caller registers it with the depot. Search and printing are
// marked available here, and tests switch them off where they need a refusal.
std::shared_ptr<Connection> ReportStory::account(const std::string& user, const std::string& password) const {
  auto made = testsupport::account(*server, user, password);
  const auto& meta = made->server.get()->meta.get();
  meta->searchAvailable = true;
  meta->printAvailable = true;
  return made;
}

void ReportStory::logOn() {
  std::shared_ptr<Voucher> logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(finish(logon));
  ASSERT_EQ(logon->getType(), Voucher::FULFILLED);
}

bool ReportStory::runUntilHeld(const std::string& route, int count) const {
  return testsupport::runUntilHeld(*server, route, count, PATIENCE);
}

bool ReportStory::finish(const std::shared_ptr<Voucher>& voucher) { return testsupport::finish(voucher, PATIENCE); }

bool ReportStory::downloaded(const std::shared_ptr<Report>& report) {
  return testsupport::runSteadily(
      [&] {
        // Failed assets count as dealt with: of 4 required, 3 available and 1 failed ends the
        // wait. A report without a status is not done yet.
        const auto& status = report->downloadStatus.get();
        // The download's activity ends once its files are synced.
        return status && status->numberOfDownloadsInProgress.get() == 0 &&
               status->numberOfAvailableAssets.get() + status->numberOfFailedDownloads.get() ==
                   status->numberOfRequiredAssets.get() &&
               !depot->isWaitingForFileSyncs();
      },
      PATIENCE);
}

void ReportStory::settle() { vorn::MainLoop::current().runPending(); }

bool ReportStory::pollWaits() const {
  // The depot's own periodic timers are off, so any timer is a poll.
  return testsupport::runSteadily([&] { return depot->getTimerCount() > 0; }, PATIENCE);
}

void ReportStory::tick(double seconds) {
  // The clock moves first, so that the timers are updated against the new time.
  clock.advance(std::chrono::duration_cast<vorn::Clock::Duration>(std::chrono::duration<double>(seconds)));
  depot->updateTimers();
}

// The checks are non-fatal because a fatal assertion cannot return a value. The result may
// therefore be null, and callers assert it.
std::shared_ptr<Report> ReportStory::subscribe(const std::string& location) {
  std::shared_ptr<Voucher> voucher = reports()->getReport(vorn::makeText(location), SubscribeMethod::MANUAL);
  EXPECT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  EXPECT_TRUE(report);
  if (report) {
    EXPECT_TRUE(downloaded(report));
  }
  return report;
}

// Needs a report that has its uuid. A removal clears that, so tests take the path beforehand.
std::filesystem::path ReportStory::folderOf(const std::shared_ptr<Report>& report) const {
  return root / "cache" / "reports" / *report->uuid.get();
}

std::string ReportStory::fileOf(const std::shared_ptr<Report>& report, const std::string& name) const {
  return testsupport::contentsOf(folderOf(report) / name);
}

std::vector<std::string> ReportStory::filesFetched() const {
  std::vector<std::string> names;
  for (const auto& exchange : server->log()) {
    if (exchange.route != FILES_ROUTE) continue;
    std::string name = exchange.path.substr(std::string(FILES_PATH).size());
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ReportStory::routes() const {
  std::vector<std::string> names;
  for (const auto& exchange : server->log()) names.push_back(exchange.route);
  return names;
}

long ReportStory::countOf(const std::string& route) const {
  const std::vector<std::string> all = routes();
  return std::count(all.begin(), all.end(), route);
}

std::vector<std::filesystem::path> ReportStory::everyFile() const { return testsupport::filesBelow(root); }

}  // namespace reporttest
