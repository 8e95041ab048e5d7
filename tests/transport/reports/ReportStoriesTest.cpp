// The report manager's stories through the sample server: subscribing, restarting,
// updating only what changed, generation polls, the failure path and hostile packages.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/QueueStep.h"
#include "support/RunSteadily.h"
#include "transport/protocol/messages/Response.h"
#include "transport/reports/ReportFixture.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/OperationManager.h"

namespace reporttest {
namespace {

using namespace transport;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

/// The files of the report at "/Board/Plan" (its REQUERY address is no file).
constexpr int PLAN_FILES = 3;

TEST_F(ReportStory, SubscribedReportKeepsEveryFileAcrossARestart) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  EXPECT_EQ(fileOf(report, "report.xml"), "<report name=\"plan\"/>\n");
  EXPECT_EQ(fileOf(report, "images/logo.png"), "not really a png\n");
  EXPECT_EQ(report->downloadStatus.get()->numberOfRequiredAssets.get(), 3);  // the REQUERY address is no file
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
  // The report keeps the package it took, not the server's list of packages.
  EXPECT_TRUE(report->manifest.get());
  EXPECT_FALSE(report->meta.get()->cachedReports.get());

  restart();
  auto restored = depot->getAllSubscribedReports(connection);
  ASSERT_EQ(restored.size(), 1U);
  EXPECT_EQ(reports()->getReportForLocation(vorn::makeText("/Board/Plan"), false), restored[0]);
  EXPECT_EQ(fileOf(restored[0], "data.xml"), "<data rows=\"3\"/>\n");
  EXPECT_FLOAT_EQ(reports()->getSubscriptionProgress(restored[0]), 1.0F);
  // Never looked at since it arrived; once opened it is an ordinary report.
  EXPECT_EQ(reports()->getReportStatus(restored[0]), ReportStatus::NEW);
  tick(60);
  reports()->reportOpened(restored[0]);
  EXPECT_EQ(reports()->getReportStatus(restored[0]), ReportStatus::NORMAL);
}

TEST_F(ReportStory, AtTheNextStartAConnectionNowTetheredKeepsItsSubscriptionsButNotTheirFiles) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  ASSERT_FALSE(fileOf(report, "report.xml").empty());
  // The server now has the user's report data purged from the device.
  auto user = UserInfo::create();
  user->capabilities = vorn::MonitoredVector<Capability::type>::create({Capability::PURGE_MOBILE_REPORT_DATA});
  connection->userInfo = user;
  (void)depot->commit();
  server->clearLog();
  restartWithoutQuiesce();
  ASSERT_TRUE(depot->getConnectionManager(connection)->isTetheredConnection());
  auto restored = depot->getAllSubscribedReports(connection);
  ASSERT_EQ(restored.size(), 1U);
  EXPECT_FALSE(restored[0]->downloadStatus.get());
  settle();
  EXPECT_FALSE(std::filesystem::exists(folderOf(restored[0])));
  // Nothing is fetched again for it.
  EXPECT_TRUE(filesFetched().empty());
}

TEST_F(ReportStory, UpdateFetchesOnlyWhatChanged) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"4\"/>\n");
  server->clearLog();
  auto events = std::make_shared<EventLog>();
  report->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(events, &EventLog::heard));

  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(downloaded(report));
  EXPECT_THAT(filesFetched(), ElementsAre("plan/data.xml"));
  EXPECT_EQ(fileOf(report, "data.xml"), "<data rows=\"4\"/>\n");
  EXPECT_EQ(fileOf(report, "report.xml"), "<report name=\"plan\"/>\n");
  EXPECT_EQ(events->count(ReportManager::REPORT_UPDATED), 1);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportStory, AFailedRegenerationLetsTheUpdateCheckGoOnWithTheNextReport) {
  auto plan = subscribe("/Board/Plan");
  auto risks = subscribe("/Board/Risks");
  ASSERT_TRUE(plan && risks);
  // The first regeneration fails, or both: the last one's failure ends the check too.
  for (const int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    const std::string round = std::to_string(failures);
    server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"" + round + "\"/>\n");
    server->replaceAsset("/Board/Risks", "report.xml", "<report name=\"risks-" + round + "\"/>\n");
    server->misbehave("generateReport",
                      sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", failures});
    server->clearLog();
    auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
    auto events = EventLog::on(*check);
    ASSERT_TRUE(finish(check));
    EXPECT_EQ(check->getType(), Voucher::FULFILLED);
    EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
    EXPECT_FALSE(check->getWarning());
    EXPECT_EQ(countOf("generateReport"), 2);
    for (const auto& report : {plan, risks}) EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
    ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  }
}

TEST_F(ReportStory, AFetchWhoseGenerationFailsLeavesTheReportOnThePackageItsFilesCameFrom) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  const auto heldKey = [&] {
    for (const auto& url : *report->manifest.get()->urls.get())
      if (vorn::textView(url->name.get()) == "data.xml") return std::string(vorn::textView(url->contentKey.get()));
    return std::string();
  };
  const std::string before = heldKey();
  ASSERT_FALSE(before.empty());
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"5\"/>\n");
  // Metadata short of complete makes the retrieval fetch the report first; that answer
  // names the new package, and the generation after it fails.
  report->meta.get()->type = vorn::Text();
  server->misbehave("generateReport",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1});
  auto retrieval = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(retrieval));
  EXPECT_EQ(retrieval->getType(), Voucher::WARNING);
  EXPECT_EQ(heldKey(), before);
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());

  // So the next update check asks for the package again, and the changed file comes.
  server->clearLog();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  ASSERT_TRUE(downloaded(report));
  EXPECT_THAT(filesFetched(), ElementsAre("plan/data.xml"));
  EXPECT_EQ(fileOf(report, "data.xml"), "<data rows=\"5\"/>\n");
}

TEST_F(ReportStory, AReportWhoseFileFailedAsksTheCheckForItsPackageAgain) {
  depot->getConfiguration()->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  server->misbehave(FILES_ROUTE, sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 2});
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->downloadStatus.get()->numberOfFailedDownloads.get(), 1);
  server->clearLog();
  auto check = reports()->checkForUpdates({report});
  ASSERT_TRUE(finish(check));
  const auto exchanges = server->log();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges[0].route, "checkForReportUpdates");
  EXPECT_NE(exchanges[0].body.find("<clientDate>1970-01-01T00:00:00Z</clientDate>"), std::string::npos)
      << exchanges[0].body;
}

