#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/ReportServer.h"
#include "transport/protocol/ProbeManager.h"
#include "transport/transport.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"

namespace enginetest {

inline constexpr const char* USER = "ann";
inline constexpr const char* PASSWORD = "north-star-7";
inline constexpr const char* DEVICE = "test-device-1";
inline constexpr const char* APP_VERSION = "9.4.1";
/// Long enough for any loopback exchange; a test that reaches it has failed.
inline constexpr auto PATIENCE = std::chrono::seconds(20);

/// A sample server on loopback, a depot whose cache lies in a fresh folder, and one
/// connection of the fixture's user to that server.
class Engine : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// A connection to `port` of 127.0.0.1 that speaks `schemaVersion`.
  std::shared_ptr<transport::Connection> makeConnection(int port, int schemaVersion, const std::string& user = USER,
                                                        const std::string& password = PASSWORD);
  std::shared_ptr<sampleserver::ReportServer> startServer(const std::string& bindAddress = "127.0.0.1");

  /// Runs the main loop until the voucher ends; false when it never does.
  static bool finish(const std::shared_ptr<transport::Voucher>& voucher);
  static bool finishAll(const std::vector<std::shared_ptr<transport::Voucher>>& vouchers);
  /// Runs the main loop until `done` holds.
  static bool runUntil(const std::function<bool()>& done);

  std::shared_ptr<transport::ConnectionManager> connectionManager() { return depot->getConnectionManager(connection); }
  std::shared_ptr<ProbeManager> probe() {
    if (!probe_) probe_ = ProbeManager::create(connection, depot);
    return probe_;
  }
  /// Logs the fixture's connection on; fails the test when it does not succeed.
  void logOn();

  /// The exchanges the server logged for `route`, in order.
  std::vector<sampleserver::Exchange> exchangesOf(const std::string& route) const;
  /// The files left in the body-file folder.
  std::vector<std::string> bodyFiles() const;

  static int typeOf(const std::shared_ptr<transport::TransportWarning>& warning) {
    return warning ? warning->getWarningType() : 0;
  }

  std::filesystem::path cacheFolder;
  std::shared_ptr<sampleserver::ReportServer> server;
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<transport::Connection> connection;
  vorn::HttpClientSettings savedSettings;

private:
  std::shared_ptr<ProbeManager> probe_;
};

}  // namespace enginetest
