// The folder tree through the sample server: fetched, cached, restored, moved, cyclic.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/Misbehaviour.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"

#include "transport/library/LibraryFixture.h"
#include "transport/reports/ReportManager.h"

namespace librarytest {
namespace {

using namespace transport;

TEST_F(LibrarySession, AFolderIsCachedAndRestoredWithItsConnectionLinksAndBrowsedWithTheServerDown) {
  connect();
  auto top = fetch("");
  EXPECT_EQ(subFolderIds(top), (std::vector<std::string>{"/Sales", "/Retention"}));
  auto sales = fetch("/Sales");
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
  EXPECT_EQ(sales->depth.get(), 1);
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 2);
  // The same answer again keeps the list object and the count.
  const auto list = sales->reports.get();
  fetch("/Sales");
  EXPECT_EQ(sales->reports.get(), list);
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 2);

  restart();
  server->stop();
  auto restored = folders();
  ASSERT_TRUE(restored);
  auto restoredRoot = restored->getRootFolder();
  EXPECT_EQ(restoredRoot->connection.get(), connection);
  EXPECT_EQ(subFolderIds(restoredRoot), (std::vector<std::string>{"/Sales", "/Retention"}));
  auto restoredSales = restored->getFolderIndex().at("/Sales");
  EXPECT_EQ(restoredSales->parent.get(), restoredRoot);
  EXPECT_EQ(restoredSales->connection.get(), connection);
  EXPECT_TRUE(restoredSales->isExpanded.get());
  EXPECT_EQ(reportLocations(restoredSales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
  EXPECT_EQ(restored->getCurrentNumberOfReportsInCacheFolderTree(), 2);
  for (const auto& report : *restoredSales->reports.get()) {
    EXPECT_EQ(report->connection.get(), connection);
    // The entries are the report manager's canonical objects.
    EXPECT_EQ(reports()->getReportForLocation(report->meta.get()->location.get(), false), report);
  }

  // With the server down the request fails and the cached tree stays as it was.
  auto offline = restored->getFolderContent(restoredSales);
  ASSERT_TRUE(finish(offline));
  EXPECT_EQ(offline->getType(), Voucher::WARNING);
  EXPECT_EQ(reportLocations(restoredSales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
}

class FolderMove : public LibrarySession {
protected:
  void moveArchiveToRetention(bool newParentFirst) {
    connect();
    fetch("");
    fetch("/Sales");
    fetch("/Retention");
    auto archive = folders()->getFolderIndex().at("/Sales/Archive");
    ASSERT_TRUE(server->moveFolder("/Sales/Archive", "/Retention"));
    fetch(newParentFirst ? "/Retention" : "/Sales");
    fetch(newParentFirst ? "/Sales" : "/Retention");
    const auto& index = folders()->getFolderIndex();
    ASSERT_TRUE(index.contains("/Sales/Archive"));
    auto moved = index.at("/Sales/Archive");
    auto retention = index.at("/Retention");
    EXPECT_EQ(moved->parent.get(), retention);
    EXPECT_EQ(moved->depth.get(), 2);
    EXPECT_EQ(subFolderIds(retention), (std::vector<std::string>{"/Sales/Archive"}));
    EXPECT_EQ(retention->folders.get()->at(0), moved);
    EXPECT_EQ(subFolderIds(index.at("/Sales")), (std::vector<std::string>{}));
    EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 4);  // Q1, Q2, Churn, Cohorts
    // Listed under its new parent first, the folder object itself moves there.
    if (newParentFirst) {
      EXPECT_EQ(moved, archive);
    }
    fetch("/Sales/Archive");
  }
};

TEST_F(FolderMove, ListedUnderTheNewParentFirstTheFolderKeepsItsObjectAndIndexEntry) { moveArchiveToRetention(true); }

TEST_F(FolderMove, ListedUnderTheNewParentLastTheFolderIsIndexedAgain) { moveArchiveToRetention(false); }

TEST_F(LibrarySession, AFolderTheServerNoLongerListsTakesItsWholeSubtreeOutOfTheCount) {
  server->generateTree(20, 200);  // ten reports in each folder
  connect();
  fetch("");
  fetch("/Generated");
  fetch("/Generated/F1");
  fetch("/Generated/F1/F9");
  fetch("/Generated/F2");
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 40);
  ASSERT_TRUE(server->moveFolder("/Generated/F1", "/Generated/F2"));
  fetch("/Generated");  // the old parent first: F1 leaves the tree with F9 below it
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 20);
  EXPECT_FALSE(folders()->getFolderIndex().contains("/Generated/F1/F9"));
  auto f2 = fetch("/Generated/F2");  // F1 comes back under F2, closed
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 20);
  EXPECT_EQ(subFolderIds(f2).back(), "/Generated/F1");
  EXPECT_FALSE(folders()->getFolderIndex().at("/Generated/F1")->isExpanded.get());
}

