// The favorites of "ann" against the sample server: the catalog gives her "/Sales/Q1" in
// the root and "/Sales/Q2" in the group "/Favorites/Monthly".
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "server/Misbehaviour.h"
#include "support/QueueStep.h"
#include "transport/library/FavoritesFixture.h"
#include "vorn/system/Clock.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {
namespace {

using namespace transport;
using testing::ElementsAre;
using testing::IsEmpty;

using Change = std::function<std::shared_ptr<Voucher>()>;
using NamedChanges = std::vector<std::pair<const char*, Change>>;

/// The report changes a favorites manager offers on `folder`, each by its name: `added`
/// added alone and as a batch, then `removed` removed alone and as a batch.
NamedChanges reportChanges(const std::shared_ptr<FavoritesManager>& manager, const std::shared_ptr<Report>& added,
                           const std::shared_ptr<Report>& removed, const std::shared_ptr<Folder>& folder) {
  // The lambdas copy the shared pointers and call the manager only when run. Building the list
  // therefore sends nothing, and a caller can note the length of the server's log between building
  // it and running the changes.
  return {
      {"addFavorite", [=] { return manager->addFavorite(added, folder); }},
      {"addFavorites",
       [=] {
         return manager->addFavorites(std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
                                          std::vector<std::shared_ptr<BaseReport>>{added}),
                                      folder);
       }},
      {"removeFavorite", [=] { return manager->removeFavorite(removed, folder); }},
      {"removeFavorites",
       [=] {
         return manager->removeFavorites(
             std::make_shared<std::vector<std::shared_ptr<Report>>>(std::vector<std::shared_ptr<Report>>{removed}),
             folder);
       }},
  };
}

// Adds the favorites manager of the session's connection. `favorites` is taken from the depot that
// SetUp made, so a test that replaces `depot` has to ask the new one for its manager and its
// connection.
class Favorites : public LibrarySession {
protected:
  void SetUp() override {
    LibrarySession::SetUp();
    favorites = depot->getFavoritesManager(connection);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use `favorites`
    // without a check of their own.
    ASSERT_TRUE(favorites);
  }

  /// Fetches the root and its groups, one level deep.
  std::shared_ptr<Folder> fetchTree() {
    // Null stands for the root, and true also fetches the groups directly below it, so with the
    // catalog's one group this costs two requests. A later fetch updates the same root folder,
    // which is why tests keep the `tree` of their first fetch and read new results from it.
    auto voucher = favorites->getFavorites(nullptr, true);
    EXPECT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    return favorites->getRootFavoritesFolder();
  }

  // A batch voucher carries its counts as the requested resource, where a single add carries the
  // report. The cast gives null for any other resource, so tests that could meet one assert the
  // result first.
  std::shared_ptr<BatchUpdateStatus> statusOf(const std::shared_ptr<Voucher>& voucher) {
    return std::dynamic_pointer_cast<BatchUpdateStatus>(voucher->getRequestedResource());
  }

  std::shared_ptr<FavoritesManager> favorites;
};

// The next listing of the root shows only that "Outer" is gone and says nothing of "Inner". The
// index must therefore drop the inner group along with the one that held it, or a lookup would
// still find a folder the server no longer has.
TEST_F(Favorites, AGroupRemovedFromAnotherDeviceLeavesTheIndexWithTheGroupsInsideIt) {
  auto tree = fetchTree();
  auto outer = favorites->addFavoriteGroup(vorn::makeText("Outer"), tree);
  ASSERT_TRUE(finish(outer));
  auto outerGroup = std::dynamic_pointer_cast<Folder>(outer->getRequestedResource());
  ASSERT_TRUE(outerGroup);
  ASSERT_TRUE(finish(favorites->addFavoriteGroup(vorn::makeText("Inner"), outerGroup)));
  // The root's listing brings "Outer", and the expansion by one level brings "Inner" from the
  // listing of "Outer". The lookup below makes sure that both were really in place before the
  // removal.
  fetchTree();
  ASSERT_TRUE(favorites->getFolderForLocation("/Favorites/Outer/Inner"));

  // The same user on another device removes the outer group.
  testsupport::TemporaryFolder elsewhere{"library-other-device"};
  // A second depot with a folder and device name of its own stands for the other device, so the
  // two share nothing but the server and the user.
  auto other = Depot::create(testsupport::depotConfiguration(elsewhere.path(), "other-device"));
  auto account = testsupport::account(*server);
  ASSERT_EQ(other->addConnection(account), nullptr);
  ASSERT_TRUE(finish(other->getConnectionManager(account)->logon()));
  auto theirs = other->getFavoritesManager(account);
  // `removeFavoriteGroup` takes a folder object, so the other depot has to fetch the tree before
  // it can look up its own "Outer".
  ASSERT_TRUE(finish(theirs->getFavorites(nullptr, true)));
  auto removal = theirs->removeFavoriteGroup(theirs->getFolderForLocation("/Favorites/Outer"));
  ASSERT_TRUE(finish(removal));
  ASSERT_EQ(removal->getType(), Voucher::FULFILLED);

  fetchTree();
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Outer"));
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Outer/Inner"));
  // Dropped here and not at the end of the scope, so that whatever this depot left in the main
  // loop runs while its folder and the server still exist.
  other.reset();
  vorn::MainLoop::current().runPending();
}

// The flag has to follow the tree: no flat list is asked for here, so the fetch alone must notice
// that "/Sales/Q1" left the root and clear the report's flag.
TEST_F(Favorites, AFavoriteRemovedOnAnotherDeviceLosesItsFlagWithTheNextFetch) {
  auto tree = fetchTree();
  ASSERT_TRUE(reportAt("/Sales/Q1")->isFavorite.get());
  // The same user on another device removes it.
  testsupport::TemporaryFolder elsewhere{"library-other-device"};
  auto other = Depot::create(testsupport::depotConfiguration(elsewhere.path(), "other-device"));
  auto account = testsupport::account(*server);
  ASSERT_EQ(other->addConnection(account), nullptr);
  ASSERT_TRUE(finish(other->getConnectionManager(account)->logon()));
  auto theirs = other->getFavoritesManager(account);
  // The root alone is enough, since "/Sales/Q1" lies there. The listing also makes the report
  // known to the other depot, which the lookup after it relies on, as it passes false and creates
  // nothing.
  ASSERT_TRUE(finish(theirs->getFavorites(nullptr, false)));
  auto theirQ1 = other->getReportManager(account)->getReportForLocation(vorn::makeText("/Sales/Q1"), false);
  auto removal = theirs->removeFavorite(theirQ1, theirs->getRootFavoritesFolder());
  ASSERT_TRUE(finish(removal));
  ASSERT_EQ(removal->getType(), Voucher::FULFILLED);

  fetchTree();
  // `tree` comes from the first fetch, so this also shows that the second one emptied the folder
  // in place and did not put a new root beside it.
  EXPECT_THAT(locationsIn(tree), IsEmpty());
  EXPECT_FALSE(reportAt("/Sales/Q1")->isFavorite.get());
  other.reset();
  vorn::MainLoop::current().runPending();
}

// The fetch takes two requests, one for the root and one for "/Favorites/Monthly", yet the caller
// sees a single voucher that ends with a single event once both listings are in.
TEST_F(Favorites, TheTreeComesOneLevelDeepThroughOneVoucherAndMarksItsReports) {
  auto voucher = favorites->getFavorites(nullptr, true);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  auto tree = favorites->getRootFavoritesFolder();
  EXPECT_EQ(voucher->getRequestedResource(), tree);
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly"));
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  EXPECT_THAT(locationsIn(monthly), ElementsAre("/Sales/Q2"));
  // One object per report: the tree holds the report manager's own.
  EXPECT_EQ(tree->reports.get()->at(0), reportAt("/Sales/Q1"));
  EXPECT_TRUE(reportAt("/Sales/Q1")->isFavorite.get());
  // The state depends on where the report lies. "/Sales/Q1" is in the root and can be toggled
  // there; "/Sales/Q2" is a favorite only through a group, so it counts as one but is not
  // editable; "/Retention/Churn" is in neither and can be added.
  EXPECT_EQ(favorites->getFavoriteState(depot, reportAt("/Sales/Q1")), FavoriteState::TRUE_EDITABLE);
  EXPECT_EQ(favorites->getFavoriteState(depot, reportAt("/Sales/Q2")), FavoriteState::TRUE_NON_EDITABLE);
  EXPECT_EQ(favorites->getFavoriteState(depot, reportAt("/Retention/Churn")), FavoriteState::FALSE_EDITABLE);
}

