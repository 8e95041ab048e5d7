// The history and the comments of a report through the sample server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/Misbehaviour.h"
#include "support/RunSteadily.h"
#include "transport/library/LibraryFixture.h"
#include "transport/reports/ReportManager.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TimeUtilities.h"

namespace librarytest {
namespace {

using namespace transport;

// The index goes through `at()`, so one past the end throws instead of reading outside the list,
// but the folder must already have a list, since `reports` may be null. Callers therefore fetch
// the folder first. In the sample content index 0 of "/Sales" is Q1 and index 1 is Q2.
std::shared_ptr<Report> reportAt(const std::shared_ptr<Folder>& folder, std::size_t index) {
  return folder->reports.get()->at(index);
}

// The first attachment of comment `id` in the comment tree that `read` fetched.
std::shared_ptr<CommentAttachmentInfo> attachmentOf(const std::shared_ptr<Voucher>& read, int id) {
  // Stays null when the tree holds no comment with that id, which is why callers assert the result
  // before they use it.
  std::shared_ptr<CommentAttachmentInfo> info;
  // The cast is unchecked, so the caller has to have seen the read fulfilled with a comment tree.
  // The first attachment is read through `at(0)` on the matching comment alone, so comments
  // without attachments may stand in the same tree.
  for (const auto& thread : *std::static_pointer_cast<CommentTree>(read->getRequestedResource())->threads.get())
    for (const auto& comment : *thread->comments.get())
      if (comment->commentId.get() == id) info = comment->infos.get()->at(0);
  return info;
}

// Counts whatever event reaches it, without looking at its type. It is created through a shared
// pointer because `EventCallback::create` is handed one together with the method to call.
struct EventCount {
  int heard = 0;
  void hear(std::shared_ptr<vorn::PortableEvent>) { ++heard; }
};

using testsupport::contentsOf;

// Walks the history through read, add, repeated add, remove and clear, and after the changes
// compares the device's root history folder with the list that the server keeps for "ann". The
// steps build on one another, so their order matters.
TEST_F(LibrarySession, HistoryFollowsAddsRemovalsAndClearsOnTheServer) {
  connect();
  auto history = depot->getHistoryManager(connection);
  auto read = history->getHistory();
  expectFulfilled(read);
  auto folder = history->getRootHistoryFolder();
  // The voucher's resource is the root history folder itself, not a copy, so whoever already holds
  // the folder sees the answer.
  EXPECT_EQ(read->getRequestedResource(), folder);
  // Taken from the server instead of being written out, so the check follows the sample data. The
  // comparison is between vectors, so the order counts as well as the content.
  const std::vector<std::string> before = server->history("ann");
  EXPECT_EQ(reportLocations(folder), before);

  fetch("");
  auto sales = fetch("/Sales");
  auto q1 = reportAt(sales, 0);
  auto q2 = reportAt(sales, 1);
  // The newest view goes to the front: q2 is added and then q1, which gives q1 at index 0 and q2
  // at index 1. Adding q2 again below turns [q1, q2, ...] into [q2, q1, ...] at the same length.
  expectFulfilled(history->addToHistory(q2));
  expectFulfilled(history->addToHistory(q1));
  EXPECT_EQ(server->history("ann").front(), "/Sales/Q1");
  // Compares pointers, not locations: the history holds the very report objects that the "/Sales"
  // folder lists.
  EXPECT_EQ(folder->reports.get()->at(0), q1);
  EXPECT_EQ(folder->reports.get()->at(1), q2);
  EXPECT_TRUE(history->isReportInHistory(q1));
  // Viewed again, a report moves to the front and is held once.
  const auto length = folder->reports.get()->size();
  expectFulfilled(history->addToHistory(q2));
  EXPECT_EQ(folder->reports.get()->size(), length);
  EXPECT_EQ(folder->reports.get()->at(0), q2);

  expectFulfilled(history->removeFromHistory(q2));
  EXPECT_FALSE(history->isReportInHistory(q2));
  EXPECT_EQ(server->history("ann").front(), "/Sales/Q1");

  // Held across the clear to show that clearing empties the list in place. A host that kept the
  // list object sees it become empty and needs no new one.
  const auto list = folder->reports.get();
  expectFulfilled(history->clearHistory());
  EXPECT_EQ(folder->reports.get(), list);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(server->history("ann").empty());

  // An empty history read afterwards leaves no list at all.
  expectFulfilled(history->getHistory());
  // An empty history thus has two forms: an empty list after a clear, and a null list after a read
  // that brought no entries. Code that walks the history has to handle both, as
  // `isReportInHistory` does in the next check.
  EXPECT_FALSE(folder->reports.get());
  EXPECT_FALSE(history->isReportInHistory(q1));

  // Refused before anything is sent: a report of no connection, one of another
  // connection, a zombie, none at all.
  auto stray = Report::create();
  // Carries the location of a report that the server does know, so its connection is what sets it
  // apart from a report that could be added.
  auto foreign = Report::create();
  foreign->meta = ReportMetadata::create();
  foreign->meta.get()->location = vorn::makeText("/Sales/Q1");
  foreign->connection = Connection::create();
  // The flag is set by hand on a report that the server still lists. It comes from "/Retention",
  // so q1 and q2 stay usable, and its fetch has to run before the log is measured below because it
  // sends a request itself.
  auto zombie = reportAt(fetch("/Retention"), 0);
  zombie->isZombie = true;
  const auto sent = server->log().size();
  for (const auto& [what, refused] :
       {std::pair{"a report of no connection", stray}, std::pair{"a report of another connection", foreign},
        std::pair{"a zombie", zombie}, std::pair{"no report", std::shared_ptr<Report>()}}) {
    SCOPED_TRACE(what);
    // Both calls are made while the list is built, and the type is checked without running the
    // main loop. A refusal is therefore already complete in the voucher that the call returns.
    for (const auto& voucher : {history->addToHistory(refused), history->removeFromHistory(refused)}) {
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    }
  }
  // Gives work that was put off to the main loop the chance to run, so that a request sent late
  // would still show up in the log before the sizes are compared.
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(server->log().size(), sent);
}

TEST_F(LibrarySession, AReportTheServerListsTwiceLeavesTheHistoryWholeWhenRemovedOrViewed) {
  // A server of the sample's content whose history names "/Sales/Q1" twice and
  // "/Retention/Churn" at both ends.
  testsupport::TemporaryFolder fixture{"history-fixture"};
  // The test edits a copy, because other tests start their servers from the same sample folder.
  std::filesystem::copy(VIEWERCORE_SERVER_DATA, fixture.path(), std::filesystem::copy_options::recursive);
  const auto catalogFile = fixture.path() / "catalog.xml";
  std::string catalog = contentsOf(catalogFile);
  const std::string entry = "<entry location=\"/Sales/Q1\"/>";
  const auto at = catalog.find(entry);
  ASSERT_NE(at, std::string::npos);
  // One entry for Q1 is replaced by three: Q1, Q1 and Churn. With the Churn entry that already
  // stands before it, the history reads Churn, Q1, Q1, Churn, as asserted after the first read.
  catalog.replace(at, entry.size(), entry + entry + "<entry location=\"/Retention/Churn\"/>");
  // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
  // stream would still be open when the new server reads the catalog.
  std::ofstream(catalogFile) << catalog;
  server->stop();
  // The replacement takes the fixture's `server` member before `connect()` is called, so the
  // session and the later `server->history` checks concern the edited catalog.
  server = testsupport::startServer(fixture.path().string());
  connect();
  auto history = depot->getHistoryManager(connection);
  expectFulfilled(history->getHistory());
  auto folder = history->getRootHistoryFolder();
  ASSERT_EQ(reportLocations(folder),
            (std::vector<std::string>{"/Retention/Churn", "/Sales/Q1", "/Sales/Q1", "/Retention/Churn"}));

  // The server takes the removed report out wherever it stood; so does the device.
  auto q1 = reportAt(folder, 1);
  // Index 1 is the first of the two Q1 entries, yet both go: Churn, Q1, Q1, Churn becomes Churn,
  // Churn. Adding the Churn report at index 0 then folds the remaining pair into a single entry.
  expectFulfilled(history->removeFromHistory(q1));
  EXPECT_FALSE(history->isReportInHistory(q1));
  EXPECT_EQ(reportLocations(folder), server->history("ann"));
  // Viewed again, a report stands at the front once.
  expectFulfilled(history->addToHistory(reportAt(folder, 0)));
  EXPECT_EQ(reportLocations(folder), (std::vector<std::string>{"/Retention/Churn"}));
  EXPECT_EQ(reportLocations(folder), server->history("ann"));
  // The copied folder is a local of this test and is deleted before the fixture's members are.
  // Stopping the server here ends its use of that folder first.
  server->stop();
}

// The meaning of an answer has to come from the request that was made, not from the root element
// it arrives under. Read as a history listing, the answer to an add or a clear would replace the
// list with what that listing holds.
TEST_F(LibrarySession, AChangeAnsweredUnderAListsRootIsReadAsItsStatusNotAsTheHistory) {
  connect();
  auto history = depot->getHistoryManager(connection);
  expectFulfilled(history->getHistory());
  fetch("");
  auto sales = fetch("/Sales");
  auto folder = history->getRootHistoryFolder();
  // Each change is made on the server and answered under the root of a history listing.
  server->misbehave("addToHistory", *sampleserver::Misbehaviour::parse("wrongroot:reportListResponse"));
  server->misbehave("clearHistory", *sampleserver::Misbehaviour::parse("wrongroot:reportListResponse"));
  expectFulfilled(history->addToHistory(reportAt(sales, 1)));
  ASSERT_TRUE(folder->reports.get());
  // The report at the front shows that the answer was applied as an add to the list from the first
  // read, and the next line shows that the rest still agrees with the server.
  EXPECT_EQ(folder->reports.get()->at(0), reportAt(sales, 1));
  EXPECT_EQ(reportLocations(folder), server->history("ann"));
  const auto list = folder->reports.get();
  expectFulfilled(history->clearHistory());
  // The same list object, now empty, is the mark of a clear. A history read that brings no entries
  // would have left a null list instead.
  EXPECT_EQ(folder->reports.get(), list);
  EXPECT_TRUE(list->empty());
}

// Changes made before the history was ever read, and a read that brings no list: a
// clear creates no list, an add creates one holding that report alone, and a read
// answered with a bare status (of any return code) fails and leaves the list as it was.
TEST_F(LibrarySession, AHistoryChangedBeforeItsFirstReadAndAReadWithoutAListKeepWhatIsKnown) {
  connect();
  auto history = depot->getHistoryManager(connection);
  auto folder = history->getRootHistoryFolder();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  // Also empties the server's history, so the add that follows leaves exactly one report on both
  // sides.
  expectFulfilled(history->clearHistory());
  EXPECT_FALSE(folder->reports.get());
  EXPECT_TRUE(server->history("ann").empty());
  expectFulfilled(history->addToHistory(q1));
  ASSERT_TRUE(folder->reports.get());
  EXPECT_EQ(folder->reports.get()->elements(), std::vector<std::shared_ptr<Report>>{q1});

  const auto list = folder->reports.get();
  // Return code 0 is tried beside 1 because even a reported success is unusable for a read when it
  // brings no listing. Both end as INVALID_MEDIA.
  for (const char* code : {"0", "1"}) {
    SCOPED_TRACE(code);
    server->misbehave("getHistory", *sampleserver::Misbehaviour::parse(std::string("returncode:") + code));
    auto read = history->getHistory();
    ASSERT_TRUE(finish(read));
    EXPECT_EQ(read->getType(), Voucher::WARNING);
    ASSERT_TRUE(read->getWarning());
    EXPECT_EQ(read->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
    // The pointer check shows that the list was not replaced, and the next line that its content
    // was not touched. Either one alone would miss the other kind of change.
    EXPECT_EQ(folder->reports.get(), list);
    EXPECT_EQ(list->elements(), std::vector<std::shared_ptr<Report>>{q1});
    server->behaveEverywhere();
  }
  EXPECT_TRUE(history->isReportInHistory(q1));
}

// A change answered with nothing that says how it went (no status, or nothing readable)
// ends once as an unusable answer, and the history stays as it was known.
TEST_F(LibrarySession, AChangeAnsweredWithoutAStatusEndsAsAnUnusableAnswerAndLeavesTheHistory) {
  connect();
  auto history = depot->getHistoryManager(connection);
  fetch("");
  auto sales = fetch("/Sales");
  auto q1 = reportAt(sales, 0);
  auto q2 = reportAt(sales, 1);
  // The history is not read first, so the device's list holds just these two reports, whatever
  // else the server has. q2 is added before q1, which gives the order [q1, q2].
  expectFulfilled(history->addToHistory(q2));
  expectFulfilled(history->addToHistory(q1));
  auto folder = history->getRootHistoryFolder();
  const auto list = folder->reports.get();
  ASSERT_TRUE(list);
  const std::vector<std::shared_ptr<Report>> known{q1, q2};
  ASSERT_EQ(list->elements(), known);
  const auto onServer = server->history("ann");

  struct Row {
    const char* route;
    std::function<std::shared_ptr<Voucher>()> change;
  };
  // Each change would show in the list [q1, q2] if it were applied: the add would move q2 to the
  // front, the removal would leave [q2], and the clear would leave nothing.
  const Row rows[] = {
      {"addToHistory", [&] { return history->addToHistory(q2); }},
      {"removeFromHistory", [&] { return history->removeFromHistory(q1); }},
      {"clearHistory", [&] { return history->clearHistory(); }},
  };
  // The first body has a root that a change may be answered with but no return code; the second
  // has a root that nothing knows. With three routes that makes six rounds, all expecting the same
  // end.
  for (const char* body : {"<commonResponse></commonResponse>", "<unheardOf/>"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.route) + " " + body);
      server->misbehave(row.route, *sampleserver::Misbehaviour::parse(std::string("body:") + body));
      auto answered = row.change();
      // The log is attached after the call and before the main loop runs in `finish`, so it hears
      // the completion. Attached later, it would count nothing.
      auto events = testsupport::EventLog::on(*answered);
      ASSERT_TRUE(finish(answered));
      EXPECT_EQ(answered->getType(), Voucher::WARNING);
      EXPECT_EQ(answered->getWarning() ? answered->getWarning()->getWarningType() : 0, TransportWarning::INVALID_MEDIA);
      EXPECT_EQ(events->types.size(), 1u);
      EXPECT_EQ(folder->reports.get(), list);
      EXPECT_EQ(list->elements(), known);
      server->behaveEverywhere();
    }
  }
  // A "body:" answer takes the place of the server's own handling, so the server's history has not
  // moved either. This differs from "wrongroot:", where the change is made and just the answer is
  // altered.
  EXPECT_EQ(server->history("ann"), onServer);
}

// A history that names a report by an empty location names none there: the report
// manager makes no report for it.
TEST_F(LibrarySession, AHistoryEntryWithAnEmptyLocationIsNoReport) {
  connect();
  auto history = depot->getHistoryManager(connection);
  server->misbehave("getHistory", *sampleserver::Misbehaviour::parse(
                                      "body:<reportListResponse><returnCode>0</returnCode><reportMetadatas>"
                                      "<reportMetadata><shortName>Blank</shortName><storageLocation></storageLocation>"
                                      "</reportMetadata><reportMetadata><shortName>Q1</shortName>"
                                      "<storageLocation>/Sales/Q1</storageLocation></reportMetadata>"
                                      "</reportMetadatas></reportListResponse>"));
  // The blank entry does not fail the read: it is left out, and the Q1 entry beside it is still
  // taken.
  expectFulfilled(history->getHistory());
  EXPECT_EQ(reportLocations(history->getRootHistoryFolder()), std::vector<std::string>{"/Sales/Q1"});
  const auto known = reports()->getAllKnownReports();
  ASSERT_TRUE(known);
  // Leaving the blank entry out of the folder would not be enough, so the report manager's own
  // collection is checked as well.
  for (const auto& report : *known) EXPECT_FALSE(vorn::textView(report->meta.get()->location.get()).empty());
}

// The request holds its report weakly: an add answered after the host let the report go
// ends fulfilled and puts nothing into the history, while a list that was absent
// becomes an empty one.
TEST_F(LibrarySession, AnAddAnsweredAfterItsReportWentInsertsNothing) {
  connect();
  auto history = depot->getHistoryManager(connection);
  auto folder = history->getRootHistoryFolder();
  ASSERT_FALSE(folder->reports.get());
  // Built by hand instead of fetched, so that no folder and no report manager holds it. The test's
  // pointer has to be the last one for the reset below to destroy the report.
  auto passing = Report::create();
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("/Sales/Q1");
  passing->meta = meta;
  passing->connection = connection;
  const std::weak_ptr<Report> watched = passing;
  server->holdRoute("addToHistory");
  auto added = history->addToHistory(passing);
  // Waits until the server has received the request, so the report goes away while the answer is
  // outstanding and not before the add was sent.
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "addToHistory", 1, PATIENCE));
  passing.reset();
  // Proves that neither the history manager, nor the request, nor the voucher keeps the report
  // alive. Without this check the test could pass with the report still present.
  ASSERT_TRUE(watched.expired());
  server->release("addToHistory");
  expectFulfilled(added);
  ASSERT_TRUE(folder->reports.get());
  // The answer still turns the null list into an empty one. The server did record the view, as the
  // last check shows, so the two histories differ until the next read.
  EXPECT_TRUE(folder->reports.get()->empty());
  ASSERT_FALSE(server->history("ann").empty());
  EXPECT_EQ(server->history("ann").front(), "/Sales/Q1");
}