TEST_F(LibrarySession, AFolderListedTwiceThatLeavesTakesItsReportsOutOfTheCountOnce) {
  server->generateTree(20, 200);  // ten reports in each folder
  ASSERT_TRUE(server->linkFolder("/Generated", "/Generated/F1"));
  connect();
  fetch("");
  const auto listed = subFolderIds(fetch("/Generated"));
  ASSERT_EQ(std::count(listed.begin(), listed.end(), "/Generated/F1"), 2);
  fetch("/Generated/F1");
  fetch("/Generated/F2");
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 30);
  ASSERT_TRUE(server->moveFolder("/Generated/F1", "/Generated/F2"));
  fetch("/Generated");
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 20);
}

TEST_F(LibrarySession, ACyclicListingIsAnsweredWithoutAHang) {
  connect();
  ASSERT_TRUE(server->linkFolder("/Sales/Archive", "/Sales"));
  fetch("");
  auto sales = fetch("/Sales");
  auto archive = fetch("/Sales/Archive");
  ASSERT_EQ(subFolderIds(archive), (std::vector<std::string>{"/Sales"}));
  // The entry is a folder of its own, not the ancestor, and the index keeps the ancestor.
  EXPECT_NE(archive->folders.get()->at(0), sales);
  EXPECT_EQ(folders()->getFolderIndex().at("/Sales"), sales);
  EXPECT_EQ(archive->folders.get()->at(0)->depth.get(), 3);
  AbstractCollectionManager::updateFolderLastVisitedTime(archive, 42);
  EXPECT_EQ(folders()->getRootFolder()->lastVisited.get(), 42);
  fetch("/Sales/Archive");  // again: still no cycle
  EXPECT_NE(archive->folders.get()->at(0), sales);
  restart();
  EXPECT_EQ(subFolderIds(folders()->getFolderIndex().at("/Sales/Archive")), (std::vector<std::string>{"/Sales"}));
}

TEST_F(LibrarySession, AFolderStillListedBelowItsNewChildGetsAFolderOfItsOwn) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  fetch("/Retention");
  // The archive moves on; its new parent is fetched first, so "/Sales" still lists it.
  ASSERT_TRUE(server->moveFolder("/Sales/Archive", "/Retention"));
  fetch("/Retention");
  ASSERT_EQ(subFolderIds(sales), (std::vector<std::string>{"/Sales/Archive"}));
  // "/Sales" listed below the archive would close the loop through that stale list.
  ASSERT_TRUE(server->linkFolder("/Sales/Archive", "/Sales"));
  auto archive = fetch("/Sales/Archive");
  ASSERT_EQ(subFolderIds(archive), (std::vector<std::string>{"/Sales"}));
  EXPECT_NE(archive->folders.get()->at(0), sales);
  EXPECT_EQ(folders()->getFolderIndex().at("/Sales"), sales);
  EXPECT_EQ(sales->parent.get(), folders()->getRootFolder());
  restart();
  EXPECT_EQ(subFolderIds(folders()->getFolderIndex().at("/Sales/Archive")), (std::vector<std::string>{"/Sales"}));
}

TEST_F(LibrarySession, AReportListedTwiceLeavesTheCountWithBothEntries) {
  connect();
  fetch("");
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", true));
  auto sales = fetch("/Sales");
  ASSERT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2", "/Sales/Q1"}));
  const int before = folders()->getCurrentNumberOfReportsInCacheFolderTree();
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q2"}));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), before - 2);
}

