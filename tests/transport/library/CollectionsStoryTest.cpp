// Collections against the sample server: its catalog has "/Collections/Board", listing
// "/Sales/Q1" and "/Retention/Churn".
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/Misbehaviour.h"
#include "support/RunSteadily.h"
#include "transport/library/FavoritesFixture.h"
#include "vorn/system/Clock.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {
namespace {

using namespace transport;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// The sample catalog already holds this collection, so a test can subscribe to it without creating
// it. Calling putCollection with this location replaces its name and its list of reports.
constexpr const char* BOARD = "/Collections/Board";

// Adds the collections manager of the session's connection to what LibrarySession provides. A test
// that replaces the depot must look up the connection, and the manager if it goes on using it, in
// the new depot, because the members still hold the old depot's objects.
class Collections : public LibrarySession {
protected:
  // The base goes first, as it provides the depot and the connection used right after. A fatal
  // failure here keeps GoogleTest from running the test body, so the bodies may use the manager
  // without checking it for null.
  void SetUp() override {
    LibrarySession::SetUp();
    collections = depot->getCollectionsManager(connection);
    ASSERT_TRUE(collections);
  }

  // Runs the main loop until the voucher ends. With expand, the contents of the listed collections
  // belong to the same voucher. A failed ASSERT leaves only this helper, so the calling test goes
  // on and its own checks have to notice a missing tree.
  void fetchCollections(bool expand = true) {
    auto voucher = collections->getCollections(expand);
    ASSERT_TRUE(finish(voucher));
    ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a result. The pointer is null
  // when the voucher carries no SubscribedCollection, so callers that go on to use it assert it
  // first. The voucher's end means that the first check was answered, not that the downloads of
  // the reports are over.
  std::shared_ptr<SubscribedCollection> subscribeBoard() {
    auto voucher = collections->subscribeToCollection(vorn::makeText(BOARD));
    EXPECT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    return std::dynamic_pointer_cast<SubscribedCollection>(voucher->getRequestedResource());
  }

  // Reads the fixture's current connection, so after a restart that member has to be set anew
  // before this is called. The order is the depot's own, which is why checks for several locations
  // use an unordered matcher.
  std::vector<std::string> subscribedLocations() const {
    std::vector<std::string> locations;
    for (const auto& report : depot->getAllSubscribedReports(connection))
      locations.push_back(*report->meta.get()->location.get());
    return locations;
  }

  std::shared_ptr<CollectionsManager> collections;
};

// The list and the content of the board are separate requests, yet the host holds one voucher for
// both and hears one end. A second event would mean that a link of the chain ended the voucher on
// its own.
TEST_F(Collections, TheListAndEveryCollectionsContentComeAsOneChain) {
  auto voucher = collections->getCollections(true);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  auto board = collections->getFolderForLocation(vorn::makeText(BOARD));
  ASSERT_TRUE(board);
  EXPECT_THAT(groupsIn(collections->getRootCollectionsFolder()), ElementsAre(BOARD));
  EXPECT_THAT(locationsIn(board), ElementsAre("/Sales/Q1", "/Retention/Churn"));
  // The mark tells a collection whose content was fetched from one that was merely listed. The
  // tests below use it to see which links of a chain succeeded.
  EXPECT_TRUE(board->isExpanded.get());
}

// Takes a chain with two content links, Board and then Pack, through three endings: a failure on
// the way, a failure at the last link, and a cancellation by the host. In each case the voucher
// has to end exactly once.
TEST_F(Collections, AFailedLinkOfTheChainIsSkippedAndTheLastLinkOrACancellationEndsIt) {
  constexpr const char* PACK = "/Collections/Pack";
  server->putCollection(PACK, "Pack", {"/Sales/Q2"});
  // The first content link fails on the way: the chain goes on, and its last link
  // decides, without the skipped link's warning.
  auto once = *sampleserver::Misbehaviour::parse("status:500");
  // Limits the failure to one exchange. Board's request meets the 500 and uses it up, so Pack's
  // request, the second, gets its normal answer and the chain can end as fulfilled.
  once.times = 1;
  server->misbehave("getFavorites", once);
  auto voucher = collections->getCollections(true);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(voucher->getWarning());
  EXPECT_EQ(events->types.size(), 1u);
  // Board is still listed but not expanded, which shows that its link was the one skipped. Pack's
  // content in the next check shows that the chain went on after it.
  EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(BOARD))->isExpanded.get());
  EXPECT_THAT(locationsIn(collections->getFolderForLocation(vorn::makeText(PACK))), ElementsAre("/Sales/Q2"));

  // The last link fails too: the voucher ends once with that link's warning.
  server->misbehave("getFavorites", *sampleserver::Misbehaviour::parse("status:500"));
  auto failed = collections->getCollections(true);
  auto failedEvents = EventLog::on(*failed);
  ASSERT_TRUE(finish(failed));
  EXPECT_EQ(failed->getType(), Voucher::WARNING);
  ASSERT_TRUE(failed->getWarning());
  // The host must be able to tell a failed chain from one it cancelled itself, so the warning has
  // to differ from the one expected for the cancellation below.
  EXPECT_NE(warningOf(failed), TransportWarning::REQUEST_CANCELLED);
  EXPECT_EQ(failedEvents->types.size(), 1u);
  // Takes the failing answers away again, so that the cancellation is the only thing that can end
  // the third chain with a warning.
  server->behaveEverywhere();

  auto cancelled = collections->getCollections(true);
  auto cancelledEvents = EventLog::on(*cancelled);
  // A null result says that the cancellation was accepted. The end of the voucher is still awaited
  // separately, and it arrives as one event like the other endings.
  ASSERT_EQ(collections->cancel(cancelled), nullptr);
  ASSERT_TRUE(finish(cancelled));
  EXPECT_EQ(cancelled->getType(), Voucher::CANCELLED);
  EXPECT_EQ(warningOf(cancelled), TransportWarning::REQUEST_CANCELLED);
  EXPECT_EQ(cancelledEvents->types.size(), 1u);
}