// The report removed while its comments are on their way: the host, holding only the
// voucher, still hears its end, once.
TEST_F(LibrarySession, ACommentRequestUnderWayWhenItsReportIsRemovedEndsOnce) {
  connect();
  // Subscribes by location without browsing a folder first, and takes the report object from the
  // voucher.
  auto subscribing = reports()->getReport(vorn::makeText("/Sales/Q1"), SubscribeMethod::MANUAL);
  expectFulfilled(subscribing);
  auto q1 = std::dynamic_pointer_cast<Report>(subscribing->getRequestedResource());
  ASSERT_TRUE(q1);
  server->holdRoute("getComments");
  // The comment manager is not kept in a variable, so from here on the test holds the voucher and
  // the report but not the manager that issued it.
  auto read = reports()->getCommentManager(q1)->getComments();
  auto events = testsupport::EventLog::on(*read);
  ASSERT_EQ(read->getType(), Voucher::ISSUED);
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getComments", 1, PATIENCE));
  // Happens while the server still holds the answer back, and a null result means that the removal
  // succeeded. The test then asks for an end of any type, because what matters is that the voucher
  // finishes and is heard once.
  ASSERT_EQ(depot->removeReport(q1), nullptr);
  server->release("getComments");
  ASSERT_TRUE(finish(read));
  // Runs what is still queued before counting, so that a second completion event would be seen.
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(events->types.size(), 1U);
}

