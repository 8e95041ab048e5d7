// The catalogue's identity rules and the status ladder, on the manager of a registered
// connection.
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "transport/library/CommentManager.h"
#include "transport/reports/ReportFixture.h"
#include "vorn/events/Callbacks.h"

namespace reporttest {
namespace {

using namespace transport;

// Exercises the report manager of one registered connection: which lookups find, make or share a
// report object, what forgetting, releasing, removing and closing leave behind in memory and on
// disk, and which status and progress follow from a report's fields. Lookups carry a flag that
// decides whether a missing report is made, so with false they double as a probe of the catalogue.
// Tests about files subscribe through the server first, while tests of identity set a uuid and
// call addReportToCache by hand. Where a refusal must stay local, settle() runs the queued work
// before routes() is expected to be empty.
vorn::Text text(const char* value) { return vorn::makeText(value); }

using ReportCatalogue = ReportStory;

TEST_F(ReportCatalogue, OneCanonicalReportPerLocation) {
  auto manager = reports();
  // The list is null, not empty, while nothing is known, so a caller has to test the pointer
  // before it asks for the size.
  EXPECT_FALSE(manager->getAllKnownReports());
  auto report = manager->getReportForLocation(text("/Board/Plan (Report)"), true);
  EXPECT_EQ(manager->getReportForLocation(text("/Board/Plan (Report)"), true), report);
  // Only the closing "(Report)" is cut from the last segment "Plan (Report)". The blank before it
  // stays, which leaves the five characters "Plan ".
  EXPECT_EQ(*report->meta.get()->shortName.get(), "Plan ");
  // Making an entry by location is no subscription: the report has its connection but no uuid yet.
  EXPECT_FALSE(report->uuid.get());
  EXPECT_EQ(report->connection.get(), connection);

  // A bare report finds its canonical one, or makes it around its own metadata.
  auto bare = BaseReport::create();
  auto meta = ReportMetadata::create();
  meta->location = text("/Board/Risks");
  bare->meta = meta;
  bare->connection = connection;
  // /Board/Risks is still unknown and the flag is false, so this must answer null and leave no
  // entry for the next call to find.
  EXPECT_FALSE(manager->getReportIfExists(bare, false));
  auto made = manager->getReportIfExists(bare, true);
  ASSERT_TRUE(made);
  // The new report adopts the very metadata object of the bare one, not a copy, so a change
  // through either pointer is seen through both.
  EXPECT_EQ(made->meta.get(), meta);
  EXPECT_EQ(manager->getReportIfExists(bare, true), made);
  EXPECT_EQ(manager->getReportForMetadata(meta, false), made);
  ASSERT_TRUE(manager->getAllKnownReports());
  // Two locations were made, "/Board/Plan (Report)" and "/Board/Risks". The repeated lookups in
  // between must not have added a third entry.
  EXPECT_EQ(manager->getAllKnownReports()->size(), 2U);
}

// An empty location, as a listing, a history or a collection of a broken or hostile
// server may carry, names no report: no lookup makes one of it, and no request asked for
// by it is sent.
TEST_F(ReportCatalogue, AnEmptyLocationNamesNoReportInAnyLookupOrRequest) {
  auto manager = reports();
  auto meta = ReportMetadata::create();
  meta->location = text("");
  auto bare = BaseReport::create();
  bare->meta = meta;
  bare->connection = connection;
  // Three ways into the same catalogue, all with the creating flag on, so a null answer shows that
  // the empty location was refused and not merely unknown.
  const std::pair<const char*, std::function<std::shared_ptr<Report>()>> lookups[] = {
      {"location", [&] { return manager->getReportForLocation(meta->location.get(), true); }},
      {"metadata", [&] { return manager->getReportForMetadata(meta, true); }},
      {"bare report", [&] { return manager->getReportIfExists(bare, true); }},
  };
  for (const auto& [name, lookup] : lookups) EXPECT_FALSE(lookup()) << name;
  // A request has to answer with a voucher even when it is refused. The voucher is a warning from
  // the start, so it is read below without running the main loop.
  const std::pair<const char*, std::function<std::shared_ptr<Voucher>()>> requests[] = {
      {"retrieval", [&] { return manager->getReport(meta->location.get(), SubscribeMethod::MANUAL); }},
      {"tethered opening",
       [&] { return manager->initializeTetheredReport(meta->location.get(), SubscribeMethod::MANUAL); }},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    auto voucher = request();
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  }
  EXPECT_FALSE(manager->getAllKnownReports());
  // Queued work runs before the log is read; otherwise the empty list of routes could just mean
  // that a request had not gone out yet.
  settle();
  EXPECT_TRUE(routes().empty());
}

TEST_F(ReportCatalogue, ABareReportOfAKnownUuidFindsItsReportAndMayLendItItsLocation) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  auto manager = reports();
  auto bare = BaseReport::create();
  auto meta = ReportMetadata::create();
  // The location differs from that of the known report while the uuid is the same, so only the
  // uuid can bring the two together.
  meta->location = text("/Archive/Risks");
  bare->meta = meta;
  bare->uuid = report->uuid.get();
  bare->connection = connection;
  EXPECT_EQ(manager->getReportIfExists(bare, false), report);
  // The lookup with false found the report but must not have recorded the second location. Only
  // the next call, with true, enters "/Archive/Risks".
  EXPECT_FALSE(manager->getReportForLocation(text("/Archive/Risks"), false));
  EXPECT_EQ(manager->getReportIfExists(bare, true), report);
  EXPECT_EQ(manager->getReportForLocation(text("/Archive/Risks"), false), report);
  // The original path is kept, so one object is now reachable under two locations.
  EXPECT_EQ(manager->getReportForLocation(text("/Board/Risks"), false), report);
}

TEST_F(ReportCatalogue, OnlyAReportThatNoCollectionHoldsIsRemovable) {
  auto held = reports()->getReportForLocation(text("/Board/Plan"), true);
  // A null report counts as removable, so callers need no check of their own before they ask.
  EXPECT_TRUE(ReportManager::isRemovable(nullptr));
  EXPECT_TRUE(ReportManager::isRemovable(held));
  held->parentCollections = vorn::MonitoredVector<vorn::Text>::create();
  // An empty collection list counts like a missing one. What blocks the removal is an entry in it,
  // and a single one is enough.
  EXPECT_TRUE(ReportManager::isRemovable(held));
  held->parentCollections.get()->push_back(text("/Collections/Board"));
  EXPECT_FALSE(ReportManager::isRemovable(held));
}

TEST_F(ReportCatalogue, ShortNamesDropAClosingParenthesisedPartOnly) {
  struct Case {
    const char* location;
    const char* shortName;
  };
  // "/a/b (c)" loses "(c)" but keeps the blank; "/a/b)" has no opening parenthesis and stays
  // whole; the trailing slash of "/a/b/" is skipped, so the name is "b" and not empty.
  for (const Case& item : {Case{"/a/b", "b"}, Case{"/a/b (c)", "b "}, Case{"/a/b)", "b)"}, Case{"/a/b/", "b"}}) {
    SCOPED_TRACE(item.location);
    EXPECT_EQ(*ReportManager::getShortNameFromLocation(text(item.location)), item.shortName);
  }
  EXPECT_FALSE(ReportManager::getShortNameFromLocation(nullptr));
}

TEST_F(ReportCatalogue, DeletingASubscribedReportMakesAZombieAndAnyOtherIsForgotten) {
  auto manager = reports();
  auto kept = manager->getReportForLocation(text("/Board/Plan"), true);
  // A uuid together with an entry in the depot's cache makes the report subscribed without any
  // download. A null answer of addReportToCache means success.
  kept->uuid = text("u-kept");
  ASSERT_EQ(depot->addReportToCache(kept), nullptr);
  auto events = std::make_shared<EventLog>();
  // The listener has to be in place before the deletion, which dispatches REPORT_DELETED on the
  // report itself.
  kept->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(events, &EventLog::heard));
  manager->deleteReport(kept);
  EXPECT_TRUE(kept->isZombie.get());
  EXPECT_EQ(events->count(ReportManager::REPORT_DELETED), 1);
  // The zombie stays in the catalogue, so its location still leads to the same object and not to a
  // fresh one.
  EXPECT_EQ(manager->getReportForLocation(text("/Board/Plan"), false), kept);

