// Printing, sharing, alerts, search, data item labels and the data proxy through the
// sample server.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "server/Misbehaviour.h"
#include "support/RunSteadily.h"
#include "transport/protocol/messages/Response.h"
#include "transport/reports/ReportFixture.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/MainLoop.h"
#include "vorn/text/TimeUtilities.h"
#include "vorn/text/TranscodingUtilities.h"

namespace reporttest {
namespace {

using namespace transport;
using testing::ElementsAre;

// Checks what the report manager does beyond plain retrieval, against the sample server: a test
// sends a request, waits for its voucher with finish() and then reads the voucher, the report's
// fields, the request log and the files on disk. The ReportServices fixture logs on first, so a
// log that was not cleared begins with "logon" and "getUserCapabilities". Timing cases hold a
// route, act while the answer is on its way, then release it. Failure cases make the server
// misbehave on one route. A missing file reads as an empty string here, so file comparisons need a
// check that there was something to compare.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

/// The response codes a data query's listener heard.
struct Answers {
  std::vector<int> codes;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    // The cast is unchecked, so this listener may only be registered on data events, as the tests
    // do for RESPONSE.
    codes.push_back(std::static_pointer_cast<vorn::NetworkDataEvent>(event)->getResponseCode());
  }
};

// Adds a logged-on connection and one catalogued report to the base fixture, along with two
// scenarios that several tests share: a second print that goes wrong, and an answer that arrives
// after its report was let go.
class ReportServices : public ReportStory {
protected:
  void SetUp() override {
    // The base has to run first, since logOn() works on the connection made there. The report is
    // made last and by location only, which sends nothing.
    ReportStory::SetUp();
    logOn();
    plan = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  }
  // Starts without a uuid, so folderOf(plan) cannot be used until a request has given it one; the
  // tests read it only after a print was fulfilled.
  std::shared_ptr<Report> plan;

  /// What a second print of the plan to "board.pdf" left, after a first that came whole.
  struct Reprint {
    // The path stays empty when the first print yielded no file. Users of the struct assert on it,
    // because two missing files would compare as equal.
    std::string path, whole;  // the printout's path, and what the first print put there
    std::shared_ptr<Voucher> second;
    std::shared_ptr<EventLog> events;  // the second print's voucher events
  };

  /// Prints the plan whole, then again with the server's answer spoiled once as `how`
  /// says (a misbehaviour of the sample server), and waits for the second print.
  Reprint reprintSpoiled(const char* how) {
    Reprint made;
    auto first = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
    EXPECT_TRUE(finish(first));
    EXPECT_EQ(first->getType(), Voucher::FULFILLED);
    if (auto location = std::dynamic_pointer_cast<FileLocation>(first->getRequestedResource()))
      made.path = std::string(vorn::textView(location->path.get()));
    made.whole = contentsOf(made.path);
    sampleserver::Misbehaviour spoiled = sampleserver::Misbehaviour::parse(how).value();
    // One spoiled answer only, and set after the first print has ended, so that print is whole and
    // the second takes the damage.
    spoiled.times = 1;
    server->misbehave("printReport", spoiled);
    made.second = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
    // Attached before the main loop runs again, so the log hears how the second voucher ends.
    made.events = EventLog::on(*made.second);
    EXPECT_TRUE(finish(made.second));
    return made;
  }

  /// The host lets the plan go while the answer of `route`, which `ask` asks for, is on
  /// the way: the answer has no report to land on, and the catalogue gains no entry for it.
  void expectAnAnswerForAReleasedPlanLandsNowhere(const char* route,
                                                  const std::function<std::shared_ptr<Voucher>()>& ask) {
    // The route is held before the request goes out, so the answer cannot slip in before the
    // release. Waiting for one held answer shows that the server did receive the request.
    server->holdRoute(route);
    auto late = ask();
    ASSERT_TRUE(runUntilHeld(route, 1));
    // The fixture's own pointer still keeps the object alive, so the warning has to come from the
    // catalogue no longer knowing the report and not from a dead object.
    reports()->releaseTheseReports(std::make_shared<std::set<std::shared_ptr<Report>>>(std::set{plan}));
    server->release(route);
    ASSERT_TRUE(finish(late));
    EXPECT_EQ(late->getType(), Voucher::WARNING);
    ASSERT_TRUE(late->getWarning());
    EXPECT_EQ(late->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
    EXPECT_FALSE(reports()->getReportForLocation(vorn::makeText("/Board/Plan"), false));
  }
};

TEST_F(ReportServices, PrintingGeneratesABaselinePackageAndStoresThePdfUnderTheGivenName) {
  auto setup = PrintSetup::create();
  // Offset and locale are given and the cover page date is left out, so the test can tell values
  // that were kept from gaps that were filled.
  setup->utcOffsetInSeconds = -3600;
  setup->locale = vorn::makeText("fr_CA");
  setup->reportElements = vorn::makeText("chart-1");
  depot->getConfiguration()->useHighContrastReportStyle = true;
  auto voucher = reports()->printReport(setup, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto location = std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource());
  ASSERT_TRUE(location);
  EXPECT_EQ(*location->path.get(), (folderOf(plan) / "board.pdf").string());
  // rfind with position 0 looks at the very start only, which makes this a test of the prefix.
  EXPECT_EQ(contentsOf(*location->path.get()).rfind("%PDF-", 0), 0U);
  // The first two requests come from the fixture's logon, so the generation is at index 2 of the
  // log and the print at index 3.
  EXPECT_THAT(routes(), ElementsAre("logon", "getUserCapabilities", "generateReport", "printReport"));
  const auto exchanges = server->log();
  EXPECT_NE(exchanges[2].query.find("dataLevel=baseline"), std::string::npos);
  // The generation takes the setup's elements and the depot's style, and asks for a new
  // package.
  for (const char* part : {"reportElements=chart-1", "bypassCache=true", "useHighContrastReportStyle=true"})
    EXPECT_NE(exchanges[2].query.find(part), std::string::npos) << part << " in " << exchanges[2].query;
  // The print names the package the generation answered; the report keeps no manifest.
  EXPECT_NE(exchanges[3].query.find("cacheKey=k-plan"), std::string::npos) << exchanges[3].query;
  EXPECT_FALSE(plan->manifest.get());
  // The host's own offset and locale stay; the gaps are filled in place.
  EXPECT_EQ(setup->utcOffsetInSeconds.get(), -3600);
  EXPECT_EQ(*setup->locale.get(), "fr_CA");
  EXPECT_TRUE(setup->coverPageDateTime.get());
  settle();
  // The activity has to end together with the print; a depot left busy here would never go idle
  // again.
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportServices, APrintKeepsTheDepotBusyFromItsGenerationUntilThePrintoutIsThere) {
  // A print is two requests under one voucher. Holding only the second shows whether the depot's
  // activity spans the gap between them.
  server->holdRoute("printReport");
  auto voucher = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(runUntilHeld("printReport", 1));
  // The generation has answered; the print is still on its way.
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);
  server->release("printReport");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportServices, AnUpdateCheckRefusedForABarredDeviceBarsTheConnection) {
  ASSERT_TRUE(subscribe("/Board/Plan"));
  // Listens on the depot: the barring shows in three places, the voucher's warning, the
  // connection's logon status and this depot event, which may come only once.
  auto heard = EventLog::on(*depot);
  server->misbehave("checkForReportUpdates", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::RETURN_CODE,
                                                                        std::to_string(Response::RC_BLACKLIST), 1});
  // The check needs a subscribed report to ask about, which is why the plan was subscribed before
  // the server was told to misbehave.
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
  EXPECT_EQ(heard->count(Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST), 1);
}