TEST_F(LibrarySession, AnAttachmentNamedToClimbOutLandsInsideTheReportsFolder) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  auto q1 = reportAt(sales, 0);
  const int id = server->addCommentWithAttachment("/Sales/Q1", "see the file", "../../x", "attached bytes");
  ASSERT_GT(id, 0);
  auto comments = reports()->getCommentManager(q1);
  ASSERT_TRUE(comments);
  // Asking twice for the same report gives the same manager, so hosts can ask again instead of
  // keeping it.
  EXPECT_EQ(reports()->getCommentManager(q1), comments);
  auto read = comments->getComments();
  expectFulfilled(read);
  auto tree = std::dynamic_pointer_cast<CommentTree>(read->getRequestedResource());
  ASSERT_TRUE(tree && tree->threads.get());
  std::shared_ptr<CommentAttachmentInfo> info;
  for (const auto& thread : *tree->threads.get())
    for (const auto& comment : *thread->comments.get()) {
      // The report may have comments of its own in the sample data, so the others are passed over.
      // The added comment answers none, which makes it the first of its thread and gives the
      // thread its id.
      if (comment->commentId.get() != id) continue;
      EXPECT_EQ(thread->threadId.get(), id);
      info = comment->infos.get()->at(0);
    }
  ASSERT_TRUE(info);
  // The name is kept as the server sent it. It is changed just for the path on disk, so a host can
  // still show the original.
  EXPECT_EQ(*info->name.get(), "../../x");
  EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));

  // A body cut short never counts as downloaded.
  server->misbehave("files", *sampleserver::Misbehaviour::parse("cut:4"));
  auto cut = comments->getCommentAttachment(info);
  ASSERT_TRUE(finish(cut));
  EXPECT_EQ(cut->getType(), Voucher::WARNING);
  EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));
  server->behaveEverywhere();

  auto download = comments->getCommentAttachment(info);
  expectFulfilled(download);
  auto location = std::dynamic_pointer_cast<FileLocation>(download->getRequestedResource());
  ASSERT_TRUE(location);
  const std::filesystem::path file = *location->path.get();
  const std::filesystem::path reportFolder = root / "cache" / "reports" / *q1->uuid.get();
  // Each slash in the name becomes an underscore, so "../../x" turns into the single file name
  // ".._.._x". It stays one path component below the folder named by the comment's id and cannot
  // step up out of it.
  EXPECT_EQ(file, reportFolder / "attachments" / std::to_string(id) / "1" / ".._.._x");
  EXPECT_EQ(contentsOf(file), "attached bytes");
  // Asked again, it comes from the cache at once, without a request.
  const auto exchanges = server->log().size();
  auto cached = comments->getCommentAttachment(info);
  // The type is checked straight after the call, without `finish`: a cached attachment is answered
  // by a voucher that is already fulfilled.
  EXPECT_EQ(cached->getType(), Voucher::FULFILLED);
  EXPECT_EQ(*std::dynamic_pointer_cast<FileLocation>(cached->getRequestedResource())->path.get(), file.string());
  EXPECT_EQ(server->log().size(), exchanges);
}

TEST_F(LibrarySession, AnAttachmentWithTheLongestNameStillDownloads) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  // The name is 304 characters long, 300 plus the four of ".pdf". Common file systems allow 255
  // bytes for one name, so it has to be cut before a file can be created.
  const int id = server->addCommentWithAttachment("/Sales/Q1", "long", std::string(300, 'n') + ".pdf", "bytes");
  auto comments = reports()->getCommentManager(q1);
  auto read = comments->getComments();
  expectFulfilled(read);
  const auto info = attachmentOf(read, id);
  ASSERT_TRUE(info);

  // The cut name leaves room for the hidden file that the download is written to first.
  auto download = comments->getCommentAttachment(info);
  expectFulfilled(download);
  auto location = std::dynamic_pointer_cast<FileLocation>(download->getRequestedResource());
  ASSERT_TRUE(location);
  // The file is read through the path in the voucher, because the test does not fix how the name
  // is cut. The check after it requires that the lookup arrives at the same cut name as the
  // download did.
  EXPECT_EQ(contentsOf(*location->path.get()), "bytes");
  EXPECT_TRUE(comments->isCommentAttachmentDownloaded(info));
}

TEST_F(LibrarySession, AnAttachmentOnAnotherHostIsFetchedWithoutTheSession) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  const int id = server->addCommentWithAttachment("/Sales/Q1", "elsewhere", "logo.png", "unused");
  auto comments = reports()->getCommentManager(q1);
  auto read = comments->getComments();
  expectFulfilled(read);
  const auto info = attachmentOf(read, id);
  ASSERT_TRUE(info);

  sampleserver::ReportServer::Options options;
  options.root = VIEWERCORE_SERVER_DATA;
  // A second loopback address makes this server another host than the first although both run on
  // one machine. The attachment's address is then pointed at it, as if the first server had named
  // a file elsewhere.
  options.bindAddress = "127.0.0.2";
  sampleserver::ReportServer elsewhere(options);
  elsewhere.start();
  info->urlString = vorn::makeText("http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/files/logo.png");
  // The other server serves files to its own sessions only, so it refuses: the request
  // reached it without this server's session, and no file counts as downloaded.
  auto foreign = comments->getCommentAttachment(info);
  ASSERT_TRUE(finish(foreign));
  EXPECT_EQ(foreign->getType(), Voucher::WARNING);
  const auto exchanges = elsewhere.log();
  ASSERT_FALSE(exchanges.empty());
  // An empty user means that the request carried no session this server knows, and 401 is its
  // refusal for that reason. The log must not be empty, or the test would pass without the request
  // having been made.
  EXPECT_EQ(exchanges.back().user, "");
  EXPECT_EQ(exchanges.back().status, 401);
  EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));
}