// Builds Monthly, Inner and Deepest inside one another, with a report in Inner, and then fetches
// from Monthly. One level deep means that Monthly and Inner are listed, while Deepest appears only
// as an entry in the listing of Inner.
TEST_F(Favorites, AGroupIsFetchedWithItsOwnGroupsOneLevelDeepThroughOneVoucher) {
  fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  auto inner = favorites->addFavoriteGroup(vorn::makeText("Inner"), monthly);
  ASSERT_TRUE(finish(inner));
  auto innerGroup = std::dynamic_pointer_cast<Folder>(inner->getRequestedResource());
  ASSERT_TRUE(innerGroup);
  ASSERT_TRUE(finish(favorites->addFavoriteGroup(vorn::makeText("Deepest"), innerGroup)));
  ASSERT_TRUE(finish(favorites->addFavorite(reportAt("/Retention/Churn"), innerGroup)));
  // Setting up the groups and the report has already caused exchanges. With the log cleared, the
  // requests counted below are those of this one fetch.
  server->clearLog();

  auto voucher = favorites->getFavorites(monthly, true);
  auto events = EventLog::on(*voucher);
  // The requested folder is on the voucher from the start, before any answer, and it is still the
  // same object at the end.
  EXPECT_EQ(voucher->getRequestedResource(), monthly);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  EXPECT_EQ(voucher->getRequestedResource(), monthly);
  // The group, then its own group; the group inside that one is not asked for.
  std::vector<std::string> asked;
  for (const auto& exchange : server->log())
    if (exchange.route == "getFavorites") asked.push_back(exchange.query);
  // Fatal, because the lines below index both entries; a shorter list would be read out of bounds.
  ASSERT_EQ(asked.size(), 2u) << testing::PrintToString(asked);
  EXPECT_THAT(asked[0], testing::HasSubstr("Monthly"));
  // The location of the inner group contains "Monthly" as well, so the first request is recognised
  // by the absence of "Inner" and not by its own name alone.
  EXPECT_THAT(asked[0], testing::Not(testing::HasSubstr("Inner")));
  EXPECT_THAT(asked[1], testing::HasSubstr("Inner"));
  EXPECT_THAT(groupsIn(monthly), ElementsAre("/Favorites/Monthly/Inner"));
  auto fetchedInner = favorites->getFolderForLocation("/Favorites/Monthly/Inner");
  ASSERT_TRUE(fetchedInner);
  EXPECT_THAT(locationsIn(fetchedInner), ElementsAre("/Retention/Churn"));
  EXPECT_THAT(groupsIn(fetchedInner), ElementsAre("/Favorites/Monthly/Inner/Deepest"));
  EXPECT_TRUE(reportAt("/Retention/Churn")->isFavorite.get());
}

TEST_F(Favorites, TheFlatListSetsTheFlagOnEveryKnownReport) {
  auto churn = reportAt("/Retention/Churn");
  // A flag set by hand that the server's list does not confirm. The update has to clear it, which
  // shows that the list replaces the flags and does not merely add new ones.
  churn->isFavorite = true;
  auto voucher = favorites->updateFavoriteReportStatus();
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(churn->isFavorite.get());
  // Listed locations without a local report get one.
  EXPECT_TRUE(reportAt("/Sales/Q1")->isFavorite.get());
  EXPECT_TRUE(reportAt("/Sales/Q2")->isFavorite.get());
}

// A flat list that holds no list says nothing of the favorites and leaves every flag; an
// empty list says there are none; an entry without a location names no report.
TEST_F(Favorites, TheFlatListSetsTheFlagsOnlyAsFarAsItsListTells) {
  auto q1 = reportAt("/Sales/Q1");
  auto q2 = reportAt("/Sales/Q2");
  // Gives both reports a set flag to start from. Without it the first case, which must leave the
  // flags alone, could not be told from one that cleared them.
  ASSERT_TRUE(finish(favorites->updateFavoriteReportStatus()));
  ASSERT_TRUE(q1->isFavorite.get() && q2->isFavorite.get());
  auto known = [&] { return depot->getReportManager(connection)->getAllKnownReports()->size(); };
  // Counted after the first update, when the listed reports are already known. If an entry without
  // a location made a report, the number would rise above this.
  const auto before = known();
  const std::string head = "body:<flatFavoritesListResponse><returnCode>0</returnCode>";
  const std::string tail = "</flatFavoritesListResponse>";
  // body of the answer, and whether Q1 and Q2 are favorites after it
  const std::vector<std::tuple<std::string, bool, bool>> cases{
      {"", true, true},
      {"<flatFavoritesList><favorite></favorite><favorite/><favorite>/Sales/Q2</favorite></flatFavoritesList>", false,
       true},
      {"<flatFavoritesList/>", false, false},
  };
  // The cases build on each other. With no list, both flags stay true from the update before. The
  // list with two empty entries and "/Sales/Q2" then clears only Q1, and the empty list clears Q2
  // too. In another order some of the expected values would hold without the answer having done
  // anything.
  for (const auto& [list, first, second] : cases) {
    SCOPED_TRACE(list);
    server->misbehave("getFlatListOfFavorites", *sampleserver::Misbehaviour::parse(head + list + tail));
    auto voucher = favorites->updateFavoriteReportStatus();
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    EXPECT_EQ(q1->isFavorite.get(), first);
    EXPECT_EQ(q2->isFavorite.get(), second);
    EXPECT_EQ(known(), before);
    server->behaveEverywhere();
  }
}

// Five entries cover each kind of outcome. The foreign report and the null are invalid and are
// never sent, Churn and Q2 succeed, and the unknown location fails at the server: 2 + 2 + 1 = 5,
// with nothing pending.
TEST_F(Favorites, ABatchCountsInvalidSuccessfulAndFailedReportsAndEndsFulfilled) {
  auto tree = fetchTree();
  auto other = connect(startServer(), "ann");
  auto foreign = BaseReport::create();
  foreign->meta = ReportMetadata::create();
  foreign->meta.get()->location = vorn::makeText("/Elsewhere/Only");
  // The report is complete apart from belonging to another connection, so that is the reason it
  // counts as invalid.
  foreign->connection = other;
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{
      reportAt("/Retention/Churn"), foreign, reportAt("/Sales/Q2"), reportAt("/No/Such/Report"), nullptr});
  auto voucher = favorites->addFavorites(batch, tree);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  auto status = statusOf(voucher);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->invalidCount.get(), 2);
  EXPECT_EQ(status->successfulCount.get(), 2);
  // The server knows no "/No/Such/Report": that link failed, and the chain went on.
  EXPECT_EQ(status->unsuccessfulCount.get(), 1);
  EXPECT_EQ(status->pendingCount.get(), 0);
  // "/Sales/Q2" enters the root although it also lies in Monthly, since a report can be a favorite
  // in several folders. It comes after Churn, so the failed link behind it and the invalid one
  // between them left no gap and no change of order.
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1", "/Retention/Churn", "/Sales/Q2"));
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1", "/Retention/Churn", "/Sales/Q2"));
  EXPECT_TRUE(reportAt("/Retention/Churn")->isFavorite.get());
  EXPECT_EQ(*FavoritesManager::getBatchUpdateCompletionStatus(status),
            "Batch Update Complete - Successful = 2, Failed = 1, Invalid = 2, Pending = 0\n");
}

TEST_F(Favorites, ABatchWhoseLinksFailOnTheWayEndsFulfilledWithoutTheirWarnings) {
  auto tree = fetchTree();
  // The first link fails and the second goes through, or both fail: either way the batch
  // ends FULFILLED, its counts tell what failed, and no skipped link's warning is left on
  // the voucher.
  for (int failing : {1, -1}) {
    SCOPED_TRACE(failing);
    auto broken = *sampleserver::Misbehaviour::parse("status:500");
    // With 1 the fault is used up by the first link, which gives one failure and one success. With
    // -1 it does not run out, so both links fail and the counts are two and none.
    broken.times = failing;
    server->misbehave("addToFavorites", broken);
    auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
        std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn"), reportAt("/Sales/Q2")});
    auto voucher = favorites->addFavorites(batch, tree);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    // The voucher sums up the whole batch. A caller who wants to know whether something failed has
    // to read the counts, because neither the type nor a warning tells it.
    EXPECT_FALSE(voucher->getWarning());
    EXPECT_EQ(events->types.size(), 1u);
    auto status = statusOf(voucher);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->unsuccessfulCount.get(), failing < 0 ? 2 : 1);
    EXPECT_EQ(status->successfulCount.get(), failing < 0 ? 0 : 1);
    EXPECT_EQ(status->pendingCount.get(), 0);
    // Takes the fault off the route again, so that each round starts with a server that answers
    // normally.
    server->behaveEverywhere();
  }
}

