/*
 * Starts a sample server, opens a depot on the session's folder and registers a connection, then
 * gives tests the helpers to drive and observe them. Connecting needs both the server and the
 * depot, so it comes last. Work progresses only while the main loop runs, which is why the waiting
 * helpers turn it themselves. The counting helpers read the server's log, and the listing helpers
 * read what the depot holds.
 */
#include "transport/library/FavoritesFixture.h"

#include <algorithm>

#include "server/Misbehaviour.h"
#include "support/RunSteadily.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {

using namespace transport;

void LibrarySession::SetUp() {
  server = startServer();
  depot = makeDepot();
  connection = connect();
}

// The depot goes first, and what it left in the main loop is run while the servers still answer.
// Servers that a test started itself are in `servers` too, so they are stopped here as well.
void LibrarySession::TearDown() {
  depot.reset();
  vorn::MainLoop::current().runPending();
  for (const auto& each : servers) each->stop();
}

std::shared_ptr<sampleserver::ReportServer> LibrarySession::startServer() {
  auto started = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  servers.push_back(started);
  return started;
}

// Does not assign `depot`. Each call uses the same `root`, so a test that drops its depot and
// calls this again gets one that reads the files left behind.
std::shared_ptr<Depot> LibrarySession::makeDepot() {
  auto configuration = testsupport::depotConfiguration(root);
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  return Depot::create(configuration);
}

std::shared_ptr<Connection> LibrarySession::connect(const std::shared_ptr<sampleserver::ReportServer>& on,
                                                    const std::string& user, const std::string& password) {
  auto account = testsupport::account(on ? *on : *server, user, password);
  account->server.get()->meta.get()->searchAvailable = true;
  // EXPECT, because an ASSERT needs a function that returns void. A refused account is still
  // returned.
  EXPECT_EQ(depot->addConnection(account), nullptr);
  return account;
}

int LibrarySession::exchangesOf(const sampleserver::ReportServer& on, const std::string& route) {
  const auto log = on.log();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const sampleserver::Exchange& each) { return each.route == route; }));
}

bool LibrarySession::awaitExchanges(const sampleserver::ReportServer& on, const std::string& route, int count) {
  // More than `count` also satisfies this; a test that needs the exact number compares
  // `exchangesOf` afterwards.
  return awaitSteadily([&] { return exchangesOf(on, route) >= count; });
}

bool LibrarySession::awaitSteadily(const std::function<bool()>& done) {
  return testsupport::runSteadily(done, PATIENCE);
}

std::shared_ptr<EventLog> LibrarySession::hearBars() {
  auto bars = std::make_shared<EventLog>();
  depot->addEventListener(Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST,
                          vorn::EventCallback<EventLog>::create(bars, &EventLog::heard));
  return bars;
}

bool LibrarySession::barTheDevice() {
  server->misbehave("getFlatListOfFavorites",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto refused = depot->getFavoritesManager(connection)->updateFavoriteReportStatus();
  // The order matters: type and status are read only once the voucher has ended.
  return finish(refused) && refused->getType() == Voucher::WARNING &&
         connection->logonStatus.get() == LogonStatus::BLACKLISTED;
}

bool LibrarySession::finish(const std::shared_ptr<Voucher>& voucher) { return testsupport::finish(voucher, PATIENCE); }

std::shared_ptr<Report> LibrarySession::reportAt(const std::string& location,
                                                 const std::shared_ptr<Connection>& owner) {
  return depot->getReportManager(owner ? owner : connection)->getReportForLocation(vorn::makeText(location), true);
}

bool LibrarySession::downloaded(const std::shared_ptr<Report>& report, const std::string& name) const {
  const std::filesystem::path file = folderOf(report) / name;
  return vorn::MainLoop::current().runUntil([&] { return std::filesystem::exists(file); }, PATIENCE);
}

std::vector<std::string> LibrarySession::locationsIn(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> locations;
  // A null folder and one without a report list both give an empty result, so `IsEmpty` alone does
  // not show that the folder exists.
  if (!folder || !folder->reports.get()) return locations;
  for (const auto& report : *folder->reports.get()) locations.push_back(*report->meta.get()->location.get());
  return locations;
}

std::vector<std::string> LibrarySession::groupsIn(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> groups;
  if (!folder || !folder->folders.get()) return groups;
  for (const auto& group : *folder->folders.get()) groups.push_back(*group->meta.get()->resourceId.get());
  return groups;
}

}  // namespace librarytest