TEST_F(LibrarySession, AFolderSavedUnderTwoParentsIsOneObjectAgainOnceItsParentIsFetched) {
  connect();
  fetch("");
  fetch("/Sales");
  fetch("/Retention");
  // The archive moves to "/Retention" and back; each time the new parent is fetched
  // first, so "/Retention" still lists it when the tree is saved.
  ASSERT_TRUE(server->moveFolder("/Sales/Archive", "/Retention"));
  fetch("/Retention");
  ASSERT_TRUE(server->moveFolder("/Sales/Archive", "/Sales"));
  fetch("/Sales");
  restart();
  auto sales = fetch("/Sales");
  ASSERT_EQ(subFolderIds(sales), (std::vector<std::string>{"/Sales/Archive"}));
  const auto listed = sales->folders.get()->at(0);
  EXPECT_EQ(folders()->getFolderIndex().at("/Sales/Archive"), listed);
  EXPECT_EQ(listed->parent.get(), sales);
  // Its answer reaches the object that its parent lists.
  auto voucher = folders()->getFolderContent(listed);
  expectFulfilled(voucher);
  EXPECT_EQ(voucher->getRequestedResource(), listed);
  EXPECT_TRUE(listed->isExpanded.get());
}

TEST_F(LibrarySession, AReportAnotherFolderStillListsIsNotDeletedWhenOneFolderDropsIt) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  const auto q1 = sales->reports.get()->at(0);
  const auto q2 = sales->reports.get()->at(1);
  expectFulfilled(reports()->getReport(q1, SubscribeMethod::MANUAL));
  // Both reports are listed in a second folder too, which then drops them again.
  ASSERT_TRUE(server->listReport("/Retention", "/Sales/Q1", true));
  ASSERT_TRUE(server->listReport("/Retention", "/Sales/Q2", true));
  fetch("/Retention");
  ASSERT_TRUE(server->listReport("/Retention", "/Sales/Q1", false));
  ASSERT_TRUE(server->listReport("/Retention", "/Sales/Q2", false));
  auto retention = fetch("/Retention");
  EXPECT_EQ(reportLocations(retention), (std::vector<std::string>{"/Retention/Churn", "/Retention/Cohorts"}));
  // "/Sales" still lists them: the subscribed one is no zombie, the other stays known.
  EXPECT_FALSE(q1->isZombie.get());
  EXPECT_EQ(reports()->getReportForLocation(vorn::makeText("/Sales/Q2"), false), q2);
  expectFulfilled(depot->getHistoryManager(connection)->addToHistory(q1));
  // Dropped by the last folder that lists it, the subscribed report is a zombie.
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  EXPECT_TRUE(q1->isZombie.get());
}

// A favorite that the server moves from one folder to another is dropped by the first
// folder's listing before the second lists it: it stays the favorites' object, starred,
// where a fresh depot would show it starred too.
TEST_F(LibrarySession, AFavoriteMovedToAnotherFolderStaysOneObjectWithItsStar) {
  connect();
  expectFulfilled(depot->getFavoritesManager(connection)->getFavorites(nullptr, false));
  fetch("");
  auto sales = fetch("/Sales");
  const auto q1 = sales->reports.get()->at(0);
  ASSERT_TRUE(q1->isFavorite.get());
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  ASSERT_TRUE(server->listReport("/Retention", "/Sales/Q1", true));
  fetch("/Sales");
  auto retention = fetch("/Retention");
  ASSERT_EQ(reportLocations(retention).back(), "/Sales/Q1");
  EXPECT_EQ(retention->reports.get()->elements().back(), q1);
  EXPECT_TRUE(q1->isFavorite.get());
  EXPECT_EQ(reports()->getReportForLocation(vorn::makeText("/Sales/Q1"), false), q1);
  EXPECT_TRUE(depot->getFavoritesManager(connection)->isRootFavorite(retention->reports.get()->elements().back()));
}

// Kept known as a favorite, a subscribed report that its last folder drops is still deleted
// on the server's word: it becomes a zombie.
TEST_F(LibrarySession, ASubscribedFavoriteTheLastFolderDropsBecomesAZombie) {
  connect();
  expectFulfilled(depot->getFavoritesManager(connection)->getFavorites(nullptr, false));
  fetch("");
  auto sales = fetch("/Sales");
  const auto q1 = sales->reports.get()->at(0);
  ASSERT_TRUE(q1->isFavorite.get());
  expectFulfilled(reports()->getReport(q1, SubscribeMethod::MANUAL));
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  EXPECT_TRUE(q1->isZombie.get());
}

TEST_F(LibrarySession, ASubscribedReportListedTwiceAndDroppedIsDeletedOnce) {
  connect();
  fetch("");
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", true));
  auto sales = fetch("/Sales");
  ASSERT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2", "/Sales/Q1"}));
  const auto q1 = sales->reports.get()->at(0);
  expectFulfilled(reports()->getReport(q1, SubscribeMethod::MANUAL));
  auto events = std::make_shared<testsupport::EventLog>();
  q1->addEventListener(vorn::EventDispatcher::ALL,
                       vorn::EventCallback<testsupport::EventLog>::create(events, &testsupport::EventLog::heard));
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q2"}));
  EXPECT_TRUE(q1->isZombie.get());
  EXPECT_EQ(events->count(ReportManager::REPORT_DELETED), 1);
}