TEST_F(Collections, AnAnswerThatReadsAsAFailureIsNoRefusalOfTheDevice) {
  // The list is on its way when a refusal bars the device; the list's answer then reads
  // as a failure. The depot has heard of the bar once, from the refusal, and the answer
  // tells it nothing more.
  auto bars = hearBars();
  // Holding the route fixes the order of events: the request reaches the server, then the device
  // is barred, then the answer comes. Without the wait for the exchange, the bar could come before
  // the list was asked for, which is a different case.
  server->holdRoute("getCollections");
  auto voucher = collections->getCollections(false);
  ASSERT_TRUE(awaitExchanges(*server, "getCollections", 1));
  ASSERT_TRUE(barTheDevice());
  EXPECT_EQ(bars->types.size(), 1u);
  // Set while the answer is still held, so that it shapes the answer the release lets out. Set
  // before the bar or after the release, it would no longer be certain which state the depot is in
  // when the failure arrives.
  server->misbehave("getCollections", *sampleserver::Misbehaviour::parse("returncode:3"));
  server->release("getCollections");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::SERVICE_FAILURE);
  EXPECT_EQ(bars->types.size(), 1u);
}

TEST_F(Collections, ACollectionTheServerTookAwayLeavesTheIndexWithEverythingBelowIt) {
  // The server's collections change round after round: each time an outer collection
  // with another one inside comes and goes again. What the lists no longer name is
  // found no more, however many rounds pass.
  constexpr const char* OUTER = "/Collections/Outer";
  // The outer location stays the same while the inner one changes, from /Collections/Outer/In0 to
  // In1 and In2. An index entry left over from an earlier round therefore cannot stand in for the
  // one the current round looks up.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string inner = std::string(OUTER) + "/In" + std::to_string(round);
    server->putCollection(OUTER, "Outer", {"/Sales/Q1"});
    server->putCollection(inner, "In", {"/Sales/Q2"}, OUTER);
    fetchCollections();
    ASSERT_TRUE(collections->getFolderForLocation(vorn::makeText(inner)));
    // Only the outer collection is removed by name. The inner one has to leave the index because
    // it stood below it, so dropping just the folders missing from the root list would not be
    // enough.
    ASSERT_TRUE(server->removeCollection(OUTER));
    fetchCollections();
    EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(OUTER)));
    EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(inner)));
  }
  // The control: Board was on the server through all rounds, so clearing away what is gone must
  // not have taken it along.
  EXPECT_TRUE(collections->getFolderForLocation(vorn::makeText(BOARD)));
}

TEST_F(Collections, AListAnsweredWithReturnCodeThreeIsAServiceFailure) {
  server->misbehave("getCollections", *sampleserver::Misbehaviour::parse("returncode:3"));
  auto voucher = collections->getCollections(true);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::SERVICE_FAILURE);
  // The failed list adds nothing to the index, and expansion was asked for but has no collections
  // to go through.
  EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(BOARD)));
}

TEST_F(Collections, ThePeriodicUpdateCheckChecksEverySubscribedCollection) {
  // With the test's own clock, the fifteen minutes pass by a call to advance instead of by
  // waiting. The scope puts the clock in place before the subscription is made, so the depot does
  // not see time jump from one clock to another halfway.
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  constexpr int MINUTES = 15;
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  // The subscription's downloads are over before the checks begin.
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  auto told = EventLog::on(*board);
  // Subscribing has already made a check of its own, so the later counts are taken relative to
  // this one. It is read once the depot is idle, when nothing of the subscription is still on its
  // way.
  const int before = exchangesOf(*server, "getFlatListOfFavorites");
  auto configuration = depot->getConfiguration();
  // Both settings have to be in place before resume, which arms the timers.
  configuration->shouldPerformPeriodicReportUpdateChecks = true;
  configuration->autoUpdateFrequency = MINUTES;
  // Resuming arms the timers, and a check runs at once: it finds the board without Churn.
  // A check still open when the next is due keeps the next from being sent, so each check's
  // end is awaited where the host sees it, in the collection's update.
  server->putCollection(BOARD, "Board", {"/Sales/Q1"});
  ASSERT_EQ(depot->resume(), nullptr);
  ASSERT_TRUE(
      testsupport::runSteadily([&] { return told->count(SubscribedCollection::COLLECTION_UPDATED) == 1; }, PATIENCE));
  EXPECT_EQ(exchangesOf(*server, "getFlatListOfFavorites"), before + 1);
  // Churn was subscribed through the board alone, so a periodic check that no longer finds it in
  // the list ends its subscription, just as a check started by the host does.
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q1"));
  // The next, an interval later, finds Churn back.
  server->putCollection(BOARD, "Board", {"/Sales/Q1", "/Retention/Churn"});
  // One second more than the interval, 901 seconds against 900, puts the next check past its due
  // time rather than right on it. The timers are updated after the advance, so that the depot acts
  // on the new time.
  clock.advance(std::chrono::minutes(MINUTES) + std::chrono::seconds(1));
  depot->updateTimers();
  ASSERT_TRUE(
      testsupport::runSteadily([&] { return told->count(SubscribedCollection::COLLECTION_UPDATED) == 2; }, PATIENCE));
  EXPECT_EQ(exchangesOf(*server, "getFlatListOfFavorites"), before + 2);
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
  const auto log = server->log();
  // Searched from the back for the newest check. The counts above show only that some flat list
  // was asked for; the query shows that it was the one of Board.
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const sampleserver::Exchange& each) {
    return each.route == "getFlatListOfFavorites";
  });
  ASSERT_NE(last, log.rend());
  EXPECT_NE(last->query.find("Board"), std::string::npos) << last->query;
}

