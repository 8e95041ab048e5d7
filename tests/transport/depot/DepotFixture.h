#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "transport/transport.h"
#include "vorn/system/Clock.h"
#include "vorn/system/PasswordStore.h"

namespace depottest {

/// Counts the events of each type a dispatcher sends, in order.
struct EventLog {
  std::vector<int> types;
  void heard(std::shared_ptr<vorn::PortableEvent> event) { types.push_back(event->getType()); }
  int count(int type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
};

/// A depot whose two folders lie in a fresh temporary folder, on the test clock, with a
/// password store in memory; `restart` makes a new depot over the same folders.
class DepotTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<transport::DepotConfiguration> makeConfiguration() const;
  /// A new depot over the fixture's folders, with `configuration` when given; the caller
  /// replaces `depot` with it.
  std::shared_ptr<transport::Depot> restart(std::shared_ptr<transport::DepotConfiguration> configuration = nullptr);

  /// A connection that `addConnection` accepts: host, port, user, password, a server of
  /// schema version 8 with its configuration.
  static std::shared_ptr<transport::Connection> account(const std::string& host, int port, const std::string& user,
                                                        const std::string& password = "pw-1");
  static std::shared_ptr<transport::Report> report(const std::string& uuid,
                                                   const std::shared_ptr<transport::Connection>& owner,
                                                   const std::string& shortName = "",
                                                   const std::string& modifiedBy = "");
  static std::shared_ptr<transport::SubscribedCollection> collection(
      const std::string& uuid, const std::shared_ptr<transport::Connection>& owner);
  /// Listens to every event of the depot.
  void listen();

  /// Every file below the fixture's folder, with its contents.
  std::vector<std::pair<std::filesystem::path, std::string>> allFiles() const;
  std::filesystem::path dataFile() const { return dataFolder / "depot" / "depotData.xml"; }

  static int typeOf(const std::shared_ptr<transport::TransportWarning>& warning) {
    return warning ? warning->getWarningType() : 0;
  }

  std::filesystem::path root;
  std::filesystem::path dataFolder;
  std::filesystem::path cacheFolder;
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::shared_ptr<transport::Depot> depot;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
};

}  // namespace depottest
