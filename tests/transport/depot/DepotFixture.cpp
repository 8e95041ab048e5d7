/*
 * Gives a depot test its own folder, a depot over that folder and builders for the objects a test
 * hands to the depot. SetUp settles the paths before it makes the depot, because makeConfiguration
 * reads them, and a later restart then finds the same data and cache folders. The builders fill in
 * and return objects without touching the depot, so nothing is stored until the test adds it.
 */
#include "transport/depot/DepotFixture.h"

#include <fstream>
#include <random>
#include <sstream>

#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"

namespace depottest {

using namespace transport;

void DepotTest::SetUp() {
  std::random_device random;
  root = std::filesystem::temp_directory_path() / ("depot-test-" + std::to_string(random()));
  dataFolder = root / "data";
  cacheFolder = root / "cache";
  std::filesystem::create_directories(root);
  depot = restart();
}

void DepotTest::TearDown() {
  // The depot goes first, then whatever is still posted on the main loop runs, and the folder is
  // removed last, so that late work still finds its files.
  depot.reset();
  vorn::MainLoop::current().runPending();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::shared_ptr<DepotConfiguration> DepotTest::makeConfiguration() const {
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText(dataFolder.string());
  configuration->cacheDirectoryPath = vorn::makeText(cacheFolder.string());
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText("test-device-1");
  configuration->deviceInfo = device;
  return configuration;
}

std::shared_ptr<Depot> DepotTest::restart(std::shared_ptr<DepotConfiguration> configuration) {
  // In "depot = restart()" the new depot is made before the assignment releases the old one, so
  // for a moment both exist over the same folders.
  return Depot::create(configuration ? std::move(configuration) : makeConfiguration());
}

std::shared_ptr<Connection> DepotTest::account(const std::string& host, int port, const std::string& user,
                                               const std::string& password) {
  auto made = Connection::create();
  auto server = Server::create();
  server->hostName = vorn::makeText(host);
  server->port = port;
  server->versionId = 8;
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3.0");
  server->meta = meta;
  made->server = server;
  // An empty user or password leaves the property unset instead of storing an empty text.
  if (!user.empty()) made->userId = vorn::makeText(user);
  if (!password.empty()) made->password = vorn::makeText(password);
  return made;
}

std::shared_ptr<Report> DepotTest::report(const std::string& uuid, const std::shared_ptr<Connection>& owner,
                                          const std::string& shortName, const std::string& modifiedBy) {
  auto made = Report::create();
  made->uuid = vorn::makeText(uuid);
  made->connection = owner;
  auto meta = ReportMetadata::create();
  // The location follows from the uuid: "r1" lies at "/Sales/r1".
  meta->location = vorn::makeText("/Sales/" + uuid);
  if (!shortName.empty()) meta->shortName = vorn::makeText(shortName);
  if (!modifiedBy.empty()) meta->modifiedBy = vorn::makeText(modifiedBy);
  made->meta = meta;
  return made;
}

std::shared_ptr<SubscribedCollection> DepotTest::collection(const std::string& uuid,
                                                            const std::shared_ptr<Connection>& owner) {
  auto made = SubscribedCollection::create();
  made->uuid = vorn::makeText(uuid);
  made->location = vorn::makeText("/Collections/" + uuid);
  made->connection = owner;
  return made;
}

void DepotTest::listen() {
  // The listener belongs to the depot held now; after a restart a test has to call this again.
  depot->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(events, &EventLog::heard));
}

// The order of the files is that of the directory iterator, which is unspecified.
std::vector<std::pair<std::filesystem::path, std::string>> DepotTest::allFiles() const {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    files.emplace_back(entry.path(), contents.str());
  }
  return files;
}

}  // namespace depottest