TEST_F(Favorites, ABatchCancelledWhileItsFirstLinkIsOnTheWaySendsNoFurtherLink) {
  auto tree = fetchTree();
  // Holding the route stops the first link at the server, which leaves a moment in which the batch
  // is certainly under way and can be cancelled.
  server->holdRoute("addToFavorites");
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn"), reportAt("/Sales/Q2")});
  auto voucher = favorites->addFavorites(batch, tree);
  auto events = EventLog::on(*voucher);
  // The cancel must not come before the first link has arrived. Otherwise nothing would be on its
  // way, and the test would cover a batch cancelled before it began.
  ASSERT_TRUE(awaitSteadily([&] { return server->heldAt("addToFavorites") >= 1; }));
  ASSERT_EQ(favorites->cancel(voucher), nullptr);
  server->release("addToFavorites");
  ASSERT_TRUE(finish(voucher));
  // The link on its way reaches the server, which applies it on its own thread once let
  // go; the one behind it is never sent, also after the depot has settled.
  ASSERT_TRUE(
      awaitSteadily([&] { return server->favoritesOf("ann").size() == 2 && depot->getStatus() == DepotStatus::IDLE; }));
  EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
  EXPECT_EQ(warningOf(voucher), TransportWarning::REQUEST_CANCELLED);
  EXPECT_EQ(events->types, std::vector<int>{Voucher::CANCELLED});
  EXPECT_EQ(exchangesOf(*server, "addToFavorites"), 1);
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1", "/Retention/Churn"));
  auto status = statusOf(voucher);
  ASSERT_TRUE(status);
  // The server applied the first link, but the voucher was cancelled before the answer was taken
  // in. The batch therefore claims no success, and the local tree below stays without Churn until
  // a later fetch brings it.
  EXPECT_EQ(status->successfulCount.get(), 0);
  // Only the sum is fixed: the two links may be counted as pending or as unsuccessful, but neither
  // may get lost.
  EXPECT_EQ(status->pendingCount.get() + status->unsuccessfulCount.get(), 2);
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
}

// A listing and a refusal cross. The listing ends as a plain service failure, and the count of bar
// announcements stays at the one that the refusal itself caused.
TEST_F(Favorites, AnAnswerThatReadsAsAFailureIsNoRefusalOfTheDevice) {
  // The tree is on its way when a refusal bars the device; the tree's answer then reads
  // as a failure. The depot has heard of the bar once, from the refusal, and the answer
  // tells it nothing more.
  auto bars = hearBars();
  server->holdRoute("getFavorites");
  auto voucher = favorites->getFavorites(nullptr, false);
  // Waits until the request is at the server, so that it was sent while the connection was still
  // good. Sent after the bar, it would test a different path.
  ASSERT_TRUE(awaitExchanges(*server, "getFavorites", 1));
  ASSERT_TRUE(barTheDevice());
  EXPECT_EQ(bars->types.size(), 1u);
  // Set while the request is still held, so the answer goes to that very request. The refusal
  // above used the route of the flat list and was not affected by the hold.
  server->misbehave("getFavorites", *sampleserver::Misbehaviour::parse("returncode:3"));
  server->release("getFavorites");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::SERVICE_FAILURE);
  EXPECT_EQ(bars->types.size(), 1u);
}

TEST_F(Favorites, ARemarkAnsweringAChangeIsAFailedLinkAndOneAnsweringTheTreeAServiceFailure) {
  auto tree = fetchTree();
  // Return codes 1 and 3 arrive as an update, not as a failure of the exchange.
  for (const char* code : {"1", "3"}) {
    SCOPED_TRACE(code);
    // A change counts as done only when the answer says so. Both codes arrive as readable answers,
    // yet the link counts as failed, and the batch around it still ends FULFILLED.
    server->misbehave("addToFavorites", *sampleserver::Misbehaviour::parse(std::string("returncode:") + code));
    auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
        std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn")});
    auto voucher = favorites->addFavorites(batch, tree);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    auto status = statusOf(voucher);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->successfulCount.get(), 0);
    EXPECT_EQ(status->unsuccessfulCount.get(), 1);
    EXPECT_EQ(status->pendingCount.get(), 0);
    server->behaveEverywhere();
  }
  // Checked after both rounds: neither the server nor the local folder took the report, so the
  // depot did not enter it ahead of a confirmed answer.
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1"));
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));

  server->misbehave("getFavorites", *sampleserver::Misbehaviour::parse("returncode:3"));
  auto voucher = favorites->getFavorites(nullptr, true);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::SERVICE_FAILURE);
  // A failed listing leaves the tree of the earlier fetch in place; it neither empties the root
  // nor removes it.
  EXPECT_THAT(locationsIn(favorites->getRootFavoritesFolder()), ElementsAre("/Sales/Q1"));
}

// Each round sends the same unreadable answer to a single change and to a batch. The rename
// reports it as a warning on its voucher, whereas the batch ends FULFILLED and shows it only in
// its count of failed links.
TEST_F(Favorites, AChangeAnsweredWithNothingReadableChangesNothingAndIsAFailedLinkOfItsBatch) {
  auto tree = fetchTree();
  for (const char* kind : {"html", "wrongroot", "status:200"}) {
    SCOPED_TRACE(kind);
    server->misbehave("renameFavoritesGroup", *sampleserver::Misbehaviour::parse(kind));
    server->misbehave("addToFavorites", *sampleserver::Misbehaviour::parse(kind));
    auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
    auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), monthly);
    ASSERT_TRUE(finish(renamed));
    EXPECT_EQ(renamed->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(renamed), TransportWarning::INVALID_MEDIA);
    // The new name may be taken over only from a confirmed answer, so the group keeps the old one.
    // That also lets the next round find it again under the same location.
    EXPECT_EQ(*monthly->meta.get()->shortName.get(), "Monthly");
    auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
        std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn")});
    auto added = favorites->addFavorites(batch, tree);
    ASSERT_TRUE(finish(added));
    EXPECT_EQ(added->getType(), Voucher::FULFILLED);
    auto status = statusOf(added);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->unsuccessfulCount.get(), 1);
    EXPECT_EQ(status->successfulCount.get(), 0);
    EXPECT_FALSE(reportAt("/Retention/Churn")->isFavorite.get());
    EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
    server->behaveEverywhere();
  }
}

// Follows the refresh over two runs on a clock that the test moves itself: the run that resuming
// starts, and the periodic one fifteen minutes later. Waiting is measured in steady time, because
// the clock in scope does not help to end a wait.
TEST_F(Favorites, ThePortfolioTimerRefreshesTheTreeOnEachConnectionAndTheFlagsWhenInstalled) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  constexpr int MINUTES = 15;
  auto configuration = depot->getConfiguration();
  // Both settings are made before `resume`, which arms the timers from them.
  configuration->shouldAutoRefreshFavorites = true;
  configuration->portfolioRefreshFrequency = MINUTES;
  auto& queue = *depot->getConnectionQueue(connection);
  // A run asks for the root and then, on the same chain once the root's answer is in, for
  // each of its groups; a run still open when the next is due keeps the next from going.
  const int trees = 1 + static_cast<int>(server->favoriteGroupsOf("ann").size());
  const auto monthlyListed = [&] {
    const auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
    return monthly && locationsIn(monthly) == std::vector<std::string>{"/Sales/Q2"};
  };
  // Whether the answers of a run, the root's and the group's, reached the tree after `moment`.
  const auto answeredAfter = [&](auto moment) {
    const auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
    return monthly && monthly->lastUpdated.get() > moment &&
           favorites->getRootFavoritesFolder()->lastUpdated.get() > moment;
  };
  // A flag that the server's flat list does not hold: its answer clears it.
  const auto churn = reportAt("/Retention/Churn");
  churn->isFavorite = true;
  // Resuming arms the timers, and a refresh runs at once.
  ASSERT_EQ(depot->resume(), nullptr);
  ASSERT_TRUE(awaitExchanges(*server, "getFavorites", trees));
  ASSERT_TRUE(awaitExchanges(*server, "getFlatListOfFavorites", 1));
  // Waits for the effects of the first run and not just for its requests: the listing of the
  // group, and the flag of Churn cleared by the flat list.
  ASSERT_TRUE(awaitSteadily([&] { return monthlyListed() && !churn->isFavorite.get(); }));
  // Lets the queue come to rest before the exact count. `awaitExchanges` is content with two
  // requests, so a surplus one would show only now.
  testsupport::settle(queue);
  ASSERT_EQ(exchangesOf(*server, "getFavorites"), trees);
  const auto installed = favorites->getRootFavoritesFolder()->lastUpdated.get();
  // One second short of the interval, at 14:59, nothing may go out. The two seconds added further
  // down bring the clock to 15:01, and the next run is due.
  clock.advance(std::chrono::minutes(MINUTES) - std::chrono::seconds(1));
  depot->updateTimers();
  testsupport::settle(queue);
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), trees);
  clock.advance(std::chrono::seconds(2));
  depot->updateTimers();
  // The second run adds two requests to the first two, so four are awaited here. The exact count
  // after `settle` then rules out a fifth.
  ASSERT_TRUE(awaitExchanges(*server, "getFavorites", 2 * trees));
  // The server has the requests; their answers reach the tree on later turns of the loop.
  ASSERT_TRUE(awaitSteadily([&] { return answeredAfter(installed) && monthlyListed(); }));
  testsupport::settle(queue);
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), 2 * trees);
  EXPECT_THAT(locationsIn(favorites->getRootFavoritesFolder()), ElementsAre("/Sales/Q1"));
  // The flags of every report came with the run that installed the refresh, and the
  // periodic run asks for the tree alone: one more exchange of our own, after it, finds
  // the flat list asked for once.
  ASSERT_TRUE(finish(favorites->getFavorites(favorites->getRootFavoritesFolder(), true)));
  EXPECT_EQ(exchangesOf(*server, "getFlatListOfFavorites"), 1);
}

