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

namespace librarytest {

/// Long enough for any loopback exchange; a test that reaches it has failed.
inline constexpr auto PATIENCE = std::chrono::seconds(20);

/// The sample server on loopback and a depot over fresh folders with one logged-on
/// connection of the user "ann", its passwords in memory. `restart` quiesces the depot
/// and makes a new one over the same folders, as a host does across a restart.
class LibrarySession : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<transport::Depot> makeDepot(int reportLimit = 0);
  /// Quiesces (which saves the caches) and makes a new depot; `connection` becomes the
  /// restored connection.
  void restart(int reportLimit = 0);
  /// Adds the account and logs it on.
  void connect();

  static bool finish(const std::shared_ptr<transport::Voucher>& voucher);
  /// Ends the voucher and expects it FULFILLED.
  static void expectFulfilled(const std::shared_ptr<transport::Voucher>& voucher);

  std::shared_ptr<transport::FolderManager> folders() { return depot->getFolderManager(connection); }
  std::shared_ptr<transport::ReportManager> reports() { return depot->getReportManager(connection); }
  /// Fetches the folder at `location` ("" the root) from the tree, which must hold it.
  std::shared_ptr<transport::Folder> fetch(const std::string& location);
  /// The sub-folder or report names of a folder, in list order.
  static std::vector<std::string> subFolderIds(const std::shared_ptr<transport::Folder>& folder);
  static std::vector<std::string> reportLocations(const std::shared_ptr<transport::Folder>& folder);

  /// Stands still unless a test moves it, so that visiting times and their order are
  /// the test's own.
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  testsupport::TemporaryFolder folder{"library-session"};
  std::filesystem::path root = folder.path();
  std::shared_ptr<sampleserver::ReportServer> server;
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<transport::Connection> connection;
};

}  // namespace librarytest
