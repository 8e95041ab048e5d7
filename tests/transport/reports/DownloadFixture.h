#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/ReportServer.h"
#include "support/ServerDepot.h"
#include "transport/transport.h"
#include "vorn/system/Clock.h"
#include "vorn/system/PasswordStore.h"

namespace downloadtest {

/// The sample server's route of asset files.
constexpr const char* FILES_ROUTE = "files";

/// Long enough for any loopback exchange; a test that reaches it has failed.
constexpr auto PATIENCE = std::chrono::seconds(30);

/// What a download status announced, in order.
struct StatusEvents {
  std::vector<std::shared_ptr<transport::VoucherEvent>> events;
  std::function<void(const transport::VoucherEvent&)> onEvent;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    auto voucherEvent = std::dynamic_pointer_cast<transport::VoucherEvent>(event);
    if (!voucherEvent) return;
    events.push_back(voucherEvent);
    if (onEvent) onEvent(*voucherEvent);
  }
  /// The event that ends the report: its requested resource is the report.
  std::shared_ptr<transport::VoucherEvent> reportEnd() const;
  int assetEvents(int type) const;
};

/// The sample server on loopback and a depot over real folders with one logged-off
/// connection to it, passwords in memory, on a test clock that moves only when told.
class DownloadTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<transport::Depot> makeDepot(std::shared_ptr<transport::DepotConfiguration> configuration = nullptr);
  std::shared_ptr<transport::DepotConfiguration> makeConfiguration() const;
  /// A depot over the same folders, the old one dropped without quiesce or shutdown, as a
  /// killed process leaves them.
  void killAndRestart();

  /// A subscribed report of the server's report at `location`, with one asset for each
  /// name (the server's path and content key of that asset), listened to.
  std::shared_ptr<transport::Report> subscribed(const std::string& location, const std::vector<std::string>& names);
  /// The server report `location` with these assets, and its subscribed report.
  std::shared_ptr<transport::Report> subscribe(const std::string& location,
                                               const std::vector<std::pair<std::string, std::string>>& assets);
  /// Starts the report's download and runs the loop until the report ends and its files
  /// are synced; the start's warning.
  std::shared_ptr<transport::TransportWarning> download(const std::shared_ptr<transport::Report>& report);
  /// Runs the loop until `done`; false after `PATIENCE` of steady time, whatever clock is
  /// in scope.
  bool runUntil(const std::function<bool()>& done);
  /// Runs the loop until the server holds `count` answers of its file route
  /// (`holdRoute`); the server's side of the wait wakes the loop.
  bool runUntilHeld(int count);
  /// The asset of that name in the report's download status.
  static std::shared_ptr<transport::ReportAsset> assetOf(const std::shared_ptr<transport::Report>& report,
                                                         const std::string& name);
  std::filesystem::path folderOf(const std::shared_ptr<transport::Report>& report) const;
  std::string fileOf(const std::shared_ptr<transport::Report>& report, const std::string& name) const;
  std::shared_ptr<StatusEvents> eventsOf(const std::shared_ptr<transport::Report>& report);
  /// Every regular file below the test's folder, as paths relative to it.
  std::vector<std::string> allFiles() const;

  testsupport::TemporaryFolder folder{"downloads"};
  std::filesystem::path root = folder.path();
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::shared_ptr<sampleserver::ReportServer> server;
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<transport::Connection> connection;
  std::vector<std::pair<const transport::Report*, std::shared_ptr<StatusEvents>>> listened;
};

}  // namespace downloadtest