// "/Sales/Q1" is a favorite, but of the root and not of Monthly. It counts as invalid for this
// batch and stays where it is, while "/Sales/Q2" is taken out.
TEST_F(Favorites, ABatchRemovalTakesOnlyReportsOfThatFolder) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  auto batch = std::make_shared<std::vector<std::shared_ptr<Report>>>(
      std::vector<std::shared_ptr<Report>>{reportAt("/Sales/Q2"), reportAt("/Sales/Q1")});
  auto voucher = favorites->removeFavorites(batch, monthly);
  ASSERT_TRUE(finish(voucher));
  auto status = statusOf(voucher);
  EXPECT_EQ(status->invalidCount.get(), 1);
  EXPECT_EQ(status->successfulCount.get(), 1);
  EXPECT_THAT(locationsIn(monthly), IsEmpty());
  EXPECT_THAT(server->favoritesOf("ann", "/Favorites/Monthly"), IsEmpty());
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
  // Monthly was the only folder that held Q2, so with the removal the report stops being a
  // favorite altogether.
  EXPECT_FALSE(reportAt("/Sales/Q2")->isFavorite.get());
}

// Three links are waiting when the logon fails. All three count as unsuccessful after a single
// logon attempt, and no add is sent, so a wrong password is not tried again for each report.
TEST_F(Favorites, ABatchWhoseLogonFailsOnTheWayEndsAndSendsNoFurtherLinkNorLogon) {
  auto tree = fetchTree();
  // The password changed: the next request logs on again, and that logon fails.
  ASSERT_EQ(depot->editConnectionPassword(connection, vorn::makeText("not-her-password")), nullptr);
  // Ending the sessions makes the next request log on again, now with the changed password. The
  // log is cleared as well, so that the one logon counted below is the batch's own.
  server->endSessions();
  server->clearLog();
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{
      reportAt("/Retention/Churn"), reportAt("/Sales/Q2"), reportAt("/Sales/Q3")});
  auto voucher = favorites->addFavorites(batch, tree);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  auto status = statusOf(voucher);
  EXPECT_EQ(status->unsuccessfulCount.get(), 3);
  EXPECT_EQ(status->pendingCount.get(), 0);
  EXPECT_EQ(exchangesOf(*server, "logon"), 1);
  EXPECT_EQ(exchangesOf(*server, "addToFavorites"), 0);
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1"));
}

// Each of these calls is wrong in a way the depot can see for itself, so the voucher it returns
// has already ended. The main loop is never run between the calls and the checks.
TEST_F(Favorites, RefusalsComeBackAtOnceWithoutEvent) {
  auto tree = fetchTree();
  auto folder = Folder::create();
  folder->meta = FolderMetadata::create();
  // The type makes the difference: this folder is not a favorites group, so the favorites manager
  // does not fetch it.
  folder->meta.get()->type = FolderType::FOLDER;
  struct Case {
    const char* what;
    std::shared_ptr<Voucher> voucher;
    int warning;
  };
  // The calls are made while this array is built, and the loop below reads the finished results
  // without `finish`. A voucher that needed a request would still be open and fail the check of
  // its type.
  const Case cases[] = {
      {"an ordinary server folder", favorites->getFavorites(folder), TransportWarning::INVALID_ARGUMENTS},
      {"an empty batch", favorites->addFavorites(std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(), tree),
       TransportWarning::INVALID_ARGUMENTS},
      {"a removal without folder", favorites->removeFavorite(reportAt("/Sales/Q1"), nullptr),
       TransportWarning::INVALID_ARGUMENTS},
      {"a report not in that folder", favorites->removeFavorite(reportAt("/Sales/Q2"), tree),
       TransportWarning::INVALID_ARGUMENTS},
      {"the root as a group", favorites->removeFavoriteGroup(tree), TransportWarning::INVALID_ARGUMENTS},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.what);
    EXPECT_EQ(refused.voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(refused.voucher), refused.warning);
    EXPECT_EQ(refused.voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
}

TEST_F(Favorites, AGroupThatNamesNoLocationTakesNoChangeThatTheServerWouldApplyToTheRoot) {
  auto tree = fetchTree();
  // A group as a rename or a creation answered without a location leaves it.
  auto unplaced = Folder::create();
  // `resourceId` is left unset, and that is what makes the group unplaced. Type and name are
  // filled in below, so that the missing location is the reason for the refusal.
  unplaced->meta = FolderMetadata::create();
  unplaced->meta.get()->type = FolderType::FAVORITES_GROUP;
  unplaced->meta.get()->shortName = vorn::makeText("Unplaced");
  const auto q1 = reportAt("/Sales/Q1");
  unplaced->reports = vorn::MonitoredVector<std::shared_ptr<Report>>::create();
  // The group holds Q1, so removing it cannot be refused on the ground that the report is not in
  // the folder. Only the missing location is left as a reason.
  unplaced->reports.get()->push_back(q1);
  const auto churn = reportAt("/Retention/Churn");
  NamedChanges changes = reportChanges(favorites, churn, q1, unplaced);
  changes.emplace_back("addFavoriteGroup",
                       [&] { return favorites->addFavoriteGroup(vorn::makeText("Inner"), unplaced); });
  // Deleting or renaming it would go out as the root's deletion or rename.
  changes.emplace_back("removeFavoriteGroup", [&] { return favorites->removeFavoriteGroup(unplaced); });
  changes.emplace_back("renameFavoriteGroup",
                       [&] { return favorites->renameFavoriteGroup(vorn::makeText("Renamed"), unplaced); });
  // Taken after the changes were listed but before any was run, since the list holds only
  // functions. An equal length at the end means that no request was sent.
  const auto sent = server->log().size();
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    auto voucher = change();
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
    // If a change did go out, this runs the main loop until its answer is in, so that the request
    // would show in the log compared below.
    finish(voucher);
  }
  EXPECT_EQ(server->log().size(), sent);
  EXPECT_EQ(*unplaced->meta.get()->shortName.get(), "Unplaced");
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1"));
  EXPECT_THAT(server->favoriteGroupsOf("ann"), ElementsAre("/Favorites/Monthly"));
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
}

// A group listed with an empty location names the root, which the server lists for that
// location: fetched as the group, the root's listing would move the root's own groups
// below it. It is read as the root, and an expansion leaves it out.
TEST_F(Favorites, AGroupListedWithAnEmptyLocationIsReadAsTheRootAndNotExpandedInto) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  auto listing = *sampleserver::Misbehaviour::parse(
      "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas>"
      "<folderMetadata><displayName>Blank</displayName><shortName>Blank</shortName>"
      "<storageLocation></storageLocation><type>FavoritesGroup</type></folderMetadata>"
      "<folderMetadata><displayName>Monthly</displayName><shortName>Monthly</shortName>"
      "<storageLocation>/Favorites/Monthly</storageLocation><type>FavoritesGroup</type></folderMetadata>"
      "</folderMetadatas><reportMetadatas/></folderContentResponse>");
  // Used up by the root's request, so the request for Monthly that follows in the same fetch gets
  // the server's own answer.
  listing.times = 1;
  server->misbehave("getFavorites", listing);
  const int before = exchangesOf(*server, "getFavorites");
  fetchTree();
  // The root and Monthly, not the root a second time for the blank group.
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), before + 2);
  ASSERT_TRUE(tree->folders.get());
  ASSERT_EQ(tree->folders.get()->size(), 2u);
  // The folders keep the order of the listing, in which the blank group comes first.
  auto blank = tree->folders.get()->at(0);
  ASSERT_TRUE(blank->meta.get()->resourceId.get());
  ASSERT_EQ(*blank->meta.get()->resourceId.get(), "");
  // The same object as before the fetch: a group is found again by its location and is not
  // replaced, and it still has the root as its parent.
  EXPECT_EQ(favorites->getFolderForLocation("/Favorites/Monthly"), monthly);
  EXPECT_EQ(monthly->parent.get(), tree);
  EXPECT_FALSE(blank->folders.get());
  EXPECT_FALSE(blank->reports.get());

  // Asking for the blank group is turned into a read of the root. The voucher names `tree` as its
  // resource at once, and the blank folder itself stays without lists of its own.
  auto read = favorites->getFavorites(blank);
  EXPECT_EQ(read->getRequestedResource(), tree);
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->getType(), Voucher::FULFILLED);
  EXPECT_EQ(monthly->parent.get(), tree);
  EXPECT_FALSE(blank->folders.get());
  EXPECT_FALSE(blank->reports.get());
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
}

