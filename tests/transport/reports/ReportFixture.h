#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/ReportServer.h"
#include "support/ServerDepot.h"
#include "transport/transport.h"
#include "vorn/system/Clock.h"
#include "vorn/system/PasswordStore.h"

namespace reporttest {

/// The report fixture's server on loopback and a depot over real folders, on the test
/// clock, with passwords in memory and one registered connection of `USER`. The depot's
/// own periodic work is off, so that each test starts what it checks.
class ReportStory : public testing::Test {
protected:
  static constexpr const char* USER = testsupport::SAMPLE_USER;
  static constexpr const char* PASSWORD = testsupport::SAMPLE_PASSWORD;
  /// Long enough for any loopback exchange; a test that reaches it has failed.
  static constexpr auto PATIENCE = std::chrono::seconds(20);
  /// The server's route of asset files.
  static constexpr const char* FILES_ROUTE = "files";

  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<transport::DepotConfiguration> makeConfiguration() const;
  /// Quiesces the depot (as a host does before it ends) and makes a new one over the
  /// same folders; `connection` becomes the restored one.
  void restart();
  /// A depot over the fixture's folders, as a process that was killed would find them.
  void restartWithoutQuiesce();
  std::shared_ptr<transport::Connection> account(const std::string& user, const std::string& password) const;

  std::shared_ptr<transport::ReportManager> reports() const { return depot->getReportManager(connection); }
  /// Logs the connection on and waits for it; the capabilities are known afterwards.
  void logOn();
  /// Runs the main loop until the voucher ends; false on time-out.
  static bool finish(const std::shared_ptr<transport::Voucher>& voucher);
  /// Runs the main loop until every required asset of the report was dealt with and the
  /// files are synced.
  bool downloaded(const std::shared_ptr<transport::Report>& report);
  /// Runs what waits on the main loop, without waiting.
  static void settle();
  /// Runs the main loop until the server holds `count` answers of `route` (`holdRoute`);
  /// the server's side of the wait wakes the loop. False on time-out.
  bool runUntilHeld(const std::string& route, int count) const;
  /// Runs the main loop until a poll of a generation waits for the timer ticks.
  bool pollWaits() const;
  /// Moves the test clock by `seconds` and ticks the depot's timers.
  void tick(double seconds);

  /// Subscribes the report at `location` and waits for its package and its files.
  std::shared_ptr<transport::Report> subscribe(const std::string& location);
  /// The text of a file of the report's folder; empty when it is missing.
  std::string fileOf(const std::shared_ptr<transport::Report>& report, const std::string& name) const;
  std::filesystem::path folderOf(const std::shared_ptr<transport::Report>& report) const;
  /// The names of the asset files fetched since the log was last cleared, in order.
  std::vector<std::string> filesFetched() const;
  /// The routes of the requests since the log was last cleared, in order.
  std::vector<std::string> routes() const;
  /// How many requests of that route arrived since the log was last cleared.
  long countOf(const std::string& route) const;
  /// Every regular file below the fixture's folder.
  std::vector<std::filesystem::path> everyFile() const;

  testsupport::TemporaryFolder folder{"report-story"};
  std::filesystem::path root = folder.path();
  std::shared_ptr<sampleserver::ReportServer> server;
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<transport::Connection> connection;
};

using testsupport::EventLog;

}  // namespace reporttest