// The server names where an attachment is downloaded from: an address that is no web
// address reads nothing from the device and leaves no file in the report's folder.
TEST_F(LibrarySession, AnAttachmentAddressThatIsNoWebAddressIsNotFetched) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  const int id = server->addCommentWithAttachment("/Sales/Q1", "elsewhere", "passwd", "unused");
  auto comments = reports()->getCommentManager(q1);
  auto read = comments->getComments();
  expectFulfilled(read);
  const auto info = attachmentOf(read, id);
  ASSERT_TRUE(info);
  // The file exists and can be read, so a download that followed the address would succeed. A
  // failure below is therefore due to the kind of address and not to a missing file.
  const std::filesystem::path secret = root / "secret.txt";
  std::ofstream(secret) << "not for the server";
  for (const std::string& address : {"file://" + secret.string(), "file:" + secret.string(), secret.string(),
                                     std::string("ftp://127.0.0.1/passwd"), std::string("javascript:alert(1)")}) {
    SCOPED_TRACE(address);
    info->urlString = vorn::makeText(address);
    auto download = comments->getCommentAttachment(info);
    ASSERT_TRUE(finish(download));
    // Any end but a fulfilled one will do: the rule is that nothing was fetched, not how the
    // refusal is worded.
    EXPECT_NE(download->getType(), Voucher::FULFILLED);
    EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));
  }
}

TEST_F(LibrarySession, CommentsAreAskedForByTheReportsGuidAloneOrByItsLocationWithoutOne) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  // Walks the whole log and keeps overwriting `query`, so the last "getComments" exchange wins. It
  // gives an empty text when there was none.
  auto queryOfLastRead = [&] {
    std::string query;
    for (const auto& exchange : server->log())
      if (exchange.route == "getComments") query = exchange.query;
    return query;
  };
  expectFulfilled(comments->getComments());
  EXPECT_NE(queryOfLastRead().find("GUID=guid-sales-q1"), std::string::npos) << queryOfLastRead();
  EXPECT_NE(queryOfLastRead().find("DUID=-1"), std::string::npos) << queryOfLastRead();
  EXPECT_EQ(queryOfLastRead().find("location="), std::string::npos) << queryOfLastRead();

  // Empties the GUID in the device's metadata after the first read. The same manager then asks by
  // location, so it looks at the metadata for each request and does not keep what it found when it
  // was created.
  q1->meta.get()->GUID = vorn::makeText("");
  ASSERT_TRUE(finish(comments->getComments()));
  EXPECT_EQ(queryOfLastRead().find("GUID="), std::string::npos) << queryOfLastRead();
  EXPECT_NE(queryOfLastRead().find("location="), std::string::npos) << queryOfLastRead();
}

// A report known by its location alone has its comments added there as well: the next
// read of the report shows the comment.
TEST_F(LibrarySession, ACommentAddedToAReportKnownByItsLocationAloneShowsInItsComments) {
  connect();
  fetch("");
  auto q2 = reportAt(fetch("/Sales"), 1);
  q2->meta.get()->GUID = vorn::makeText("");
  auto comments = reports()->getCommentManager(q2);
  auto comment = Comment::create();
  comment->author = vorn::makeText("ann");
  comment->subject = vorn::makeText("Totals");
  comment->text = vorn::makeText("by location");
  expectFulfilled(comments->addComment(comment));
  // The whole list is compared, so this also relies on Q2 having no comments in the sample data.
  // The single thread expected below rests on the same fact.
  EXPECT_EQ(server->commentTexts("/Sales/Q2"), std::vector<std::string>{"by location"});

  auto read = comments->getComments();
  expectFulfilled(read);
  auto tree = std::static_pointer_cast<CommentTree>(read->getRequestedResource());
  ASSERT_TRUE(tree->threads.get() && tree->threads.get()->size() == 1);
  const auto& thread = tree->threads.get()->at(0);
  ASSERT_TRUE(thread->comments.get() && thread->comments.get()->size() == 1);
  EXPECT_EQ(thread->comments.get()->at(0)->commentId.get(), comment->commentId.get());
}

TEST_F(LibrarySession, ACommentIsAddedWithItsAttachmentRepliedToEditedAndRemoved) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  const std::filesystem::path attached = root / "notes.txt";
  std::ofstream(attached) << "twelve bytes";

  auto comment = Comment::create();
  comment->author = vorn::makeText("ann");
  comment->subject = vorn::makeText("Totals");
  comment->text = vorn::makeText("first");
  auto attachment = CommentAttachment::create();
  attachment->name = vorn::makeText("notes.txt");
  auto data = FileData::create();
  data->path = vorn::makeText(attached.string());
  attachment->data = data;
  // A wrong size on purpose, to show that it is replaced from the file.
  attachment->size = 1;
  comment->attachments = vorn::MonitoredVector<std::shared_ptr<CommentAttachment>>::create({attachment});
  // Besides answering whether there is an attachment, this call refreshes the attachment's size
  // from its file: the 1 set above becomes 16, as twelve bytes make four groups of three and each
  // group is four characters in base64.
  EXPECT_TRUE(comments->hasAttachment(comment));
  EXPECT_EQ(attachment->size.get(), 16);  // the base64 length of twelve bytes

  auto added = comments->addComment(comment);
  expectFulfilled(added);
  // The answer is written into the caller's own comment instead of a new one. From here on
  // `comment` carries the id that the reply, the edit and the removal refer to, so the add has to
  // finish first.
  EXPECT_EQ(added->getRequestedResource(), comment);
  EXPECT_GT(comment->commentId.get(), 0);
  ASSERT_TRUE(comment->infos.get() && !comment->infos.get()->empty());
  // Each attachment info points back to its comment; the path of a downloaded file is built with
  // that comment's id.
  EXPECT_EQ(comment->infos.get()->at(0)->comment.get(), comment);
  EXPECT_EQ(server->commentTexts("/Sales/Q1").back(), "first");

  auto reply = Comment::create();
  reply->author = vorn::makeText("ann");
  reply->subject = vorn::makeText("Totals");
  reply->text = vorn::makeText("second");
  expectFulfilled(comments->replyToComment(comment, reply));
  // The reply left its parent unset, so `replyToComment` is what ties it to the comment it
  // answers.
  EXPECT_EQ(reply->parentId.get(), comment->commentId.get());

  comment->text = vorn::makeText("first, edited");
  expectFulfilled(comments->editComment(comment));
  EXPECT_EQ(*comment->text.get(), "first, edited");

  auto removed = comments->removeComment(reply);
  expectFulfilled(removed);
  // After a removal there is no comment to hand over, so the voucher is fulfilled without a
  // resource. Code that handles vouchers in general must not take fulfilled to mean that there is
  // one.
  EXPECT_FALSE(removed->getRequestedResource());
  auto again = comments->removeComment(reply);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::WARNING);

  // Refusals come back at once, without a request.
  const auto sent = server->log().size();
  auto refused = comments->addComment(nullptr);
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  // Has no author, subject or text and is refused for that. Tests that want a request sent
  // therefore fill in all three.
  auto incomplete = Comment::create();
  EXPECT_EQ(comments->addComment(incomplete)->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  EXPECT_EQ(server->log().size(), sent);
}