  auto loose = manager->getReportForLocation(text("/Board/Risks"), true);
  // This report has a uuid but was never added to the depot's cache. The uuid alone is no
  // subscription, so the deletion clears it and drops the entry.
  loose->uuid = text("u-loose");
  manager->deleteReport(loose);
  EXPECT_FALSE(loose->uuid.get());
  EXPECT_FALSE(manager->getReportForLocation(text("/Board/Risks"), false));
}

TEST_F(ReportCatalogue, ReleasingKeepsFavoritesAndSubscribedReports) {
  auto manager = reports();
  auto favorite = manager->getReportForLocation(text("/a"), true);
  favorite->isFavorite = true;
  auto subscribed = manager->getReportForLocation(text("/b"), true);
  subscribed->uuid = text("u-b");
  ASSERT_EQ(depot->addReportToCache(subscribed), nullptr);
  auto plain = manager->getReportForLocation(text("/c"), true);
  // The three are offered in one call and differ in a single point each: the favourite flag, the
  // entry in the depot's cache, or neither. Only the last may go.
  manager->releaseTheseReports(std::make_shared<std::set<std::shared_ptr<Report>>>(
      std::set<std::shared_ptr<Report>>{favorite, subscribed, plain}));
  EXPECT_EQ(manager->getReportForLocation(text("/a"), false), favorite);
  EXPECT_EQ(manager->getReportForLocation(text("/b"), false), subscribed);
  EXPECT_FALSE(manager->getReportForLocation(text("/c"), false));
}

