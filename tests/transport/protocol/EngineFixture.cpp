/*
 * Gives each engine test a sample server on loopback, a depot with its own cache folder and a
 * connection between them, and takes them down afterwards. Requests run through the main loop of
 * the test's own thread, so a test sends a request and then pumps that loop with one of the
 * waiting helpers until the voucher completes. The HTTP client settings belong to a process-wide
 * shared instance, so they are saved before a test and put back after it.
 */
#include "transport/protocol/EngineFixture.h"

#include <random>

namespace enginetest {

using namespace transport;

void Engine::SetUp() {
  std::random_device random;
  // The random number keeps test processes that run at the same time out of each other's cache.
  cacheFolder = std::filesystem::temp_directory_path() / ("engine-test-" + std::to_string(random()));
  std::filesystem::create_directories(cacheFolder);
  savedSettings = vorn::ResourceManager::getSharedInstance()->getHttpClientSettings();
  server = startServer();
  auto configuration = DepotConfiguration::create();
  configuration->cacheDirectoryPath = vorn::makeText(cacheFolder.string());
  // The exchanges counted here are the engine's own: no server-log record after a logon.
  configuration->supportsTransportServerLogging = false;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText(DEVICE);
  device->mobileAppVersion = vorn::makeText(APP_VERSION);
  configuration->deviceInfo = device;
  depot = Depot::create(configuration);
  // Comes after the server's start, as the port is known only then.
  connection = makeConnection(server->port(), server->schemaVersion());
}

void Engine::TearDown() {
  // The probe was made from the depot, so it is let go first.
  probe_.reset();
  depot.reset();
  // What the depot's going posted must not reach the next test.
  vorn::MainLoop::current().runPending();
  // A set-up that failed before its server started (no room for the cache folder, no
  // port to bind) reports that failure rather than crashing here.
  if (server) server->stop();
  vorn::ResourceManager::getSharedInstance()->setHttpClientSettings(savedSettings);
  // With an error code passed in, a failed removal does not throw out of the tear-down.
  std::error_code ignored;
  std::filesystem::remove_all(cacheFolder, ignored);
}

std::shared_ptr<sampleserver::ReportServer> Engine::startServer(const std::string& bindAddress) {
  sampleserver::ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  options.bindAddress = bindAddress;
  auto started = std::make_shared<sampleserver::ReportServer>(options);
  started->start();
  return started;
}

std::shared_ptr<Connection> Engine::makeConnection(int port, int schemaVersion, const std::string& user,
                                                   const std::string& password) {
  auto made = Connection::create();
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = port;
  address->useSSL = false;
  address->versionId = schemaVersion;
  made->server = address;
  made->userId = vorn::makeText(user);
  made->password = vorn::makeText(password);
  // The same port and user give the same uuid: port 8080 and "ann" make "connection-8080-ann".
  made->uuid = vorn::makeText("connection-" + std::to_string(port) + "-" + user);
  return made;
}

bool Engine::runUntil(const std::function<bool()>& done) { return vorn::MainLoop::current().runUntil(done, PATIENCE); }

// True means only that the voucher ended, be it with a warning; callers check its type themselves.
bool Engine::finish(const std::shared_ptr<Voucher>& voucher) {
  return runUntil([&] { return voucher->isCompleted(); });
}

// All vouchers share a single PATIENCE, and an empty list counts as finished.
bool Engine::finishAll(const std::vector<std::shared_ptr<Voucher>>& vouchers) {
  return runUntil([&] {
    for (const auto& voucher : vouchers)
      if (!voucher->isCompleted()) return false;
    return true;
  });
}

void Engine::logOn() {
  std::shared_ptr<Voucher> voucher = connectionManager()->logon();
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED) << typeOf(voucher->getWarning());
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
}

std::vector<sampleserver::Exchange> Engine::exchangesOf(const std::string& route) const {
  std::vector<sampleserver::Exchange> found;
  for (auto& exchange : server->log())
    if (exchange.route == route) found.push_back(exchange);
  return found;
}

std::vector<std::string> Engine::bodyFiles() const {
  std::vector<std::string> names;
  std::filesystem::path folder = cacheFolder / "serialization";
  std::error_code error;
  // If the folder does not exist, the error code makes this an end iterator, and the list stays
  // empty.
  for (auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  return names;
}

}  // namespace enginetest
