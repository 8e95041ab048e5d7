// Pruning a large generated tree: the least recently visited folders collapse, recent
// ones included, and their reports go back to the report manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "transport/library/CommentManager.h"
#include "transport/library/LibraryFixture.h"
#include "transport/reports/ReportManager.h"

namespace librarytest {
namespace {

using namespace transport;

constexpr int LIMIT = 200;
constexpr int GENERATED_FOLDERS = 9;  // "/Generated" and eight children
constexpr int REPORTS_EACH = 100;
/// Between two fetches, so that each folder's visit is later than the one before.
constexpr auto BETWEEN_VISITS = std::chrono::seconds(1);

TEST_F(LibrarySession, PruningCollapsesTheFoldersVisitedLongestAgoAndReleasesTheirReports) {
  server->generateTree(GENERATED_FOLDERS, GENERATED_FOLDERS * REPORTS_EACH);
  depot = makeDepot(LIMIT);
  connect();
  fetch("");
  clock.advance(BETWEEN_VISITS);
  fetch("/Generated");
  clock.advance(BETWEEN_VISITS);
  auto f1 = fetch("/Generated/F1");
  clock.advance(BETWEEN_VISITS);
  auto f2 = fetch("/Generated/F2");
  clock.advance(BETWEEN_VISITS);
  // Four answers never prune, whatever the count.
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 3 * REPORTS_EACH);
  EXPECT_TRUE(f1->isExpanded.get());
  const auto released = f1->reports.get()->at(0);
  ASSERT_EQ(reports()->getReportForLocation(released->meta.get()->location.get(), false), released);

  // The fifth answer prunes. Every folder is oversized and recent, so the first pass
  // finds nothing; the second collapses the least recently visited until the limit holds.
  auto f3 = fetch("/Generated/F3");
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), LIMIT);
  EXPECT_FALSE(f1->isExpanded.get());
  EXPECT_FALSE(f1->reports.get());
  EXPECT_FALSE(f2->isExpanded.get());
  EXPECT_TRUE(f3->isExpanded.get());
  EXPECT_TRUE(folders()->getFolderIndex().at("/Generated")->isExpanded.get());
  EXPECT_FALSE(reports()->getReportForLocation(released->meta.get()->location.get(), false));
  // A collapsed folder stays in its parent's list and can be opened again.
  EXPECT_EQ(folders()->getFolderIndex().at("/Generated")->folders.get()->size(), 8u);
  fetch("/Generated/F1");
  EXPECT_EQ(reportLocations(f1).size(), static_cast<std::size_t>(REPORTS_EACH));

  // Saving prunes at once and keeps the count true to the tree written.
  restart(LIMIT);
  int entries = 0;
  for (const auto& [id, folder] : folders()->getFolderIndex())
    entries += folder->reports.get() ? static_cast<int>(folder->reports.get()->size()) : 0;
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), entries);
  EXPECT_LE(entries, LIMIT);
}

TEST_F(LibrarySession, TheFolderAnAnswerBroughtIsNotCollapsedByThatAnswersPruning) {
  // "/Generated" and its one child F1, each listing as many reports as the limit allows.
  server->generateTree(2, 2 * LIMIT);
  depot = makeDepot(LIMIT);
  connect();
  fetch("");
  clock.advance(BETWEEN_VISITS);
  auto generated = fetch("/Generated");
  clock.advance(BETWEEN_VISITS);
  fetch("/Generated/F1");
  fetch("/Generated/F1");
  // The fifth answer prunes. F1 and its parent share the visit's time, and the deeper
  // one would go first: the folder the host has just been given must keep its reports.
  auto f1 = fetch("/Generated/F1");
  EXPECT_TRUE(f1->isExpanded.get());
  EXPECT_EQ(reportLocations(f1).size(), static_cast<std::size_t>(LIMIT));
  EXPECT_FALSE(generated->isExpanded.get());
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), LIMIT);
}