// Q1 is subscribed by hand before the collection is, so the board meets one report that has a
// subscription and one that has none. Only Churn may become a new subscription, and Q1 must not
// turn into one that the collection made.
TEST_F(Collections, SubscribingSubscribesEveryListedReportOnceAndTellsOnce) {
  fetchCollections();
  auto manual = reportAt("/Sales/Q1");
  auto first = depot->getReportManager(connection)->getReport(manual, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(first));
  // The host can listen on the collection before the first check is answered.
  auto subscribing = collections->subscribeToCollection(vorn::makeText(BOARD));
  auto board = std::dynamic_pointer_cast<SubscribedCollection>(subscribing->getRequestedResource());
  ASSERT_TRUE(board);
  auto told = EventLog::on(*board);
  ASSERT_TRUE(finish(subscribing));
  EXPECT_EQ(subscribing->getType(), Voucher::FULFILLED);
  // One event stands for the whole first check, although it took in two reports.
  EXPECT_EQ(told->count(SubscribedCollection::COLLECTION_UPDATED), 1);
  EXPECT_TRUE(collections->getFolderForLocation(vorn::makeText(BOARD))->isSubscribed.get());
  EXPECT_EQ(depot->getSubscribedCollection(board->uuid.get()), board);
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
  auto churn = reportAt("/Retention/Churn");
  // The method records how a subscription came about: AUTO through a collection, MANUAL by hand.
  // It matters once a report leaves its last collection, because with the cleanup the tests below
  // rely on, the first kind ends and the second stays.
  EXPECT_EQ(churn->displayRecord.get()->subscribeMethod.get(), SubscribeMethod::AUTO);
  EXPECT_EQ(manual->displayRecord.get()->subscribeMethod.get(), SubscribeMethod::MANUAL);
  EXPECT_EQ(*churn->parentCollections.get()->at(0), BOARD);
  EXPECT_EQ(*manual->parentCollections.get()->at(0), BOARD);
  // The report subscribed through the collection downloads like any other.
  EXPECT_TRUE(downloaded(churn, "report.xml"));
  EXPECT_TRUE(downloaded(churn, "churn.csv"));

  // The same location gives the same uuid: a second subscription is a duplicate.
  auto again = collections->subscribeToCollection(vorn::makeText(BOARD));
  // The refusal is there as soon as the call returns, so nothing is awaited here. The same holds
  // for the other refused subscriptions in these tests.
  EXPECT_EQ(again->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(again), TransportWarning::DUPLICATE_COLLECTION);

  // An update check that finds nothing new tells nothing.
  auto events = EventLog::on(*board);
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_UPDATED), 0);

  // Ended by the host, the subscription leaves the folder unmarked.
  (void)depot->removeCollection(board);
  EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(BOARD))->isSubscribed.get());
}

// A collection that the list names with an empty location names none: the server
// reads that location as the user's favorites, which are no collection's content.
// Neither a fetch of it nor the expansion of the list asks for them.
TEST_F(Collections, AListedCollectionWithAnEmptyLocationIsNeitherFetchedNorSubscribed) {
  // The answer lists two collections, one with an empty storageLocation and one with Board's. The
  // second is the control: the expansion has to run and ask for it, so the missing request for the
  // first is no accident.
  server->misbehave(
      "getCollections",
      *sampleserver::Misbehaviour::parse(
          "body:<folderContentResponse><returnCode>0</returnCode><folderMetadatas>"
          "<folderMetadata><displayName>Blank</displayName><shortName>Blank</shortName>"
          "<storageLocation></storageLocation><type>FavoritesFolder</type></folderMetadata>"
          "<folderMetadata><displayName>Board pack</displayName><shortName>Board pack</shortName>"
          "<storageLocation>/Collections/Board</storageLocation><type>FavoritesFolder</type></folderMetadata>"
          "</folderMetadatas><reportMetadatas/></folderContentResponse>"));
  // Leaves only the exchanges of the next fetch in the log, so that the list of queries gathered
  // below can be compared with exactly one.
  server->clearLog();
  fetchCollections(true);
  server->behaveEverywhere();
  auto listed = collections->getRootCollectionsFolder()->folders.get();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  auto blank = listed->at(0);
  ASSERT_TRUE(blank->meta.get()->resourceId.get());
  // The blank entry does enter the tree, and its id is an empty text rather than null. A check for
  // null alone would therefore let it through to the server.
  ASSERT_EQ(*blank->meta.get()->resourceId.get(), "");
  std::vector<std::string> asked;
  for (const auto& exchange : server->log())
    if (exchange.route == "getFavorites") asked.push_back(exchange.query);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Board"), std::string::npos) << asked[0];
  // Null, not an empty list: the content was not fetched at all, which differs from a collection
  // that was read and holds no reports.
  EXPECT_FALSE(blank->reports.get());

  const int sent = exchangesOf(*server, "getFavorites");
  auto fetched = collections->getFolderContent(blank);
  EXPECT_EQ(fetched->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(fetched), TransportWarning::INVALID_ARGUMENTS);
  auto subscribed = collections->subscribeToCollection(blank);
  EXPECT_EQ(subscribed->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(subscribed), TransportWarning::INVALID_ARGUMENTS);
  // Gives a request that was queued in spite of the refusal its chance to go out before the
  // exchanges are counted. Without it the count could match merely because nothing had run yet.
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), sent);
  EXPECT_THAT(depot->getAllSubscribedCollections(), IsEmpty());
}

