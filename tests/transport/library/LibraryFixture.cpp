#include "transport/library/LibraryFixture.h"

#include "support/RunSteadily.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {

using namespace transport;

void LibrarySession::SetUp() {
  server = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  depot = makeDepot();
}

void LibrarySession::TearDown() {
  depot.reset();
  vorn::MainLoop::current().runPending();
  server->stop();
}

std::shared_ptr<Depot> LibrarySession::makeDepot(int reportLimit) {
  auto configuration = testsupport::depotConfiguration(root, "library-device");
  if (reportLimit > 0) configuration->expandedFolderReportCacheLimit = reportLimit;
  return Depot::create(configuration);
}

void LibrarySession::connect() {
  connection = testsupport::account(*server);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  expectFulfilled(depot->getConnectionManager(connection)->logon());
}

void LibrarySession::restart(int reportLimit) {
  const vorn::Text uuid = connection->uuid.get();
  ASSERT_EQ(depot->quiesce(), nullptr);
  testsupport::runSteadily([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE);
  depot = makeDepot(reportLimit);
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
}

bool LibrarySession::finish(const std::shared_ptr<Voucher>& voucher) { return testsupport::finish(voucher, PATIENCE); }

void LibrarySession::expectFulfilled(const std::shared_ptr<Voucher>& voucher) {
  ASSERT_TRUE(finish(voucher));
  const auto& warning = voucher->getWarning();
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED)
      << (warning ? warning->getWarningType() : 0) << " " << (warning ? vorn::textView(warning->getMessage()) : "");
}

std::shared_ptr<Folder> LibrarySession::fetch(const std::string& location) {
  std::shared_ptr<Folder> folder;
  if (!location.empty()) {
    const auto& index = folders()->getFolderIndex();
    auto found = index.find(location);
    EXPECT_NE(found, index.end()) << location;
    if (found == index.end()) return nullptr;
    folder = found->second;
  }
  auto voucher = folders()->getFolderContent(folder);
  expectFulfilled(voucher);
  return std::dynamic_pointer_cast<Folder>(voucher->getRequestedResource());
}

std::vector<std::string> LibrarySession::subFolderIds(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> ids;
  if (!folder || !folder->folders.get()) return ids;
  for (const auto& sub : *folder->folders.get()) ids.push_back(*sub->meta.get()->resourceId.get());
  return ids;
}

std::vector<std::string> LibrarySession::reportLocations(const std::shared_ptr<Folder>& folder) {
  std::vector<std::string> locations;
  if (!folder || !folder->reports.get()) return locations;
  for (const auto& report : *folder->reports.get()) locations.push_back(*report->meta.get()->location.get());
  return locations;
}

}  // namespace librarytest
