// A host that keeps its depot for the life of the process, in a global, as a host that
// makes one depot at start-up does. It subscribes the sample's large report, and once the
// report's files are on the wire it quiesces the depot, as a host must before it lets the
// depot go, and ends: by a return from main, or by exit when its argument says "exit".
// The depot then goes with the globals, after every static the libraries made on first
// use. The process must end with status 0. Arguments: "return" or "exit", and the
// depot's folder.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "server/ReportServer.h"
#include "transport/transport.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/PasswordStore.h"

namespace {

using namespace std::chrono_literals;
using namespace transport;

constexpr auto PATIENCE = 20s;

vorn::MemoryPasswordStore passwords;
vorn::ScopedPasswordStore passwordScope{passwords};
std::unique_ptr<sampleserver::ReportServer> server;
std::shared_ptr<Depot> depot;

std::shared_ptr<DepotConfiguration> configuration(const std::filesystem::path& folder) {
  auto made = DepotConfiguration::create();
  made->persistentStorageDirectoryPath = vorn::makeText((folder / "data").string());
  made->cacheDirectoryPath = vorn::makeText((folder / "cache").string());
  made->shouldPerformPeriodicDeviceChecks = false;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText("exit-host");
  made->deviceInfo = device;
  return made;
}

std::shared_ptr<Connection> account() {
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = server->port();
  address->versionId = server->schemaVersion();
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  address->meta = meta;
  auto made = Connection::create();
  made->server = address;
  made->userId = vorn::makeText("ann");
  made->password = vorn::makeText("north-star-7");
  return made;
}

/// Runs the main loop until the server holds a request of `route`.
bool runUntilHeld(const std::string& route) {
  vorn::MainLoop& loop = vorn::MainLoop::current();
  std::atomic<bool> waited{false};
  std::thread waker([&] {
    (void)server->awaitHeld(route, 1, PATIENCE);
    waited = true;
    loop.post([] {});
  });
  (void)loop.runUntil([&] { return waited.load(); }, PATIENCE);
  waker.join();
  return server->heldAt(route) >= 1;
}

int fail(const char* what) {
  std::cerr << what << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool byExit = std::string(argv[1]) == "exit";
  // The depot's folder, emptied first; what the depot leaves there stays for a look.
  const std::filesystem::path folder = argv[2];
  std::error_code unremoved;
  std::filesystem::remove_all(folder, unremoved);

  sampleserver::ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  server = std::make_unique<sampleserver::ReportServer>(options);
  server->start();
  server->holdRoute("files");

  depot = Depot::create(configuration(folder));
  auto connection = account();
  if (depot->addConnection(connection)) return fail("the connection was refused");
  auto subscribed =
      depot->getReportManager(connection)->getReport(vorn::makeText("/Retention/Cohorts"), SubscribeMethod::MANUAL);
  if (!runUntilHeld("files")) return fail("no file of the report went on the wire");

  depot->quiesce();
  // The server goes first, as the peer it is: a server of the process's own would still
  // serve, on its threads, while the process took its statics apart.
  server->stop();
  if (byExit) std::exit(0);
  return 0;
}