// What a user writes comes back as written: a subject or text of blanks alone, a
// carriage return, and attachments whose name holds a blank, "?", "#", "%" or a letter
// beyond ASCII, or is "." alone, each of the two files of one name downloading the bytes
// it was sent with.
TEST_F(LibrarySession, ACommentsTextsAndAttachmentsComeBackAsTheyWereWritten) {
  connect();
  fetch("");
  auto q2 = reportAt(fetch("/Sales"), 1);
  auto comments = reports()->getCommentManager(q2);
  struct Row {
    std::string_view subject;
    std::string_view text;
    std::string_view name;
  };
  const Row rows[] = {
      {" ", "\t\n", "notes.txt"},
      {"line\r\nbreak", "ends\r", "a b.txt"},
      {"Totals", "asked?", "q?.txt"},
      {"Totals", "numbered", "r#1.txt"},
      {"Totals", "percent", "100%.txt"},
      {"Totals", "letters", "\xC3\xBC.bin"},
      {"Totals", "dot", "."},
  };
  // Holds all 256 byte values, including zero and both line-end characters, so a step that treats
  // the file as text or stops at a zero byte would change it.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The content of the comment's n-th file for a row.
  auto content = [&](const Row& row, std::size_t n) { return bytes + std::string(row.name) + std::to_string(n); };
  constexpr std::size_t FILES = 2;
  // Maps the id that the server gave to the row it came from. The pointers refer to `rows`, which
  // lives to the end of the test, and they let the second half check comments in whatever order
  // the tree lists them.
  std::map<int, const Row*> added;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::shared_ptr<CommentAttachment>> attachments;
    for (std::size_t n = 0; n < FILES; ++n) {
      // The files on disk are named upload0 and upload1 in every round and are overwritten by the
      // next one. This works because the add is awaited before the loop goes on.
      const std::filesystem::path file = root / ("upload" + std::to_string(n));
      // Binary mode keeps line-end bytes from being translated on platforms that do so in text
      // mode.
      std::ofstream(file, std::ios::binary) << content(row, n);
      auto attachment = CommentAttachment::create();
      attachment->name = vorn::makeText(std::string(row.name));
      auto data = FileData::create();
      data->path = vorn::makeText(file.string());
      attachment->data = data;
      attachments.push_back(attachment);
    }
    auto comment = Comment::create();
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText(std::string(row.subject));
    comment->text = vorn::makeText(std::string(row.text));
    comment->attachments = vorn::MonitoredVector<std::shared_ptr<CommentAttachment>>::create(attachments);
    expectFulfilled(comments->addComment(comment));
    EXPECT_EQ(vorn::textView(comment->subject.get()), row.subject);
    EXPECT_EQ(vorn::textView(comment->text.get()), row.text);
    added[comment->commentId.get()] = &row;
  }

  auto read = comments->getComments();
  expectFulfilled(read);
  std::size_t seen = 0;
  for (const auto& thread : *std::static_pointer_cast<CommentTree>(read->getRequestedResource())->threads.get())
    for (const auto& comment : *thread->comments.get()) {
      auto found = added.find(comment->commentId.get());
      // The tree may contain just the comments added here, so a comment that already stood on Q2
      // in the sample data would stop the test.
      ASSERT_NE(found, added.end());
      const Row& row = *found->second;
      SCOPED_TRACE(row.name);
      ++seen;
      EXPECT_EQ(vorn::textView(thread->subject.get()), row.subject);
      EXPECT_EQ(vorn::textView(comment->subject.get()), row.subject);
      EXPECT_EQ(vorn::textView(comment->text.get()), row.text);
      ASSERT_TRUE(comment->infos.get() && comment->infos.get()->size() == FILES);
      for (std::size_t n = 0; n < FILES; ++n) {
        auto download = comments->getCommentAttachment(comment->infos.get()->at(n));
        expectFulfilled(download);
        auto location = std::static_pointer_cast<FileLocation>(download->getRequestedResource());
        EXPECT_EQ(contentsOf(vorn::textView(location->path.get())), content(row, n));
      }
    }
  // The loop above checks the comments that arrived and would pass on an empty tree. Counting them
  // shows that all seven came back.
  EXPECT_EQ(seen, std::size(rows));
}

TEST_F(LibrarySession, ACommentRemovalEndsAsItsReturnCodeSays) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  auto comment = Comment::create();
  comment->commentId = 1;

  // One return code and the end it must lead to. `warningType` and `level` are not compared in
  // fulfilled rows, because the loop moves on before it looks at a warning.
  struct Row {
    int returnCode;
    int type;
    int warningType;
    vorn::WarningLevel::type level;
    /// A bar locks the connection out, as it does on any other request.
    LogonStatus::type status = LogonStatus::LOGGEDON;
  };
  // The sign and size of a code do not tell success from failure: 0, 1 and 3 count as removed,
  // while 2 and 4 fail. Codes 2 and -1 share a warning type but not a level, since -1 is just a
  // remark, so a host can tell them apart by the level.
  const Row rows[] = {
      {0, Voucher::FULFILLED, 0, vorn::WarningLevel::REMARK},
      {1, Voucher::FULFILLED, 0, vorn::WarningLevel::REMARK},
      {3, Voucher::FULFILLED, 0, vorn::WarningLevel::REMARK},
      {2, Voucher::WARNING, TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::SEVERE_FAILURE},
      {4, Voucher::WARNING, TransportWarning::SERVICE_FAILURE, vorn::WarningLevel::SEVERE_FAILURE},
      {-1, Voucher::WARNING, TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::REMARK},
      {-2, Voucher::WARNING, TransportWarning::BLACKLISTED, vorn::WarningLevel::SEVERE_FAILURE,
       LogonStatus::BLACKLISTED},
      {-3, Voucher::WARNING, TransportWarning::NOT_IN_WHITELIST, vorn::WarningLevel::SEVERE_FAILURE,
       LogonStatus::NOT_IN_WHITELIST},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.returnCode);
    server->answerCommentRemovalsWith(row.returnCode);
    auto removal = comments->removeComment(comment);
    ASSERT_TRUE(finish(removal));
    EXPECT_EQ(removal->getType(), row.type);
    EXPECT_EQ(connection->logonStatus.get(), row.status);
    if (row.status != LogonStatus::LOGGEDON) {
      // The server lets the device in again; so does the host, with a new logon.
      connection->logonStatus = LogonStatus::LOGGEDOFF;
      // Without a new logon the next row would start on a connection that is locked out, and its
      // result would say nothing about its own return code.
      expectFulfilled(depot->getConnectionManager(connection)->logon());
    }
    if (row.type == Voucher::FULFILLED) continue;
    ASSERT_TRUE(removal->getWarning());
    EXPECT_EQ(removal->getWarning()->getWarningType(), row.warningType);
    EXPECT_EQ(removal->getWarning()->getLevel(), row.level);
  }
}

TEST_F(LibrarySession, AReadAddOrEditAnsweredWithABareStatusEndsAsAnUnusableAnswerAndLeavesTheCommentAlone) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  auto edited = Comment::create();
  edited->author = vorn::makeText("ann");
  edited->subject = vorn::makeText("Totals");
  edited->text = vorn::makeText("first");
  expectFulfilled(comments->addComment(edited));
  // The comment is really on the server before any answer is altered. Its id and the server's
  // texts are noted here, so that the end of the test can show that neither moved.
  const int editedId = edited->commentId.get();
  const auto textsBefore = server->commentTexts("/Sales/Q1");

  auto fresh = Comment::create();
  fresh->author = vorn::makeText("ann");
  fresh->subject = vorn::makeText("Totals");
  fresh->text = vorn::makeText("second");
  // Changed on the device but not accepted by the server: the edits below all fail, so the server
  // still has "first" when the texts are compared.
  edited->text = vorn::makeText("first, edited");
  struct Row {
    const char* route;
    std::function<std::shared_ptr<Voucher>()> call;
  };
  const Row rows[] = {
      {"getComments", [&] { return comments->getComments(); }},
      {"addComment", [&] { return comments->addComment(fresh); }},
      {"editComment", [&] { return comments->editComment(edited); }},
  };
  // Success, a warning and an incomplete answer alike: only a removal is answered with
  // a bare status, and a read, an add or an edit that brings no comment nor tree failed.
  for (const char* code : {"0", "1", "3"})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.route) + " " + code);
      server->misbehave(row.route, *sampleserver::Misbehaviour::parse(std::string("returncode:") + code));
      auto answered = row.call();
      ASSERT_TRUE(finish(answered));
      EXPECT_EQ(answered->getType(), Voucher::WARNING);
      ASSERT_TRUE(answered->getWarning());
      // The same warning for all three codes: what decides is that the answer brings no comment or
      // tree, not what the code says.
      EXPECT_EQ(answered->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
      EXPECT_EQ(answered->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
      server->behaveEverywhere();
    }
  // Three failed adds have left the comment without an id or attachment infos, so it still counts
  // as unsent and the host can add the same object again.
  EXPECT_EQ(fresh->commentId.get(), 0);
  EXPECT_FALSE(fresh->infos.get());
  EXPECT_EQ(edited->commentId.get(), editedId);
  EXPECT_EQ(server->commentTexts("/Sales/Q1"), textsBefore);
}