TEST_F(ReportCatalogue, AReportForgottenTakesItsCommentManagerAlong) {
  // The rows take the manager and the report as arguments and capture nothing, since a captured
  // pointer would keep the report alive and the weak pointers below could never expire.
  const std::vector<std::pair<const char*, std::function<void(ReportManager&, const std::shared_ptr<Report>&)>>>
      forgettings{
          {"deleted",
           [](ReportManager& manager, const std::shared_ptr<Report>& report) { manager.deleteReport(report); }},
          {"released",
           [](ReportManager& manager, const std::shared_ptr<Report>& report) {
             manager.releaseTheseReports(
                 std::make_shared<std::set<std::shared_ptr<Report>>>(std::set<std::shared_ptr<Report>>{report}));
           }},
      };
  auto manager = reports();
  for (const auto& [how, forget] : forgettings) {
    SCOPED_TRACE(how);
    auto report = manager->getReportForLocation(text("/Board/Plan"), true);
    report->uuid = text("u-plan");
    // Held weakly on purpose: a shared pointer would keep the comment manager alive whatever the
    // catalogue did with it.
    const std::weak_ptr<CommentManager> comments = manager->getCommentManager(report);
    ASSERT_FALSE(comments.expired());
    forget(*manager, report);
    const std::weak_ptr<Report> forgotten = report;
    // The test's own reference goes last. If the catalogue still owned the report, or the report
    // and its comment manager owned each other, neither weak pointer would expire.
    report.reset();
    EXPECT_TRUE(forgotten.expired());
    EXPECT_TRUE(comments.expired());
  }
  // A subscribed report stays known, and keeps its comment manager.
  auto subscribed = manager->getReportForLocation(text("/Board/Risks"), true);
  subscribed->uuid = text("u-risks");
  ASSERT_EQ(depot->addReportToCache(subscribed), nullptr);
  // A strong pointer this time, so that the comparison below cannot be met by a new manager that
  // happens to get the old address.
  const auto comments = manager->getCommentManager(subscribed);
  manager->releaseTheseReports(
      std::make_shared<std::set<std::shared_ptr<Report>>>(std::set<std::shared_ptr<Report>>{subscribed}));
  EXPECT_EQ(manager->getCommentManager(subscribed), comments);
}

