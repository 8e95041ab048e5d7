#include "transport/library/LibraryFixture.h"

#include <random>

#include "vorn/system/MainLoop.h"

namespace librarytest {

using namespace transport;

namespace {
constexpr const char* USER = "ann";
constexpr const char* PASSWORD = "north-star-7";
}  // namespace

void LibrarySession::SetUp() {
  std::random_device random;
  root = std::filesystem::temp_directory_path() / ("library-session-" + std::to_string(random()));
  std::filesystem::create_directories(root);
  sampleserver::ReportServer::Options options;
  options.root = VIEWERCORE_SERVER_DATA;
  server = std::make_shared<sampleserver::ReportServer>(options);
  server->start();
  depot = makeDepot();
}

void LibrarySession::TearDown() {
  depot.reset();
  vorn::MainLoop::current().runPending();
  server->stop();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::shared_ptr<Depot> LibrarySession::makeDepot(int reportLimit) {
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((root / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((root / "cache").string());
  configuration->shouldPerformPeriodicDeviceChecks = false;
  if (reportLimit > 0) configuration->expandedFolderReportCacheLimit = reportLimit;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText("library-device");
  configuration->deviceInfo = device;
  return Depot::create(configuration);
}

void LibrarySession::connect() {
  connection = Connection::create();
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = server->port();
  address->versionId = server->schemaVersion();
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  address->meta = meta;
  connection->server = address;
  connection->userId = vorn::makeText(USER);
  connection->password = vorn::makeText(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  expectFulfilled(depot->getConnectionManager(connection)->logon());
}

void LibrarySession::restart(int reportLimit) {
  const vorn::Text uuid = connection->uuid.get();
  ASSERT_EQ(depot->quiesce(), nullptr);
  vorn::MainLoop::current().runUntil([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE);
  depot = makeDepot(reportLimit);
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
}

bool LibrarySession::finish(const std::shared_ptr<Voucher>& voucher) {
  return vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE);
}

void LibrarySession::expectFulfilled(const std::shared_ptr<Voucher>& voucher) {
  ASSERT_TRUE(finish(voucher));
  const auto& warning = voucher->getWarning();
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED)
      << (warning ? warning->getWarningType() : 0) << " " << (warning ? vorn::textView(warning->getMessage()) : "");
}

std::shared_ptr<Folder> LibrarySession::fetch(const std::string& location) {
  std::shared_ptr<Folder> folder;
  if (!location.empty()) {
    const auto& index = folders()->getFolderIndex();
    auto found = index.find(location);
    EXPECT_NE(found, index.end()) << location;
    if (found == index.end()) return nullptr;
    folder = found->second;
  }
  auto voucher = folders()->getFolderContent(folder);
  expectFulfilled(voucher);
  return std::dynamic_pointer_cast<Folder>(voucher->getRequestedResource());
}

std::vector<std::string> LibrarySession::subFolderIds(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> ids;
  if (!folder || !folder->folders.get()) return ids;
  for (const auto& sub : *folder->folders.get()) ids.push_back(*sub->meta.get()->resourceId.get());
  return ids;
}

std::vector<std::string> LibrarySession::reportLocations(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> locations;
  if (!folder || !folder->reports.get()) return locations;
  for (const auto& report : *folder->reports.get()) locations.push_back(*report->meta.get()->location.get());
  return locations;
}

}  // namespace librarytest