// A read is answered by a comment tree and an add or an edit by the comment: an answer
// that brings the other kind, or neither, is no answer to what was asked. The voucher
// fails, the host never receives a resource of a kind it did not ask for, and the
// caller's comment keeps its own values.
TEST_F(LibrarySession, AnAnswerOfTheOtherKindOrOfNeitherKindEndsAsAnUnusableAnswer) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  // Fills in the author, subject and text, because a comment without them is refused before a
  // request is sent and would not reach the altered answers.
  auto draft = [](const char* text) {
    auto comment = Comment::create();
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText("Totals");
    comment->text = vorn::makeText(text);
    return comment;
  };
  auto edited = draft("first");
  expectFulfilled(comments->addComment(edited));
  const int editedId = edited->commentId.get();
  edited->text = vorn::makeText("first, edited");
  auto fresh = draft("second");

  // Its author, id and texts differ from what the caller wrote, so any value that leaks into the
  // caller's comment can be recognised afterwards.
  const std::string aComment =
      "<commentResponse><returnCode>0</returnCode><comment><author>mallory</author><id>77</id>"
      "<parentId>0</parentId><subject>planted</subject><text>planted</text></comment></commentResponse>";
  const std::string aTree =
      "<commentTreeResponse><returnCode>0</returnCode><commentTree><GUID>guid-sales-q1</GUID><threads><comments>"
      "<author>mallory</author><id>78</id><parentId>0</parentId><subject>planted</subject><text>planted</text>"
      "</comments></threads></commentTree></commentTreeResponse>";
  // Has the right root for an add or an edit and reports success, but holds no comment. The root
  // and the return code are therefore not enough to accept an answer.
  const std::string neither = "<commentResponse><returnCode>0</returnCode></commentResponse>";
  struct Row {
    const char* route;
    // A reference to one of the strings above, which have to outlive the rows.
    const std::string& body;
    std::function<std::shared_ptr<Voucher>()> call;
  };
  // Both forms read as what they are where they are asked for.
  server->misbehave("getComments", *sampleserver::Misbehaviour::parse("body:" + aTree));
  auto read = comments->getComments();
  expectFulfilled(read);
  auto tree = std::dynamic_pointer_cast<CommentTree>(read->getRequestedResource());
  ASSERT_TRUE(tree && tree->threads.get());
  EXPECT_EQ(tree->threads.get()->size(), 1u);
  server->misbehave("addComment", *sampleserver::Misbehaviour::parse("body:" + aComment));
  auto taken = draft("third");
  expectFulfilled(comments->addComment(taken));
  // The id comes from the altered answer, which shows that `aComment` is accepted where a comment
  // is expected. The failures below are then due to the mismatch and not to a body that cannot be
  // read.
  EXPECT_EQ(taken->commentId.get(), 77);
  server->behaveEverywhere();

  const Row rows[] = {
      {"getComments", aComment, [&] { return comments->getComments(); }},
      {"getComments", neither, [&] { return comments->getComments(); }},
      {"addComment", aTree, [&] { return comments->addComment(fresh); }},
      {"addComment", neither, [&] { return comments->addComment(fresh); }},
      {"editComment", aTree, [&] { return comments->editComment(edited); }},
      {"editComment", neither, [&] { return comments->editComment(edited); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.route) + " " + row.body);
    server->misbehave(row.route, *sampleserver::Misbehaviour::parse("body:" + row.body));
    auto answered = row.call();
    // Noted before the answer arrives and compared afterwards: a failed voucher keeps the resource
    // it was issued with, and the resource of the wrong kind does not take its place.
    const auto asked = answered->getRequestedResource();
    auto events = testsupport::EventLog::on(*answered);
    ASSERT_TRUE(finish(answered));
    EXPECT_EQ(answered->getType(), Voucher::WARNING);
    const auto& warning = answered->getWarning();
    // Falls back to 0 when there is no warning, so a missing one shows as a failed expectation and
    // the remaining rows still run.
    EXPECT_EQ(warning ? warning->getWarningType() : 0, TransportWarning::INVALID_MEDIA);
    EXPECT_EQ(warning ? warning->getLevel() : vorn::WarningLevel::REMARK, vorn::WarningLevel::SEVERE_FAILURE);
    EXPECT_EQ(answered->getRequestedResource(), asked);
    EXPECT_EQ(events->types.size(), 1u);
    server->behaveEverywhere();
  }
  EXPECT_EQ(fresh->commentId.get(), 0);
  EXPECT_FALSE(fresh->author.get() && *fresh->author.get() == "mallory");
  EXPECT_EQ(edited->commentId.get(), editedId);
  EXPECT_EQ(*edited->author.get(), "ann");
  EXPECT_EQ(*edited->text.get(), "first, edited");
}

TEST_F(LibrarySession, NullCommentArgumentsAndAnAttachmentWithoutAddressAreRefusedAtOnceWithoutAnEvent) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  auto comment = Comment::create();
  comment->commentId = 1;
  // Has a name and a comment and lacks just the address, so the missing address is the reason for
  // the refusal.
  auto unaddressed = CommentAttachmentInfo::create();
  unaddressed->name = vorn::makeText("notes.txt");
  unaddressed->comment = comment;
  const auto sent = server->log().size();
  // The level defaults to FAILURE, which fits the null comments. The two attachment calls override
  // it, because they end as a resource that was not found and with a severe failure.
  const struct {
    std::function<std::shared_ptr<Voucher>()> call;
    int warning;
    vorn::WarningLevel::type level = vorn::WarningLevel::FAILURE;
  } calls[] = {
      {[&] { return comments->replyToComment(nullptr, comment); }, TransportWarning::INVALID_ARGUMENTS},
      {[&] { return comments->replyToComment(comment, nullptr); }, TransportWarning::INVALID_ARGUMENTS},
      {[&] { return comments->editComment(nullptr); }, TransportWarning::INVALID_ARGUMENTS},
      {[&] { return comments->editComment(nullptr, vorn::makeText("element")); }, TransportWarning::INVALID_ARGUMENTS},
      {[&] { return comments->removeComment(nullptr); }, TransportWarning::INVALID_ARGUMENTS},
      // An attachment that names no address has nothing to fetch.
      {[&] { return comments->getCommentAttachment(nullptr); }, TransportWarning::RESOURCE_NOT_FOUND,
       vorn::WarningLevel::SEVERE_FAILURE},
      {[&] { return comments->getCommentAttachment(unaddressed); }, TransportWarning::RESOURCE_NOT_FOUND,
       vorn::WarningLevel::SEVERE_FAILURE},
  };
  for (std::size_t index = 0; index < std::size(calls); ++index) {
    SCOPED_TRACE(index);
    auto heard = std::make_shared<EventCount>();
    auto refused = calls[index].call();
    // The listener is added to a voucher that is already complete, so no event follows. A host has
    // to look at the returned voucher first, because one that just waits for an event would wait
    // forever.
    refused->addEventListener(vorn::EventDispatcher::ALL,
                              vorn::EventCallback<EventCount>::create(heard, &EventCount::hear));
    vorn::MainLoop::current().runPending();
    EXPECT_TRUE(refused->isCompleted());
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    ASSERT_TRUE(refused->getWarning());
    EXPECT_EQ(refused->getWarning()->getWarningType(), calls[index].warning);
    EXPECT_EQ(refused->getWarning()->getLevel(), calls[index].level);
    EXPECT_EQ(heard->heard, 0);
  }
  EXPECT_EQ(server->log().size(), sent);
}