TEST_F(ReportServices, AFailedUpdateCheckOrPrintEndsItsActivityAndTheDepotGoesIdle) {
  ASSERT_TRUE(subscribe("/Board/Plan"));
  const sampleserver::Misbehaviour failing{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", -1};
  server->misbehave("checkForReportUpdates", failing);
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  // The status is read after the queue has run, because the end of the voucher alone is not taken
  // as the end of the activity.
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

  // An answer that is no update list ends it too.
  server->behaveEverywhere();
  server->misbehave("checkForReportUpdates",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::WRONG_ROOT, "", 1});
  auto unreadable = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(unreadable));
  EXPECT_EQ(unreadable->getType(), Voucher::WARNING);
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

  server->behaveEverywhere();
  server->misbehave("printReport", failing);
  auto print = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(print));
  EXPECT_EQ(print->getType(), Voucher::WARNING);
  settle();
  // The generation before this print succeeds and only the print itself fails, so the activity
  // that began with the generation has to end on this path too.
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportServices, APrintoutOfAReportRemovedWhileItsPrintIsOnItsWayIsNotKept) {
  // In the report's folder, and in a folder of its own inside it that the download makes.
  for (const char* given : {"board.pdf", "prints/board.pdf"}) {
    SCOPED_TRACE(given);
    const auto name = vorn::makeText(given);
    auto subscribed = subscribe("/Board/Plan");
    ASSERT_TRUE(subscribed);
    // Taken while the report still has its uuid; after the removal folderOf could not work it out.
    const std::filesystem::path folder = folderOf(subscribed);
    server->holdRoute("printReport");
    auto voucher = reports()->printReport(nullptr, subscribed, nullptr, name);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(runUntilHeld("printReport", 1));
    // The removal falls between the request and its answer. At this point the folder and its files
    // are gone, and the late download would bring the folder back.
    ASSERT_EQ(depot->removeReport(subscribed), nullptr);
    server->release("printReport");
    ASSERT_TRUE(finish(voucher));
    // The removal took the report's files; the printout that came after them goes too,
    // and the host is handed no path into the folder of a report that is gone.
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
    EXPECT_FALSE(std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource()));
    // The whole folder has to be absent, not just the file. With "prints/board.pdf" the download
    // makes a folder of its own, which must not stay behind either.
    EXPECT_FALSE(std::filesystem::exists(folder)) << testing::PrintToString(everyFile());
    settle();
    EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

    // Subscribed again under the same uuid, its printout stays where it belongs.
    auto again = subscribe("/Board/Plan");
    ASSERT_TRUE(again);
    auto reprint = reports()->printReport(nullptr, again, nullptr, name);
    ASSERT_TRUE(finish(reprint));
    EXPECT_EQ(reprint->getType(), Voucher::FULFILLED);
    EXPECT_TRUE(std::filesystem::exists(folderOf(again) / given));
    // Ends the pass with the report unsubscribed and the log empty, so the second name starts from
    // the same state as the first.
    ASSERT_EQ(depot->removeReport(again), nullptr);
    server->clearLog();
  }
}