TEST_F(Collections, AnEmptyLocationNamesNoCollectionAndSubscribesNothing) {
  // The server reads an empty location as the user's favorites: a subscription to it
  // would take every favorite in as a collection's report.
  auto voucher = collections->subscribeToCollection(vorn::makeText(""));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
  ASSERT_TRUE(finish(voucher));
  EXPECT_THAT(depot->getAllSubscribedCollections(), IsEmpty());
  EXPECT_THAT(subscribedLocations(), IsEmpty());
}

// Before the update Q1 is held by hand and by the board, and Churn by the board alone. The new
// list names only Q2, so a single check has to take one report in, let one go and keep one.
TEST_F(Collections, AnUpdateSubscribesTheNewReportAndLetsTheOrphanGo) {
  fetchCollections();
  auto manual = reportAt("/Sales/Q1");
  ASSERT_TRUE(finish(depot->getReportManager(connection)->getReport(manual, SubscribeMethod::MANUAL)));
  auto board = subscribeBoard();
  server->putCollection(BOARD, "Board pack", {"/Sales/Q2"});
  auto events = EventLog::on(*board);
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_UPDATED), 1);
  // Churn came through the collection alone and goes; Q1 was subscribed by hand and stays.
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Sales/Q2"));
  // Q1 keeps its subscription but no longer counts the board among its collections. The list is
  // read through the pointer, so it has to be present and empty, not null.
  EXPECT_THAT(*manual->parentCollections.get(), IsEmpty());
}

// An answer that holds no list at all lists no report: every report leaves the
// collection, and one that the collection alone kept loses its subscription, while one
// subscribed by hand stays.
TEST_F(Collections, AnUpdateAnsweredWithoutAListTakesEveryReportOutOfTheCollection) {
  fetchCollections();
  auto manual = reportAt("/Sales/Q1");
  ASSERT_TRUE(finish(depot->getReportManager(connection)->getReport(manual, SubscribeMethod::MANUAL)));
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  ASSERT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
  // The return code is 0, so this is a successful answer that merely lacks the list. It must be
  // read as an empty collection, and not as a failure that would leave the reports as they were.
  server->misbehave("getFlatListOfFavorites",
                    *sampleserver::Misbehaviour::parse(
                        "body:<flatFavoritesListResponse><returnCode>0</returnCode></flatFavoritesListResponse>"));
  auto events = EventLog::on(*board);
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_UPDATED), 1);
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q1"));
  EXPECT_THAT(*manual->parentCollections.get(), IsEmpty());
  // A collection without reports is still a collection: it stays subscribed, unlike one that the
  // server no longer has.
  EXPECT_EQ(depot->getSubscribedCollection(board->uuid.get()), board);
}

TEST_F(Collections, AnUpdateAnsweredAfterTheSubscriptionEndedChangesNothing) {
  fetchCollections();
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  server->putCollection(BOARD, "Board pack", {"/Sales/Q2"});
  // Keeps the answer back until the subscription is over. The wait for the exchange below makes
  // sure that the check really was under way when the collection was removed.
  server->holdRoute("getFlatListOfFavorites");
  auto check = collections->checkForUpdates(board);
  auto events = EventLog::on(*board);
  ASSERT_TRUE(awaitExchanges(*server, "getFlatListOfFavorites", 1));
  ASSERT_EQ(depot->removeCollection(board), nullptr);
  // Taken after the removal and before the answer, so a difference later on can only come from the
  // late answer. That answer names Q2, which a check of a live subscription would have taken in.
  const auto left = subscribedLocations();
  server->release("getFlatListOfFavorites");
  ASSERT_TRUE(finish(check));
  // The request itself was answered properly, so its voucher ends as fulfilled. Only the effect on
  // the depot is dropped, as the checks that follow show.
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_UPDATED), 0);
  EXPECT_EQ(subscribedLocations(), left);
  EXPECT_FALSE(reportAt("/Sales/Q2")->displayRecord.get());
  EXPECT_FALSE(depot->getSubscribedCollection(board->uuid.get()));
}