TEST_F(ReportStory, AFetchAnsweredWithoutReportEndsTheRetrievalBeforeAnyGeneration) {
  // A well-formed answer of another request, which names no report, where the report
  // was asked for; or the report's answer naming it by an empty location.
  const sampleserver::Misbehaviour answers[] = {
      {sampleserver::Misbehaviour::Kind::WRONG_ROOT, "searchResponse", 1},
      {sampleserver::Misbehaviour::Kind::BODY,
       "<reportResponse><returnCode>0</returnCode><reportMetadata><displayName>Plan</displayName>"
       "<storageLocation></storageLocation><shortName>Plan</shortName><type>report</type></reportMetadata>"
       "</reportResponse>",
       1},
  };
  auto plan = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  const std::vector<std::pair<const char*, std::function<std::shared_ptr<Voucher>()>>> retrievals = {
      {"by report", [&] { return reports()->getReport(plan, SubscribeMethod::MANUAL); }},
      {"by repository key", [&] { return reports()->getReportByReposKey(vorn::makeText("R-1")); }},
  };
  for (const auto& spoilt : answers)
    for (const auto& [name, retrieve] : retrievals) {
      SCOPED_TRACE(name + (" / " + spoilt.argument));
      server->misbehave("getReport", spoilt);
      server->clearLog();
      auto voucher = retrieve();
      auto events = EventLog::on(*voucher);
      ASSERT_TRUE(finish(voucher));
      // The answer brings no warning of its own, so the retrieval ends with that of an
      // unusable answer.
      EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
      EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
      EXPECT_EQ(countOf("getReport"), 1);
      EXPECT_EQ(countOf("generateReport"), 0);
    }
  EXPECT_FALSE(plan->displayRecord.get()->isGenerateInProgress.get());
}

TEST_F(ReportStory, AReportUnsubscribedWhileTheUpdateCheckRunsIsNotRegeneratedByItsAnswer) {
  auto plan = subscribe("/Board/Plan");
  auto risks = subscribe("/Board/Risks");
  ASSERT_TRUE(plan && risks);
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"4\"/>\n");
  server->replaceAsset("/Board/Risks", "report.xml", "<report name=\"risks-2\"/>\n");
  server->holdRoute("checkForReportUpdates");
  server->clearLog();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  auto events = EventLog::on(*check);
  ASSERT_TRUE(runUntilHeld("checkForReportUpdates", 1));
  const std::filesystem::path risksFolder = folderOf(risks);
  ASSERT_EQ(depot->removeReport(risks), nullptr);
  server->release("checkForReportUpdates");
  ASSERT_TRUE(finish(check));
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
  // The answer names both; only the report still subscribed is generated and fetched.
  EXPECT_EQ(countOf("generateReport"), 1);
  EXPECT_EQ(fileOf(plan, "data.xml"), "<data rows=\"4\"/>\n");
  EXPECT_FALSE(risks->manifest.get());
  EXPECT_FALSE(risks->displayRecord.get());
  EXPECT_FALSE(std::filesystem::exists(risksFolder));
  EXPECT_THAT(depot->getAllSubscribedReports(connection), testing::ElementsAre(plan));
}

TEST_F(ReportStory, AReportRemovedWhileItsGenerationIsOnItsWayIsNeitherSubscribedAgainNorDownloaded) {
  auto report = reports()->getReportForLocation(vorn::makeText("/Board/Risks"), true);
  server->holdRoute("generateReport");
  server->clearLog();
  auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(runUntilHeld("generateReport", 1));
  const std::filesystem::path reportFolder = folderOf(report);
  ASSERT_EQ(depot->removeReport(report), nullptr);
  server->release("generateReport");
  ASSERT_TRUE(finish(voucher));
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  // The package folds only into a report still subscribed: the chain ends, and nothing of
  // the removed report comes back.
  EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
  EXPECT_TRUE(filesFetched().empty());
  EXPECT_FALSE(report->manifest.get());
  EXPECT_FALSE(report->displayRecord.get());
  EXPECT_FALSE(report->downloadStatus.get());
  EXPECT_FALSE(std::filesystem::exists(reportFolder));
  EXPECT_TRUE(depot->getAllSubscribedReports(connection).empty());
  EXPECT_FALSE(depot->getDownloadManager()->isDownloadInProgress(report));
}

/// Runs `act` once, when the first event of `type` arrives.
struct OnFirst {
  int type;
  std::function<void()> act;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    if (event->getType() != type || !act) return;
    std::function<void()> once = std::move(act);
    act = nullptr;
    once();
  }
};

// The host may remove a report from the listener that hears of its package: the package
// then folds no further, so no file of it is fetched for a report no longer subscribed.
TEST_F(ReportStory, AReportRemovedByTheListenerOfItsFirstPackageIsNeitherDownloadedNorSubscribedAgain) {
  auto report = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  std::filesystem::path reportFolder;
  auto remover = std::make_shared<OnFirst>(OnFirst{ReportManager::REPORT_READY, [&] {
                                                     reportFolder = folderOf(report);
                                                     EXPECT_EQ(depot->removeReport(report), nullptr);
                                                   }});
  report->addEventListener(ReportManager::REPORT_READY, vorn::EventCallback<OnFirst>::create(remover, &OnFirst::heard));
  server->clearLog();
  auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  EXPECT_FALSE(remover->act);
  EXPECT_TRUE(filesFetched().empty());
  EXPECT_FALSE(report->manifest.get());
  EXPECT_FALSE(report->downloadStatus.get());
  EXPECT_FALSE(report->uuid.get());
  EXPECT_FALSE(reportFolder.empty());
  EXPECT_FALSE(std::filesystem::exists(reportFolder));
  EXPECT_TRUE(depot->getAllSubscribedReports(connection).empty());
  EXPECT_FALSE(depot->getDownloadManager()->isDownloadInProgress(report));
}

// The host may cancel the retrieval from the listener that hears of its package: the
// voucher still ends once.
TEST_F(ReportStory, ARetrievalCancelledByTheListenerOfItsPackageEndsOnce) {
  auto report = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  std::shared_ptr<Voucher> voucher;
  auto canceller =
      std::make_shared<OnFirst>(OnFirst{ReportManager::REPORT_READY, [&] { (void)reports()->cancel(voucher); }});
  report->addEventListener(ReportManager::REPORT_READY,
                           vorn::EventCallback<OnFirst>::create(canceller, &OnFirst::heard));
  voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  auto events = EventLog::on(*voucher);
  ASSERT_TRUE(finish(voucher));
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  settle();
  EXPECT_FALSE(canceller->act);
  EXPECT_EQ(events->types.size(), 1U);
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
}

// Or remove its connection, or quiesce the depot, from there: the voucher still ends once.
TEST_F(ReportStory, ARetrievalWhoseConnectionGoesOrWhoseDepotQuiescesInTheListenerOfItsPackageEndsOnce) {
  struct Act {
    const char* name;
    const char* location;  // a report of its own, whose first package each hears
    std::function<void()> act;
    bool keepsDownload;
  };
  const Act acts[] = {
      {"quiesce", "/Board/Plan", [&] { (void)depot->quiesce(); }, true},
      {"removal", "/Board/Risks", [&] { (void)depot->removeConnection(connection); }, false},
  };
  for (const auto& [name, location, act, keepsDownload] : acts) {
    SCOPED_TRACE(name);
    auto report = reports()->getReportForLocation(vorn::makeText(location), true);
    auto actor = std::make_shared<OnFirst>(OnFirst{ReportManager::REPORT_READY, act});
    report->addEventListener(ReportManager::REPORT_READY, vorn::EventCallback<OnFirst>::create(actor, &OnFirst::heard));
    auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(finish(voucher));
    settle();
    EXPECT_FALSE(actor->act);
    // The package was in: the retrieval ends as fulfilled, once.
    EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
    // A quiesced depot holds the download until it resumes; a connection gone takes none.
    EXPECT_EQ(depot->getDownloadManager()->isDownloadInProgress(report), keepsDownload);
    report->removeEventListener(ReportManager::REPORT_READY, actor.get());
    if (depot->getStatus() == DepotStatus::QUIESCED) {
      ASSERT_EQ(depot->resume(), nullptr);
    }
  }
}