TEST_F(LibrarySession, ATreeRestoredAgainIsPrunedByItsOwnFolders) {
  server->generateTree(GENERATED_FOLDERS, GENERATED_FOLDERS * REPORTS_EACH);
  depot = makeDepot(LIMIT);
  connect();
  fetch("");
  clock.advance(BETWEEN_VISITS);
  fetch("/Generated");
  clock.advance(BETWEEN_VISITS);
  fetch("/Generated/F1");  // oversized
  ASSERT_TRUE(folders()->saveToCache());
  // The host reads the cache back while the manager holds the tree it saved.
  ASSERT_TRUE(folders()->restoreFromCache());
  auto entriesInTree = [&] {
    int entries = 0;
    for (const auto& [id, folder] : folders()->getFolderIndex())
      entries += folder->reports.get() ? static_cast<int>(folder->reports.get()->size()) : 0;
    return entries;
  };
  const auto kept = folders()->getFolderIndex().at("/Generated")->reports.get()->at(0);
  for (const char* later : {"/Generated/F2", "/Generated/F3", "/Generated/F4", "/Generated/F5", "/Generated/F6"}) {
    clock.advance(BETWEEN_VISITS);
    fetch(later);
  }
  // The fifth answer pruned the tree that is there, not the one it replaced.
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), entriesInTree());
  EXPECT_LE(entriesInTree(), LIMIT);
  ASSERT_TRUE(folders()->getFolderIndex().at("/Generated")->reports.get());
  EXPECT_EQ(reports()->getReportForLocation(kept->meta.get()->location.get(), false), kept);
}

TEST_F(LibrarySession, AReportPruningReleasedIsOneObjectAgainInEveryTreeThatStillListsIt) {
  server->generateTree(GENERATED_FOLDERS, GENERATED_FOLDERS * REPORTS_EACH);
  server->putCollection("/Collections/Board", "Board pack", {"/Sales/Q1", "/Sales/Q2"});
  depot = makeDepot(LIMIT);
  connect();
  auto collections = depot->getCollectionsManager(connection);
  expectFulfilled(collections->getCollections(true));
  auto board = collections->getFolderForLocation(vorn::makeText("/Collections/Board"));
  ASSERT_EQ(reportLocations(board), (std::vector<std::string>{"/Sales/Q1", "/Sales/Q2"}));
  const auto q1 = board->reports.get()->at(0);
  fetch("");
  clock.advance(BETWEEN_VISITS);
  auto sales = fetch("/Sales");
  ASSERT_EQ(sales->reports.get()->at(0), q1);
  for (const char* later : {"/Generated", "/Generated/F1", "/Generated/F2"}) {
    clock.advance(BETWEEN_VISITS);
    fetch(later);
  }
  // The fifth answer collapsed "/Sales", visited longest ago; the report manager let its
  // reports go although the collection still lists them, and a later view of Q2 made
  // another object for it.
  ASSERT_FALSE(sales->reports.get());
  ASSERT_FALSE(reports()->getReportForLocation(vorn::makeText("/Sales/Q1"), false));
  const auto q2 = reports()->getReportForLocation(vorn::makeText("/Sales/Q2"), true);
  ASSERT_NE(board->reports.get()->at(1), q2);

  expectFulfilled(collections->getFolderContent(board));
  fetch("/Sales");
  EXPECT_EQ(board->reports.get()->at(0), q1);
  EXPECT_EQ(board->reports.get()->at(1), q2);
  EXPECT_EQ(sales->reports.get()->at(0), q1);
  EXPECT_EQ(sales->reports.get()->at(1), q2);
  EXPECT_EQ(reports()->getReportForLocation(vorn::makeText("/Sales/Q1"), false), q1);
}

