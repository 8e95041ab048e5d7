#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/ReportServer.h"
#include "support/TemporaryFolder.h"
#include "transport/transport.h"

/// What the fixtures of depots against the sample server share: a temporary folder, the
/// depot configuration over it, the server on loopback, an account on it, and waits for
/// answers the server holds.
namespace testsupport {

/// The sample's user with every capability the library asks about, and its password.
inline constexpr const char* SAMPLE_USER = "ann";
inline constexpr const char* SAMPLE_PASSWORD = "north-star-7";

/// A depot configuration over `folder`/data and `folder`/cache for the device
/// `deviceId`, without the periodic device checks, so that a test starts what it checks.
std::shared_ptr<transport::DepotConfiguration> depotConfiguration(const std::filesystem::path& folder,
                                                                  const std::string& deviceId = "test-device-1");

/// A server on loopback serving the fixture folder `root`, started.
std::shared_ptr<sampleserver::ReportServer> startServer(const std::string& root);

/// An account of `user` on `server` at its schema version, announcing the server version
/// "7.3", that `Depot::addConnection` accepts.
std::shared_ptr<transport::Connection> account(const sampleserver::ReportServer& server,
                                               const std::string& user = SAMPLE_USER,
                                               const std::string& password = SAMPLE_PASSWORD);

/// Runs the main loop until the voucher ends; false when `patience` passed first.
bool finish(const std::shared_ptr<transport::Voucher>& voucher, std::chrono::milliseconds patience);

/// Runs the main loop until `server` holds `count` answers of `route` (`holdRoute`). A
/// held answer makes no event on the client: a post from the server's side of the wait,
/// which runs on the real clock, ends the loop's. False when they did not come in time.
bool runUntilHeld(const sampleserver::ReportServer& server, const std::string& route, int count,
                  std::chrono::milliseconds patience);

/// Every regular file below `folder`.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder);
/// A file's contents; empty when it cannot be read.
std::string contentsOf(const std::filesystem::path& file);

/// Counts the events of each type a dispatcher sends, in order.
struct EventLog {
  std::vector<int> types;
  void heard(std::shared_ptr<vorn::PortableEvent> event) { types.push_back(event->getType()); }
  int count(int type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
  /// A log that hears every event of `dispatcher`.
  static std::shared_ptr<EventLog> on(vorn::EventDispatcher& dispatcher);
};

}  // namespace testsupport