TEST_F(ReportServices, APrintoutOfAReportDeletedRemovedAndLetGoWhileItsPrintIsOnItsWayIsNotKept) {
  auto subscribed = subscribe("/Board/Plan");
  ASSERT_TRUE(subscribed);
  const std::filesystem::path folder = folderOf(subscribed);
  server->holdRoute("printReport");
  auto voucher = reports()->printReport(nullptr, subscribed, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(runUntilHeld("printReport", 1));
  // Deleted on the server, then removed: the catalogue forgets it, and so does the host.
  reports()->deleteReport(subscribed);
  ASSERT_EQ(depot->removeReport(subscribed), nullptr);
  EXPECT_FALSE(reports()->getReportForLocation(vorn::makeText("/Board/Plan"), false));
  // The test drops its own pointers as well, unlike the test before it, so the answer has to cope
  // with a report object that nobody may own any more.
  subscribed.reset();
  plan.reset();
  server->release("printReport");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  // With the report gone, nothing else would ever delete this folder, so the print has to take
  // away what it stored by itself.
  EXPECT_FALSE(std::filesystem::exists(folder)) << testing::PrintToString(everyFile());
}

TEST_F(ReportServices, APrintoutOnItsWayGoesOnlyIfTheReportsFilesWent) {
  // A displayed report keeps its files through a clean-up, and its printout with them.
  for (const bool displayed : {true, false}) {
    SCOPED_TRACE(displayed ? "displayed" : "not displayed");
    auto subscribed = subscribe("/Board/Plan");
    ASSERT_TRUE(subscribed);
    if (displayed) reports()->reportOpened(subscribed);
    server->holdRoute("printReport");
    auto voucher = reports()->printReport(nullptr, subscribed, nullptr, vorn::makeText("board.pdf"));
    ASSERT_TRUE(runUntilHeld("printReport", 1));
    // A clean-up, not a removal: the report keeps its subscription and its uuid, so folderOf still
    // works afterwards. What differs between the passes is only whether its files went.
    reports()->cleanupReportArtifacts(subscribed);
    settle();
    server->release("printReport");
    ASSERT_TRUE(finish(voucher));
    const std::filesystem::path printout = folderOf(subscribed) / "board.pdf";
    if (displayed) {
      EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
      EXPECT_TRUE(std::filesystem::exists(printout));
      // Closed before the removal below, so that the files are not held back and the next pass
      // starts with a report that is off screen.
      reports()->reportClosed(subscribed);
    } else {
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
      // The report itself is still known here, so its presence in the catalogue is no sign that
      // the printout may stay. The print has to notice that the files were cleaned up meanwhile.
      EXPECT_FALSE(std::filesystem::exists(printout));
    }
    ASSERT_EQ(depot->removeReport(subscribed), nullptr);
    server->clearLog();
  }
}

TEST_F(ReportServices, APrintoutOnItsWayGoesWithTheFilesOfARemovedReportWhenItIsClosed) {
  auto subscribed = subscribe("/Board/Plan");
  ASSERT_TRUE(subscribed);
  const std::filesystem::path folder = folderOf(subscribed);
  reports()->reportOpened(subscribed);
  server->holdRoute("printReport");
  auto voucher = reports()->printReport(nullptr, subscribed, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(runUntilHeld("printReport", 1));
  ASSERT_EQ(depot->removeReport(subscribed), nullptr);
  // The removal alone leaves the files because the report is open; this close deletes them while
  // the print is still held. The answer then arrives for a folder that is already gone and must
  // not bring it back.
  reports()->reportClosed(subscribed);
  settle();
  EXPECT_FALSE(std::filesystem::exists(folder));
  server->release("printReport");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  EXPECT_FALSE(std::filesystem::exists(folder)) << testing::PrintToString(everyFile());
}

TEST_F(ReportServices, APrintWhoseGenerationTimesOutEndsInAWarningWithoutPolling) {
  server->misbehave("generateReport",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1});
  auto voucher = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  // The time-out of the generation is final for a print. A poll for the package would show up as a
  // getReport request.
  EXPECT_THAT(routes(), testing::Not(testing::Contains("getReport")));
}

TEST_F(ReportServices, APrintWhosePlanIsLetGoDuringItsGenerationPrintsNothing) {
  // Holding the generation puts the release between the two requests of a print, so the second one
  // can still be prevented.
  expectAnAnswerForAReleasedPlanLandsNowhere(
      "generateReport", [&] { return reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf")); });
  settle();
  // The helper checks the voucher and the catalogue. This checks the step after them: without a
  // report no print request may leave.
  EXPECT_EQ(countOf("printReport"), 0);
}

TEST_F(ReportServices, ABaselinePackageOfTodayIsPrintedByItsCacheKeyWithoutAGeneration) {
  // In seconds, and far enough back to be another day whatever the hour of the test clock.
  constexpr double TWO_DAYS = 2 * 86'400.0;
  struct Case {
    double age;
    bool generated;
    ReportDataLevel::type level = ReportDataLevel::BASELINE;
  };
  // A package stands in for a generation only when both conditions hold. The first row meets them;
  // the second has the level but is two days old; the third is of today but interactive.
  for (const Case& row : {Case{0, false}, Case{TWO_DAYS, true}, Case{0, true, ReportDataLevel::INTERACTIVE}}) {
    SCOPED_TRACE(row.age);
    // Another report's key, so that the print shows where its key came from.
    auto manifest = ReportManifest::create();
    manifest->cacheKey = vorn::makeText("k-risks");
    manifest->dataLevel = row.level;
    // The age is taken from the test clock and not from the system's, so that the stamp and the
    // manager agree on what today is.
    manifest->date = vorn::makeText(vorn::TimeUtilities::formatTimestamp(vorn::Clock::current().now() - row.age));
    plan->manifest = manifest;
    server->clearLog();
    auto voucher = reports()->printReport(nullptr, plan, nullptr, nullptr);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    const auto exchanges = server->log();
    ASSERT_FALSE(exchanges.empty());
    // When the package is reused the print is the only request, so front and back of the log are
    // the same entry. Otherwise the generation comes first.
    EXPECT_EQ(exchanges.front().route == "generateReport", row.generated);
    EXPECT_EQ(exchanges.back().route, "printReport");
    // A new generation answers with "k-plan", while the manifest planted above carries "k-risks".
    // The key in the print request thus tells which of the two packages was printed.
    const std::string key = row.generated ? "cacheKey=k-plan" : "cacheKey=k-risks";
    EXPECT_NE(exchanges.back().query.find(key), std::string::npos) << exchanges.back().query;
  }
}

TEST_F(ReportServices, APrintWithAStateIsNamedByTheStatesDigest) {
  // A baseline package of today does not stand in for the state: the state is generated.
  auto today = ReportManifest::create();
  today->cacheKey = vorn::makeText("k-today");
  today->dataLevel = ReportDataLevel::BASELINE;
  today->date = vorn::makeText(vorn::TimeUtilities::formatTimestamp(vorn::Clock::current().now()));
  plan->manifest = today;
  // No file name is given, so the name has to come from the state.
  auto voucher = reports()->printReport(nullptr, plan, vorn::makeText("<state page=\"2\"/>"), nullptr);
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto location = std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource());
  // The digest is taken over the state's text exactly as it was handed in, so two different states
  // of one report do not overwrite each other's printout. Without state and name the file is
  // "report.pdf".
  const std::string expected = "report." + vorn::TranscodingUtilities::sha1Hex("<state page=\"2\"/>") + ".pdf";
  EXPECT_EQ(*location->path.get(), (folderOf(plan) / expected).string());
  // Index 2 is the generation, after the two logon requests. A state turns the data level from
  // baseline to custom and travels in the body, not in the query.
  EXPECT_NE(server->log()[2].query.find("dataLevel=custom"), std::string::npos);
  EXPECT_NE(server->log()[2].body.find("state page"), std::string::npos) << server->log()[2].body;
}

TEST_F(ReportServices, WithoutDownloadThePrintAnswersTheServersAddressOnItsOwnOrigin) {
  // With the download off, the same path field of the file location carries an address on the
  // server in place of a local path.
  depot->getConfiguration()->shouldAutoDownloadPrintedReports = false;
  depot->setDebug(true);
  // Printing also accepts a bare location, which stands for the catalogue's report there.
  auto voucher = reports()->printReport(nullptr, vorn::makeText("/Board/Plan"), nullptr, nullptr);
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto location = std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource());
  EXPECT_EQ(*location->path.get(), server->origin() + "/files/prints/report.pdf");
  // The server is told the file name, the default one when the host gives none, and
  // that the depot is in debug mode.
  const auto print = server->log().back();
  EXPECT_NE(print.query.find("filename=report.pdf"), std::string::npos) << print.query;
  // The debug setting is sent as a header of the request, so it has to be on before the print is
  // asked for.
  EXPECT_EQ(print.header("TVX-Debug"), "true") << testing::PrintToString(print.headers);
}

TEST_F(ReportServices, APrintAnsweredWithoutAnAddressEndsInAWarningAndTheActivityEnds) {
  // Without a download the address is the whole result, so an answer that lacks one has nothing
  // left to hand out.
  depot->getConfiguration()->shouldAutoDownloadPrintedReports = false;
  // A well-formed answer of another request, and a bare status of success.
  const struct {
    const char* name;
    sampleserver::Misbehaviour answer;
  } rows[] = {
      {"another answer", {sampleserver::Misbehaviour::Kind::WRONG_ROOT, "commonResponse", 1}},
      {"a bare success", {sampleserver::Misbehaviour::Kind::RETURN_CODE, "0", 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both answers are readable, so no failure of the transfer gives them away; only the missing
    // address does.
    server->misbehave("printReport", row.answer);
    auto voucher = reports()->printReport(nullptr, plan, nullptr, nullptr);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    // The voucher may end once and only as a warning. Being fulfilled with an empty location first
    // would mislead a host that acts on the first event.
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    EXPECT_FALSE(std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource()));
    settle();
    EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  }
}

TEST_F(ReportServices, PrintingIsRefusedAtOnceWhereTheServerOrTheUserCannot) {
  // Taken back after the logon, so the refusal follows the server's metadata as it stands at the
  // time of the call.
  connection->server.get()->meta.get()->printAvailable = false;
  auto refused = reports()->printReport(nullptr, plan, nullptr, nullptr);
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::UNSUPPORTED_REQUEST);
  // Something the server does not offer is graded as a remark, unlike an answer without an
  // address, which is a severe failure.
  EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::REMARK);
  EXPECT_FALSE(ReportManager::isPrintable(plan));
  settle();
  // Only the requests of the logon are there: the check comes before the generation, so the server
  // does no work for a print it would refuse.
  EXPECT_THAT(routes(), ElementsAre("logon", "getUserCapabilities"));
}