TEST_F(ReportStory, AFileAPackageListedTwiceIsKeptWhenTheNextPackageListsItOnce) {
  server->addReport("/Board/Twice", {{"a.xml", "one"}, {"a.xml", "one"}});
  auto report = subscribe("/Board/Twice");
  ASSERT_TRUE(report);
  ASSERT_EQ(fileOf(report, "a.xml"), "one");

  // The next package names the file once, with the content key it had, and a new one.
  server->addReport("/Board/Twice", {{"a.xml", "one"}, {"b.xml", "two"}});
  server->clearLog();
  auto again = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(downloaded(report));
  EXPECT_EQ(filesFetched().size(), 1U);  // b.xml alone
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  const auto status = report->downloadStatus.get();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->assets.get()->size(), 2U);
  EXPECT_EQ(status->numberOfAvailableAssets.get(), 2);
  EXPECT_EQ(status->numberOfFailedDownloads.get(), 0);
}

TEST_F(ReportStory, AnUpdateCheckOfReportsThatAreNotSubscribedSendsNothing) {
  auto known = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), true);
  server->clearLog();
  auto check = reports()->checkForUpdates({known});
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  ASSERT_TRUE(check->getWarning());
  EXPECT_EQ(check->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  settle();
  EXPECT_TRUE(routes().empty());
}

TEST_F(ReportStory, AReportThatTheUpdateAnswerNamesAgainIsRegeneratedOnce) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"4\"/>\n");
  server->clearLog();
  // The check names the report three times, and the server's answer with it: one answer
  // must not make a regeneration, and a fetch of the package, for each time it names
  // a report.
  auto check = reports()->checkForUpdates({report, report, report});
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(downloaded(report));
  const auto sent = routes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "generateReport"), 1) << testing::PrintToString(sent);
  EXPECT_EQ(fileOf(report, "data.xml"), "<data rows=\"4\"/>\n");
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
}

TEST_F(ReportStory, ADownloadKilledHalfWayResumesAtTheNextStartWithoutFetchingFinishedFiles) {
  // The files answer slowly, so the process "dies" while they are in flight.
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"5\"/>\n");
  server->misbehave("files", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::DELAY, "60000", -1});
  auto plan = reports()->getReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(plan));
  auto subscribed = std::dynamic_pointer_cast<Report>(plan->getRequestedResource());
  ASSERT_TRUE(subscribed);
  EXPECT_EQ(reports()->getReportStatus(subscribed), ReportStatus::DOWNLOADING);
  (void)depot->commit();

  // Killed: nothing is quiesced or saved beyond what the depot wrote as it went.
  server->stop();
  server->behaveEverywhere();
  server->start();
  connection->server.get()->port = server->port();
  (void)depot->commit();
  server->clearLog();
  restartWithoutQuiesce();
  auto restored = reports()->getReportForLocation(vorn::makeText("/Board/Plan"), false);
  ASSERT_TRUE(restored);
  ASSERT_TRUE(downloaded(restored));
  EXPECT_THAT(filesFetched(), UnorderedElementsAre("plan/report.xml", "plan/data.xml", "plan/logo.png"));
  EXPECT_EQ(fileOf(restored, "data.xml"), "<data rows=\"5\"/>\n");
  // The report that had finished is not fetched again.
  server->clearLog();
  reports()->restartPendingDownloads(depot->getAllSubscribedReports(connection));
  settle();
  EXPECT_TRUE(filesFetched().empty());
}

TEST_F(ReportStory, AReportIsFetchedBeforeItsGenerationUnlessItsMetadataIsCompleteAndItHasAPackage) {
  const auto generationSteps = [&] {
    std::vector<std::string> steps;
    for (const std::string& route : routes())
      if (route == "getReport" || route == "generateReport") steps.push_back(route);
    return steps;
  };
  // Metadata as complete as a listing gives it, but no package yet: the fetch comes first.
  auto report = reports()->getReportForLocation(vorn::makeText("/Board/Risks"), true);
  report->meta.get()->displayName = vorn::makeText("Risk register");
  report->meta.get()->type = vorn::makeText("report");
  server->clearLog();
  auto first = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(first->getType(), Voucher::FULFILLED);
  EXPECT_THAT(generationSteps(), ElementsAre("getReport", "generateReport"));
  ASSERT_TRUE(downloaded(report));
  // Complete and with its package: the generation alone.
  server->clearLog();
  auto again = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  EXPECT_THAT(generationSteps(), ElementsAre("generateReport"));
}

TEST_F(ReportStory, GenerationIsPolledOnTheTimerTicksUntilThePackageIsThere) {
  server->setGenerationChecks(2);
  auto voucher = reports()->getReport(vorn::makeText("/Board/Risks"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(pollWaits());
  EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
  EXPECT_THAT(routes(), testing::Not(testing::Contains("checkReportGeneration")));

  tick(14);
  settle();
  EXPECT_THAT(routes(), testing::Not(testing::Contains("checkReportGeneration")));
  tick(1);
  ASSERT_TRUE(pollWaits());
  EXPECT_EQ(countOf("checkReportGeneration"), 1);
  EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
  tick(15);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  const auto exchanges = server->log();
  const auto& checkCall = *std::find_if(exchanges.begin(), exchanges.end(),
                                        [](const auto& exchange) { return exchange.route == "checkReportGeneration"; });
  EXPECT_NE(checkCall.query.find("timeout=5"), std::string::npos);
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(downloaded(report));
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportStory, AGenerationThatTimesOutIsRescuedByStatusChecks) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  server->replaceAsset("/Board/Risks", "report.xml", "<report name=\"risks-2\"/>\n");
  server->misbehave("generateReport",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1});
  server->clearLog();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(pollWaits());
  EXPECT_EQ(check->getType(), Voucher::ISSUED);
  tick(15);
  // The status check finds the package of a new date, and the check ends although its
  // last regeneration was rescued.
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_THAT(routes(), testing::Contains("getReport"));
  ASSERT_TRUE(downloaded(report));
  EXPECT_EQ(fileOf(report, "report.xml"), "<report name=\"risks-2\"/>\n");
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(ReportStory, AGenerationAnsweredWithNothingUsableIsRescuedByStatusChecks) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  // An answer of another kind, or one whose token is empty and so names no generation.
  const sampleserver::Misbehaviour answers[] = {
      {sampleserver::Misbehaviour::Kind::WRONG_ROOT, "", 1},
      {sampleserver::Misbehaviour::Kind::BODY,
       "<reportResponse><returnCode>0</returnCode><token></token></reportResponse>", 1},
  };
  int round = 0;
  for (const auto& spoilt : answers) {
    SCOPED_TRACE(spoilt.argument);
    const std::string content = "<report name=\"risks-" + std::to_string(++round) + "\"/>\n";
    server->replaceAsset("/Board/Risks", "report.xml", content);
    server->misbehave("generateReport", spoilt);
    server->clearLog();
    auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(pollWaits());
    EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
    tick(15);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    EXPECT_EQ(countOf("checkReportGeneration"), 0);
    ASSERT_TRUE(downloaded(report));
    EXPECT_EQ(fileOf(report, "report.xml"), content);
  }
}