TEST_F(LibrarySession, SavingCollapsesAnOversizedFolderWithEverythingOpenBelowIt) {
  // Seventeen folders: "/Generated", F1 to F8 below it and F9 to F16 below F1. Dealt out
  // in turn, 1125 reports give "/Generated", F1 and F2 67 each (oversized: more than
  // 200 / 3) and F9 66 (not).
  server->generateTree(17, 1125);
  depot = makeDepot(LIMIT);
  connect();
  // Five answers that hold no report use up the pruning run of the fifth; the next four
  // bring the tree over the limit without another run.
  for (int answer = 0; answer < 5; ++answer) fetch("");
  for (const char* location : {"/Generated", "/Generated/F1", "/Generated/F1/F9", "/Generated/F2"}) {
    clock.advance(BETWEEN_VISITS);
    fetch(location);
  }
  ASSERT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 67 + 67 + 66 + 67);
  const auto& index = folders()->getFolderIndex();
  auto f1 = index.at("/Generated/F1");
  auto f9 = index.at("/Generated/F1/F9");
  const auto below = f9->reports.get()->at(0);

  // Saving forgets which folders were recent: F1, the oversized folder visited longest
  // ago, goes first, and with it F9 below it, so that the count is within the limit.
  ASSERT_TRUE(folders()->saveToCache());
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 67 + 67);
  for (const auto& collapsed : {f1, f9}) {
    EXPECT_FALSE(collapsed->isExpanded.get());
    EXPECT_FALSE(collapsed->reports.get());
  }
  EXPECT_FALSE(f1->folders.get());
  EXPECT_FALSE(reports()->getReportForLocation(below->meta.get()->location.get(), false));
  EXPECT_TRUE(index.at("/Generated")->isExpanded.get());
  EXPECT_TRUE(index.at("/Generated/F2")->isExpanded.get());

  // The file holds the closed F1 without anything below it.
  restart(LIMIT);
  const auto& restored = folders()->getFolderIndex();
  ASSERT_TRUE(restored.contains("/Generated/F1"));
  EXPECT_FALSE(restored.at("/Generated/F1")->isExpanded.get());
  EXPECT_FALSE(restored.contains("/Generated/F1/F9"));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 67 + 67);
}

TEST_F(LibrarySession, AFolderThatPruningClosedIsSavedWithoutTheClosedBranchBelowIt) {
  // As above: "/Generated", F1 and F2 hold 67 reports each, F1 lists F9 to F16.
  server->generateTree(17, 1125);
  depot = makeDepot(LIMIT);
  connect();
  for (int answer = 0; answer < 5; ++answer) fetch("");
  for (const char* location : {"/Generated", "/Generated/F1", "/Generated/F2"}) {
    clock.advance(BETWEEN_VISITS);
    fetch(location);
  }
  // The next pruning run, after two more answers, closes F1, visited longest ago, and
  // keeps its sub-folders, none of them open.
  fetch("");
  fetch("");
  auto f1 = folders()->getFolderIndex().at("/Generated/F1");
  ASSERT_FALSE(f1->isExpanded.get());
  ASSERT_TRUE(f1->folders.get());
  EXPECT_EQ(f1->folders.get()->size(), 8u);
  ASSERT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 67 + 67);

  // Within the limit, saving prunes nothing; the branch below the closed F1 stays out of
  // the file all the same.
  restart(LIMIT);
  const auto& restored = folders()->getFolderIndex();
  ASSERT_TRUE(restored.contains("/Generated/F1"));
  EXPECT_FALSE(restored.at("/Generated/F1")->folders.get());
  EXPECT_FALSE(restored.contains("/Generated/F1/F9"));
  EXPECT_TRUE(restored.at("/Generated/F2")->isExpanded.get());
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 67 + 67);
}

TEST_F(LibrarySession, AnOpenFolderBelowOneThatPruningClosedIsSavedWithThePathToIt) {
  // "/Generated" and its child F1, each as many reports as the limit allows.
  server->generateTree(2, 2 * LIMIT);
  depot = makeDepot(LIMIT);
  connect();
  for (int answer = 0; answer < 5; ++answer) fetch("");
  auto generated = fetch("/Generated");
  // Twelve more answers push "/Generated" out of the recent folders; F1 is opened last.
  for (int answer = 0; answer < 12; ++answer) fetch("");
  auto f1 = fetch("/Generated/F1");
  // The twentieth answer prunes: the first pass closes the oversized "/Generated", which
  // is no longer recent, and keeps the open F1 below it.
  fetch("");
  ASSERT_FALSE(generated->isExpanded.get());
  ASSERT_TRUE(f1->isExpanded.get());
  ASSERT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), LIMIT);

  restart(LIMIT);
  const auto& restored = folders()->getFolderIndex();
  ASSERT_TRUE(restored.contains("/Generated/F1"));
  EXPECT_TRUE(restored.at("/Generated/F1")->isExpanded.get());
  EXPECT_EQ(restored.at("/Generated/F1")->parent.get(), restored.at("/Generated"));
  EXPECT_EQ(reportLocations(restored.at("/Generated/F1")).size(), static_cast<std::size_t>(LIMIT));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), LIMIT);
}