TEST_F(ReportServices, PrintingIsRefusedAtOnceForAnObjectTypeTheServerDoesNotPrintOrAUserWithoutTheRight) {
  auto ben = account("ben", "b3n&co");
  ASSERT_EQ(depot->addConnection(ben), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(ben)->logon()));
  // Made by the manager of his own connection, so that a refusal later on concerns his rights and
  // not a foreign report.
  auto his = depot->getReportManager(ben)->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  his->meta.get()->type = vorn::makeText("report");
  auto chart = SupportedType::create();
  chart->name = vorn::makeText("chart");
  chart->supportsPrinting = false;
  auto printed = SupportedType::create();
  printed->name = vorn::makeText("report");
  printed->supportsPrinting = true;
  // From here on the server has a list of types. Being on it with printing supported is what
  // counts, next to the general printAvailable flag.
  connection->server.get()->meta.get()->supportedTypes =
      vorn::MonitoredVector<std::shared_ptr<SupportedType>>::create({chart, printed});
  plan->meta.get()->type = vorn::makeText("report");
  // The counter-check: with a listed type the plan can be printed, so the refusals below follow
  // from the type alone.
  EXPECT_TRUE(ReportManager::isPrintable(plan));
  // The other user's server prints the same.
  ben->server.get()->meta.get()->printAvailable = true;
  // Both connections share one list and both have printing available, which leaves the user's own
  // rights as the only difference.
  ben->server.get()->meta.get()->supportedTypes = connection->server.get()->meta.get()->supportedTypes.get();
  server->clearLog();

  // Listed as not printable, not listed, and listed in another letter case.
  for (const char* type : {"chart", "map", "Report"}) {
    SCOPED_TRACE(type);
    plan->meta.get()->type = vorn::makeText(type);
    EXPECT_FALSE(ReportManager::isPrintable(plan));
    auto refused = reports()->printReport(nullptr, plan, nullptr, nullptr);
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    ASSERT_TRUE(refused->getWarning());
    EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::UNSUPPORTED_REQUEST);
    EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::REMARK);
  }
  // A user without the right to export PDF, on a server that prints the type.
  EXPECT_FALSE(ReportManager::isPrintable(his));
  // Asked through his own manager. Server and type would allow the print, so the missing right has
  // to be what stops it.
  auto refused = depot->getReportManager(ben)->printReport(nullptr, his, nullptr, nullptr);
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  ASSERT_TRUE(refused->getWarning());
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::UNSUPPORTED_REQUEST);
  // A report that names no location.
  auto unplaced = Report::create();
  unplaced->connection = connection;
  auto invalid = reports()->printReport(nullptr, unplaced, nullptr, nullptr);
  EXPECT_EQ(invalid->getType(), Voucher::WARNING);
  ASSERT_TRUE(invalid->getWarning());
  EXPECT_EQ(invalid->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  // No folder for the printout to land in.
  plan->meta.get()->type = vorn::makeText("report");
  // The setting is kept and put back straight after the call. The refusal is decided inside
  // printReport, so the voucher can be read after the restoration.
  const vorn::Text folder = depot->getConfiguration()->reportSubdirectory.get();
  depot->getConfiguration()->reportSubdirectory = vorn::Text();
  auto nowhere = reports()->printReport(nullptr, plan, nullptr, nullptr);
  depot->getConfiguration()->reportSubdirectory = folder;
  EXPECT_EQ(nowhere->getType(), Voucher::WARNING);
  ASSERT_TRUE(nowhere->getWarning());
  // The missing folder is found before anything is sent. Noticed only at the download, it would
  // have cost a generation and a print on the server.
  EXPECT_EQ(nowhere->getWarning()->getWarningType(), TransportWarning::CONFIGURATION_ERROR);
  settle();
  // The log was cleared after both logons, so this covers the refusals for type, user, location
  // and folder together.
  EXPECT_TRUE(routes().empty()) << testing::PrintToString(routes());
}

TEST_F(ReportServices, TheShareLinkTakesWhatItLacksFromTheServersAddress) {
  // The share address is part of what the server tells about a report, so the report has to be
  // fetched before a link can be built.
  auto fetched = reports()->getReport(plan, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(fetched));
  // Scheme, host and port are those of the connection's server; only the path belongs to the
  // report.
  const std::string expected = "http://127.0.0.1:" + std::to_string(server->port()) + "/share/Board/Plan";
  EXPECT_EQ(*reports()->getShareURL(plan), expected);
  // What the server names, and the link that comes of it (empty: no link).
  const std::pair<std::string, std::string> cases[] = {
      {"https://share.example:8443/p/1", "https://share.example:8443/p/1"},
      {"http://share.example/p/2", "http://share.example/p/2"},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"ftp://share.example/p/4", ""},
      {"data:text/html,<b>x</b>", ""},
  };
  // Complete http and https addresses pass unchanged, even to another host or port. Addresses of
  // any other scheme in the table give no link, so a host never opens one that way.
  for (const auto& [given, link] : cases) {
    SCOPED_TRACE(given);
    plan->meta.get()->shareURL = vorn::makeText(given);
    // Read through a check because a refused address yields null; the table writes that as an
    // empty string.
    const vorn::Text shared = reports()->getShareURL(plan);
    EXPECT_EQ(shared ? *shared : std::string(), link);
  }
  // A report just made from its location has no share address yet, so there is nothing to
  // complete.
  EXPECT_FALSE(reports()->getShareURL(reports()->getReportForLocation(vorn::makeText("/Board/Risks"), true)));
  // A share address on a report that names no location gives no link either.
  auto unplaced = Report::create();
  unplaced->connection = connection;
  unplaced->meta = ReportMetadata::create();
  unplaced->meta.get()->shareURL = vorn::makeText("/share/Board/Plan");
  // The address alone would be enough to build a link, so this shows that the report's location is
  // checked as well.
  EXPECT_FALSE(reports()->getShareURL(unplaced));
}