TEST_F(ReportCatalogue, AReportLetGoEarlierDoesNotTakeItsSuccessorAlong) {
  // A folder list can still hold an object that the catalogue let go; the report made
  // for its location since then is the one every manager sees, and stays so.
  auto manager = reports();
  auto earlier = manager->getReportForLocation(text("/Board/Plan"), true);
  earlier->uuid = text("u-plan");
  // The set keeps the earlier object alive after its release, which is what allows it to be
  // released a second time further down.
  auto released = std::make_shared<std::set<std::shared_ptr<Report>>>(std::set<std::shared_ptr<Report>>{earlier});
  manager->releaseTheseReports(released);
  ASSERT_FALSE(manager->getReportForLocation(text("/Board/Plan"), false));
  auto successor = manager->getReportForLocation(text("/Board/Plan"), true);
  ASSERT_NE(successor, earlier);
  successor->isFavorite = true;
  // The earlier object names the same location but is no favourite itself. A release that went by
  // location alone would throw out the successor's entry here.
  manager->releaseTheseReports(released);
  EXPECT_EQ(manager->getReportForLocation(text("/Board/Plan"), false), successor);
  // Deletion has to compare the object as well: the earlier one is not subscribed, so it takes the
  // path that forgets a report, under a location that now belongs to another.
  manager->deleteReport(earlier);
  EXPECT_EQ(manager->getReportForLocation(text("/Board/Plan"), false), successor);
}