// The root goes out under an empty location: a group made there hangs below the root,
// also when a listing has named a group with that empty location.
TEST_F(Favorites, AGroupMadeInTheRootHasTheRootAsParentWhereAListingNamedAGroupWithAnEmptyLocation) {
  auto tree = fetchTree();
  auto listing = *sampleserver::Misbehaviour::parse(
      "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas>"
      "<folderMetadata><displayName>Blank</displayName><shortName>Blank</shortName>"
      "<storageLocation></storageLocation><type>FavoritesGroup</type></folderMetadata>"
      "</folderMetadatas><reportMetadatas/></folderContentResponse>");
  // The prepared listing is meant for the one request that follows; without expansion the fetch
  // asks for the root alone.
  listing.times = 1;
  server->misbehave("getFavorites", listing);
  ASSERT_TRUE(finish(favorites->getFavorites(nullptr, false)));
  ASSERT_TRUE(tree->folders.get());
  ASSERT_EQ(tree->folders.get()->size(), 1u);
  const auto blank = tree->folders.get()->at(0);

  // Null and the root folder are two ways to name the same place. Null makes "Daily" and the root
  // makes "Weekly", and both must hang below `tree`, although the blank group could be found under
  // the same empty location.
  for (const auto& into : {std::shared_ptr<Folder>(), tree}) {
    SCOPED_TRACE(into ? "the root" : "no folder");
    auto created = favorites->addFavoriteGroup(vorn::makeText(into ? "Weekly" : "Daily"), into);
    ASSERT_TRUE(finish(created));
    ASSERT_EQ(created->getType(), Voucher::FULFILLED);
    auto made = std::dynamic_pointer_cast<Folder>(created->getRequestedResource());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent.get(), tree);
  }
  // A new group put below the blank one by mistake would have given it a folder list.
  EXPECT_FALSE(blank->folders.get());
}

// A group whose creation or rename the server answered without its location cannot be
// found on the server: it leaves the index, and what the host asks of it later is
// refused, in place of going out for the root.
TEST_F(Favorites, AGroupMadeOrRenamedWithoutALocationInTheAnswerTakesNoFurtherChange) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  // The answer reports success but carries no location. The change therefore counts as done, while
  // the depot cannot tell where the group now lies.
  const auto placeless =
      *sampleserver::Misbehaviour::parse("body:<commonResponse><returnCode>0</returnCode></commonResponse>");
  server->misbehave("createFavoritesGroup", placeless);
  auto created = favorites->addFavoriteGroup(vorn::makeText("Weekly"), tree);
  ASSERT_TRUE(finish(created));
  ASSERT_EQ(created->getType(), Voucher::FULFILLED);
  auto made = std::dynamic_pointer_cast<Folder>(created->getRequestedResource());
  ASSERT_TRUE(made);
  server->misbehave("renameFavoritesGroup", placeless);
  auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), monthly);
  ASSERT_TRUE(finish(renamed));
  ASSERT_EQ(renamed->getType(), Voucher::FULFILLED);
  // The rename itself succeeded, so the new name is taken over. Only the old location is given up,
  // because the group is no longer known to be there.
  EXPECT_EQ(*monthly->meta.get()->shortName.get(), "Daily");
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Monthly"));
  server->behaveEverywhere();

  const auto q2 = reportAt("/Sales/Q2");
  // From here on nothing may reach the server. The misbehaviour is already lifted, so a request
  // that slipped out would be answered normally and change the favorites checked at the end.
  const auto sent = server->log().size();
  for (const auto& group : {made, monthly}) {
    SCOPED_TRACE(group == made ? "made" : "renamed");
    ASSERT_TRUE(group->meta.get());
    // `textView` lets the check cover a location that was never set as well as an empty one.
    EXPECT_TRUE(vorn::textView(group->meta.get()->resourceId.get()).empty());
    NamedChanges changes = reportChanges(favorites, reportAt("/Retention/Churn"), q2, group);
    changes.emplace_back("removeFavoriteGroup", [&] { return favorites->removeFavoriteGroup(group); });
    changes.emplace_back("renameFavoriteGroup",
                         [&] { return favorites->renameFavoriteGroup(vorn::makeText("Again"), group); });
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(name);
      auto voucher = change();
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
    }
  }
  // A request that a refused change had queued after all would leave now and lengthen the log.
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(server->log().size(), sent);
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1"));
}

// The listing of a group that was removed while it was on its way has no folder left to
// land in: it ends once as expired and brings the group back neither into the tree nor
// into the index.
TEST_F(Favorites, AGroupsListingAnsweredAfterTheGroupWasRemovedEndsExpiredAndLeavesItOut) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  // The reports that the group object held before. The late answer lists none, so an unchanged
  // list shows that it was not applied to the removed folder either.
  const auto before = locationsIn(monthly);
  const int exchanges = exchangesOf(*server, "getFavorites");
  server->holdRoute("getFavorites");
  auto read = favorites->getFavorites(monthly, true);
  auto events = EventLog::on(*read);
  // The read has to be at the server before the removal starts. Only the route of the listing is
  // held, so the removal itself can be answered.
  ASSERT_TRUE(awaitExchanges(*server, "getFavorites", exchanges + 1));
  auto removed = favorites->removeFavoriteGroup(monthly);
  ASSERT_TRUE(finish(removed));
  ASSERT_EQ(removed->getType(), Voucher::FULFILLED);
  // The listing as the server made it before the removal: the group, a group inside it.
  server->misbehave("getFavorites",
                    *sampleserver::Misbehaviour::parse(
                        "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas>"
                        "<folderMetadata><displayName>Inner</displayName><shortName>Inner</shortName>"
                        "<storageLocation>/Favorites/Inner</storageLocation><type>FavoritesGroup</type>"
                        "</folderMetadata></folderMetadatas><reportMetadatas/></folderContentResponse>"));
  server->release("getFavorites");
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(read), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  EXPECT_EQ(events->types.size(), 1u);
  EXPECT_THAT(groupsIn(tree), IsEmpty());
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Monthly"));
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Inner"));
  EXPECT_THAT(groupsIn(monthly), IsEmpty());
  EXPECT_EQ(locationsIn(monthly), before);
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), exchanges + 1);
}

// With nothing valid to send the batch is refused at once, unlike one that has at least one usable
// entry. The status is attached even so, and it tells the caller that one report was invalid.
TEST_F(Favorites, ABatchWithoutOneValidReportIsRefusedWithItsStatus) {
  auto tree = fetchTree();
  auto batch =
      std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{nullptr});
  auto voucher = favorites->addFavorites(batch, tree);
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
  ASSERT_TRUE(statusOf(voucher));
  EXPECT_EQ(statusOf(voucher)->invalidCount.get(), 1);
  EXPECT_EQ(statusOf(voucher)->pendingCount.get(), 0);
}

TEST_F(Favorites, ABatchThatTheRequestEngineRefusesLeavesNothingPending) {
  auto tree = fetchTree();
  // The tree is fetched before the quiesce, because a quiesced depot takes no further requests.
  // The batch has a valid folder and two valid reports, so its refusal comes from the state of the
  // depot.
  ASSERT_EQ(depot->quiesce(), nullptr);
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn"), reportAt("/Sales/Q2"), nullptr});
  auto voucher = favorites->addFavorites(batch, tree);
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::SYSTEM_QUIESCED);
  auto status = statusOf(voucher);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->invalidCount.get(), 1);
  EXPECT_EQ(status->pendingCount.get(), 0);
  // The counts still add up to the three entries: the null is invalid, and the two links that
  // could not start move from pending to unsuccessful. A caller waiting for pending to reach zero
  // is not left hanging.
  EXPECT_EQ(status->unsuccessfulCount.get(), 2);
  EXPECT_EQ(status->successfulCount.get(), 0);
}

/// A disk that refuses every whole-file write.
struct FullDisk : vorn::SystemFileOperations {
  std::error_code writeFile(const std::filesystem::path&, std::string_view) override {
    return std::make_error_code(std::errc::no_space_on_device);
  }
};

TEST_F(Favorites, AFailedCacheWriteKeepsTheOldFileAndSaysSo) {
  fetchTree();
  ASSERT_TRUE(favorites->saveToCache());
  const auto file = root / "cache" / "connectionData" / *connection->uuid.get() / "favoritesCache.xml";
  const auto before = std::filesystem::file_size(file);
  // The tree has to differ from the saved one. With "Weekly" in it a new file would be longer, so
  // the unchanged size below shows that the old file was neither replaced nor cut short.
  auto created = favorites->addFavoriteGroup(vorn::makeText("Weekly"), favorites->getRootFavoritesFolder());
  ASSERT_TRUE(finish(created));
  fetchTree();
  FullDisk full;
  // Begins only after the requests are done, so the failing write is the one made by
  // `saveToCache`.
  vorn::ScopedFileOperations scope(full);
  EXPECT_FALSE(favorites->saveToCache());
  EXPECT_EQ(std::filesystem::file_size(file), before);
}