TEST_F(ReportServices, SubscribingToAnAlertFetchesTheListAgainAndEndsOnce) {
  auto events = std::make_shared<EventLog>();
  // The plan has no alert list at this point, so the list found afterwards can only come from the
  // server.
  auto voucher = reports()->subscribeToAlert(plan, vorn::makeText("revenue-drop"));
  voucher->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<EventLog>::create(events, &EventLog::heard));
  ASSERT_TRUE(finish(voucher));
  settle();
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  // Two requests run under this voucher, yet the host hears a single event, after the second one.
  // Ending at the first would announce a list that is not there yet.
  EXPECT_EQ(events->types.size(), 1U);
  EXPECT_EQ(voucher->getRequestedResource(), plan);
  EXPECT_THAT(routes(), ElementsAre("logon", "getUserCapabilities", "subscribe", "getAlertableItems"));
  ASSERT_TRUE(plan->alertableItems.get());
  ASSERT_EQ(plan->alertableItems.get()->size(), 1U);
  // The flag is read from the list that was fetched after the change, so it is the server's view
  // of the subscription.
  EXPECT_TRUE(plan->alertableItems.get()->at(0)->subscribed.get());

  auto dropped = reports()->unsubscribeFromAlert(plan, vorn::makeText("revenue-drop"));
  ASSERT_TRUE(finish(dropped));
  // Read through the plan again and not through a kept list, because the change may have put a new
  // list in its place.
  EXPECT_FALSE(plan->alertableItems.get()->at(0)->subscribed.get());
  // Without an alert to name, the request is refused at once: the voucher is a warning before the
  // main loop runs.
  EXPECT_EQ(reports()->subscribeToAlert(plan, nullptr)->getType(), Voucher::WARNING);
}

TEST_F(ReportServices, AnAlertChangeTheServerRefusesEndsInAWarningWithoutFetchingTheList) {
  // The list is fetched beforehand so that there is an object to compare with. The refused changes
  // have to leave this very list in place.
  ASSERT_TRUE(finish(reports()->getAlertableItems(plan)));
  const auto list = plan->alertableItems.get();
  ASSERT_TRUE(list);
  const sampleserver::Misbehaviour failed{sampleserver::Misbehaviour::Kind::RETURN_CODE, "-1", 1};
  const sampleserver::Misbehaviour broken{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1};
  const struct {
    const char* name;
    const char* route;
    // Empty for the first row, where the server behaves and refuses by itself because it does not
    // know the alert.
    std::optional<sampleserver::Misbehaviour> answer;
    const char* alert;
    bool subscribe;
  } rows[] = {
      {"an alert the server does not know", "subscribe", std::nullopt, "no-such-alert", true},
      {"a subscription answered as failed", "subscribe", failed, "revenue-drop", true},
      {"an unsubscription answered as failed", "unsubscribe", failed, "revenue-drop", false},
      {"a subscription the server breaks on", "subscribe", broken, "revenue-drop", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.answer) server->misbehave(row.route, *row.answer);
    // Cleared for each row, so the exact list of routes below shows one request and no fetch of
    // the list after it.
    server->clearLog();
    const vorn::Text alert = vorn::makeText(row.alert);
    auto voucher =
        row.subscribe ? reports()->subscribeToAlert(plan, alert) : reports()->unsubscribeFromAlert(plan, alert);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    settle();
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    EXPECT_TRUE(voucher->getWarning());
    EXPECT_THAT(routes(), ElementsAre(row.route));
    // Compares pointers: the host keeps the list it already shows, not an equal copy and not an
    // empty one.
    EXPECT_EQ(plan->alertableItems.get(), list);
    EXPECT_FALSE(list->at(0)->subscribed.get());
  }
}

TEST_F(ReportServices, AlertOperationsAreRefusedAtOnceForAUserWithoutPersonalizationOrAReportWithoutLocation) {
  auto ben = account("ben", "b3n&co");
  ASSERT_EQ(depot->addConnection(ben), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(ben)->logon()));
  // Has a connection that may use alerts but no metadata at all, so the missing location is its
  // only defect.
  auto nowhere = Report::create();
  nowhere->connection = connection;
  struct Row {
    const char* name;
    std::shared_ptr<ReportManager> manager;
    std::shared_ptr<Report> report;
    int warning;
  };
  // The first row has a complete report and a user who lacks the capability; the second has it the
  // other way round. The kind of warning tells a host which of the two it has to deal with.
  const Row rows[] = {
      {"without personalization", depot->getReportManager(ben),
       depot->getReportManager(ben)->getReportForLocation(vorn::makeText("/Board/Plan"), true),
       TransportWarning::UNSUPPORTED_REQUEST},
      {"without location", reports(), nowhere, TransportWarning::INVALID_ARGUMENTS},
  };
  // Removes the second user's logon from the log, so that the empty log at the end speaks for the
  // refused operations alone.
  server->clearLog();
  const vorn::Text alert = vorn::makeText("revenue-drop");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three vouchers exist before the first is examined, and each has to be refused without
    // waiting for the main loop.
    for (const auto& voucher :
         {row.manager->getAlertableItems(row.report), row.manager->subscribeToAlert(row.report, alert),
          row.manager->unsubscribeFromAlert(row.report, alert)}) {
      EXPECT_EQ(voucher->getType(), Voucher::WARNING);
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), row.warning);
    }
  }
  settle();
  EXPECT_TRUE(routes().empty()) << testing::PrintToString(routes());
}