// Also where the host starts the downloads itself: the report then holds the package it
// took without a download status.
TEST_F(ReportStory, AStatusCheckThatFindsThePackageTheReportHoldsPollsAgain) {
  for (const bool autoStart : {true, false}) {
    SCOPED_TRACE(autoStart ? "downloads started with the package" : "downloads left to the host");
    const std::string location = autoStart ? "/Board/Risks" : "/Board/Plan";
    depot->getConfiguration()->shouldAutoStartReportAssetDownloads = autoStart;
    auto taken = reports()->getReport(vorn::makeText(location), SubscribeMethod::MANUAL);
    ASSERT_TRUE(finish(taken));
    ASSERT_EQ(taken->getType(), Voucher::FULFILLED);
    auto report = std::dynamic_pointer_cast<Report>(taken->getRequestedResource());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->downloadStatus.get() != nullptr, autoStart);
    if (autoStart) {
      ASSERT_TRUE(downloaded(report));
    }
    server->misbehave("generateReport",
                      sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1});
    server->clearLog();
    auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(pollWaits());
    tick(15);
    // The server still has the package the report holds: another check after the interval.
    ASSERT_TRUE(pollWaits());
    EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
    EXPECT_EQ(countOf("getReport"), 1);
    server->replaceAsset(location, "report.xml", "<report name=\"second\"/>\n");
    tick(15);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    EXPECT_EQ(countOf("getReport"), 2);
    ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  }
}

// A report that never took a package holds at most the one its fetch found listed. A
// rescue of its generation takes the package the server lists, also when the server
// keeps that package's date: on the first subscription, and on a retrieval after one
// whose generation failed, which goes straight to the generation.
TEST_F(ReportStory, ARescuedGenerationOfAReportWithoutPackageTakesTheListedOne) {
  const sampleserver::Misbehaviour timeout{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1};
  for (const bool failedBefore : {false, true}) {
    SCOPED_TRACE(failedBefore ? "after a failed retrieval" : "first subscription");
    const std::string location = failedBefore ? "/Board/Plan" : "/Board/Risks";
    auto report = reports()->getReportForLocation(vorn::makeText(location), true);
    if (failedBefore) {
      server->misbehave("generateReport",
                        sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1});
      auto failed = reports()->getReport(report, SubscribeMethod::MANUAL);
      ASSERT_TRUE(finish(failed));
      ASSERT_EQ(failed->getType(), Voucher::WARNING);
    }
    server->misbehave("generateReport", timeout);
    server->clearLog();
    auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(pollWaits());
    EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
    tick(15);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    EXPECT_EQ(voucher->getRequestedResource(), report);
    EXPECT_EQ(countOf("getReport"), failedBefore ? 1 : 2);  // the fetch, if any, and one status check
    ASSERT_TRUE(downloaded(report));
    EXPECT_FALSE(fileOf(report, "report.xml").empty());
    EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
    ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  }
}

// The status check's answer lists a package per data level: the configured level's is
// taken, not the first one listed.
TEST_F(ReportStory, AStatusCheckTakesThePackageOfTheConfiguredDataLevel) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  const std::string path = server->assetPath("/Board/Risks", "report.xml");
  ASSERT_FALSE(path.empty());
  const auto package = [&](const std::string& level, const std::string& cacheKey, const std::string& key) {
    return "<cachedReport><cacheKey>" + cacheKey + "</cacheKey><date>2027-01-0" + std::to_string(key.size()) +
           "T00:00:00Z</date><dataLevel>" + level +
           "</dataLevel><urls><url name=\"report.xml\" type=\"report\" contentKey=\"" + key + "\">" + path +
           "?v=" + key + "</url></urls></cachedReport>";
  };
  server->misbehave("generateReport",
                    sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1});
  server->misbehave("getReport",
                    sampleserver::Misbehaviour{
                        sampleserver::Misbehaviour::Kind::BODY,
                        "<reportResponse><returnCode>0</returnCode><reportMetadata><cachedReports>" +
                            package("baseline", "k-baseline", "b-1") + package("interactive", "k-interactive", "i-22") +
                            "</cachedReports><displayName>Risk register</displayName><storageLocation>/Board/Risks"
                            "</storageLocation><shortName>Risks</shortName><type>report</type></reportMetadata>"
                            "</reportResponse>",
                        1});
  auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(pollWaits());
  tick(15);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(report->manifest.get());
  EXPECT_EQ(vorn::textView(report->manifest.get()->cacheKey.get()), "k-interactive");
  EXPECT_EQ(report->manifest.get()->dataLevel.get(), ReportDataLevel::INTERACTIVE);
  ASSERT_TRUE(downloaded(report));
}

// A generation that waits for the status check rescuing it ends once when the depot
// goes: also for a report manager the host kept after its connection's removal, whose
// check the depot's timers were to bring and no other part of the depot ends.
TEST_F(ReportStory, AGenerationWaitingForItsStatusCheckEndsOnceWhenTheDepotGoes) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "its connection removed first" : "its connection still in the depot");
    auto report = subscribe("/Board/Risks");
    ASSERT_TRUE(report);
    std::shared_ptr<ReportManager> kept = reports();
    server->misbehave("generateReport",
                      sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "408", 1});
    auto voucher = kept->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(pollWaits());
    auto events = EventLog::on(*voucher);
    if (removed) {
      ASSERT_EQ(depot->removeConnection(connection), nullptr);
    }

    depot.reset();
    ASSERT_TRUE(finish(voucher));
    settle();
    EXPECT_EQ(events->types.size(), 1u);
    EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
    if (!removed) restartWithoutQuiesce();
  }
}

TEST_F(ReportStory, AReportTheServerDoesNotKnowEndsInAWarningAndBecomesAZombie) {
  auto events = std::make_shared<EventLog>();
  auto report = reports()->getReportForLocation(vorn::makeText("/Board/Gone"), true);
  report->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(events, &EventLog::heard));
  auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_TRUE(report->isZombie.get());
  EXPECT_EQ(events->count(ReportManager::REPORT_DELETED), 1);
  EXPECT_EQ(reports()->getReportStatus(report), ReportStatus::UNAVAILABLE);
  EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  // A zombie is no longer valid: nothing more is sent about it.
  auto again = reports()->getReport(report, SubscribeMethod::MANUAL);
  EXPECT_EQ(again->getType(), Voucher::WARNING);
  // Removing it from the depot strips it for good.
  ASSERT_EQ(depot->removeReport(report), nullptr);
  EXPECT_FALSE(reports()->getReportForLocation(vorn::makeText("/Board/Gone"), false));
}