TEST_F(ReportCatalogue, AReportOfAnotherConnectionIsRefusedAndGetsNoDisplayRecord) {
  auto other = account("ben", "b3n");
  other->description = text("other");
  ASSERT_EQ(depot->addConnection(other), nullptr);
  // Made by the other connection's own manager, the report is complete and valid there, so the
  // refusals below can only come from the mismatch of connections.
  auto foreign = depot->getReportManager(other)->getReportForLocation(text("/Board/Plan"), true);
  for (const auto& voucher : {reports()->getReport(foreign, SubscribeMethod::MANUAL),
                              reports()->initializeTetheredReport(foreign, SubscribeMethod::MANUAL)}) {
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
  // The connection has to be checked before anything is written to the report; otherwise a refused
  // request would leave a record on a report of another manager.
  EXPECT_FALSE(foreign->displayRecord.get());
  settle();
  EXPECT_TRUE(routes().empty());
}

// Every request about one report starts with the validity test: a report short of any
// of its parts is refused at once, and nothing is sent or subscribed for it.
TEST_F(ReportCatalogue, AReportShortOfMetadataLocationConnectionOrLifeIsRefused) {
  // Builds a report by hand, outside the catalogue, with no more than a location and the
  // connection. A row then empties, drops or changes one part, so that the refusal can be put down
  // to that part.
  const auto withLocation = [&](const char* location) {
    auto report = Report::create();
    auto meta = ReportMetadata::create();
    meta->location = text(location);
    report->meta = meta;
    report->connection = connection;
    return report;
  };
  const struct {
    const char* name;
    std::function<std::shared_ptr<Report>()> make;
  } rows[] = {
      {"no metadata",
       [&] {
         auto report = Report::create();
         report->connection = connection;
         return report;
       }},
      {"empty location", [&] { return withLocation(""); }},
      {"no connection",
       [&] {
         auto report = withLocation("/Board/Plan");
         report->connection = nullptr;
         return report;
       }},
      {"zombie",
       [&] {
         auto report = withLocation("/Board/Risks");
         report->isZombie = true;
         return report;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<Report> report = row.make();
    // Retrieval, tethered opening and labels share the outcome. All three vouchers are made before
    // the first is read, and none needs the main loop to end.
    for (const auto& voucher :
         {reports()->getReport(report, SubscribeMethod::MANUAL),
          reports()->initializeTetheredReport(report, SubscribeMethod::MANUAL), reports()->getDuidLabels(report)}) {
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
      EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    }
    // This call returns no voucher, so its refusal is a null pointer that callers have to expect.
    EXPECT_FALSE(reports()->getCommentManager(report));
    EXPECT_FALSE(report->displayRecord.get());
    EXPECT_FALSE(report->uuid.get());
  }
  settle();
  EXPECT_TRUE(routes().empty());
  // The empty log covers the server's side; this covers the depot's, where a half-made
  // subscription would be listed.
  EXPECT_TRUE(depot->getAllSubscribedReports(connection).empty());
}

// A host may keep a report manager after the depot is gone: every request then ends at
// once with a warning, and the lookups and clean-ups answer nothing or do nothing.
TEST_F(ReportCatalogue, AManagerKeptAfterItsDepotRefusesEveryRequestAtOnce) {
  auto subscribed = subscribe("/Board/Plan");
  ASSERT_TRUE(subscribed);
  // This strong reference, taken while the depot exists, is what carries the manager beyond
  // depot.reset().
  std::shared_ptr<ReportManager> kept = reports();
  auto known = kept->getReportForLocation(text("/Board/Risks"), true);
  depot.reset();
  settle();
  // Whatever the depot's end still had to run is settled and wiped from the log first, so the
  // empty log at the end speaks for the kept manager alone.
  server->clearLog();
  const struct {
    const char* name;
    std::function<std::shared_ptr<Voucher>()> ask;
  } rows[] = {
      {"retrieval", [&] { return kept->getReport(known, SubscribeMethod::MANUAL); }},
      {"retrieval by location", [&] { return kept->getReport(text("/Board/Other"), SubscribeMethod::MANUAL); }},
      {"retrieval by key", [&] { return kept->getReportByReposKey(text("R-2")); }},
      {"tethered opening", [&] { return kept->initializeTetheredReport(known, SubscribeMethod::MANUAL); }},
      {"thumbnail", [&] { return kept->getThumbnail(known); }},
      {"labels", [&] { return kept->getDuidLabels(known); }},
      {"update check", [&] { return kept->checkForUpdates({subscribed}); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto voucher = row.ask();
    ASSERT_TRUE(voucher);
    // A voucher left at ISSUED would keep a host waiting for an answer that no depot can bring, so
    // that state is ruled out along with success.
    EXPECT_NE(voucher->getType(), Voucher::ISSUED);
    EXPECT_NE(voucher->getType(), Voucher::FULFILLED);
    EXPECT_TRUE(voucher->getWarning());
  }
  EXPECT_FALSE(known->displayRecord.get());
  // The report was subscribed a moment ago; with the depot gone the manager counts it as not
  // subscribed and finds neither it nor its paths.
  EXPECT_EQ(kept->getReportStatus(subscribed), ReportStatus::UNSUBSCRIBED);
  EXPECT_FALSE(kept->getSubscribedReport(subscribed->uuid.get()));
  EXPECT_FALSE(kept->getThumbnailPath(subscribed));
  EXPECT_FALSE(kept->getReportSubdirectoryPath(subscribed, false));
  // Worked out from the fixture's root and the uuid, because the manager no longer answers a path.
  const std::filesystem::path files = folderOf(subscribed);
  kept->cleanupReportArtifacts(subscribed);
  kept->restartPendingDownloads({subscribed});
  kept->deleteReport(known);
  settle();
  // The clean-up leaves the files where they are, so a later depot over the same folders still
  // finds them.
  EXPECT_TRUE(std::filesystem::exists(files));
  EXPECT_TRUE(server->log().empty());
}

TEST_F(ReportCatalogue, AReportStillSubscribedIsNotStrippedByACleanUp) {
  // Only the depot's removal, which drops the subscription first, strips a report: a
  // clean-up called while it is subscribed, by its own manager or another connection's,
  // would take its files and its uuid, and the stored subscription could then be neither
  // read nor removed.
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  const vorn::Text uuid = report->uuid.get();
  // Taken now because folderOf reads the uuid, which the removal at the end clears.
  const std::filesystem::path files = folderOf(report);
  auto other = account("ben", "b3n");
  other->description = text("other");
  ASSERT_EQ(depot->addConnection(other), nullptr);
  // The report's own manager goes first, then one of a connection that has nothing to do with it.
  // Uuid, display record, manifest and folder have to survive both.
  for (const auto& manager : {reports(), depot->getReportManager(other)}) {
    manager->cleanupSubscribedReport(report);
    EXPECT_EQ(report->uuid.get(), uuid);
    EXPECT_TRUE(report->displayRecord.get());
    EXPECT_TRUE(report->manifest.get());
    EXPECT_TRUE(std::filesystem::exists(files));
  }
  EXPECT_EQ(reports()->getReportForLocation(text("/Board/Risks"), false), report);
  ASSERT_EQ(depot->removeReport(report), nullptr);
  EXPECT_FALSE(report->uuid.get());
  // The uuid goes within removeReport itself, while the files are only expected to be gone once
  // the queued work has run.
  settle();
  EXPECT_FALSE(std::filesystem::exists(files));
}

TEST_F(ReportCatalogue, ADisplayedReportKeepsItsFilesUntilItIsClosed) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  reports()->reportOpened(report);
  // The clean-up passes over a displayed report entirely, so its download status stays as well as
  // its folder.
  reports()->cleanupReportArtifacts(report);
  EXPECT_TRUE(report->downloadStatus.get());
  EXPECT_TRUE(std::filesystem::exists(folderOf(report)));
  reports()->reportClosed(report);
  // A null list is accepted and cleans nothing, even though the report is closed by now. The next
  // clean-up, with a list of this one report, takes status and files.
  reports()->cleanupReportArtifacts(std::shared_ptr<std::vector<std::shared_ptr<Report>>>());
  EXPECT_TRUE(report->downloadStatus.get());
  reports()->cleanupReportArtifacts(std::make_shared<std::vector<std::shared_ptr<Report>>>(1, report));
  EXPECT_FALSE(report->downloadStatus.get());
  EXPECT_FALSE(std::filesystem::exists(folderOf(report)));
}

TEST_F(ReportCatalogue, ARemovedReportOnScreenKeepsItsFilesUntilItIsClosed) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  const std::filesystem::path files = folderOf(report);
  reports()->reportOpened(report);
  ASSERT_EQ(depot->removeReport(report), nullptr);
  // The removal strips the report at once; only its files wait for the host.
  EXPECT_FALSE(report->uuid.get());
  EXPECT_FALSE(report->displayRecord.get());
  // The queue is run while the report is still open, which shows that the deletion waits for the
  // close and is not just pending work.
  settle();
  EXPECT_TRUE(std::filesystem::exists(files));
  // Closing carries out the deletion that the removal put off, and the download status goes with
  // the files.
  reports()->reportClosed(report);
  settle();
  EXPECT_FALSE(std::filesystem::exists(files)) << testing::PrintToString(everyFile());
  EXPECT_FALSE(report->downloadStatus.get());
}

TEST_F(ReportCatalogue, AReportSubscribedAgainBeforeItIsClosedKeepsItsFiles) {
  // The same uuid names the same folder, whether the catalogue kept the report or, for
  // one the server had deleted, makes a new one for its location.
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "made anew" : "the same report");
    auto shown = subscribe("/Board/Risks");
    ASSERT_TRUE(shown);
    const std::filesystem::path files = folderOf(shown);
    reports()->reportOpened(shown);
    // The deletion leaves a zombie in the catalogue, and the removal after it drops that entry, so
    // the next subscription makes a new object. Without the deletion the old object is used again.
    if (deleted) reports()->deleteReport(shown);
    ASSERT_EQ(depot->removeReport(shown), nullptr);
    auto again = subscribe("/Board/Risks");
    ASSERT_TRUE(again);
    EXPECT_EQ(again == shown, !deleted);
    ASSERT_EQ(folderOf(again), files);
    // The close comes for the earlier showing while the folder is in use by the new subscription.
    // The deletion still owed from the removal has to be given up, or the new files would go with
    // it.
    reports()->reportClosed(shown);
    settle();
    EXPECT_TRUE(std::filesystem::exists(files / "report.xml"));
    EXPECT_TRUE(again->downloadStatus.get());
    // Off screen, its next removal takes them at once.
    ASSERT_EQ(depot->removeReport(again), nullptr);
    settle();
    EXPECT_FALSE(std::filesystem::exists(files));
  }
}

TEST_F(ReportCatalogue, TheFilesOfAReportRemovedOnScreenDoNotOutliveTheDepot) {
  // SHUTDOWN ends the depot by its own call before it is dropped, LET_GO just drops it, and
  // CONNECTION_REMOVED takes away the connection in place of the report.
  enum class End { SHUTDOWN, LET_GO, CONNECTION_REMOVED };
  for (const End end : {End::SHUTDOWN, End::LET_GO, End::CONNECTION_REMOVED}) {
    SCOPED_TRACE(end == End::SHUTDOWN ? "shut down" : end == End::LET_GO ? "let go" : "connection removed");
    auto report = subscribe("/Board/Risks");
    ASSERT_TRUE(report);
    const std::filesystem::path files = folderOf(report);
    reports()->reportOpened(report);
    if (end == End::CONNECTION_REMOVED) {
      // The connection's managers go with it; the report is still on screen.
      ASSERT_EQ(depot->removeConnection(connection), nullptr);
    } else {
      ASSERT_EQ(depot->removeReport(report), nullptr);
    }
    // A quiesce is no end: the host may resume with the report still shown.
    ASSERT_EQ(depot->quiesce(), nullptr);
    (void)depot->resume();
    settle();
    EXPECT_TRUE(std::filesystem::exists(files / "report.xml"));
    if (end == End::SHUTDOWN) {
      (void)depot->shutdown();
      // Checked without settle(), so shutdown() has to have deleted the files by the time it
      // returns.
      EXPECT_FALSE(std::filesystem::exists(files));
    }
    // In the two other cases nobody closed the report and nobody called shutdown(), so the end of
    // the depot itself has to delete the files.
    depot.reset();
    settle();
    EXPECT_FALSE(std::filesystem::exists(files)) << testing::PrintToString(everyFile());
    // This case has to stay last in the list: its connection was removed, so the lines below could
    // not restore it for another pass.
    if (end == End::CONNECTION_REMOVED) break;
    // The uuid links the old connection object to the one the next depot restores. The member has
    // to be replaced because reports() asks the current depot with it.
    const vorn::Text uuid = connection->uuid.get();
    depot = Depot::create(makeConfiguration());
    connection = depot->getConnection(uuid);
    ASSERT_TRUE(connection);
  }
}

// The rows fix the order of the rungs: a zombie comes before a missing subscription, then a
// missing record or status, then unfinished assets, then a report never viewed, then a running
// generation, and last the comparison of update and view. "Never viewed" is generating yet NEW;
// "generating" was updated at 300 yet stays NORMAL.
TEST_F(ReportCatalogue, TheStatusLadder) {
  // NaN compares false with every number, so such a view time counts neither as unviewed nor as
  // older than the update at 300, and the report ends at NORMAL.
  constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
  constexpr double CREATED = 100;
  // The defaults describe a subscribed report with both of its two assets there, viewed at 200
  // after an update at 150, which is NORMAL. A row names only what departs from that, in
  // declaration order, as designated initialisers require.
  struct Case {
    const char* name;
    bool subscribed = true;
    bool zombie = false;
    bool record = true;
    bool status = true;
    int required = 2, available = 2, failed = 0;
    double viewed = 200, updated = 150;
    bool generating = false;
    ReportStatus::type expected;
    float progress;
  };
  // Progress is the share of assets dealt with, failed ones included: (1 + 1) / 4 gives 0.5, and
  // (0 + 2) / 2 gives 1 although nothing arrived. With nothing required it is 0, not a division by
  // zero.
  const Case cases[] = {
      {.name = "not subscribed", .subscribed = false, .expected = ReportStatus::UNSUBSCRIBED, .progress = 1},
      {.name = "zombie", .zombie = true, .expected = ReportStatus::UNAVAILABLE, .progress = 1},
      {.name = "zombie no longer listed",
       .subscribed = false,
       .zombie = true,
       .expected = ReportStatus::UNAVAILABLE,
       .progress = 1},
      {.name = "no display record", .record = false, .expected = ReportStatus::SUBSCRIBING, .progress = 1},
      {.name = "no download status", .status = false, .expected = ReportStatus::SUBSCRIBING, .progress = -1},
      {.name = "half dealt with",
       .required = 4,
       .available = 1,
       .failed = 1,
       .expected = ReportStatus::DOWNLOADING,
       .progress = 0.5},
      {.name = "nothing required", .required = 0, .available = 0, .expected = ReportStatus::DOWNLOADING, .progress = 0},
      {.name = "all failed", .available = 0, .failed = 2, .expected = ReportStatus::NORMAL, .progress = 1},
      {.name = "never viewed", .viewed = 0, .generating = true, .expected = ReportStatus::NEW, .progress = 1},
      {.name = "viewed when created", .viewed = CREATED, .expected = ReportStatus::NEW, .progress = 1},
      {.name = "generating", .updated = 300, .generating = true, .expected = ReportStatus::NORMAL, .progress = 1},
      {.name = "viewed since update", .expected = ReportStatus::NORMAL, .progress = 1},
      {.name = "updated since viewed", .updated = 300, .expected = ReportStatus::UPDATED, .progress = 1},
      {.name = "viewed not a number",
       .viewed = NOT_A_NUMBER,
       .updated = 300,
       .expected = ReportStatus::NORMAL,
       .progress = 1},
  };
  int serial = 0;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // A location and a uuid per row, "/Ladder/1" with "ladder-1" and so on, keep a row from
    // finding the report that an earlier one left in the catalogue.
    const std::string location = "/Ladder/" + std::to_string(++serial);
    auto report = reports()->getReportForLocation(vorn::makeText(location), true);
    auto meta = report->meta.get();
    meta->displayName = meta->shortName.get();
    meta->type = text("report");
    report->uuid = vorn::makeText("ladder-" + std::to_string(serial));
    if (item.subscribed) {
      ASSERT_EQ(depot->addReportToCache(report), nullptr);
    }
    report->isZombie = item.zombie;
    if (item.record) {
      auto record = DisplayRecord::create();
      record->dateCreated = CREATED;
      record->dateLastViewed = item.viewed;
      record->dateUpdated = item.updated;
      record->isGenerateInProgress = item.generating;
      report->displayRecord = record;
    }
    // Without a status there are no counts, and progress is -1. That sets it apart from 0, the
    // answer for a status that requires nothing.
    if (item.status) {
      auto status = DownloadStatus::create();
      status->numberOfRequiredAssets = item.required;
      status->numberOfAvailableAssets = item.available;
      status->numberOfFailedDownloads = item.failed;
      report->downloadStatus = status;
    }
    EXPECT_EQ(reports()->getReportStatus(report), item.expected);
    EXPECT_FLOAT_EQ(reports()->getSubscriptionProgress(report), item.progress);
  }
  // A bare report without uuid, metadata or connection is a valid argument and counts as
  // unsubscribed.
  EXPECT_EQ(reports()->getReportStatus(BaseReport::create()), ReportStatus::UNSUBSCRIBED);
}

}  // namespace
}  // namespace reporttest