TEST_F(Collections, ReportsThatLeaveTogetherAreWrittenOnceAndTheirFoldersGoAfter) {
  // Eight reports that the board alone holds. Dropping half of them, and then the board
  // itself, each writes the depot's data once, however many reports leave: a write per
  // report would rewrite all of the data as often as a large collection has reports.
  std::vector<std::string> pack;
  for (int i = 1; i <= 8; ++i) {
    pack.push_back("/Pack/R" + std::to_string(i));
    server->addReport(pack.back(), {{"r.csv", "a,b\n"}});
  }
  server->putCollection(BOARD, "Board pack", pack);
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  std::vector<std::filesystem::path> folders;
  for (const auto& location : pack) {
    ASSERT_TRUE(downloaded(reportAt(location), "r.csv")) << location;
    folders.push_back(folderOf(reportAt(location)));
  }
  // The downloads have to be over before writes are counted, or a write that belongs to them could
  // fall between the two readings of the counter and spoil the difference of one.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));

  // The first half stays, R1 to R4, and R5 to R8 leave in the same answer.
  const std::vector<std::string> kept(pack.begin(), pack.begin() + 4);
  server->putCollection(BOARD, "Board pack", kept);
  std::size_t writes = depot->getWriteCount();
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre(kept[0], kept[1], kept[2], kept[3]));
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  // The folders follow the order of the pack, so index 0 to 3 are the reports kept and must still
  // have theirs, while index 4 to 7 must have lost them.
  for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(std::filesystem::exists(folders[i]), i < 4) << pack[i];

  // Read anew, so that the write of the update is not counted again for the removal. The four
  // remaining reports leave with the board in one write too.
  writes = depot->getWriteCount();
  EXPECT_EQ(depot->removeCollection(board), nullptr);
  EXPECT_THAT(subscribedLocations(), IsEmpty());
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  for (const auto& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

TEST_F(Collections, AReportASecondCollectionListsStaysSubscribedAfterACrashWhenTheFirstDropsIt) {
  constexpr const char* PACK = "/Collections/Pack";
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  auto q1 = reportAt("/Sales/Q1");
  ASSERT_TRUE(downloaded(q1, "report.xml"));
  ASSERT_TRUE(downloaded(reportAt("/Retention/Churn"), "churn.csv"));
  // A second collection lists Q1, which is subscribed already: its check subscribes
  // nothing new, yet Q1 now has two collections.
  server->putCollection(PACK, "Pack", {"/Sales/Q1"});
  auto subscribed = collections->subscribeToCollection(vorn::makeText(PACK));
  ASSERT_TRUE(finish(subscribed));
  ASSERT_EQ(subscribed->getType(), Voucher::FULFILLED);
  // Gives an empty result both for a report without a list of collections and for one whose list
  // is empty, so the checks do not depend on which of the two the depot uses.
  auto collectionsOf = [](const std::shared_ptr<Report>& report) {
    std::vector<std::string> locations;
    if (const auto& parents = report->parentCollections.get())
      for (const auto& location : *parents) locations.push_back(*location);
    return locations;
  };
  EXPECT_THAT(collectionsOf(q1), UnorderedElementsAre(BOARD, PACK));

  // The process dies without a quiesce; the next one starts from the file.
  const vorn::Text uuid = connection->uuid.get();
  const vorn::Text boardUuid = board->uuid.get();
  // The old depot is let go before the new one is made, so the new one reads what is already on
  // disk. As nothing was quiesced, the second collection of Q1 can only be there if it was written
  // when it was added.
  depot.reset();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  collections = depot->getCollectionsManager(connection);
  auto restored = depot->getSubscribedReport(connection, vorn::makeText("/Sales/Q1"));
  ASSERT_TRUE(restored);
  EXPECT_THAT(collectionsOf(restored), UnorderedElementsAre(BOARD, PACK));

  // Board drops Q1; Pack still lists it, so it stays subscribed.
  server->putCollection(BOARD, "Board pack", {"/Retention/Churn"});
  // The board is looked up again by its uuid, since the pointer from before the restart is not the
  // object that the new depot holds.
  auto check = collections->checkForUpdates(depot->getSubscribedCollection(boardUuid));
  ASSERT_TRUE(finish(check));
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));

  // Another crash: Q1 is kept by Pack alone now, and goes once Pack drops it too.
  const vorn::Text packUuid =
      std::dynamic_pointer_cast<SubscribedCollection>(subscribed->getRequestedResource())->uuid.get();
  depot.reset();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  collections = depot->getCollectionsManager(connection);
  // The update that took Q1 out of Board has to be on disk as well, again without a quiesce. If
  // the old pair came back, Q1 would outlast the next step, in which Pack drops it and no
  // collection lists it any longer.
  EXPECT_THAT(collectionsOf(depot->getSubscribedReport(connection, vorn::makeText("/Sales/Q1"))), ElementsAre(PACK));
  server->putCollection(PACK, "Pack", {});
  ASSERT_TRUE(finish(collections->checkForUpdates(depot->getSubscribedCollection(packUuid))));
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Retention/Churn"));
}

TEST_F(Collections, ACollectionDeletedOnTheServerBecomesAZombieAndItsReportsGo) {
  fetchCollections();
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  auto churn = reportAt("/Retention/Churn");
  ASSERT_TRUE(downloaded(churn, "churn.csv"));
  const std::filesystem::path churnFiles = folderOf(churn);
  server->removeCollection(BOARD);
  auto events = EventLog::on(*board);
  // No check of the board itself is sent here. It stood directly under the root, so a list of
  // collections that no longer names it is enough to find it gone.
  fetchCollections(false);
  EXPECT_TRUE(board->isZombie.get());
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_DELETED), 1);
  // The depot forgets the collection, while the host's pointer remains usable and carries the
  // zombie mark. A host that still holds it gets a refusal when it asks for a check, as the last
  // lines show.
  EXPECT_FALSE(depot->getSubscribedCollection(board->uuid.get()));
  EXPECT_THAT(subscribedLocations(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(churnFiles));
  auto refused = collections->checkForUpdates(board);
  EXPECT_EQ(warningOf(refused), TransportWarning::INVALID_ARGUMENTS);
}

// This time no list is fetched, and the answer to the check alone reveals the loss. The voucher
// ends with a warning, unlike the list in the test before, yet the collection and its reports end
// up the same.
TEST_F(Collections, AnUpdateCheckAnsweredNotFoundMakesAZombieToo) {
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  server->removeCollection(BOARD);
  auto events = EventLog::on(*board);
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  EXPECT_TRUE(board->isZombie.get());
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_DELETED), 1);
  EXPECT_THAT(subscribedLocations(), IsEmpty());
}

// Whichever answer comes first makes the collection a zombie and announces it; the later ones have
// to see that this is done. Each check still ends with its own warning, so a host waiting for
// either voucher is not left hanging.
TEST_F(Collections, AGoneCollectionThatTwoAnswersFindIsAnnouncedOnce) {
  fetchCollections();
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  server->removeCollection(BOARD);
  auto events = EventLog::on(*board);
  // Two update checks under way at once, then the list of collections: three answers
  // that each find the collection gone.
  auto first = collections->checkForUpdates(board);
  auto second = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(first));
  ASSERT_TRUE(finish(second));
  fetchCollections(false);
  EXPECT_EQ(first->getType(), Voucher::WARNING);
  EXPECT_EQ(second->getType(), Voucher::WARNING);
  EXPECT_TRUE(board->isZombie.get());
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_DELETED), 1);
  EXPECT_FALSE(depot->getSubscribedCollection(board->uuid.get()));
}