TEST_F(ReportStory, APackageNamingFilesOutsideTheReportFolderWritesNothingOutsideIt) {
  auto report = subscribe("/Board/Hostile");
  ASSERT_TRUE(report);
  EXPECT_EQ(fileOf(report, "good.xml"), "<report name=\"good\"/>\n");
  EXPECT_EQ(report->downloadStatus.get()->numberOfRequiredAssets.get(), 1);
  for (const auto& file : everyFile()) {
    const std::string path = file.string();
    const bool inReport = path.rfind(folderOf(report).string(), 0) == 0;
    const bool inData = path.rfind((root / "data").string(), 0) == 0;
    EXPECT_TRUE(inReport || inData) << path;
  }
  EXPECT_THAT(filesFetched(), ElementsAre("hostile/good.xml"));
  EXPECT_EQ(reports()->getReportStatus(report), ReportStatus::NEW);
}

TEST_F(ReportStory, ACancelledUpdateCheckEndsCancelledAndSendsNoFurtherRegeneration) {
  auto plan = subscribe("/Board/Plan");
  auto risks = subscribe("/Board/Risks");
  ASSERT_TRUE(plan && risks);
  server->replaceAsset("/Board/Plan", "data.xml", "changed");
  server->replaceAsset("/Board/Risks", "report.xml", "changed");
  server->setGenerationChecks(2);
  server->clearLog();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(pollWaits());
  EXPECT_TRUE(plan->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_TRUE(risks->displayRecord.get()->isGenerateInProgress.get());
  check->cancel();
  tick(15);
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::CANCELLED);
  tick(15);
  tick(15);
  settle();
  EXPECT_EQ(countOf("generateReport"), 1);
  EXPECT_FALSE(plan->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_FALSE(risks->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  // The generation in flight and the one still queued count as cancelled, not failed.
  const std::string summary = *depot->getActivityReport();
  EXPECT_NE(summary.find("GENERATE_REPORT: 0 In Progress, 2 Complete, 2 Cancelled, 0 Failed\n"), std::string::npos)
      << summary;
  // The next check is accepted.
  auto next = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  EXPECT_EQ(next->getType(), Voucher::ISSUED);
  next->cancel();
  ASSERT_TRUE(finish(next));
}

// A generation check that fails ends the chain it polled for: the voucher once, in a
// warning, and the report no longer shows as being generated. A check names a token, not
// a report: a server that no longer knows the token (it lost the generation) says nothing
// about the report either, which stays subscribed with its files.
TEST_F(ReportStory, AGenerationCheckThatFailsEndsItsChainAndKeepsTheReport) {
  logOn();
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  const std::string before = fileOf(report, "report.xml");
  ASSERT_FALSE(before.empty());
  auto reportEvents = EventLog::on(*report);
  const std::pair<const char*, sampleserver::Misbehaviour> failures[] = {
      {"server error", {sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1}},
      {"token not known", {sampleserver::Misbehaviour::Kind::RETURN_CODE, "2", 1}},
  };
  int round = 0;
  for (const auto& [name, failure] : failures) {
    SCOPED_TRACE(name);
    ++round;
    server->setGenerationChecks(2);
    server->misbehave("checkReportGeneration", failure);
    server->clearLog();
    auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
    auto events = EventLog::on(*voucher);
    ASSERT_TRUE(pollWaits());
    EXPECT_TRUE(report->displayRecord.get()->isGenerateInProgress.get());
    tick(15);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    EXPECT_EQ(countOf("checkReportGeneration"), 1);
    EXPECT_FALSE(report->displayRecord.get()->isGenerateInProgress.get());
    EXPECT_FALSE(report->isZombie.get());
    EXPECT_EQ(reportEvents->count(ReportManager::REPORT_DELETED), 0);
    EXPECT_NE(reports()->getReportStatus(report), ReportStatus::UNAVAILABLE);
    EXPECT_EQ(fileOf(report, "report.xml"), before);
    settle();
    EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
    const std::string summary = *depot->getActivityReport();
    const std::string counts = std::to_string(round) + " Complete, 0 Cancelled, " + std::to_string(round) + " Failed\n";
    EXPECT_NE(summary.find("GENERATE_REPORT: 0 In Progress, " + counts), std::string::npos) << summary;
    // It is still subscribed, and the next retrieval goes out for it.
    EXPECT_TRUE(depot->getSubscribedReport(report->uuid.get()));
    server->setGenerationChecks(0);
    auto again = reports()->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  }
}

// A chain whose generation waits for the tick of its next check ends when it is cancelled
// or the depot quiesces, not at a tick that may be far off or, after a quiesce, never
// comes; the check is not sent afterwards.
TEST_F(ReportStory, AGenerationWaitingForItsNextCheckEndsAtOnceWhenCancelledOrQuiesced) {
  logOn();
  struct Case {
    const char* what;
    bool print;
    bool quiesce;
  };
  for (const Case& each : {Case{"a subscription, cancelled", false, false}, Case{"a print, cancelled", true, false},
                           Case{"a subscription, quiesced", false, true}}) {
    SCOPED_TRACE(each.what);
    server->setGenerationChecks(2);
    server->clearLog();
    auto report = reports()->getReportForLocation(vorn::makeText("/Board/Risks"), true);
    auto voucher = each.print ? reports()->printReport(nullptr, report, nullptr, nullptr)
                              : reports()->getReport(report, SubscribeMethod::MANUAL);
    ASSERT_TRUE(pollWaits());
    auto events = EventLog::on(*voucher);
    if (each.quiesce)
      ASSERT_EQ(depot->quiesce(), nullptr);
    else
      voucher->cancel();
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::REQUEST_CANCELLED);
    settle();
    EXPECT_EQ(depot->getStatus(), each.quiesce ? DepotStatus::QUIESCED : DepotStatus::IDLE);
    if (const auto& record = report->displayRecord.get()) {
      EXPECT_FALSE(record->isGenerateInProgress.get());
    }
    if (each.quiesce) {
      ASSERT_EQ(depot->resume(), nullptr);
      logOn();
    }
    tick(15);
    tick(15);
    settle();
    EXPECT_EQ(countOf("checkReportGeneration"), 0);
    EXPECT_EQ(events->types.size(), 1u);
  }
  EXPECT_NE(depot->getActivityReport()->find("GENERATE_REPORT: 0 In Progress, 0 Complete, 3 Cancelled, 0 Failed\n"),
            std::string::npos)
      << *depot->getActivityReport();
}

TEST_F(ReportStory, ATetheredReportIsFetchedAndItsActivityEnds) {
  auto tethered = account("tess", "tethered-9");
  tethered->description = vorn::makeText("tethered");
  ASSERT_EQ(depot->addConnection(tethered), nullptr);
  auto logon = depot->getConnectionManager(tethered)->logon();
  ASSERT_TRUE(finish(logon));
  ASSERT_TRUE(depot->getConnectionManager(tethered)->isTetheredConnection());
  auto manager = depot->getReportManager(tethered);
  auto voucher = manager->initializeTetheredReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(report);
  EXPECT_TRUE(manager->isTethered(report));
  EXPECT_EQ(manager->getReportStatus(report), ReportStatus::NEW);
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  // Complete metadata now: opening it again sends nothing.
  server->clearLog();
  auto again = manager->initializeTetheredReport(report, SubscribeMethod::MANUAL);
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  settle();
  EXPECT_TRUE(routes().empty());
}

TEST_F(ReportStory, ATetheredFetchThatFailsOrIsStoppedByAQuiesceEndsItsActivity) {
  auto tethered = account("tess", "tethered-9");
  tethered->description = vorn::makeText("tethered");
  ASSERT_EQ(depot->addConnection(tethered), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(tethered)->logon()));
  auto manager = depot->getReportManager(tethered);

  server->misbehave("getReport", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1});
  auto failed = manager->initializeTetheredReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(failed));
  EXPECT_EQ(failed->getType(), Voucher::WARNING);
  settle();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

  server->holdRoute("getReport");
  auto stopped = manager->initializeTetheredReport(vorn::makeText("/Board/Risks"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(runUntilHeld("getReport", 1));
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);
  ASSERT_EQ(depot->quiesce(), nullptr);
  server->release("getReport");
  ASSERT_TRUE(finish(stopped));
  EXPECT_EQ(stopped->getType(), Voucher::CANCELLED);
  settle();
  ASSERT_EQ(depot->resume(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  EXPECT_NE(depot->getActivityReport()->find("GENERATE_REPORT: 0 In Progress, 0 Complete, 1 Cancelled, 1 Failed"),
            std::string::npos)
      << *depot->getActivityReport();
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

using namespace transport;
using testing::UnorderedElementsAre;

TEST_F(ReportStory, WithAStyleAdapterAStyleSheetComesTwiceUnderItsOwnNames) {
  depot->getConfiguration()->cssAdapter = CSSAdapter::UI5;
  auto report = subscribe("/Board/Styled");
  ASSERT_TRUE(report);
  const auto& assets = *report->downloadStatus.get()->assets.get();
  ASSERT_EQ(assets.size(), 2U);
  EXPECT_EQ(*assets[1]->url.get()->name.get(), "UI5.style.css");
  EXPECT_EQ(*assets[1]->url.get()->contentKey.get(), "UI5.css-1");
  EXPECT_EQ(fileOf(report, "UI5.style.css"), "body { color: black; }\n");
  std::vector<std::string> queries;
  for (const auto& exchange : server->log())
    if (exchange.route == "files") queries.push_back(exchange.query);
  EXPECT_THAT(queries, UnorderedElementsAre("v=css-1", "v=css-1&adapter=CSS_UI5"));
}

TEST_F(ReportStory, WithoutAutomaticUpdatesACheckOnlyAnnouncesTheChangeAndAGoneReportIsDeleted) {
  depot->getConfiguration()->shouldAutoUpdateSubscribedReports = false;
  auto plan = subscribe("/Board/Plan");
  ASSERT_TRUE(plan);
  // A report the server no longer has, and one whose file changed.
  auto gone = reports()->getReportForLocation(vorn::makeText("/Board/Forgotten"), true);
  gone->uuid = vorn::makeText("u-forgotten");
  ASSERT_EQ(depot->addReportToCache(gone), nullptr);
  server->replaceAsset("/Board/Plan", "data.xml", "changed");
  auto events = std::make_shared<EventLog>();
  plan->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<EventLog>::create(events, &EventLog::heard));
  server->clearLog();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(events->count(ReportManager::REPORT_CHANGED), 1);
  EXPECT_THAT(routes(), testing::ElementsAre("checkForReportUpdates"));
  EXPECT_EQ(fileOf(plan, "data.xml"), "<data rows=\"3\"/>\n");
  EXPECT_TRUE(gone->isZombie.get());
  EXPECT_EQ(reports()->getReportStatus(gone), ReportStatus::UNAVAILABLE);
}

// The host may cancel the check from the listener that hears of a changed or deleted
// report while the answer is read: the check still ends once, and with regenerations
// queued behind it, ends cancelled with none of them left running.
TEST_F(ReportStory, AnUpdateCheckCancelledByTheListenerOfItsAnswerEndsOnce) {
  auto plan = subscribe("/Board/Plan");
  ASSERT_TRUE(plan);
  server->replaceAsset("/Board/Plan", "data.xml", "changed");
  struct Row {
    const char* name;
    bool autoUpdate;
    bool onPlan;  // the listener hears the plan's change, else the other report's deletion
    int ending;
  };
  const Row rows[] = {
      {"announced change", false, true, Voucher::FULFILLED},
      {"deletion, changes announced", false, false, Voucher::FULFILLED},
      {"deletion, regeneration queued", true, false, Voucher::CANCELLED},
  };
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    depot->getConfiguration()->shouldAutoUpdateSubscribedReports = row.autoUpdate;
    // A report the server does not know, which its answer names as gone.
    const std::string name = "/Board/Forgotten-" + std::to_string(++made);
    auto gone = reports()->getReportForLocation(vorn::makeText(name), true);
    gone->uuid = vorn::makeText("u" + name.substr(name.rfind('/') + 1));
    ASSERT_EQ(depot->addReportToCache(gone), nullptr);
    const std::shared_ptr<Report>& heard = row.onPlan ? plan : gone;
    const int type = row.onPlan ? ReportManager::REPORT_CHANGED : ReportManager::REPORT_DELETED;
    std::shared_ptr<Voucher> check;
    auto canceller = std::make_shared<OnFirst>(OnFirst{type, [&] { (void)reports()->cancel(check); }});
    heard->addEventListener(type, vorn::EventCallback<OnFirst>::create(canceller, &OnFirst::heard));
    server->clearLog();
    check = reports()->checkForUpdates({plan, gone});
    auto events = EventLog::on(*check);
    ASSERT_TRUE(finish(check));
    ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
    EXPECT_FALSE(canceller->act);
    EXPECT_TRUE(gone->isZombie.get());
    EXPECT_EQ(events->types, std::vector<int>{row.ending});
    EXPECT_EQ(countOf("generateReport"), 0);
    EXPECT_FALSE(plan->displayRecord.get()->isGenerateInProgress.get());
    heard->removeEventListener(type, canceller.get());
    // The check cancelled no longer counts as in flight.
    auto next = reports()->checkForUpdates({plan});
    ASSERT_TRUE(finish(next));
    EXPECT_EQ(next->getType(), Voucher::FULFILLED);
  }
}

TEST_F(ReportStory, AnUpdateCheckMarksHowAReportUpdatesAndAReportItNoLongerNamesUpdatesAutomaticallyAgain) {
  auto plan = subscribe("/Board/Plan");
  auto risks = subscribe("/Board/Risks");
  ASSERT_TRUE(plan && risks);
  // A characteristic the server names, and a reason that names none, which leaves the
  // report as it was.
  server->remarkOnUpdates("/Board/Plan", "VOLATILE_DATA");
  server->remarkOnUpdates("/Board/Risks", "NO_SUCH_CHARACTERISTIC");
  risks->updateCharacteristic = UpdateCharacteristic::TIME_SENSITIVE;
  server->clearLog();
  auto check = reports()->checkForUpdates({plan, risks});
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_THAT(routes(), ElementsAre("checkForReportUpdates"));
  EXPECT_EQ(plan->updateCharacteristic.get(), UpdateCharacteristic::VOLATILE_DATA);
  EXPECT_EQ(risks->updateCharacteristic.get(), UpdateCharacteristic::TIME_SENSITIVE);

  // The next answer names neither.
  for (const char* location : {"/Board/Plan", "/Board/Risks"}) {
    server->remarkOnUpdates(location, "");
    server->leaveUnnamedInUpdates(location, true);
  }
  server->clearLog();
  auto again = reports()->checkForUpdates({plan, risks});
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  EXPECT_THAT(routes(), ElementsAre("checkForReportUpdates"));
  EXPECT_EQ(plan->updateCharacteristic.get(), UpdateCharacteristic::AUTO_UPDATE);
  EXPECT_EQ(risks->updateCharacteristic.get(), UpdateCharacteristic::AUTO_UPDATE);
}

TEST_F(ReportStory, CleaningUpAReportThatDownloadsStopsItsDownloadFirst) {
  // The files wait at the server, so the download is running when the report is cleaned up.
  server->holdRoute("files");
  auto voucher = reports()->getReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(report);
  ASSERT_TRUE(runUntilHeld("files", PLAN_FILES));
  ASSERT_TRUE(depot->getDownloadManager()->isDownloadInProgress(report));
  reports()->cleanupReportArtifacts(report);
  EXPECT_FALSE(depot->getDownloadManager()->isDownloadInProgress(report));
  EXPECT_FALSE(report->downloadStatus.get());
  // The answers that come after the clean-up write their files, and each deletes its own.
  server->release("files");
  ASSERT_TRUE(testsupport::runSteadily([&] { return depot->getDownloadManager()->getDownloadCount() == 0; }, PATIENCE));
  EXPECT_EQ(countOf("files"), PLAN_FILES);
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "report.xml"));
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "data.xml"));
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "images/logo.png"));
}