TEST_F(LibrarySession, ACommentReadUnderWayEndsWithItsAnswerWhenTheReportIsForgotten) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  // The host keeps the voucher, not the manager, and the report manager forgets the
  // report before the answer comes: released by pruning, or deleted from a listing.
  const std::vector<std::pair<const char*, std::function<void(const std::shared_ptr<Report>&)>>> forgettings{
      {"released",
       [&](const std::shared_ptr<Report>& report) {
         reports()->releaseTheseReports(
             std::make_shared<std::set<std::shared_ptr<Report>>>(std::set<std::shared_ptr<Report>>{report}));
       }},
      {"deleted", [&](const std::shared_ptr<Report>& report) { reports()->deleteReport(report); }},
  };
  int at = 0;
  for (const auto& [how, forget] : forgettings) {
    SCOPED_TRACE(how);
    // Each round takes another report, Q1 and then Q2, because the one from the round before has
    // been forgotten by the report manager. `sales` is not fetched again, so its indices stay the
    // same.
    auto report = reportAt(sales, at++);
    server->holdRoute("getComments");
    // Only the voucher is kept. The read still has to be fulfilled with its tree, so the work on
    // its way must not depend on the report manager still knowing the report.
    auto read = reports()->getCommentManager(report)->getComments();
    auto events = testsupport::EventLog::on(*read);
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getComments", 1, PATIENCE));
    forget(report);
    server->release("getComments");
    ASSERT_TRUE(finish(read));
    EXPECT_EQ(read->getType(), Voucher::FULFILLED);
    EXPECT_TRUE(std::dynamic_pointer_cast<CommentTree>(read->getRequestedResource()));
    EXPECT_EQ(events->types.size(), 1U);
  }
}

// A report's comment managers belong to its report manager, whose work a quiesce and the
// depot's going end: a read and an attachment on their way end cancelled as quiesced,
// not with whatever the server says after the logoff, and the attachment leaves no file.
TEST_F(LibrarySession, AQuiesceOrTheDepotsGoingEndsTheCommentWorkOnItsWay) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  // Lists the files in any "attachments" folder below the test's root. A partly written download
  // would be found too, whatever its name is.
  auto attachmentFiles = [&] {
    std::vector<std::string> found;
    for (const auto& file : testsupport::filesBelow(root))
      if (file.string().find("/attachments/") != std::string::npos) found.push_back(file.string());
    return found;
  };
  // The order matters: a quiesced depot can be resumed for the next round, while after the reset
  // there is none left to use.
  const std::vector<std::pair<const char*, std::function<void()>>> endings{
      {"quiesce", [&] { EXPECT_EQ(depot->quiesce(), nullptr); }},
      {"the depot goes", [&] { depot.reset(); }},
  };
  for (const auto& [how, end] : endings) {
    SCOPED_TRACE(how);
    // Starts the round without attachment files. One that was left over would be served from the
    // cache, so no download would be on its way, and it would also spoil the check for files at
    // the end.
    for (const auto& file : attachmentFiles()) std::filesystem::remove(file);
    // Keeps the report manager alive when the depot is reset, so the second ending shows what the
    // depot's going does to the work and not what the manager's destruction does.
    std::shared_ptr<ReportManager> kept = reports();
    auto comments = kept->getCommentManager(q1);
    auto tree = comments->getComments();
    // Has to finish before the routes are held, because the attachment to download is taken from
    // this tree. It relies on comment 1 of Q1 having an attachment in the sample data.
    expectFulfilled(tree);
    server->holdRoute("files");
    server->holdRoute("getComments");
    auto attachment = comments->getCommentAttachment(attachmentOf(tree, 1));
    auto read = comments->getComments();
    auto attachmentEvents = testsupport::EventLog::on(*attachment);
    auto readEvents = testsupport::EventLog::on(*read);
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "files", 1, PATIENCE));
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getComments", 1, PATIENCE));

    // Comes before the two releases, so the server's answers arrive after the work was ended and
    // must not change the result.
    end();
    server->release("files");
    server->release("getComments");
    ASSERT_TRUE(finish(attachment));
    ASSERT_TRUE(finish(read));
    auto resources = vorn::ResourceManager::getSharedInstance();
    // Waits until no transfer is left, so that a late answer has had its chance to complete a
    // voucher again or to write a file before the checks below look.
    ASSERT_TRUE(testsupport::runSteadily([&] { return resources->getExchangesInFlight() == 0; }, PATIENCE));
    vorn::MainLoop::current().runPending();
    for (const auto& voucher : {attachment, read}) {
      EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
      const auto& warning = voucher->getWarning();
      // The reason is the same for both endings: a depot that goes away reports its open work as
      // quiesced too.
      EXPECT_EQ(warning ? warning->getWarningType() : 0, TransportWarning::SYSTEM_QUIESCED);
    }
    EXPECT_EQ(attachmentEvents->types.size(), 1U);
    EXPECT_EQ(readEvents->types.size(), 1U);
    EXPECT_EQ(attachmentFiles(), std::vector<std::string>{});
    if (depot) {
      EXPECT_EQ(depot->resume(), nullptr);
    }
  }
}

TEST_F(LibrarySession, TheCommentsOfAReportDeletedOnTheServerAreNeitherReadNorChanged) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  auto comment = Comment::create();
  comment->author = vorn::makeText("ann");
  comment->subject = vorn::makeText("Totals");
  comment->text = vorn::makeText("first");
  // With an id and all texts set, the comment could be added, edited or removed. The zombie flag
  // is then the one reason left for the refusals.
  comment->commentId = 1;
  // Set after the manager was obtained, so the manager must look at the report at each call and
  // not just when it is created.
  q1->isZombie = true;
  const auto sent = server->log().size();
  const std::function<std::shared_ptr<Voucher>()> calls[] = {
      [&] { return comments->getComments(); },
      [&] { return comments->addComment(comment); },
      [&] { return comments->editComment(comment); },
      [&] { return comments->removeComment(comment); },
  };
  for (std::size_t index = 0; index < std::size(calls); ++index) {
    SCOPED_TRACE(index);
    auto refused = calls[index]();
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    ASSERT_TRUE(refused->getWarning());
    EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  }
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(server->log().size(), sent);
}

// A thread is named by its first comment's parent, or by that comment itself when it
// answers none; a first comment whose parent reads -1 names no thread, and the next
// comment is asked instead.
TEST_F(LibrarySession, AThreadTakesItsIdFromItsFirstCommentThatNamesOne) {
  connect();
  fetch("");
  auto comments = reports()->getCommentManager(reportAt(fetch("/Sales"), 0));
  auto draft = [](int parentId) {
    auto comment = Comment::create();
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText("Totals");
    comment->text = vorn::makeText("text");
    comment->parentId = parentId;
    return comment;
  };
  auto plain = draft(0);
  expectFulfilled(comments->addComment(plain));
  auto unnamed = draft(-1);
  expectFulfilled(comments->addComment(unnamed));
  // Confirms that the -1 survived the add. Had the server put 0 there, the case of an unnamed
  // first comment would not be tested.
  ASSERT_EQ(unnamed->parentId.get(), -1);
  // Starts with parent 0 and gets the id of `unnamed` from `replyToComment`. The first comment of
  // that thread names nothing, so the reply's parent id gives the thread its id, which equals the
  // id of `unnamed`.
  auto answer = draft(0);
  expectFulfilled(comments->replyToComment(unnamed, answer));
  auto alone = draft(-1);
  expectFulfilled(comments->addComment(alone));

  auto read = comments->getComments();
  expectFulfilled(read);
  auto tree = std::dynamic_pointer_cast<CommentTree>(read->getRequestedResource());
  ASSERT_TRUE(tree && tree->threads.get());
  // Keyed by the first comment of each thread, since the order in which the server lists the
  // threads is not relied on.
  std::map<int, int> threadOf;  // first comment id -> thread id
  for (const auto& thread : *tree->threads.get()) {
    ASSERT_TRUE(thread->comments.get() && !thread->comments.get()->empty());
    threadOf[thread->comments.get()->at(0)->commentId.get()] = thread->threadId.get();
  }
  EXPECT_EQ(threadOf.at(plain->commentId.get()), plain->commentId.get());
  EXPECT_EQ(threadOf.at(unnamed->commentId.get()), unnamed->commentId.get());
  // Nothing in a thread of one unnamed comment names it.
  EXPECT_NE(threadOf.at(alone->commentId.get()), -1);

  // The next comment names the thread as a first one would: by its own number when it
  // answers none.
  server->misbehave(
      "getComments",
      *sampleserver::Misbehaviour::parse(
          "body:<commentTreeResponse><returnCode>0</returnCode><commentTree><GUID>guid-sales-q1</GUID><threads>"
          "<comments><author>ann</author><id>5</id><parentId>-1</parentId><subject>s</subject><text>t</text></comments>"
          "<comments><author>ann</author><id>9</id><parentId>0</parentId><subject>s</subject><text>t</text></comments>"
          "</threads></commentTree></commentTreeResponse>"));
  auto served = comments->getComments();
  expectFulfilled(served);
  server->behaveEverywhere();
  auto servedTree = std::dynamic_pointer_cast<CommentTree>(served->getRequestedResource());
  ASSERT_TRUE(servedTree && servedTree->threads.get() && servedTree->threads.get()->size() == 1u);
  // Comment 5 has parent -1 and is passed over. Comment 9 has parent 0, so its own id becomes the
  // thread's.
  EXPECT_EQ(servedTree->threads.get()->at(0)->threadId.get(), 9);
}