TEST_F(Collections, ARootAnswerLeavesANestedSubscriptionToItsUpdateCheck) {
  constexpr const char* INNER = "/Collections/Board/Inner";
  server->putCollection(INNER, "Inner", {"/Sales/Q2"}, BOARD);
  // Subscribed by its location alone, before a list was fetched, so there is no folder in the tree
  // that could tell the manager where Inner stands. Its absence from the root list must not be
  // taken for a deletion, as it would be for Board.
  auto subscribed = collections->subscribeToCollection(vorn::makeText(INNER));
  ASSERT_TRUE(finish(subscribed));
  auto inner = std::dynamic_pointer_cast<SubscribedCollection>(subscribed->getRequestedResource());
  ASSERT_TRUE(inner);
  // The list of collections names only what stands under the root; Inner, which the
  // tree does not hold, is still on the server and stays subscribed.
  fetchCollections(false);
  EXPECT_FALSE(inner->isZombie.get());
  EXPECT_TRUE(depot->getSubscribedCollection(inner->uuid.get()));
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q2"));
  // Gone from the server, its own update check finds it out.
  server->removeCollection(INNER);
  auto check = collections->checkForUpdates(inner);
  ASSERT_TRUE(finish(check));
  EXPECT_TRUE(inner->isZombie.get());
}

TEST_F(Collections, ServersBeforeSchemaVersionSevenOfferNoSubscriptions) {
  auto older = startServer();
  // Set before the connection is made, so that the account meets this server only as an older one.
  // Version 5 lies below the 7 from which subscriptions are offered.
  older->setSchemaVersion(5);
  auto account = connect(older);
  auto manager = depot->getCollectionsManager(account);
  auto refused = manager->subscribeToCollection(vorn::makeText(BOARD));
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(refused), TransportWarning::UNSUPPORTED_REQUEST);
  EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  EXPECT_TRUE(depot->getAllSubscribedCollections(account).empty());
  // A collection kept from before is not checked either.
  auto kept = SubscribedCollection::create();
  kept->location = vorn::makeText(BOARD);
  kept->connection = account;
  const int checks = exchangesOf(*older, "getFlatListOfFavorites");
  auto check = manager->checkForUpdates(kept);
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(check), TransportWarning::UNSUPPORTED_REQUEST);
  EXPECT_EQ(check->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  // A refusal for lack of support says nothing about whether the collection still exists, so it
  // must not be treated like an answer of not found.
  EXPECT_FALSE(kept->isZombie.get());
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(exchangesOf(*older, "getFlatListOfFavorites"), checks);
}

TEST_F(Collections, TheTreeIsSavedOnQuiesceAndReadBackOnlyWhenTheHostAsks) {
  fetchCollections();
  ASSERT_EQ(depot->quiesce(), nullptr);
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  depot = makeDepot();
  // A local manager, as the fixture's member still points to the one from the depot before.
  auto manager = depot->getCollectionsManager(depot->getConnection(uuid));
  EXPECT_FALSE(manager->getFolderForLocation(vorn::makeText(BOARD)));
  ASSERT_TRUE(manager->restoreFromCache());
  auto board = manager->getFolderForLocation(vorn::makeText(BOARD));
  ASSERT_TRUE(board);
  // The links upwards have to be rebuilt as well as the lists downwards: the parent must be the
  // very root that the manager hands out, not a second copy of it.
  EXPECT_EQ(board->parent.get(), manager->getRootCollectionsFolder());
  EXPECT_THAT(locationsIn(board), ElementsAre("/Sales/Q1", "/Retention/Churn"));
}

// The tree read back from the cache marks the subscriptions as they were when it was
// saved; subscriptions that ended or began while it was not loaded are marked as they
// stand once the list of collections is answered again.
TEST_F(Collections, ARestoredTreeMarksTheSubscriptionsAsTheyStandOnceTheListIsAnswered) {
  constexpr const char* PACK = "/Collections/Pack";
  server->putCollection(PACK, "Pack", {"/Sales/Q2"});
  fetchCollections(false);
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  // Saves the tree with Board marked as subscribed and Pack unmarked. The two changes below turn
  // exactly that around.
  ASSERT_EQ(depot->quiesce(), nullptr);
  const vorn::Text uuid = connection->uuid.get();
  const vorn::Text boardUuid = board->uuid.get();
  depot.reset();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  collections = depot->getCollectionsManager(connection);
  // Both the removal and the new subscription happen before the tree is read back, so there are no
  // folders yet on which they could be marked.
  ASSERT_EQ(depot->removeCollection(depot->getSubscribedCollection(boardUuid)), nullptr);
  auto pack = collections->subscribeToCollection(vorn::makeText(PACK));
  ASSERT_TRUE(finish(pack));
  ASSERT_EQ(pack->getType(), Voucher::FULFILLED);

  ASSERT_TRUE(collections->restoreFromCache());
  // Reports a missing folder as a failure and then returns false instead of following a null
  // pointer. Without that EXPECT, a folder missing from the tree would pass for an unsubscribed
  // one.
  auto isSubscribed = [&](const char* location) {
    auto folder = collections->getFolderForLocation(vorn::makeText(location));
    EXPECT_TRUE(folder) << location;
    return folder && folder->isSubscribed.get();
  };
  // At this point both marks are out of date: Board shows a subscription that has ended, and Pack
  // shows none although it has one. The answered list then corrects both, one in each direction.
  EXPECT_TRUE(isSubscribed(BOARD));
  EXPECT_FALSE(isSubscribed(PACK));
  fetchCollections(false);
  EXPECT_FALSE(isSubscribed(BOARD));
  EXPECT_TRUE(isSubscribed(PACK));
  // The old mark must not have brought Board's subscription back; the depot's own record decides,
  // and the folder's mark follows it.
  EXPECT_FALSE(depot->getSubscribedCollection(boardUuid));
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q2"));
}