TEST_F(Favorites, ATreeThatAQuiesceFailedToSaveIsSavedByTheShutdownAfterIt) {
  fetchTree();
  const auto file = root / "cache" / "connectionData" / *connection->uuid.get() / "favoritesCache.xml";
  {
    // The block ends the failing file operations before `shutdown` runs, so the second attempt
    // meets a working disk. The result of the quiesce is not looked at here.
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    (void)depot->quiesce();
  }
  // Makes sure that the quiesce left no file. One found further down must then come from the
  // shutdown.
  ASSERT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(depot->shutdown(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(file));
  // Kept beyond the depot, because the new depot has its own connection object and finds it by
  // this id.
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  depot = makeDepot();
  // No request is made after the restart, so the root and its report can only come from the saved
  // file.
  auto tree = depot->getFavoritesManager(depot->getConnection(uuid))->getRootFavoritesFolder();
  ASSERT_TRUE(tree);
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
}

/// A folder that takes every file but one: the tree's cache cannot be saved while the
/// depot's data is written as ever.
struct RefusesOneFile : vorn::SystemFileOperations {
  std::string name;
  std::error_code writeFile(const std::filesystem::path& path, std::string_view contents) override {
    // Compares the file name without its directory and passes all other writes on to the real
    // disk, so the depot's own data is still saved.
    if (path.filename() == name) return std::make_error_code(std::errc::permission_denied);
    return vorn::SystemFileOperations::writeFile(path, contents);
  }
};

TEST_F(Favorites, AQuiesceThatCannotSaveTheTreeSaysSoUntilItIsSaved) {
  fetchTree();
  // Noted before the quiesces, so that the comparison below can tell whether the depot wrote its
  // own data while the tree's file was refused.
  const std::size_t writes = depot->getWriteCount();
  {
    RefusesOneFile refusing;
    refusing.name = "favoritesCache.xml";
    vorn::ScopedFileOperations scope(refusing);
    // The second quiesce finds the depot already quiesced. It must try the unsaved tree again and
    // repeat the warning, and not report success because there is nothing else left to do.
    for (const char* which : {"the quiesce", "the quiesce of a quiesced depot"}) {
      SCOPED_TRACE(which);
      const auto warning = depot->quiesce();
      ASSERT_TRUE(warning);
      EXPECT_EQ(warning->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
      // Only a remark: the depot is quiesced in spite of it, and what could not be saved is a
      // cache.
      EXPECT_EQ(warning->getLevel(), vorn::WarningLevel::REMARK);
    }
  }
  EXPECT_GT(depot->getWriteCount(), writes);  // the data was written all the same
  EXPECT_EQ(depot->shutdown(), nullptr);
  EXPECT_TRUE(
      std::filesystem::exists(root / "cache" / "connectionData" / *connection->uuid.get() / "favoritesCache.xml"));
}

TEST_F(Favorites, ADepotThatKeepsNoFilesHasNoUnsavedTreeToTell) {
  auto configuration = testsupport::depotConfiguration(root, "library-device");
  // With both paths null there is nowhere to save a tree. A quiesce must not report that as a
  // failed save, although the depot does hold a fetched tree.
  configuration->persistentStorageDirectoryPath = nullptr;
  configuration->cacheDirectoryPath = nullptr;
  // Takes the place of the depot from SetUp. `favorites` and `connection` came from the former
  // one, so the test registers an account here and asks for its own manager.
  depot = Depot::create(configuration);
  auto ann = testsupport::account(*server);
  ASSERT_EQ(depot->addConnection(ann), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(ann)->logon()));
  auto his = depot->getFavoritesManager(ann);
  ASSERT_TRUE(finish(his->getFavorites(nullptr, true)));
  ASSERT_TRUE(his->getRootFavoritesFolder());
  EXPECT_EQ(depot->quiesce(), nullptr);
  EXPECT_EQ(depot->shutdown(), nullptr);
}

// This user may fetch the favorites, but each change to them, and anything that concerns the
// history, is refused by the depot itself. Checks of this kind must come before a request is sent,
// because the server's log is compared as well.
TEST_F(Favorites, AUserWithoutPersonalizationMayReadButNotChange) {
  auto ben = connect(server, "ben", "b3n&co");
  auto his = depot->getFavoritesManager(ben);
  auto read = his->getFavorites(nullptr);
  ASSERT_TRUE(finish(read));
  auto tree = his->getRootFavoritesFolder();
  auto report = reportAt("/Sales/Q1", ben);
  // Filled in with location, name and type, so that it passes as a proper favorites group.
  // Otherwise the refusal could be about invalid arguments and not about the missing right.
  auto group = Folder::create();
  group->meta = FolderMetadata::create();
  group->meta.get()->resourceId = vorn::makeText("/Favorites/Monthly");
  group->meta.get()->shortName = vorn::makeText("Monthly");
  group->meta.get()->type = FolderType::FAVORITES_GROUP;
  auto history = depot->getHistoryManager(ben);
  // Neither the favorites nor the history change, and the history is not read either:
  // each is refused at once, without a request.
  NamedChanges refusals{
      {"addFavoriteGroup", [&] { return his->addFavoriteGroup(vorn::makeText("Weekly"), nullptr); }},
  };
  for (auto& change : reportChanges(his, report, report, tree)) refusals.push_back(std::move(change));
  refusals.insert(refusals.end(),
                  {
                      {"removeFavoriteGroup", [&] { return his->removeFavoriteGroup(group); }},
                      {"renameFavoriteGroup", [&] { return his->renameFavoriteGroup(vorn::makeText("Daily"), group); }},
                      {"getHistory", [&] { return history->getHistory(); }},
                      {"addToHistory", [&] { return history->addToHistory(report); }},
                      {"removeFromHistory", [&] { return history->removeFromHistory(report); }},
                      {"clearHistory", [&] { return history->clearHistory(); }},
                  });
  // Taken before the first change is run, as the position in the log from which requests are
  // looked at.
  const auto sent = server->log().size();
  for (const auto& [name, start] : refusals) {
    SCOPED_TRACE(name);
    auto refused = start();
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    // A different warning from the one for wrong arguments: the call is well formed, but this user
    // cannot make it.
    EXPECT_EQ(warningOf(refused), TransportWarning::UNSUPPORTED_REQUEST);
    ASSERT_TRUE(refused->getWarning());
    EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
  vorn::MainLoop::current().runPending();
  // The logon's record may still reach the server log meanwhile; nothing else does.
  std::vector<std::string> routes;
  const auto exchanges = server->log();
  for (auto exchange = exchanges.begin() + static_cast<std::ptrdiff_t>(sent); exchange != exchanges.end(); ++exchange)
    if (exchange->route != "logMessages") routes.push_back(exchange->route);
  EXPECT_THAT(routes, testing::IsEmpty());
}

TEST_F(Favorites, AddingAReportTheFolderHoldsAlreadyKeepsItThereOnce) {
  auto tree = fetchTree();
  // The server takes an add of a report it lists already as a success and keeps one.
  auto again = favorites->addFavorite(reportAt("/Sales/Q1"), tree);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  // The same report twice in one batch. Both links are sent and confirmed, so the count is two,
  // yet the server and the local folder each gain a single entry.
  auto twice = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn"), reportAt("/Retention/Churn")});
  auto batch = favorites->addFavorites(twice, tree);
  ASSERT_TRUE(finish(batch));
  EXPECT_EQ(statusOf(batch)->successfulCount.get(), 2);
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1", "/Retention/Churn"));
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1", "/Retention/Churn"));
  // One removal then leaves the folder as empty of it as the server.
  auto removed = favorites->removeFavorite(reportAt("/Sales/Q1"), tree);
  ASSERT_TRUE(finish(removed));
  EXPECT_EQ(removed->getType(), Voucher::FULFILLED);
  // If the repeated add had entered Q1 a second time, one copy would still be here after a single
  // removal.
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Retention/Churn"));
}

// Follows one group through its life. A created group waits for the next fetch before it shows in
// the tree, whereas a rename and a removal take effect there as soon as they are answered.
TEST_F(Favorites, AGroupIsCreatedRenamedAndRemoved) {
  auto tree = fetchTree();
  auto created = favorites->addFavoriteGroup(vorn::makeText("Weekly"), tree);
  ASSERT_TRUE(finish(created));
  ASSERT_EQ(created->getType(), Voucher::FULFILLED);
  auto made = std::dynamic_pointer_cast<Folder>(created->getRequestedResource());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made->meta.get()->resourceId.get(), "/Favorites/Weekly");
  // It enters the tree with the next fetch of its parent.
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly"));
  fetchTree();
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly", "/Favorites/Weekly"));
  auto weekly = favorites->getFolderForLocation("/Favorites/Weekly");

  auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), weekly);
  ASSERT_TRUE(finish(renamed));
  ASSERT_EQ(renamed->getType(), Voucher::FULFILLED);
  // The rename changes the folder that the caller already holds: both names and the location are
  // updated in it, and no new object takes its place.
  EXPECT_EQ(*weekly->meta.get()->shortName.get(), "Daily");
  EXPECT_EQ(*weekly->meta.get()->displayName.get(), "Daily");
  EXPECT_EQ(*weekly->meta.get()->resourceId.get(), "/Favorites/Daily");
  // The index follows the group to its new location.
  EXPECT_EQ(favorites->getFolderForLocation("/Favorites/Daily"), weekly);
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Weekly"));
  auto into = favorites->addFavorite(reportAt("/Retention/Churn"), weekly);
  ASSERT_TRUE(finish(into));
  // Added after the rename, so this shows that the request went out with the new location.
  EXPECT_THAT(server->favoritesOf("ann", "/Favorites/Daily"), ElementsAre("/Retention/Churn"));

  auto removed = favorites->removeFavoriteGroup(weekly);
  ASSERT_TRUE(finish(removed));
  EXPECT_EQ(removed->getType(), Voucher::FULFILLED);
  // No fetch comes between the removal and this check, so the answer alone took the group out of
  // the tree.
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly"));
  EXPECT_THAT(server->favoriteGroupsOf("ann"), ElementsAre("/Favorites/Monthly"));
}