TEST_F(LibrarySession, AZombieTheServerListsAgainAndThenDropsLeavesTheFolder) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  const auto q1 = sales->reports.get()->at(0);
  expectFulfilled(reports()->getReport(q1, SubscribeMethod::MANUAL));
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  ASSERT_TRUE(q1->isZombie.get());
  // Listed again, the subscribed zombie is the report that the folder shows.
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", true));
  fetch("/Sales");
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q2", "/Sales/Q1"}));
  // Dropped once more, it leaves the folder although nothing else of the listing changed.
  ASSERT_TRUE(server->listReport("/Sales", "/Sales/Q1", false));
  fetch("/Sales");
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q2"}));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 1);
}

/// Refuses every write of a file, as a full disk does.
struct FullDisk : vorn::SystemFileOperations {
  std::error_code writeFile(const std::filesystem::path&, std::string_view) override {
    return std::make_error_code(std::errc::no_space_on_device);
  }
};

TEST_F(LibrarySession, AFailedCacheWriteKeepsTheOldFileAndSaysSo) {
  connect();
  fetch("");
  ASSERT_TRUE(folders()->saveToCache());
  const auto file = root / "cache" / "connectionData" / *connection->uuid.get() / "folderCache.xml";
  auto read = [&] { return testsupport::contentsOf(file); };
  const std::string before = read();
  ASSERT_NE(before.find("/Sales"), std::string::npos);
  fetch("/Sales");
  FullDisk full;
  vorn::ScopedFileOperations scope(full);
  EXPECT_FALSE(folders()->saveToCache());
  EXPECT_EQ(read(), before);
}

TEST_F(LibrarySession, ATreeThatAQuiesceFailedToSaveIsSavedByTheShutdownAfterIt) {
  connect();
  fetch("");
  ASSERT_EQ(depot->quiesce(), nullptr);
  ASSERT_EQ(depot->resume(), nullptr);
  fetch("/Sales");
  {
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    ASSERT_NE(depot->quiesce(), nullptr);  // the full disk refused the save
  }
  // The host's last call keeps what it browsed since the first save.
  (void)depot->shutdown();
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
  const auto& index = folders()->getFolderIndex();
  ASSERT_TRUE(index.count("/Sales"));
  EXPECT_EQ(reportLocations(index.at("/Sales")), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
}

TEST_F(LibrarySession, ATreeTooDeepToReadBackIsNotSavedAndTheOldFileStays) {
  connect();
  fetch("");
  ASSERT_TRUE(folders()->saveToCache());
  const auto file = root / "cache" / "connectionData" / *connection->uuid.get() / "folderCache.xml";
  const std::string before = testsupport::contentsOf(file);
  ASSERT_NE(before.find("/Sales"), std::string::npos);
  // A chain of open folders deeper than a reader takes hangs below the root.
  const auto top = folders()->getRootFolder();
  ASSERT_TRUE(top && top->folders.get());
  auto chain = Folder::create();
  top->folders.get()->push_back(chain);
  for (int depth = 0; depth < 300; ++depth) {
    chain->isExpanded = true;
    auto below = Folder::create();
    chain->folders.setFromVector(std::make_shared<std::vector<std::shared_ptr<Folder>>>(1, below));
    chain = below;
  }
  chain->isExpanded = true;
  EXPECT_FALSE(folders()->saveToCache());
  EXPECT_EQ(testsupport::contentsOf(file), before);
}

TEST_F(LibrarySession, AFolderTheServerCannotGiveIsRefusedOrFailsAndLeavesTheTree) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  const auto list = sales->reports.get();

  // Refused at once, before anything is sent: a folder that names no server folder (an
  // empty location would ask for the root), and a favorites group, which only the
  // favorites manager reads.
  auto group = Folder::create();
  group->meta = FolderMetadata::create();
  group->meta.get()->resourceId = vorn::makeText("/Favorites/Monthly");
  group->meta.get()->type = FolderType::FAVORITES_GROUP;
  auto unnamed = Folder::create();
  unnamed->meta = FolderMetadata::create();
  unnamed->meta.get()->type = FolderType::FOLDER;
  // A listing may name a folder by an empty location, which is the root's.
  auto blank = Folder::create();
  blank->meta = FolderMetadata::create();
  blank->meta.get()->type = FolderType::FOLDER;
  blank->meta.get()->resourceId = vorn::makeText("");
  const auto sent = server->log().size();
  for (const auto& [what, refused] :
       {std::pair{"a favorites group", group}, std::pair{"a folder without location", unnamed},
        std::pair{"a folder with an empty location", blank},
        std::pair{"a folder without metadata", Folder::create()}}) {
    SCOPED_TRACE(what);
    auto voucher = folders()->getFolderContent(refused);
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(server->log().size(), sent);

  // A listing that the server answers with a failure changes nothing.
  const std::pair<const char*, int> answers[] = {{"returncode:1", TransportWarning::SERVICE_FAILURE},
                                                 {"returncode:2", TransportWarning::RESOURCE_NOT_FOUND},
                                                 {"returncode:3", TransportWarning::SERVICE_FAILURE}};
  for (const auto& [misbehaviour, expected] : answers) {
    SCOPED_TRACE(misbehaviour);
    server->misbehave("getFolderContent", *sampleserver::Misbehaviour::parse(misbehaviour));
    auto voucher = folders()->getFolderContent(sales);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), expected);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    server->behaveEverywhere();
    EXPECT_EQ(sales->reports.get(), list);
    EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
    EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 2);
  }
}

