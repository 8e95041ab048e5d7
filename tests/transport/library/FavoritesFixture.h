#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/ReportServer.h"
#include "support/ServerDepot.h"
#include "transport/reports/ReportManager.h"
#include "transport/transport.h"
#include "vorn/system/PasswordStore.h"

namespace librarytest {

/// Long enough for any loopback exchange; a test that reaches it has failed.
constexpr auto PATIENCE = std::chrono::seconds(20);

using testsupport::EventLog;

/// The sample server on loopback and a depot over real folders with its passwords in
/// memory, the user "ann" registered as `connection`. Further servers for the
/// connections of a mux are started with `startServer`.
class LibrarySession : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<transport::Depot> makeDepot();
  std::shared_ptr<sampleserver::ReportServer> startServer();
  /// Registers `user` on `on` (the fixture's server when empty).
  std::shared_ptr<transport::Connection> connect(const std::shared_ptr<sampleserver::ReportServer>& on = nullptr,
                                                 const std::string& user = testsupport::SAMPLE_USER,
                                                 const std::string& password = testsupport::SAMPLE_PASSWORD);
  /// Runs the main loop until the voucher is completed; false on time-out.
  static bool finish(const std::shared_ptr<transport::Voucher>& voucher);
  static int warningOf(const std::shared_ptr<transport::Voucher>& voucher) {
    return voucher && voucher->getWarning() ? voucher->getWarning()->getWarningType() : 0;
  }
  /// The connection's report at `location`, made when unknown.
  std::shared_ptr<transport::Report> reportAt(const std::string& location,
                                              const std::shared_ptr<transport::Connection>& owner = nullptr);
  /// The folder of a report's downloaded files.
  std::filesystem::path folderOf(const std::shared_ptr<transport::Report>& report) const {
    return root / "cache" / "reports" / *report->uuid.get();
  }
  /// Runs the main loop until the report's file `name` has arrived; false on time-out.
  bool downloaded(const std::shared_ptr<transport::Report>& report, const std::string& name) const;
  /// How many requests of `route` `on` has received.
  static int exchangesOf(const sampleserver::ReportServer& on, const std::string& route);
  /// Runs what the main loop has pending until `on` has received `count` requests of
  /// `route`; false when that takes longer than `PATIENCE` of steady time, whatever
  /// clock is in scope.
  static bool awaitExchanges(const sampleserver::ReportServer& on, const std::string& route, int count);
  /// Runs what the main loop has pending until `done` holds; false after `PATIENCE` of
  /// steady time, whatever clock is in scope.
  static bool awaitSteadily(const std::function<bool()>& done);
  /// A log of the depot's announcements of a barred connection, from now on.
  std::shared_ptr<EventLog> hearBars();
  /// Has the server refuse the device (return code -2) to a flat list of favorites, which
  /// bars the connection; requests already on their way stay so. False when the
  /// refusal did not come back or did not bar the connection.
  bool barTheDevice();
  /// The locations of the folder's reports, in order.
  static std::vector<std::string> locationsIn(const std::shared_ptr<transport::Folder>& folder);
  /// The resource ids of the folder's sub-folders, in order.
  static std::vector<std::string> groupsIn(const std::shared_ptr<transport::Folder>& folder);

  testsupport::TemporaryFolder folder{"library-session"};
  std::filesystem::path root = folder.path();
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::vector<std::shared_ptr<sampleserver::ReportServer>> servers;
  std::shared_ptr<sampleserver::ReportServer> server;
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<transport::Connection> connection;
};

}  // namespace librarytest