TEST_F(Favorites, AGroupRenamedToTheLocationOfOneRemovedElsewhereIsTheOnlyGroupThere) {
  auto tree = fetchTree();
  ASSERT_TRUE(finish(favorites->addFavoriteGroup(vorn::makeText("Weekly"), tree)));
  // Brings "Weekly" into this device's tree, where it becomes the outdated entry that the rename
  // has to deal with.
  fetchTree();
  ASSERT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly", "/Favorites/Weekly"));

  // The same user on another device removes "Weekly"; this device has not heard of it.
  testsupport::TemporaryFolder elsewhere{"library-other-device"};
  auto other = Depot::create(testsupport::depotConfiguration(elsewhere.path(), "other-device"));
  auto account = testsupport::account(*server);
  ASSERT_EQ(other->addConnection(account), nullptr);
  auto theirs = other->getFavoritesManager(account);
  ASSERT_TRUE(finish(theirs->getFavorites(nullptr, false)));
  ASSERT_TRUE(finish(theirs->removeFavoriteGroup(theirs->getFolderForLocation("/Favorites/Weekly"))));
  ASSERT_THAT(server->favoriteGroupsOf("ann"), ElementsAre("/Favorites/Monthly"));

  // "Monthly" takes the name here: the server's "Weekly" is now this group.
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Weekly"), monthly);
  ASSERT_TRUE(finish(renamed));
  ASSERT_EQ(renamed->getType(), Voucher::FULFILLED);
  // Two groups cannot share one location. When the answer places Monthly at "/Favorites/Weekly",
  // the group known there before must be gone on the server, so it leaves the tree and the index
  // points to the renamed one.
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Weekly"));
  EXPECT_EQ(favorites->getFolderForLocation("/Favorites/Weekly"), monthly);
  fetchTree();
  ASSERT_THAT(groupsIn(tree), ElementsAre("/Favorites/Weekly"));
  // The fetch finds the renamed group by its new location and keeps the object with its report, so
  // a host holding `monthly` stays connected to the tree.
  EXPECT_EQ(tree->folders.get()->at(0), monthly);
  EXPECT_THAT(locationsIn(monthly), ElementsAre("/Sales/Q2"));
  other.reset();
  vorn::MainLoop::current().runPending();
}

// A rename answered with the location of the group's own parent cannot make the parent a
// removed group: taking it out would take the renamed group out of the tree with it.
TEST_F(Favorites, ARenameAnsweredWithTheParentsLocationLeavesTheParentInTheTree) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(finish(favorites->addFavoriteGroup(vorn::makeText("Inner"), monthly)));
  fetchTree();
  auto inner = favorites->getFolderForLocation("/Favorites/Monthly/Inner");
  ASSERT_TRUE(inner);
  // The message of the answer carries the new location, here deliberately that of the parent. By
  // the rule that a rename drops the group already known at its new location, Monthly would have
  // to go, so a parent needs to be exempt.
  server->misbehave("renameFavoritesGroup",
                    *sampleserver::Misbehaviour::parse("body:<commonResponse><returnCode>0</returnCode>"
                                                       "<message>/Favorites/Monthly</message></commonResponse>"));
  auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), inner);
  ASSERT_TRUE(finish(renamed));
  ASSERT_EQ(renamed->getType(), Voucher::FULFILLED);
  EXPECT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly"));
  // The renamed group, under the location the answer gave it.
  EXPECT_THAT(groupsIn(monthly), ElementsAre("/Favorites/Monthly"));
  // The inner group still hangs below Monthly, although both now name the same location. Nothing
  // was cut loose from the tree.
  EXPECT_EQ(inner->parent.get(), monthly);
}

TEST_F(Favorites, ARenameReplacesTheLastOccurrenceOfTheShortNameInTheDisplayName) {
  fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  const auto& meta = monthly->meta.get();
  // display name, short name before, and the display name after renaming to "Daily"
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"Monthly - Monthly", "Monthly", "Monthly - Daily"},
      {"Reports", "Monthly", "Reports"},
      {"Monthly", "", "Monthly"},
  };
  // In "Monthly - Monthly" only the second occurrence becomes "Daily". "Reports" does not contain
  // the short name and stays as it is. An empty short name must count as not found, or the new
  // name would be inserted into "Monthly".
  for (const auto& [display, shortName, after] : cases) {
    SCOPED_TRACE(display + " / " + shortName);
    // Sets the names on the local folder only. The server finds the group by its location, which
    // still is that of Monthly at the start of each round.
    meta->displayName = vorn::makeText(display);
    meta->shortName = vorn::makeText(shortName);
    auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), monthly);
    ASSERT_TRUE(finish(renamed));
    ASSERT_EQ(renamed->getType(), Voucher::FULFILLED);
    EXPECT_EQ(*meta->displayName.get(), after);
    EXPECT_EQ(*meta->shortName.get(), "Daily");
    // Back where the next case starts.
    ASSERT_TRUE(finish(favorites->renameFavoriteGroup(vorn::makeText("Monthly"), monthly)));
  }
}

// The tree is not fetched after the creation, so the group is known only through the folder on the
// voucher. That folder has to be good enough for adding, removing, renaming and deleting, without
// making the host wait for a listing.
TEST_F(Favorites, AGroupJustCreatedIsFilledRenamedAndRemovedThroughTheFolderItsVoucherGave) {
  auto tree = fetchTree();
  auto created = favorites->addFavoriteGroup(vorn::makeText("Weekly"), tree);
  ASSERT_TRUE(finish(created));
  auto made = std::dynamic_pointer_cast<Folder>(created->getRequestedResource());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->meta.get()->type.get(), FolderType::FAVORITES_GROUP);

  auto into = favorites->addFavorite(reportAt("/Retention/Churn"), made);
  ASSERT_TRUE(finish(into));
  EXPECT_EQ(into->getType(), Voucher::FULFILLED);
  EXPECT_THAT(server->favoritesOf("ann", "/Favorites/Weekly"), ElementsAre("/Retention/Churn"));
  // Taken out before the group is in the tree, the report leaves the folder the host holds.
  auto out = favorites->removeFavorite(reportAt("/Retention/Churn"), made);
  ASSERT_TRUE(finish(out));
  EXPECT_EQ(out->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(favorites->isFavoriteInFolder(reportAt("/Retention/Churn"), made));
  EXPECT_THAT(server->favoritesOf("ann", "/Favorites/Weekly"), IsEmpty());
  // Put back so that the group has content when it is renamed. The check under "/Favorites/Daily"
  // then shows that the report moved along.
  ASSERT_TRUE(finish(favorites->addFavorite(reportAt("/Retention/Churn"), made)));
  auto renamed = favorites->renameFavoriteGroup(vorn::makeText("Daily"), made);
  ASSERT_TRUE(finish(renamed));
  EXPECT_EQ(renamed->getType(), Voucher::FULFILLED);
  EXPECT_THAT(server->favoriteGroupsOf("ann"), ElementsAre("/Favorites/Monthly", "/Favorites/Daily"));
  EXPECT_THAT(server->favoritesOf("ann", "/Favorites/Daily"), ElementsAre("/Retention/Churn"));
  auto removed = favorites->removeFavoriteGroup(made);
  ASSERT_TRUE(finish(removed));
  EXPECT_EQ(removed->getType(), Voucher::FULFILLED);
  EXPECT_THAT(server->favoriteGroupsOf("ann"), ElementsAre("/Favorites/Monthly"));
}