TEST_F(ReportServices, AnAlertListThatCannotLandOnItsReportEndsInAWarning) {
  // A report without alerts is answered without a list: the one it held goes.
  auto risks = reports()->getReportForLocation(vorn::makeText("/Board/Risks"), true);
  // A made-up list with one entry is put there first; without it, an answer that changed nothing
  // would look the same as one that cleared the list.
  risks->alertableItems =
      vorn::MonitoredVector<std::shared_ptr<AlertableElement>>::create({AlertableElement::create()});
  auto none = reports()->getAlertableItems(risks);
  ASSERT_TRUE(finish(none));
  ASSERT_EQ(none->getType(), Voucher::FULFILLED);
  // A missing list and an empty one both mean that there are no alerts, and either is accepted.
  EXPECT_TRUE(!risks->alertableItems.get() || risks->alertableItems.get()->empty());

  auto listed = reports()->getAlertableItems(plan);
  ASSERT_TRUE(finish(listed));
  ASSERT_EQ(listed->getType(), Voucher::FULFILLED);
  const auto list = plan->alertableItems.get();
  ASSERT_TRUE(list);
  // A well-formed answer of another request, where the list was asked for.
  server->misbehave("getAlertableItems", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::WRONG_ROOT,
                                                                    "cachedReportResponse", 1});
  auto spoilt = reports()->getAlertableItems(plan);
  // Attached before the loop runs, so the log can show that the spoilt answer ends the voucher
  // exactly once.
  auto events = EventLog::on(*spoilt);
  ASSERT_TRUE(finish(spoilt));
  EXPECT_EQ(spoilt->getType(), Voucher::WARNING);
  ASSERT_TRUE(spoilt->getWarning());
  EXPECT_EQ(spoilt->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
  EXPECT_EQ(events->types.size(), 1U);
  // An unreadable answer leaves the old list alone, whereas the readable answer without alerts
  // above cleared it. The two must not be confused, or a server error would empty the host's list.
  EXPECT_EQ(plan->alertableItems.get(), list);

  // This has to come last, since it makes the catalogue let go of the plan that the steps above
  // work on.
  expectAnAnswerForAReleasedPlanLandsNowhere("getAlertableItems", [&] { return reports()->getAlertableItems(plan); });
}

TEST_F(ReportServices, SearchAnswersKnownReportsAsThemselvesAndRegistersNothing) {
  // Each plain word gets a "*" behind it, while a word that begins with "-" is passed on as it is.
  // Blanks around the words are dropped, and a text of blanks alone gives no query but null.
  EXPECT_EQ(*ReportManager::buildSearchQuery(vorn::makeText("annual plan")), "annual* plan*");
  EXPECT_EQ(*ReportManager::buildSearchQuery(vorn::makeText("  -plan ")), "-plan");
  EXPECT_FALSE(ReportManager::buildSearchQuery(vorn::makeText("   ")));
  auto voucher = reports()->searchForReports(vorn::makeText("plan"), 10, nullptr);
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto hits = std::dynamic_pointer_cast<Collection>(voucher->getRequestedResource());
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1U);
  // The hit is the very object the catalogue holds, so what the host changes on it is seen
  // everywhere else.
  EXPECT_EQ(hits->at(0), plan);
  // The catalogue's report lacked a display name and type: it takes the hit's metadata.
  EXPECT_EQ(*plan->meta.get()->displayName.get(), "Annual plan");
  // Complete now, it keeps its own metadata when a search finds it again.
  const auto own = plan->meta.get();
  auto again = reports()->searchForReports(vorn::makeText("plan"), 10, nullptr);
  ASSERT_TRUE(finish(again));
  ASSERT_EQ(again->getType(), Voucher::FULFILLED);
  EXPECT_EQ(plan->meta.get(), own);

  auto other = reports()->searchForReports(vorn::makeText("risk"), 10, nullptr);
  ASSERT_TRUE(finish(other));
  auto found = std::dynamic_pointer_cast<Collection>(other->getRequestedResource());
  ASSERT_EQ(found->size(), 1U);
  // The type id tells the exact class, so a hit the catalogue does not know has to stay a bare
  // report and may not be a full one that nobody registered.
  EXPECT_EQ(found->at(0)->getTypeId(), static_cast<int>(typeIdOf<BaseReport>));
  auto bare = std::dynamic_pointer_cast<BaseReport>(found->at(0));
  ASSERT_TRUE(bare);
  // A bare hit still needs its connection, because that is what a later lookup or subscription
  // starts from.
  EXPECT_EQ(bare->connection.get(), connection);
  // The probe with false makes nothing itself; a non-null answer would mean that the search had
  // filled the catalogue with its hits.
  EXPECT_FALSE(reports()->getReportForLocation(vorn::makeText("/Board/Risks"), false));

  connection->server.get()->meta.get()->searchAvailable = false;
  auto refused = reports()->searchForReports(vorn::makeText("plan"), 10, nullptr);
  // The refusal is there at once, so the warning is read without finish(). It is
  // SERVER_UNAVAILABLE, where a print that is switched off gives UNSUPPORTED_REQUEST.
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::SERVER_UNAVAILABLE);
  EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::REMARK);
}

TEST_F(ReportServices, DataItemLabelsLandOnTheReport) {
  auto voucher = reports()->getDuidLabels(plan);
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  // The voucher hands back the report itself and not the labels; those are found in the report's
  // duids.
  EXPECT_EQ(voucher->getRequestedResource(), plan);
  ASSERT_TRUE(plan->duids.get());
  ASSERT_EQ(plan->duids.get()->size(), 1U);
  EXPECT_EQ(*plan->duids.get()->at(0)->label.get(), "Revenue");

  // A report without metadata has no location to ask the server about, so the request is refused
  // before anything is sent.
  auto unplaced = Report::create();
  unplaced->connection = connection;
  auto invalid = reports()->getDuidLabels(unplaced);
  EXPECT_EQ(invalid->getType(), Voucher::WARNING);
  ASSERT_TRUE(invalid->getWarning());
  EXPECT_EQ(invalid->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);

  // Comes last because the plan is out of the catalogue afterwards.
  expectAnAnswerForAReleasedPlanLandsNowhere("getDuidLabels", [&] { return reports()->getDuidLabels(plan); });
}