TEST_F(LibrarySession, AReportReleasedByPruningIsStillHeldOnceInTheHistory) {
  server->generateTree(GENERATED_FOLDERS, GENERATED_FOLDERS * REPORTS_EACH);
  depot = makeDepot(LIMIT);
  connect();
  auto history = depot->getHistoryManager(connection);
  expectFulfilled(history->getHistory());
  fetch("");
  clock.advance(BETWEEN_VISITS);
  fetch("/Generated");
  clock.advance(BETWEEN_VISITS);
  auto f1 = fetch("/Generated/F1");
  const auto viewed = f1->reports.get()->at(0);
  const std::string location = *viewed->meta.get()->location.get();
  expectFulfilled(history->addToHistory(viewed));
  for (const char* later : {"/Generated/F2", "/Generated/F3"}) {
    clock.advance(BETWEEN_VISITS);
    fetch(later);
  }
  // F1 collapsed and the report manager forgot its reports: fetched again, the same
  // report is another object.
  ASSERT_FALSE(f1->isExpanded.get());
  fetch("/Generated/F1");
  const auto again = f1->reports.get()->at(0);
  ASSERT_NE(again, viewed);
  auto entriesOf = [&] {
    const auto locations = reportLocations(history->getRootHistoryFolder());
    return std::count(locations.begin(), locations.end(), location);
  };
  expectFulfilled(history->addToHistory(again));
  EXPECT_EQ(entriesOf(), 1);
  EXPECT_EQ(history->getRootHistoryFolder()->reports.get()->at(0), again);
  expectFulfilled(history->removeFromHistory(again));
  EXPECT_EQ(entriesOf(), 0);
  const auto onServer = server->history("ann");
  EXPECT_EQ(std::count(onServer.begin(), onServer.end(), location), 0);
}

TEST_F(LibrarySession, AReportPruningReleasedGoesWithItsCommentManager) {
  server->generateTree(GENERATED_FOLDERS, GENERATED_FOLDERS * REPORTS_EACH);
  depot = makeDepot(LIMIT);
  connect();
  fetch("");
  fetch("/Generated");
  // A host that browses the folders round and round and opens the comments of a report
  // in each: pruning collapses the folders it left and the report manager forgets their
  // reports, which then live on nowhere, however many rounds it makes.
  std::vector<std::weak_ptr<Report>> opened;
  for (int visit = 0; visit < 16; ++visit) {
    clock.advance(BETWEEN_VISITS);
    const auto folder = fetch("/Generated/F" + std::to_string(1 + visit % 8));
    const auto report = folder->reports.get()->at(0);
    ASSERT_TRUE(reports()->getCommentManager(report));
    opened.push_back(report);
  }
  int alive = 0;
  for (const auto& handle : opened) {
    const auto report = handle.lock();
    if (!report) continue;
    ++alive;
    EXPECT_EQ(reports()->getReportForLocation(report->meta.get()->location.get(), false), report);
  }
  EXPECT_LT(alive, 8);
  // The report of a folder fetched again has a comment manager of its own.
  const auto again = fetch("/Generated/F1")->reports.get()->at(0);
  const auto comments = reports()->getCommentManager(again);
  ASSERT_TRUE(comments);
  EXPECT_EQ(comments->getReport(), again);
}

TEST_F(LibrarySession, OfFoldersVisitedAtOnceTheDeeperCollapsesFirstAndTakesEveryEntryOutOfTheCount) {
  // "/Generated" and its child F1, each as many reports as the limit allows, opened
  // while the clock stands still: the visit of F1 stamps its parent with the same time.
  server->generateTree(2, 2 * LIMIT);
  depot = makeDepot(LIMIT);
  connect();
  fetch("");
  auto generated = fetch("/Generated");
  // F1 lists one of its reports a second time.
  ASSERT_TRUE(server->listReport("/Generated/F1", "/Generated/F1/r1", true));
  auto f1 = fetch("/Generated/F1");
  fetch("");
  ASSERT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 2 * LIMIT + 1);
  // The fifth answer, for the root, prunes: both folders are recent, and the second pass
  // takes the deeper of the two, whose every entry leaves the count.
  fetch("");
  EXPECT_FALSE(f1->isExpanded.get());
  EXPECT_FALSE(f1->reports.get());
  EXPECT_TRUE(generated->isExpanded.get());
  EXPECT_EQ(reportLocations(generated).size(), static_cast<std::size_t>(LIMIT));
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), LIMIT);
}

}  // namespace
}  // namespace librarytest