TEST_F(Favorites, ARemovedGroupLeavesTheIndexAndANewOneOfItsNameStartsEmpty) {
  auto tree = fetchTree();
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  auto removed = favorites->removeFavoriteGroup(monthly);
  ASSERT_TRUE(finish(removed));
  ASSERT_EQ(removed->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Monthly"));

  auto created = favorites->addFavoriteGroup(vorn::makeText("Monthly"), tree);
  ASSERT_TRUE(finish(created));
  ASSERT_EQ(created->getType(), Voucher::FULFILLED);
  // Only the root is listed, so nothing is fetched for the new group. If the removed folder were
  // used again, it would still show Q2 from the first fetch.
  auto root = favorites->getFavorites(nullptr, false);
  ASSERT_TRUE(finish(root));
  auto again = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(again);
  // Same location, different object: the index had let go of the removed folder, so the listing
  // had to make a new one.
  EXPECT_TRUE(again != monthly);
  EXPECT_THAT(locationsIn(again), IsEmpty());
}

// The doubled entry gives the tree two places for one location. Removing the group must clear
// both; taking out just the first match would leave a group in the tree that the index no longer
// finds.
TEST_F(Favorites, AGroupTheRootListsTwiceLeavesTheTreeWholeWhenRemoved) {
  auto listing = *sampleserver::Misbehaviour::parse(
      "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas>"
      "<folderMetadata><displayName>Monthly</displayName><shortName>Monthly</shortName>"
      "<storageLocation>/Favorites/Monthly</storageLocation><type>FavoritesGroup</type></folderMetadata>"
      "<folderMetadata><displayName>Monthly</displayName><shortName>Monthly</shortName>"
      "<storageLocation>/Favorites/Monthly</storageLocation><type>FavoritesGroup</type></folderMetadata>"
      "</folderMetadatas><reportMetadatas/></folderContentResponse>");
  listing.times = 1;
  server->misbehave("getFavorites", listing);
  auto tree = fetchTree();
  ASSERT_THAT(groupsIn(tree), ElementsAre("/Favorites/Monthly", "/Favorites/Monthly"));
  auto monthly = favorites->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  auto removed = favorites->removeFavoriteGroup(monthly);
  ASSERT_TRUE(finish(removed));
  ASSERT_EQ(removed->getType(), Voucher::FULFILLED);
  EXPECT_THAT(groupsIn(tree), IsEmpty());
  EXPECT_FALSE(favorites->getFolderForLocation("/Favorites/Monthly"));
}

TEST_F(Favorites, TheTreeIsSavedOnQuiesceAndComesBackWithItsLinksAfterARestart) {
  fetchTree();
  ASSERT_EQ(depot->quiesce(), nullptr);
  const vorn::Text uuid = connection->uuid.get();
  EXPECT_TRUE(std::filesystem::exists(root / "cache" / "connectionData" / *uuid / "favoritesCache.xml"));
  // The former depot goes before the new one opens the same folder, so what follows is read from
  // the files and not from objects still in memory.
  depot.reset();
  depot = makeDepot();
  auto restored = depot->getConnection(uuid);
  auto again = depot->getFavoritesManager(restored);
  auto tree = again->getRootFavoritesFolder();
  ASSERT_TRUE(tree);
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1"));
  auto monthly = again->getFolderForLocation("/Favorites/Monthly");
  ASSERT_TRUE(monthly);
  // Parent and connection are links between objects and must be set again after loading. The
  // parent has to be the loaded root and the connection the new depot's own.
  EXPECT_EQ(monthly->parent.get(), tree);
  EXPECT_EQ(monthly->connection.get(), restored);
  // The cached entries became the report manager's canonical reports.
  auto q2 = depot->getReportManager(restored)->getReportForLocation(vorn::makeText("/Sales/Q2"), false);
  // The tree and the report manager must share one object for each report. With two, a flag or a
  // change set through one would not be seen through the other.
  EXPECT_EQ(monthly->reports.get()->at(0), q2);
  EXPECT_EQ(q2->connection.get(), restored);
}

// A report that carries just a location and a connection is tied to the connection's own report
// before it becomes a favorite. The flag and the place in the tree then belong to that report and
// not to a loose copy.
TEST_F(Favorites, ABareReportAddedAsAFavoriteIsPromotedToTheConnectionsReportFirst) {
  auto tree = fetchTree();
  // The connection's report for the location, kept on the device and so with a uuid.
  const auto canonical = reportAt("/Retention/Churn");
  // Getting the report gives it a uuid, which the promotion stores in `promoted`. The assertion
  // after it guards the comparison further down.
  ASSERT_TRUE(finish(depot->getReportManager(connection)->getReport(canonical, SubscribeMethod::MANUAL)));
  ASSERT_TRUE(canonical->uuid.get());
  auto bare = BaseReport::create();
  bare->meta = ReportMetadata::create();
  bare->meta.get()->location = vorn::makeText("/Retention/Churn");
  bare->connection = connection;
  auto events = EventLog::on(*bare);
  auto voucher = favorites->addFavorite(bare, tree);
  // Promoted before the request leaves: the report manager's own report stands for it.
  EXPECT_EQ(events->count(BaseReport::PROMOTION), 1);
  ASSERT_TRUE(bare->promoted.get());
  EXPECT_EQ(*bare->promoted.get(), *canonical->uuid.get());
  // The voucher names the canonical report and not the bare one that was passed in, and does so
  // before the answer has come.
  EXPECT_EQ(voucher->getRequestedResource(), canonical);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_TRUE(canonical->isFavorite.get());
  EXPECT_TRUE(favorites->isRootFavorite(canonical));
}

// The location alone must not decide. Matching by it would make a favorite of this connection's
// report, although the caller meant the one on the other server.
TEST_F(Favorites, ABareReportOfAnotherConnectionIsNotPromotedToTheReportOfTheSameLocationHere) {
  auto tree = fetchTree();
  // Two servers with the same catalog: "/Retention/Churn" names a report on each.
  auto other = connect(startServer(), "ann");
  // Makes sure that a report for the same location is known here; without it there would be
  // nothing that the foreign one could be mistaken for.
  const auto here = reportAt("/Retention/Churn");
  auto foreign = BaseReport::create();
  foreign->meta = ReportMetadata::create();
  foreign->meta.get()->location = vorn::makeText("/Retention/Churn");
  foreign->connection = other;
  auto events = EventLog::on(*foreign);
  server->clearLog();

  auto single = favorites->addFavorite(foreign, tree);
  EXPECT_EQ(single->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(single), TransportWarning::INVALID_ARGUMENTS);
  auto batch = favorites->addFavorites(std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
                                           std::vector<std::shared_ptr<BaseReport>>{foreign, reportAt("/Sales/Q2")}),
                                       tree);
  ASSERT_TRUE(statusOf(batch));
  // Read before the voucher has ended: invalid entries are sorted out when the batch is made, and
  // only the valid ones wait for the server.
  EXPECT_EQ(statusOf(batch)->invalidCount.get(), 1);
  ASSERT_TRUE(finish(batch));
  EXPECT_EQ(statusOf(batch)->successfulCount.get(), 1);

  // One request in all, for "/Sales/Q2" from the batch. The single add was refused without one.
  EXPECT_EQ(exchangesOf(*server, "addToFavorites"), 1);
  EXPECT_THAT(server->favoritesOf("ann"), ElementsAre("/Sales/Q1", "/Sales/Q2"));
  EXPECT_EQ(events->count(BaseReport::PROMOTION), 0);
  EXPECT_FALSE(foreign->promoted.get());
  EXPECT_FALSE(here->isFavorite.get());
}

// The server appends what it is sent, so its list shows the order of the requests. The local
// folder must give the same order without a fetch, or the host's view would jump at the next one.
TEST_F(Favorites, TheReportsOfABatchGoToTheServerInTheOrderOfItsList) {
  auto tree = fetchTree();
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{
      reportAt("/Retention/Churn"), reportAt("/Retention/Cohorts"), reportAt("/Sales/Q2")});
  auto voucher = favorites->addFavorites(batch, tree);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(statusOf(voucher)->successfulCount.get(), 3);
  EXPECT_THAT(server->favoritesOf("ann"),
              ElementsAre("/Sales/Q1", "/Retention/Churn", "/Retention/Cohorts", "/Sales/Q2"));
  EXPECT_THAT(locationsIn(tree), ElementsAre("/Sales/Q1", "/Retention/Churn", "/Retention/Cohorts", "/Sales/Q2"));
}

TEST_F(Favorites, ABarredDeviceStaysBarredAfterARestartWithoutAQuiesce) {
  ASSERT_TRUE(barTheDevice());
  const vorn::Text uuid = connection->uuid.get();
  // Neither `quiesce` nor `shutdown` is called first. The new depot has only the files in the
  // folder to learn the status from, so the bar must have been written without waiting for an
  // orderly end.
  depot.reset();
  vorn::MainLoop::current().runPending();
  depot = makeDepot();
  EXPECT_EQ(depot->getConnection(uuid)->logonStatus.get(), LogonStatus::BLACKLISTED);
}

// Once the connection is barred, a folder read is refused by the depot itself, with the root
// folder still on the voucher. The listener is told again, so a host that missed the first
// announcement learns why the read failed.
TEST_F(Favorites, AFolderAskedForOnABarredDeviceIsRefusedAndTheDepotHearsOfIt) {
  auto bars = hearBars();
  ASSERT_TRUE(barTheDevice());
  ASSERT_EQ(bars->types.size(), 1u);
  auto folders = depot->getFolderManager(connection);
  // The number of reads before the call; the same number after running the main loop shows that
  // the refusal did not come from the server.
  const int reads = exchangesOf(*server, "getFolderContent");
  auto refused = folders->getFolderContent(nullptr);
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(refused->getRequestedResource(), folders->getRootFolder());
  // One announcement for the refusal by the server and a second one for this attempt.
  EXPECT_EQ(bars->types.size(), 2u);
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(exchangesOf(*server, "getFolderContent"), reads);
}

TEST_F(Favorites, ABatchLinkRefusedForABarredDeviceEndsTheBatchAndTheDepotHearsOfTheBar) {
  auto tree = fetchTree();
  auto bars = hearBars();
  server->misbehave("addToFavorites",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{reportAt("/Retention/Churn")});
  auto voucher = favorites->addFavorites(batch, tree);
  ASSERT_TRUE(finish(voucher));
  // The batch ends like one with an ordinary failed link. That the device was barred can be seen
  // from the announcement and the connection's status, not from the type of the voucher.
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(statusOf(voucher)->unsuccessfulCount.get(), 1);
  EXPECT_EQ(bars->types.size(), 1u);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
}

}  // namespace
}  // namespace librarytest