TEST_F(ReportServices, ASearchOrLabelsAnswerThatCannotBeReadEndsInAWarningAndLandsNothing) {
  // A status of an incomplete answer, which the request engine passes on as a remark, and
  // a well-formed answer of another request, which brings no warning of its own.
  const sampleserver::Misbehaviour incomplete{sampleserver::Misbehaviour::Kind::RETURN_CODE, "3", 1};
  const sampleserver::Misbehaviour otherAnswer{sampleserver::Misbehaviour::Kind::WRONG_ROOT, "cachedReportResponse", 1};
  // The same foreign answer is graded differently by the two callers: a search reports that
  // nothing was found, labels report unreadable media. An incomplete answer keeps the kind and the
  // low level that the request engine gave it.
  const struct {
    const char* name;
    const char* route;
    sampleserver::Misbehaviour answer;
    std::function<std::shared_ptr<Voucher>()> ask;
    int warning;
    vorn::WarningLevel::type level;
  } rows[] = {
      {"search, incomplete", "search", incomplete,
       [&] { return reports()->searchForReports(vorn::makeText("plan"), 10, nullptr); },
       TransportWarning::COMPLETE_WITH_WARNINGS, vorn::WarningLevel::REMARK},
      {"search, another answer", "search", otherAnswer,
       [&] { return reports()->searchForReports(vorn::makeText("plan"), 10, nullptr); },
       TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::SEVERE_FAILURE},
      {"labels, another answer", "getDuidLabels", otherAnswer, [&] { return reports()->getDuidLabels(plan); },
       TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server->misbehave(row.route, row.answer);
    auto voucher = row.ask();
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), row.warning);
    EXPECT_EQ(voucher->getWarning()->getLevel(), row.level);
    // Even with a mere remark nothing is handed out, so a host cannot mistake a partial answer for
    // a whole one.
    EXPECT_FALSE(voucher->getRequestedResource());
  }
  // The report must not be touched by the labels answer either; an empty list here would look like
  // a report without labels.
  EXPECT_FALSE(plan->duids.get());
}

TEST_F(ReportServices, ADataQueryGoesToThePackagesQueryAddressByPost) {
  auto answers = std::make_shared<Answers>();
  // The query is an event that also carries its own answer: the response is dispatched on it, so
  // the listener has to be registered before the query is handed over.
  auto early = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  early->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                          vorn::EventCallback<Answers>::create(answers, &Answers::heard));
  auto subscribed = subscribe("/Board/Plan");
  ASSERT_TRUE(subscribed);
  server->clearLog();
  ReportManager::handleDataQuery(early, subscribed);
  ASSERT_TRUE(testsupport::runSteadily([&] { return !answers->codes.empty(); }, PATIENCE));
  const auto exchanges = server->log();
  // A single request: the relay neither logs on again nor fetches the package once more.
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_EQ(exchanges[0].verb, "POST");
  EXPECT_EQ(exchanges[0].path, "/files/plan/data.xml");
  // A missing header reads as an empty string, so this shows that the debug header is not sent
  // unless debug mode is on.
  EXPECT_EQ(exchanges[0].header("TVX-Debug"), "");

  // Of two query addresses in the package, the last one is taken; in debug mode the
  // query says so.
  depot->setDebug(true);
  // The entries are copied, extended and put back as a new list, so the first address keeps its
  // place before the added one.
  std::vector<std::shared_ptr<ReportAssetURL>> urls(subscribed->manifest.get()->urls.get()->begin(),
                                                    subscribed->manifest.get()->urls.get()->end());
  auto later = ReportAssetURL::create();
  later->type = ReportAssetURLType::REQUERY;
  later->name = vorn::makeText("query-2");
  // Another file that the server knows, so the path in the log tells which of the two addresses
  // was used.
  later->urlString = vorn::makeText(server->origin() + "/files/plan/report.xml");
  urls.push_back(later);
  subscribed->manifest.get()->urls = vorn::MonitoredVector<std::shared_ptr<ReportAssetURL>>::create(urls);
  auto second = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  auto secondAnswers = std::make_shared<Answers>();
  second->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                           vorn::EventCallback<Answers>::create(secondAnswers, &Answers::heard));
  ReportManager::handleDataQuery(second, subscribed);
  ASSERT_TRUE(testsupport::runSteadily([&] { return !secondAnswers->codes.empty(); }, PATIENCE));
  // The log was not cleared in between, so the second query is at index 1.
  ASSERT_EQ(server->log().size(), 2U);
  EXPECT_EQ(server->log()[1].path, "/files/plan/report.xml");
  EXPECT_EQ(server->log()[1].verb, "POST");
  EXPECT_EQ(server->log()[1].header("TVX-Debug"), "true") << testing::PrintToString(server->log()[1].headers);
  depot->setDebug(false);

  // A report without package has no address: the host hears 400 at once, and nothing
  // goes out.
  subscribed->manifest = nullptr;
  auto query = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  auto refused = std::make_shared<Answers>();
  query->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                          vorn::EventCallback<Answers>::create(refused, &Answers::heard));
  ReportManager::handleDataQuery(query, subscribed);
  // No main loop runs between the call and this check, so the refusal has to be dispatched within
  // handleDataQuery itself. A listener registered after the call would miss it.
  EXPECT_THAT(refused->codes, ElementsAre(400));
  EXPECT_EQ(server->log().size(), 2U);

  // A report that no manager serves, never subscribed or no longer, answers at once too.
  auto unsubscribed = subscribe("/Board/Risks");
  ASSERT_TRUE(unsubscribed);
  ASSERT_EQ(depot->removeReport(unsubscribed), nullptr);
  server->clearLog();
  // The first report was subscribed and has been removed, the second was only made from its
  // location. Neither is subscribed now, and that is what decides.
  for (const auto& report : {unsubscribed, reports()->getReportForLocation(vorn::makeText("/Board/New"), true)}) {
    auto unserved = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
    auto heard = std::make_shared<Answers>();
    unserved->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                               vorn::EventCallback<Answers>::create(heard, &Answers::heard));
    ReportManager::handleDataQuery(unserved, report);
    // The code tells the cases apart: 400 is for a report that is served but has no query address,
    // -1 for one that no manager serves.
    EXPECT_THAT(heard->codes, ElementsAre(-1));
  }
  settle();
  EXPECT_TRUE(server->log().empty());
}

TEST_F(ReportServices, APrintCutMidwayKeepsThePrintedFileThatWasThere) {
  const Reprint reprint = reprintSpoiled("cut");
  // An empty path would mean that the first print gave no file, and the comparison below would
  // then hold for two empty texts.
  ASSERT_FALSE(reprint.path.empty());
  EXPECT_EQ(reprint.second->getType(), Voucher::WARNING);
  // The bytes are compared, not just the presence of the file, since a cut download written
  // straight to the path would leave a shorter file of the same name.
  EXPECT_EQ(contentsOf(reprint.path), reprint.whole);
  // Nothing of the cut answer stays beside it.
  for (const auto& entry : std::filesystem::directory_iterator(folderOf(plan))) {
    // Any name that contains "board" other than the printout's own would be a remainder of the
    // broken download. Unrelated files of the folder are ignored.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find("board") == std::string::npos || name == "board.pdf") << name;
  }
}