/// A return code that bars the device, the warning it becomes and the connection's state.
struct Bar {
  const char* name;
  int returnCode;
  int warning;
  LogonStatus::type logonStatus;
};

void PrintTo(const Bar& bar, std::ostream* out) { *out << bar.name; }

class BarredDevice : public ReportStory, public testing::WithParamInterface<Bar> {};

TEST_P(BarredDevice, AGenerationRefusedForABarredDeviceBarsTheConnection) {
  const Bar bar = GetParam();
  auto depotEvents = std::make_shared<EventLog>();
  depot->addEventListener(Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST,
                          vorn::EventCallback<EventLog>::create(depotEvents, &EventLog::heard));
  server->misbehave("generateReport", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::RETURN_CODE,
                                                                 std::to_string(bar.returnCode), 1});
  server->clearLog();
  auto voucher = reports()->getReport(vorn::makeText("/Board/Risks"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(countOf("generateReport"), 1);
  EXPECT_NE(voucher->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), bar.warning);
  // The depot hears of the bar from the generation's failure, and the connection is barred.
  EXPECT_EQ(depotEvents->count(Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST), 1);
  EXPECT_EQ(connection->logonStatus.get(), bar.logonStatus);
  // A barred connection sends nothing more.
  server->clearLog();
  auto again = reports()->getReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::WARNING);
  EXPECT_TRUE(server->log().empty());
}

