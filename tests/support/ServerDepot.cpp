/*
 * Builds the depot configuration, the server and the account that a fixture needs, and runs the
 * main loop while a test waits for a voucher or a held answer. The account takes its port and
 * schema version from the server passed in. The remaining helpers list and read files and record a
 * dispatcher's events.
 */
#include "support/ServerDepot.h"

#include "support/RunSteadily.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"

namespace testsupport {

using namespace transport;

std::shared_ptr<DepotConfiguration> depotConfiguration(const std::filesystem::path& folder,
                                                       const std::string& deviceId) {
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((folder / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((folder / "cache").string());
  configuration->shouldPerformPeriodicDeviceChecks = false;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText(deviceId);
  configuration->deviceInfo = device;
  return configuration;
}

std::shared_ptr<sampleserver::ReportServer> startServer(const std::string& root) {
  sampleserver::ReportServer::Options options;
  options.root = root;
  auto server = std::make_shared<sampleserver::ReportServer>(options);
  server->start();
  return server;
}

std::shared_ptr<Connection> account(const sampleserver::ReportServer& server, const std::string& user,
                                    const std::string& password) {
  auto made = Connection::create();
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = server.port();
  address->versionId = server.schemaVersion();
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  address->meta = meta;
  made->server = address;
  made->userId = vorn::makeText(user);
  made->password = vorn::makeText(password);
  return made;
}

// A voucher that is already completed gives true without a turn of the loop, since the condition
// is tested first.
bool finish(const std::shared_ptr<Voucher>& voucher, std::chrono::milliseconds patience) {
  return runSteadily([&] { return voucher->isCompleted(); }, patience);
}

bool runUntilHeld(const sampleserver::ReportServer& server, const std::string& route, int count,
                  std::chrono::milliseconds patience) {
  vorn::MainLoop& loop = vorn::MainLoop::current();
  std::atomic<bool> waited{false};
  std::thread waker([&] {
    (void)server.awaitHeld(route, count, patience);
    // Set before the post: a loop woken while this was still false would go back to waiting with
    // no further post to wake it.
    waited = true;
    loop.post([] {});
  });
  (void)loop.runUntil([&] { return waited.load(); }, patience);
  // The thread uses this function's locals by reference, so it must end before they do. The
  // results of both waits are dropped; the server is asked anew for the answer.
  waker.join();
  return server.heldAt(route) >= count;
}

// Throws when the folder does not exist. The order of the files is unspecified, so a test that
// compares lists has to sort them.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream contents;
  // For an empty file this sets the failbit of `contents`, whose text is then still empty.
  contents << in.rdbuf();
  return contents.str();
}

// The log is made as a shared pointer first because the callback is created from it.
std::shared_ptr<EventLog> EventLog::on(vorn::EventDispatcher& dispatcher) {
  auto log = std::make_shared<EventLog>();
  dispatcher.addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(log, &EventLog::heard));
  return log;
}

}  // namespace testsupport