TEST_F(ReportServices, APageAnsweringAPrintIsNoPrintoutAndLeavesTheOldOneInItsPlace) {
  const Reprint reprint = reprintSpoiled("html");
  ASSERT_FALSE(reprint.path.empty());
  EXPECT_EQ(reprint.second->getType(), Voucher::WARNING);
  ASSERT_TRUE(reprint.second->getWarning());
  // The page arrives complete, so the transfer itself gives no sign of trouble. It has to be
  // recognised by its content, and that before the old printout is replaced.
  EXPECT_EQ(reprint.second->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
  // One event only: the voucher must not announce a printout first and take it back once the page
  // is recognised.
  EXPECT_EQ(reprint.events->types.size(), 1U);
  // The printout the host was handed stays at its path, never the page.
  EXPECT_EQ(contentsOf(reprint.path), reprint.whole);
}

TEST_F(ReportServices, AReprintAnsweredWithoutAPdfKeepsThePrintoutAndOneWithAPdfReplacesIt) {
  auto first = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(first));
  ASSERT_EQ(first->getType(), Voucher::FULFILLED);
  const auto printed = std::dynamic_pointer_cast<FileLocation>(first->getRequestedResource());
  ASSERT_TRUE(printed);
  const std::string path = *printed->path.get();
  const std::string whole = contentsOf(path);
  // The first printout has to be a real one, because the checks below take its content as what
  // must survive.
  ASSERT_EQ(whole.rfind("%PDF-", 0), 0U);
  // Lists the report's folder afresh on each call. The order of a directory listing is not fixed,
  // which does not matter here because just one name is expected.
  auto namesBeside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(plan)))
      names.push_back(entry.path().filename().string());
    return names;
  };
  // A failure status and a sign-in page, both at 200 and whole.
  for (const char* how : {"returncode:-1", "html"}) {
    SCOPED_TRACE(how);
    sampleserver::Misbehaviour spoiled = sampleserver::Misbehaviour::parse(how).value();
    spoiled.times = 1;
    server->misbehave("printReport", spoiled);
    // The same name as before, so the answer is meant for the path where the good printout lies.
    auto again = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(again->getType(), Voucher::WARNING);
    EXPECT_FALSE(again->getRequestedResource());
    EXPECT_EQ(contentsOf(path), whole);
    // The rejected answer must not leave a file under another name either; the old printout stays
    // the only entry.
    EXPECT_THAT(namesBeside(), ElementsAre("board.pdf"));
  }
  // Little more than the opening "%PDF-" makes this text pass as a printout, while the rest
  // differs from the first one, so a replacement can be recognised.
  const std::string newer = "%PDF-1.7 printed again";
  server->misbehave("printReport", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::BODY, newer, 1});
  auto redone = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(redone));
  ASSERT_EQ(redone->getType(), Voucher::FULFILLED);
  const auto replaced = std::dynamic_pointer_cast<FileLocation>(redone->getRequestedResource());
  ASSERT_TRUE(replaced);
  // The replacement keeps the path, so a host that remembered it from the first print finds the
  // new content there.
  EXPECT_EQ(vorn::textView(replaced->path.get()), path);
  EXPECT_EQ(contentsOf(path), newer);
  EXPECT_THAT(namesBeside(), ElementsAre("board.pdf"));
}

TEST_F(ReportServices, APdfThatCannotTakeThePrintoutsNameEndsAsALocalFailureAndLeavesNothingBeside) {
  // This print gives the plan its uuid and its folder, which the next steps need, and leaves a
  // neighbour that the failure must not harm.
  auto first = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("board.pdf"));
  ASSERT_TRUE(finish(first));
  ASSERT_EQ(first->getType(), Voucher::FULFILLED);
  // A folder of the host's own where the printout would go: the answer cannot replace it.
  const std::filesystem::path taken = folderOf(plan) / "taken.pdf";
  std::filesystem::create_directories(taken);
  // The file keeps the folder from being empty, and reading it back afterwards shows that the
  // failed print did not clear the way for itself.
  std::ofstream(taken / "inside") << "the host's own";
  auto blocked = reports()->printReport(nullptr, plan, nullptr, vorn::makeText("taken.pdf"));
  ASSERT_TRUE(finish(blocked));
  EXPECT_EQ(blocked->getType(), Voucher::WARNING);
  ASSERT_TRUE(blocked->getWarning());
  // The server's answer was a good PDF, so the warning names a local failure and not INVALID_MEDIA
  // as for an answer that is no printout.
  EXPECT_EQ(blocked->getWarning()->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
  EXPECT_EQ(contentsOf(taken / "inside"), "the host's own");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folderOf(plan)))
    names.push_back(entry.path().filename().string());
  // Two names are expected and a directory listing has no fixed order, so they are sorted before
  // the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("board.pdf", "taken.pdf"));
}

// A quiesced depot starts no logon for the relay, and its resume sends nothing that waits
// there: a data query made meanwhile ends at once, as those waiting when it came did, and
// the first one after the resume goes.
TEST_F(ReportServices, ADataQueryWhileTheDepotIsQuiescedEndsAtOnce) {
  auto subscribed = subscribe("/Board/Plan");
  ASSERT_TRUE(subscribed);
  // The subscription is complete before the depot is quiesced, so the query fails for that reason
  // alone and not for want of a package.
  ASSERT_EQ(depot->quiesce(), nullptr);
  settle();
  server->clearLog();
  auto query = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  auto answers = std::make_shared<Answers>();
  query->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                          vorn::EventCallback<Answers>::create(answers, &Answers::heard));
  ReportManager::handleDataQuery(query, subscribed);
  // Checked before the main loop runs again, so the cancellation has to be dispatched during the
  // call.
  EXPECT_THAT(answers->codes, ElementsAre(vorn::HttpFailureCode::CANCELLED));

  ASSERT_EQ(depot->resume(), nullptr);
  settle();
  // Still a single code after the resume: the cancelled query was not kept and is not answered a
  // second time.
  EXPECT_THAT(answers->codes, ElementsAre(vorn::HttpFailureCode::CANCELLED));
  // A fresh query with listeners of its own, so its answer cannot be mixed up with that of the
  // cancelled one.
  auto after = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  auto afterAnswers = std::make_shared<Answers>();
  after->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                          vorn::EventCallback<Answers>::create(afterAnswers, &Answers::heard));
  ReportManager::handleDataQuery(after, subscribed);
  ASSERT_TRUE(testsupport::runSteadily([&] { return !afterAnswers->codes.empty(); }, PATIENCE));
  // The server's own answer, whatever it says.
  EXPECT_THAT(afterAnswers->codes, ElementsAre(testing::Gt(0)));
  const auto exchanges = server->log();
  // Counted by path, because the resumed depot may send other requests of its own. The count of
  // one shows that the cancelled query never reached the server.
  EXPECT_EQ(std::count_if(exchanges.begin(), exchanges.end(),
                          [](const auto& exchange) { return exchange.path == "/files/plan/data.xml"; }),
            1);
}

}  // namespace
}  // namespace reporttest