TEST_F(Collections, ACacheFileWithoutATreeLeavesAFreshRootAndForgetsTheOldTree) {
  fetchCollections();
  // Holding the old root keeps it alive through the loop. Its address therefore cannot be used
  // again for a new root, and the comparison of pointers below is reliable.
  const auto before = collections->getRootCollectionsFolder();
  ASSERT_TRUE(collections->getFolderForLocation(vorn::makeText(BOARD)));
  const auto file = root / "cache" / "connectionData" / *connection->uuid.get() / "collectionsCache.xml";
  // Two kinds of file without a tree: one with nothing in it, and one that is proper XML with an
  // element of another name. The second round also meets the state that the first failed restore
  // left.
  for (const char* text : {"", "<notATree/>"}) {
    SCOPED_TRACE(text);
    // Writing through a stream does not create missing directories, and this test has not saved a
    // tree that would have done so.
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the restore reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(collections->restoreFromCache());
    const auto fresh = collections->getRootCollectionsFolder();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.get(), before.get());
    EXPECT_EQ(fresh->depth.get(), 0);
    EXPECT_THAT(groupsIn(fresh), IsEmpty());
    EXPECT_FALSE(collections->getFolderForLocation(vorn::makeText(BOARD)));
  }
}

TEST_F(Collections, AListedEntryWithoutALocationIsNotSubscribedAndTheOthersOutlastARestart) {
  // A collection whose list holds an empty entry beside a real report: only the report is
  // subscribed, and the depot's data still holds it after a restart.
  server->putCollection(BOARD, "Board", {"", "/Sales/Q1"});
  // The returned collection is not needed, as the helper itself checks that the subscription was
  // fulfilled in spite of the empty entry.
  subscribeBoard();
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q1"));

  ASSERT_EQ(depot->quiesce(), nullptr);
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
  EXPECT_THAT(subscribedLocations(), ElementsAre("/Sales/Q1"));
}

TEST_F(Collections, OnlyACollectionOfThisConnectionIsReadOrSubscribed) {
  fetchCollections(false);
  // Without expansion the list comes alone.
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), 0);
  auto board = collections->getFolderForLocation(vorn::makeText(BOARD));
  ASSERT_TRUE(board);
  // The same collection as a folder of another connection's tree.
  auto other = connect(startServer(), "ann");
  auto theirs = depot->getCollectionsManager(other);
  auto list = theirs->getCollections(false);
  ASSERT_TRUE(finish(list));
  auto foreign = theirs->getFolderForLocation(vorn::makeText(BOARD));
  ASSERT_TRUE(foreign);
  const int reads = exchangesOf(*server, "getFavorites");
  for (const auto& [what, refused] : {std::pair{"the root collections folder", collections->getRootCollectionsFolder()},
                                      std::pair{"another connection's collection", foreign}}) {
    SCOPED_TRACE(what);
    // Both calls are made while the list is built, so each folder is tried for reading and for
    // subscribing. The warnings are looked at without a wait, since these arguments are refused in
    // the call itself.
    for (const auto& voucher : {collections->getFolderContent(refused), collections->subscribeToCollection(refused)}) {
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    }
  }
  EXPECT_TRUE(depot->getAllSubscribedCollections(connection).empty());
  // Lets the main loop handle what is pending before the count is compared, so that a request sent
  // in spite of a refusal would show.
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), reads);
  // Its own collection is read, and subscribed through its folder.
  auto read = collections->getFolderContent(board);
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->getType(), Voucher::FULFILLED);
  // Subscribing through the folder has to give the same result as subscribing by location: the
  // collection carries the location, the depot finds it by its uuid, and the folder is marked.
  auto subscribed = collections->subscribeToCollection(board);
  ASSERT_TRUE(finish(subscribed));
  EXPECT_EQ(subscribed->getType(), Voucher::FULFILLED);
  auto held = std::dynamic_pointer_cast<SubscribedCollection>(subscribed->getRequestedResource());
  ASSERT_TRUE(held);
  EXPECT_EQ(*held->location.get(), BOARD);
  EXPECT_EQ(depot->getSubscribedCollection(held->uuid.get()), held);
  EXPECT_TRUE(board->isSubscribed.get());
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
}

TEST_F(Collections, AnExpandedListFetchesTheContentOfItsCollectionsAndOfNoOtherFolder) {
  // A server of the sample's content whose collections root also lists a plain folder.
  testsupport::TemporaryFolder fixture{"collections-fixture"};
  // Works on a copy, because the catalog is changed below and the sample data itself has to stay
  // as it is for the other servers started from it.
  std::filesystem::copy(VIEWERCORE_SERVER_DATA, fixture.path(), std::filesystem::copy_options::recursive);
  const auto catalogFile = fixture.path() / "catalog.xml";
  std::string catalog = testsupport::contentsOf(catalogFile);
  const std::string end = "</collections>";
  const auto at = catalog.find(end);
  ASSERT_NE(at, std::string::npos);
  // Placed just before the closing tag, so the new entry stands directly under the collections
  // root, beside Board. Its type, Folder, is what should keep the expansion away from it.
  catalog.insert(at,
                 "<collection location=\"/Collections/Plain\" name=\"Plain\" type=\"Folder\">"
                 "<report location=\"/Sales/Q2\"/></collection>");
  std::ofstream(catalogFile) << catalog;
  auto plainServer = testsupport::startServer(fixture.path().string());
  servers.push_back(plainServer);
  plainServer->putCollection("/Collections/Pack", "Pack", {"/Sales/Q2"});
  auto account = connect(plainServer, "ann");
  auto manager = depot->getCollectionsManager(account);
  auto voucher = manager->getCollections(true);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->types.size(), 1u);
  EXPECT_THAT(groupsIn(manager->getRootCollectionsFolder()),
              UnorderedElementsAre(BOARD, "/Collections/Pack", "/Collections/Plain"));
  // Three entries are listed and two are asked for, Board and Pack. A third request would mean
  // that the plain folder was taken for a collection.
  EXPECT_EQ(exchangesOf(*plainServer, "getFavorites"), 2);
  EXPECT_FALSE(manager->getFolderForLocation(vorn::makeText("/Collections/Plain"))->isExpanded.get());
  EXPECT_TRUE(manager->getFolderForLocation(vorn::makeText("/Collections/Pack"))->isExpanded.get());
}