TEST_F(LibrarySession, AnAttachmentsSizeIsTheBase64LengthOfItsFileAndOneWithoutAFileKeepsItsOwn) {
  connect();
  fetch("");
  auto comments = reports()->getCommentManager(reportAt(fetch("/Sales"), 0));
  // The size is the number of started groups of three bytes times four. One, two and three bytes
  // all give 4, and thirteen bytes start five groups, which gives 20.
  const std::pair<std::string, int> files[] = {{"a", 4}, {"ab", 4}, {"abc", 4}, {"thirteen byte", 20}};
  auto comment = Comment::create();
  comment->attachments = vorn::MonitoredVector<std::shared_ptr<CommentAttachment>>::create();
  for (const auto& [contents, size] : files) {
    // The length of the content is part of the file name and keeps the files apart. A new row with
    // a length already used would overwrite the earlier file.
    const std::filesystem::path file = root / ("attached-" + std::to_string(contents.size()));
    std::ofstream(file) << contents;
    auto attachment = CommentAttachment::create();
    auto data = FileData::create();
    data->path = vorn::makeText(file.string());
    attachment->data = data;
    comment->attachments.get()->push_back(attachment);
  }
  auto missing = CommentAttachment::create();
  auto nowhere = FileData::create();
  nowhere->path = vorn::makeText((root / "not-there").string());
  missing->data = nowhere;
  // A size that the base64 rule cannot produce, as it is no multiple of four, so finding it
  // unchanged shows that nothing was computed for the missing file.
  missing->size = 7;
  comment->attachments.get()->push_back(missing);
  // This call computes the sizes checked below, so it has to come first. The missing file neither
  // makes it answer false nor keeps the other attachments from getting their sizes.
  EXPECT_TRUE(comments->hasAttachment(comment));
  for (std::size_t at = 0; at < std::size(files); ++at) {
    SCOPED_TRACE(files[at].first);
    EXPECT_EQ(comment->attachments.get()->at(at)->size.get(), files[at].second);
  }
  EXPECT_EQ(missing->size.get(), 7);
}

TEST_F(LibrarySession, ACommentIsAddedOnlyAtALevelThatTheServerTakesForTheReportsType) {
  connect();
  fetch("");
  auto comments = reports()->getCommentManager(reportAt(fetch("/Sales"), 0));
  const auto& types = connection->server.get()->meta.get()->supportedTypes.get();
  ASSERT_TRUE(types && types->size() == 1);
  // Points to the type object that the connection itself uses, so setting its flags below changes
  // what the comment manager sees. The server is not told, and no new logon is needed between the
  // cases.
  const auto type = types->at(0);
  ASSERT_EQ(vorn::textView(type->name.get()), "report");
  struct Case {
    const char* what;
    bool reportLevel;
    bool objectLevel;
    // Null aims the comment at the report. The report's own GUID counts as the report too, as the
    // last case shows, and any other value names an object in it.
    const char* duid;
    bool admitted;
  };
  const Case cases[] = {
      {"on the report, where only objects take comments", false, true, nullptr, false},
      {"on an object, where only objects take comments", false, true, "revenue", true},
      {"on an object, where only the report takes comments", true, false, "revenue", false},
      {"on the report, where only the report takes comments", true, false, nullptr, true},
      {"on the report by its GUID, where only the report takes comments", true, false, "guid-sales-q1", true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    type->supportsReportLevelComments = each.reportLevel;
    type->supportsObjectLevelComments = each.objectLevel;
    auto comment = Comment::create();
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText("Totals");
    comment->text = vorn::makeText(each.what);
    const auto sent = server->log().size();
    auto voucher = comments->addComment(comment, each.duid ? vorn::makeText(each.duid) : nullptr);
    if (each.admitted) {
      expectFulfilled(voucher);
      EXPECT_EQ(server->commentTexts("/Sales/Q1").back(), each.what);
      continue;
    }
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
    vorn::MainLoop::current().runPending();
    // The level is checked on the device: a comment that the type does not admit is refused before
    // a request is made.
    EXPECT_EQ(server->log().size(), sent);
  }

  // A reply to a comment on an object goes to that object.
  type->supportsReportLevelComments = false;
  // With report comments switched off, a reply sent to the report itself would be refused. That
  // the reply is fulfilled shows that it took "revenue" from its parent's `elementId`, as the
  // caller names no object.
  type->supportsObjectLevelComments = true;
  auto parent = Comment::create();
  parent->commentId = 1;
  parent->elementId = vorn::makeText("revenue");
  auto reply = Comment::create();
  reply->author = vorn::makeText("ann");
  reply->subject = vorn::makeText("Totals");
  reply->text = vorn::makeText("a reply on the object");
  expectFulfilled(comments->replyToComment(parent, reply));
}

TEST_F(LibrarySession, AnEditNamesTheCommentsObjectAndOnlyAServerBeforeVersionFiveHasItStamped) {
  // The two versions stand on either side of the limit: 4 gets the time of the edit from the
  // device and 5 does not.
  for (const int version : {4, 5}) {
    SCOPED_TRACE(version);
    // Set before the connection is made in this round, so that the new depot works with this
    // version from its first request.
    server->setSchemaVersion(version);
    testsupport::TemporaryFolder place{"library-edit"};
    // Each round has its own folder, so the second depot finds nothing that the first one cached.
    // `root` has to be set before `makeDepot` is called.
    root = place.path();
    depot = makeDepot();
    connect();
    fetch("");
    auto comments = reports()->getCommentManager(reportAt(fetch("/Sales"), 0));
    auto comment = Comment::create();
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText("Totals");
    comment->text = vorn::makeText("first");
    expectFulfilled(comments->addComment(comment));
    // The edit below is not given an element, so the manager has to fill `elementId` from this
    // value.
    comment->objectId = vorn::makeText("revenue");
    comment->createdOn = vorn::makeText("2026-12-31T08:00:00Z");
    // The two fields are checked before the answer is awaited, because the call itself sets them
    // on the caller's comment while it prepares the request.
    auto edited = comments->editComment(comment);
    // An edit of the report's comment names the comment's object as its element.
    ASSERT_TRUE(comment->elementId.get());
    EXPECT_EQ(*comment->elementId.get(), "revenue");
    // A server before version 5 does not stamp an edit itself: it goes with the time of the edit.
    EXPECT_EQ(*comment->createdOn.get(),
              version < 5 ? vorn::TimeUtilities::formatTimestamp(clock.now()) : "2026-12-31T08:00:00Z");
    expectFulfilled(edited);
    // The depot has to go, and its remaining work has to run, before the round's folder is deleted
    // at the end of the loop body.
    depot.reset();
    vorn::MainLoop::current().runPending();
  }
}

}  // namespace
}  // namespace librarytest
