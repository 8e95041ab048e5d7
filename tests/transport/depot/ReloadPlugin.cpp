// A plug-in of a host that loads it, lets it go and loads it again: it makes a depot over
// a folder, adds a connection, whose password goes to the system's password store, and
// removes it, then quiesces the depot and lets it go, so that nothing it made is left
// when the host unloads it.

#include <filesystem>
#include <memory>

#include "transport/transport.h"

extern "C" __attribute__((visibility("default"))) int useTheDepot(const char* folder) {
  using namespace transport;
  auto configuration = DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((std::filesystem::path(folder) / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((std::filesystem::path(folder) / "cache").string());
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  auto device = DeviceInfo::create();
  device->deviceId = vorn::makeText("reload-host");
  configuration->deviceInfo = device;
  auto depot = Depot::create(configuration);
  auto address = Server::create();
  address->hostName = vorn::makeText("127.0.0.1");
  address->port = 1;
  address->versionId = 8;
  auto meta = ServerConfig::create();
  meta->transportServicesVersion = vorn::makeText("7.3");
  address->meta = meta;
  auto connection = Connection::create();
  connection->server = address;
  connection->userId = vorn::makeText("ann");
  connection->password = vorn::makeText("north-star-7");
  const bool added = depot->addConnection(connection) == nullptr;
  const bool removed = depot->removeConnection(connection) == nullptr;
  depot->quiesce();
  return added && removed ? 0 : 1;
}
