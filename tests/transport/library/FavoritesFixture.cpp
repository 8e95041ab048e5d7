#include "transport/library/FavoritesFixture.h"

#include <algorithm>
#include <random>
#include <thread>

#include "vorn/system/MainLoop.h"

namespace librarytest {

using namespace transport;

std::shared_ptr<EventLog> EventLog::on(vorn::EventDispatcher& dispatcher) {
  auto log = std::make_shared<EventLog>();
  dispatcher.addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(log, &EventLog::heard));
  return log;
}

void LibrarySession::SetUp() {
  std::random_device random;
  root = std::filesystem::temp_directory_path() / ("library-session-" + std::to_string(random()));
  std::filesystem::create_directories(root);
  server = startServer();
  depot = makeDepot();
  connection = connect();
}

void LibrarySession::TearDown() {
  depot.reset();
  vorn::MainLoop::current().runPending();
  for (const auto& each : servers) each->stop();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::shared_ptr<sampleserver::ReportServer> LibrarySession::startServer() {
  sampleserver::ReportServer::Options options;
  options.root = VIEWERCORE_SERVER_DATA;
  auto started = std::make_shared<sampleserver::ReportServer>(options);
  started->start();
  servers.push_back(started);
  return started;
}

std::shared_ptr<Depot> LibrarySession::makeDepot() {
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((root / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((root / "cache").string());
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText("test-device-1");
  configuration->deviceInfo = device;
  return Depot::create(configuration);
}

std::shared_ptr<Connection> LibrarySession::connect(const std::shared_ptr<sampleserver::ReportServer>& on,
                                                    const std::string& user, const std::string& password) {
  const auto& target = on ? on : server;
  auto account = Connection::create();
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = target->port();
  address->versionId = target->schemaVersion();
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  meta->searchAvailable = true;
  address->meta = meta;
  account->server = address;
  account->userId = vorn::makeText(user);
  account->password = vorn::makeText(password);
  EXPECT_EQ(depot->addConnection(account), nullptr);
  return account;
}

int LibrarySession::exchangesOf(const sampleserver::ReportServer& on, const std::string& route) {
  const auto log = on.log();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const sampleserver::Exchange& each) { return each.route == route; }));
}

bool LibrarySession::awaitExchanges(const sampleserver::ReportServer& on, const std::string& route, int count) {
  // Bounded in steady time, not in the clock's: under a test clock that nobody moves,
  // the main loop's own wait would never end when the request never comes.
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (exchangesOf(on, route) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vorn::MainLoop::current().runPending();
    std::this_thread::yield();
  }
  return true;
}

bool LibrarySession::finish(const std::shared_ptr<Voucher>& voucher) {
  return vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE);
}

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