// A listing that names a report by an empty location names none: the folder does not
// list it and the report manager makes no report for it, which nothing could fetch.
TEST_F(LibrarySession, AReportListedWithAnEmptyLocationIsNoReport) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  server->misbehave("getFolderContent",
                    *sampleserver::Misbehaviour::parse(
                        "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas/><reportMetadatas>"
                        "<reportMetadata><displayName>Blank</displayName><shortName>Blank</shortName>"
                        "<storageLocation></storageLocation></reportMetadata>"
                        "<reportMetadata><displayName>Q1</displayName><shortName>Q1</shortName>"
                        "<storageLocation>/Sales/Q1</storageLocation></reportMetadata>"
                        "</reportMetadatas></folderContentResponse>"));
  auto read = folders()->getFolderContent(sales);
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->getType(), Voucher::FULFILLED);
  EXPECT_EQ(reportLocations(sales), (std::vector<std::string>{"/Sales/Q1"}));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 1);
  // Listed again, it changes nothing: the list stays the same object.
  const auto list = sales->reports.get();
  ASSERT_TRUE(finish(folders()->getFolderContent(sales)));
  EXPECT_EQ(sales->reports.get(), list);
  const auto known = reports()->getAllKnownReports();
  ASSERT_TRUE(known);
  for (const auto& report : *known) EXPECT_FALSE(vorn::textView(report->meta.get()->location.get()).empty());
}

}  // namespace
}  // namespace librarytest

namespace librarytest {
namespace {

using namespace transport;

TEST_F(LibrarySession, AFolderAnsweredAfterATreeWithoutItWasRestoredEndsExpiredAndLeavesTheRestoredTree) {
  server->generateTree(20, 200);
  connect();
  fetch("");
  auto manager = folders();
  ASSERT_TRUE(manager->saveToCache());  // a tree that knows /Generated but not what it holds
  fetch("/Generated");
  ASSERT_TRUE(manager->getFolderIndex().contains("/Generated/F1"));

  server->holdRoute("getFolderContent");
  auto pending = manager->getFolderContent(manager->getFolderIndex().at("/Generated/F1"));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  ASSERT_TRUE(manager->restoreFromCache());
  EXPECT_FALSE(manager->getFolderIndex().contains("/Generated/F1"));
  const int count = manager->getCurrentNumberOfReportsInCacheFolderTree();
  server->release("getFolderContent");

  ASSERT_TRUE(finish(pending));
  EXPECT_EQ(pending->getType(), Voucher::WARNING);
  ASSERT_TRUE(pending->getWarning());
  EXPECT_EQ(pending->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  EXPECT_EQ(pending->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  EXPECT_FALSE(manager->getFolderIndex().contains("/Generated/F1"));
  auto generated = manager->getFolderIndex().at("/Generated");
  EXPECT_FALSE(generated->isExpanded.get());
  EXPECT_TRUE(subFolderIds(generated).empty());
  EXPECT_EQ(manager->getCurrentNumberOfReportsInCacheFolderTree(), count);
}

}  // namespace
}  // namespace librarytest