TEST_F(Collections, AnAnswerThatReadsAsNothingEndsAsInvalidMediaAndLeavesTheTree) {
  fetchCollections();
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  auto folder = collections->getFolderForLocation(vorn::makeText(BOARD));
  // Kept to compare the list itself later, not just its entries: an unreadable answer must leave
  // the folder's list in place and not swap it for another.
  const auto list = folder->reports.get();
  struct Row {
    const char* route;
    // A function rather than a voucher, so that each request starts inside the loop, after the
    // server has been told to misbehave on its route.
    std::function<std::shared_ptr<Voucher>()> start;
  };
  const Row rows[] = {
      {"getCollections", [&] { return collections->getCollections(false); }},
      {"getFavorites", [&] { return collections->getFolderContent(folder); }},
      {"getFlatListOfFavorites", [&] { return collections->checkForUpdates(board); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.route);
    server->misbehave(row.route, *sampleserver::Misbehaviour::parse("wrongroot"));
    auto voucher = row.start();
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_MEDIA);
    EXPECT_EQ(events->types.size(), 1u);
    // Ends the misbehaviour before the next row, which would otherwise run with two routes
    // disturbed.
    server->behaveEverywhere();
    EXPECT_THAT(groupsIn(collections->getRootCollectionsFolder()), ElementsAre(BOARD));
    EXPECT_EQ(folder->reports.get(), list);
    EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
    // An answer that cannot be read is no proof that the collection is gone, so the check must not
    // make it a zombie as an answer of not found does.
    EXPECT_FALSE(board->isZombie.get());
  }
}

TEST_F(Collections, AReportTakenOutOfItsCollectionIsToldAndStaysSubscribedWhereTheDepotKeepsSuchReports) {
  fetchCollections();
  auto board = subscribeBoard();
  ASSERT_TRUE(board);
  // Changed after the subscription and before the check, so it is the update that has to heed it.
  // By the cleanup seen in the tests above, Churn would lose its subscription here.
  depot->getConfiguration()->shouldAutoCleanupCollectionBasedReportSubscriptions = false;
  server->putCollection(BOARD, "Board pack", {"/Sales/Q1"});
  auto events = EventLog::on(*board);
  auto check = collections->checkForUpdates(board);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->count(SubscribedCollection::COLLECTION_UPDATED), 1);
  EXPECT_THAT(subscribedLocations(), UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
  // The setting spares the subscription, not the membership: Churn no longer names the board as a
  // collection, while Q1, still listed, does.
  EXPECT_THAT(*reportAt("/Retention/Churn")->parentCollections.get(), IsEmpty());
  EXPECT_EQ(*reportAt("/Sales/Q1")->parentCollections.get()->at(0), BOARD);
}

TEST_F(Collections, ACollectionOfATetheredConnectionOpensItsReportsTetheredAndDownloadsNothing) {
  depot->getConfiguration()->supportsTethered = true;
  auto tethered = connect(server, "tess", "tethered-9");
  ASSERT_TRUE(finish(depot->getConnectionManager(tethered)->logon()));
  // Asserted because the rest means little without it: on an ordinary connection the same
  // subscription would download its reports.
  ASSERT_TRUE(depot->getConnectionManager(tethered)->isTetheredConnection());
  auto theirs = depot->getCollectionsManager(tethered);
  // Drops the exchanges of the connecting and the logon, so that the counts at the end cover the
  // subscription alone.
  server->clearLog();
  auto subscribing = theirs->subscribeToCollection(vorn::makeText(BOARD));
  ASSERT_TRUE(finish(subscribing));
  EXPECT_EQ(subscribing->getType(), Voucher::FULFILLED);
  // The voucher ends before the reports are dealt with, so the counts wait for an idle depot.
  // Otherwise a download that started late would go unseen.
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  // Gathered here by hand, since the fixture's helper reads the reports of its own connection and
  // not those of the tethered one.
  std::vector<std::string> locations;
  for (const auto& report : depot->getAllSubscribedReports(tethered)) {
    SCOPED_TRACE(*report->meta.get()->location.get());
    locations.push_back(*report->meta.get()->location.get());
    EXPECT_EQ(report->displayRecord.get()->subscribeMethod.get(), SubscribeMethod::AUTO);
    EXPECT_EQ(*report->parentCollections.get()->at(0), BOARD);
    EXPECT_TRUE(depot->getReportManager(tethered)->isTethered(report));
  }
  EXPECT_THAT(locations, UnorderedElementsAre("/Sales/Q1", "/Retention/Churn"));
  // Each is read once; nothing is generated or fetched for offline use.
  EXPECT_EQ(exchangesOf(*server, "getReport"), 2);
  EXPECT_EQ(exchangesOf(*server, "generateReport"), 0);
  EXPECT_EQ(exchangesOf(*server, "files"), 0);
}

}  // namespace
}  // namespace librarytest
