/*
 * Runs a depot against a loopback sample server so that tests can download reports and check what
 * was announced and written. A test registers assets on the server and builds a matching report in
 * the depot's cache. It then starts the download while the main loop runs, and the status
 * listeners append to a log that the waits and checks read. Logs, depot and connection are shared
 * fixture state, and a restart replaces all three.
 */
#include "DownloadFixture.h"

#include "support/RunSteadily.h"
#include "vorn/system/MainLoop.h"
#include "vorn/text/TranscodingUtilities.h"

namespace downloadtest {

using namespace transport;

// Returns the earliest end in the log, or null if there is none. The log keeps growing over
// several runs, so after a failed run and then a good one this still gives the failed end unless
// the test clears events between them.
std::shared_ptr<VoucherEvent> StatusEvents::reportEnd() const {
  for (const auto& event : events)
    if (std::dynamic_pointer_cast<Report>(event->getRequestedResource())) return event;
  return nullptr;
}

// Counts events, not assets: one asset that fails once and then arrives adds one to WARNING and
// one to FULFILLED.
int StatusEvents::assetEvents(int type) const {
  int count = 0;
  for (const auto& event : events)
    if (event->getType() == type && std::dynamic_pointer_cast<ReportAsset>(event->getRequestedResource())) ++count;
  return count;
}

void DownloadTest::SetUp() {
  server = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  depot = makeDepot();
  connection = testsupport::account(*server);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
}

void DownloadTest::TearDown() {
  // The depot goes first, while the server still runs; what it leaves queued on the loop then runs
  // before the server stops.
  depot.reset();
  vorn::MainLoop::current().runPending();
  server->stop();
}

std::shared_ptr<DepotConfiguration> DownloadTest::makeConfiguration() const {
  auto configuration = testsupport::depotConfiguration(root);
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  return configuration;
}

std::shared_ptr<Depot> DownloadTest::makeDepot(std::shared_ptr<DepotConfiguration> configuration) {
  return Depot::create(configuration ? std::move(configuration) : makeConfiguration());
}

void DownloadTest::killAndRestart() {
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  // The log is keyed by raw report address, so entries of the old depot's reports must not outlive
  // the restart: a new report at a reused address would get an old log.
  listened.clear();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
}

std::shared_ptr<Report> DownloadTest::subscribed(const std::string& location, const std::vector<std::string>& names) {
  auto report = Report::create();
  report->connection = connection;
  // Derived from the location alone, so the same location gives the same uuid and hence the same
  // folder.
  report->uuid = vorn::makeText(vorn::TranscodingUtilities::sha1Hex(location));
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText(location);
  report->meta = meta;
  auto assets = std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>();
  for (const std::string& name : names) {
    auto url = ReportAssetURL::create();
    url->name = vorn::makeText(name);
    url->type = ReportAssetURLType::DATA;
    // The server is asked for the key and path here, so the report must be added to it beforehand,
    // as subscribe does.
    url->contentKey = vorn::makeText(server->contentKey(location, name));
    url->urlString = vorn::makeText(server->assetPath(location, name));
    auto asset = ReportAsset::create();
    asset->url = url;
    asset->report = report;
    assets->push_back(asset);
  }
  auto status = DownloadStatus::create();
  status->assets.setFromVector(assets);
  report->downloadStatus = status;
  EXPECT_EQ(depot->addReportToCache(report), nullptr);
  return report;
}

std::shared_ptr<Report> DownloadTest::subscribe(const std::string& location,
                                                const std::vector<std::pair<std::string, std::string>>& assets) {
  server->addReport(location, assets);
  std::vector<std::string> names;
  for (const auto& [name, content] : assets) names.push_back(name);
  return subscribed(location, names);
}

std::shared_ptr<StatusEvents> DownloadTest::eventsOf(const std::shared_ptr<Report>& report) {
  for (const auto& [of, events] : listened)
    if (of == report.get()) return events;
  auto events = std::make_shared<StatusEvents>();
  listened.emplace_back(report.get(), events);
  // Attached only on the first call for a report, to the status it has at that moment; earlier
  // events are missed, and later calls return the same log.
  if (auto status = report->downloadStatus.get())
    status->addEventListener(vorn::EventDispatcher::ALL,
                             vorn::EventCallback<StatusEvents>::create(events, &StatusEvents::heard));
  return events;
}

std::shared_ptr<TransportWarning> DownloadTest::download(const std::shared_ptr<Report>& report) {
  auto events = eventsOf(report);
  // Taken before the start, which can end a report at once. With 3 events already logged, the scan
  // begins at index 3 and ignores an earlier run's end.
  const std::size_t before = events->events.size();
  std::shared_ptr<TransportWarning> warning = depot->getDownloadManager()->start(report);
  // The download's activity ends once its files are synced, after the report's end.
  EXPECT_TRUE(runUntil([&] {
    for (std::size_t at = before; at < events->events.size(); ++at)
      if (std::dynamic_pointer_cast<Report>(events->events[at]->getRequestedResource()))
        return !depot->isWaitingForFileSyncs();
    return false;
  }));
  return warning;
}

bool DownloadTest::runUntil(const std::function<bool()>& done) { return testsupport::runSteadily(done, PATIENCE); }

bool DownloadTest::runUntilHeld(int count) { return testsupport::runUntilHeld(*server, FILES_ROUTE, count, PATIENCE); }

std::shared_ptr<ReportAsset> DownloadTest::assetOf(const std::shared_ptr<Report>& report, const std::string& name) {
  const auto status = report->downloadStatus.get();
  if (!status || !status->assets.get()) return nullptr;
  for (const auto& asset : *status->assets.get())
    if (asset && asset->url.get() && vorn::textView(asset->url.get()->name.get()) == name) return asset;
  return nullptr;
}

std::filesystem::path DownloadTest::folderOf(const std::shared_ptr<Report>& report) const {
  return root / "cache" / "reports" / *report->uuid.get();
}

std::string DownloadTest::fileOf(const std::shared_ptr<Report>& report, const std::string& name) const {
  return testsupport::contentsOf(folderOf(report) / name);
}

std::vector<std::string> DownloadTest::allFiles() const {
  std::vector<std::string> files;
  for (const auto& file : testsupport::filesBelow(root))
    files.push_back(std::filesystem::relative(file, root).string());
  return files;
}

}  // namespace downloadtest