INSTANTIATE_TEST_SUITE_P(ReturnCodes, BarredDevice,
                         testing::Values(Bar{"Blacklisted", Response::RC_BLACKLIST, TransportWarning::BLACKLISTED,
                                             LogonStatus::BLACKLISTED},
                                         Bar{"NotInWhitelist", Response::RC_NOTINWHITELIST,
                                             TransportWarning::NOT_IN_WHITELIST, LogonStatus::NOT_IN_WHITELIST}),
                         [](const testing::TestParamInfo<Bar>& info) { return std::string(info.param.name); });

TEST_F(ReportStory, ANewPackageWhileTheReportDownloadsMovesTheRunningDownloadOntoIt) {
  // More files than are fetched at once: the first turn finishes, the rest wait at the
  // server when the new package comes.
  constexpr int FILES = 7;
  constexpr int AT_ONCE = 5;
  constexpr std::size_t FILE_SIZE = 64;
  server->addGeneratedReport("/Board/Wide", FILES, FILE_SIZE);
  server->holdRoute("files");
  auto voucher = reports()->getReport(vorn::makeText("/Board/Wide"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(report);
  ASSERT_TRUE(runUntilHeld("files", AT_ONCE));
  server->release("files");
  server->holdRoute("files");
  ASSERT_TRUE(runUntilHeld("files", FILES - AT_ONCE));
  ASSERT_TRUE(testsupport::runSteadily(
      [&] { return report->downloadStatus.get()->numberOfAvailableAssets.get() == AT_ONCE; }, PATIENCE));
  ASSERT_EQ(fileOf(report, "asset-1.csv").size(), FILE_SIZE);

  // An update check brings a package in which a finished file changed.
  server->replaceAsset("/Board/Wide", "asset-1.csv", "changed\n");
  server->clearLog();
  server->clearFetches();
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  const auto status = report->downloadStatus.get();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->numberOfRequiredAssets.get(), FILES);
  // The changed file is asked for at once; the two in flight are not asked for again.
  ASSERT_TRUE(runUntilHeld("files", FILES - AT_ONCE + 1));
  settle();
  EXPECT_THAT(server->assetsFetched("/Board/Wide"), ElementsAre("asset-1.csv"));
  EXPECT_EQ(status->numberOfDownloadsInProgress.get(), FILES - AT_ONCE + 1);

  server->release("files");
  ASSERT_TRUE(downloaded(report));
  EXPECT_FALSE(depot->getDownloadManager()->isDownloadInProgress(report));
  EXPECT_EQ(status->numberOfAvailableAssets.get(), FILES);
  EXPECT_THAT(server->assetsFetched("/Board/Wide"), ElementsAre("asset-1.csv"));
  EXPECT_EQ(fileOf(report, "asset-1.csv"), "changed\n");
  EXPECT_EQ(fileOf(report, "asset-7.csv").size(), FILE_SIZE);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

using namespace transport;

TEST_F(ReportStory, AfterARestartNoReportIsOnScreenOrBeingGenerated) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  reports()->reportOpened(report);
  // Killed while a generation polls.
  server->setGenerationChecks(3);
  auto again = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(pollWaits());
  ASSERT_TRUE(report->displayRecord.get()->isGenerateInProgress.get());
  (void)depot->commit();
  restartWithoutQuiesce();
  auto restored = depot->getAllSubscribedReports(connection);
  ASSERT_EQ(restored.size(), 1U);
  EXPECT_FALSE(restored[0]->displayRecord.get()->isGenerateInProgress.get());
  EXPECT_FALSE(restored[0]->displayRecord.get()->isDisplayed.get());
  EXPECT_EQ(fileOf(restored[0], "report.xml"), "<report name=\"risks\"/>\n");
}

TEST_F(ReportStory, ATetheredConnectionKeepsNoReportFilesOnceTheDepotQuiesces) {
  auto tethered = account("tess", "tethered-9");
  tethered->description = vorn::makeText("tethered");
  ASSERT_EQ(depot->addConnection(tethered), nullptr);
  auto logon = depot->getConnectionManager(tethered)->logon();
  ASSERT_TRUE(finish(logon));
  auto manager = depot->getReportManager(tethered);
  auto voucher = manager->getReport(vorn::makeText("/Board/Plan"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(voucher));
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(report && downloaded(report));
  ASSERT_TRUE(std::filesystem::exists(folderOf(report) / "report.xml"));
  (void)depot->quiesce();
  EXPECT_FALSE(std::filesystem::exists(folderOf(report)));
  EXPECT_FALSE(report->downloadStatus.get());
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

using namespace transport;

TEST_F(ReportStory, AReportKnownOnlyByItsRepositoryKeyIsFetchedSubscribedAndGenerated) {
  server->holdRoute("generateReport");
  auto voucher = reports()->getReportByReposKey(vorn::makeText("R-2"));
  // Once the fetch has named it, the report shows as being generated.
  ASSERT_TRUE(runUntilHeld("generateReport", 1));
  auto named = reports()->getReportForLocation(vorn::makeText("/Board/Risks"), false);
  ASSERT_TRUE(named && named->displayRecord.get());
  EXPECT_TRUE(named->displayRecord.get()->isGenerateInProgress.get());
  server->release("generateReport");
  ASSERT_TRUE(finish(voucher));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
  ASSERT_TRUE(report);
  EXPECT_EQ(*report->meta.get()->location.get(), "/Board/Risks");
  EXPECT_EQ(report->displayRecord.get()->subscribeMethod.get(), SubscribeMethod::MANUAL);
  EXPECT_EQ(depot->getSubscribedReport(report->uuid.get()), report);
  const auto exchanges = server->log();
  const auto generation = std::find_if(exchanges.begin(), exchanges.end(),
                                       [](const auto& exchange) { return exchange.route == "generateReport"; });
  ASSERT_NE(generation, exchanges.end());
  EXPECT_NE(generation->query.find("location=%2FBoard%2FRisks"), std::string::npos);
  EXPECT_EQ(generation->query.find("type="), std::string::npos);
  ASSERT_TRUE(downloaded(report));
}

TEST_F(ReportStory, ANewServerVersionMakesTheNextCheckAskForEveryPackageAgain) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  server->clearLog();
  depot->handleConnectionVersionChanged(connection);
  EXPECT_EQ(*report->manifest.get()->date.get(), "1970-01-01T00:00:00Z");
  ASSERT_TRUE(testsupport::runSteadily(
      [&] { return countOf("generateReport") == 1 && depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  const auto exchanges = server->log();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges[0].route, "checkForReportUpdates");
  EXPECT_NE(exchanges[0].body.find("<clientDate>1970-01-01T00:00:00Z</clientDate>"), std::string::npos);
  EXPECT_EQ(*report->manifest.get()->date.get(), "2026-04-01T08:00:00Z");
}

TEST_F(ReportStory, ANewServerVersionCancelsTheCheckInFlightAndTheDepotsFreshCheckRuns) {
  auto report = subscribe("/Board/Risks");
  ASSERT_TRUE(report);
  server->holdRoute("checkForReportUpdates");
  auto first = reports()->checkForUpdates({report});
  auto events = EventLog::on(*first);
  ASSERT_TRUE(runUntilHeld("checkForReportUpdates", 1));
  server->clearLog();
  depot->handleConnectionVersionChanged(connection);
  server->release("checkForReportUpdates");
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(events->types, std::vector<int>{Voucher::CANCELLED});
  // The check that the depot starts at once is not refused as one more in flight: it
  // sends the epoch date and fetches the package again.
  ASSERT_TRUE(testsupport::runSteadily(
      [&] { return countOf("generateReport") == 1 && depot->getStatus() == DepotStatus::IDLE; }, PATIENCE));
  EXPECT_EQ(countOf("checkForReportUpdates"), 1);
  EXPECT_EQ(*report->manifest.get()->date.get(), "2026-04-01T08:00:00Z");
  auto next = reports()->checkForUpdates({report});
  ASSERT_TRUE(finish(next));
  EXPECT_EQ(next->getType(), Voucher::FULFILLED);
}

TEST_F(ReportStory, APackageReadJustBeforeAQuiesceWaitsForTheResumeAndTheDepotDoesNotLogOnAgain) {
  auto report = subscribe("/Board/Plan");
  ASSERT_TRUE(report);
  server->replaceAsset("/Board/Plan", "data.xml", "<data rows=\"6\"/>\n");
  server->holdRoute("generateReport");
  auto check = reports()->checkForUpdates(depot->getAllSubscribedReports(connection));
  auto checkEvents = EventLog::on(*check);
  ASSERT_TRUE(runUntilHeld("generateReport", 1));

  // The queue reads the new package, but the main loop has not handed it on when the
  // host quiesces the depot.
  testsupport::readWithoutHandling(
      *depot->getConnectionQueue(connection), [&] { server->release("generateReport"); }, PATIENCE);
  server->clearLog();
  ASSERT_EQ(depot->quiesce(), nullptr);

  auto ended = [&] {
    const LogonStatus::type status = connection->logonStatus.get();
    return check->isCompleted() && (status == LogonStatus::LOGGEDOFF || status == LogonStatus::LOGGEDON);
  };
  ASSERT_TRUE(testsupport::runSteadily(ended, PATIENCE));
  settle();
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_THAT(routes(), ElementsAre("logoff"));
  EXPECT_TRUE(report->downloadStatus.get()->isPaused.get());
  EXPECT_EQ(fileOf(report, "data.xml"), "<data rows=\"3\"/>\n");

  // The resume lets the download go, which logs on and fetches the new file once.
  ASSERT_EQ(depot->resume(), nullptr);
  ASSERT_TRUE(downloaded(report));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_THAT(filesFetched(), ElementsAre("plan/data.xml"));
  EXPECT_EQ(fileOf(report, "data.xml"), "<data rows=\"6\"/>\n");
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  // The answer had been read: the check ended with it, once.
  EXPECT_EQ(checkEvents->types, std::vector<int>{Voucher::FULFILLED});
}

}  // namespace
}  // namespace reporttest
