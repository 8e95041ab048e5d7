#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <span>
#include <thread>

#include "DownloadFixture.h"
#include "server/Misbehaviour.h"
#include "support/HeldSyncs.h"
#include "transport/depot/DepotStore.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"

namespace downloadtest {
namespace {

using namespace transport;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

int typeOf(const std::shared_ptr<TransportWarning>& warning) { return warning ? warning->getWarningType() : 0; }

/// A misbehaviour of the server's file route, `times` exchanges long (all by default).
void spoilFiles(sampleserver::ReportServer& server, const std::string& kind, int times = -1) {
  sampleserver::Misbehaviour misbehaviour = sampleserver::Misbehaviour::parse(kind).value();
  misbehaviour.times = times;
  server.misbehave("files", misbehaviour);
}

/// Each event of the depot with whether its data file names `uuid` as the event is heard.
struct DataFileReader {
  std::filesystem::path file;
  std::string uuid;
  std::vector<std::pair<int, bool>> heard;
  void read(std::shared_ptr<vorn::PortableEvent> event) {
    heard.emplace_back(event->getType(), testsupport::contentsOf(file).find(uuid) != std::string::npos);
  }
  static std::shared_ptr<DataFileReader> on(Depot& depot, const std::filesystem::path& root, const std::string& uuid) {
    auto reader = std::make_shared<DataFileReader>(DataFileReader{root / "data" / "depot" / "depotData.xml", uuid, {}});
    depot.addEventListener(vorn::EventDispatcher::ALL,
                           vorn::EventCallback<DataFileReader>::create(reader, &DataFileReader::read));
    return reader;
  }
};

TEST(AssetNames, OnlyRelativePathsThatStayBelowTheirFolderAreSafe) {
  const std::vector<std::pair<std::string, bool>> cases{{"report.xml", true},
                                                        {"styles/main.css", true},
                                                        {"a.b/c..d", true},
                                                        {"", false},
                                                        {"../x", false},
                                                        {"/etc/x", false},
                                                        {"a/../../x", false},
                                                        {"a/./b", false},
                                                        {"a//b", false},
                                                        {"a/", false},
                                                        {".", false},
                                                        {"a\\b", false},
                                                        {std::string("a\0b", 3), false}};
  for (const auto& [name, safe] : cases) EXPECT_EQ(DownloadManager::isSafeAssetName(name), safe) << name;
}

TEST_F(DownloadTest, EveryFileArrivesAndIsStillThereAfterARestart) {
  auto report = subscribe("/Stories/Sales", {{"a.xml", "one"}, {"b.xml", "two"}});
  const auto fetchedAt = vorn::Clock::current().now();
  EXPECT_EQ(download(report), nullptr);
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(eventsOf(report)->assetEvents(Voucher::FULFILLED), 2);
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  ASSERT_EQ(depot->shutdown(), nullptr);
  runUntil([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; });

  killAndRestart();
  server->clearFetches();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->downloadStatus.get()->numberOfAvailableAssets.get(), 2);
  EXPECT_EQ(assetOf(restored, "a.xml")->lastAttemptTime.get(), fetchedAt);
  auto events = eventsOf(restored);
  // Every file is current: the start answers at once and nothing is fetched.
  EXPECT_EQ(depot->getDownloadManager()->start(restored), nullptr);
  ASSERT_EQ(events->events.size(), 1U);
  EXPECT_EQ(events->events[0]->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(depot->getDownloadManager()->isDownloadInProgress(restored));
  EXPECT_TRUE(server->assetsFetchedEverywhere().empty());
  EXPECT_EQ(fileOf(restored, "b.xml"), "two");
}

TEST_F(DownloadTest, ANewContentKeyFetchesOnlyThatAssetAndKeepsTheOldFileUntilTheNewOneIsWhole) {
  auto report = subscribe("/Stories/Sales", {{"a.xml", "one"}, {"b.xml", "two"}});
  download(report);
  server->clearFetches();
  const std::string key = server->replaceAsset("/Stories/Sales", "b.xml", "three");
  assetOf(report, "b.xml")->url.get()->contentKey = vorn::makeText(key);

  download(report);
  EXPECT_THAT(server->assetsFetched("/Stories/Sales"), ElementsAre("b.xml"));
  EXPECT_EQ(fileOf(report, "b.xml"), "three");
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
  EXPECT_EQ(vorn::textView(assetOf(report, "b.xml")->lastContentKey.get()), key);

  // A re-fetch cut mid-way: the good old file stays until a whole new one replaces it.
  const std::string whole(64 * 1024, 'y');
  const std::string cutKey = server->replaceAsset("/Stories/Sales", "b.xml", whole);
  assetOf(report, "b.xml")->url.get()->contentKey = vorn::makeText(cutKey);
  spoilFiles(*server, "cut:1000", 1);
  std::string fileAfterCut;
  eventsOf(report)->onEvent = [&](const VoucherEvent& event) {
    if (event.getType() == Voucher::WARNING && std::dynamic_pointer_cast<ReportAsset>(event.getRequestedResource()))
      fileAfterCut = fileOf(report, "b.xml");
  };
  download(report);
  EXPECT_EQ(fileAfterCut, "three");
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "b.xml"), whole);
}

TEST_F(DownloadTest, NoMoreThanFourReportsAndFiveAssetsPerReportAreFetchedAtOnce) {
  // The answers wait until every request the client allows is in flight.
  server->holdRoute("files");
  std::vector<std::shared_ptr<Report>> reports;
  std::vector<std::shared_ptr<TransportWarning>> started;
  std::vector<std::shared_ptr<StatusEvents>> toldOnReport;
  for (int at = 1; at <= 6; ++at) {
    const std::string location = "/Limits/R" + std::to_string(at);
    server->addGeneratedReport(location, 12, 256);
    std::vector<std::string> names;
    for (int asset = 1; asset <= 12; ++asset) names.push_back("asset-" + std::to_string(asset) + ".csv");
    reports.push_back(subscribed(location, names));
    eventsOf(reports.back());
    toldOnReport.push_back(std::make_shared<StatusEvents>());
    reports.back()->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<StatusEvents>::create(
                                                                     toldOnReport.back(), &StatusEvents::heard));
    started.push_back(depot->getDownloadManager()->start(reports.back()));
  }
  // Each report that took a slot says so on itself, once; a queued one says nothing yet.
  for (std::size_t at = 0; at < reports.size(); ++at) {
    const auto& told = toldOnReport[at]->events;
    ASSERT_EQ(told.size(), at < 4 ? 1U : 0U) << at;
    if (told.empty()) continue;
    EXPECT_EQ(told[0]->getType(), Voucher::ISSUED);
    EXPECT_EQ(typeOf(told[0]->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_STARTED);
    EXPECT_EQ(told[0]->getRequestedResource(), reports[at]->downloadStatus.get());
  }
  EXPECT_EQ(started[3], nullptr);
  EXPECT_EQ(typeOf(started[4]), DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED);
  EXPECT_EQ(started[4]->getLevel(), vorn::WarningLevel::REMARK);
  EXPECT_EQ(depot->getDownloadManager()->getWaitingReportCount(), 2U);
  ASSERT_TRUE(runUntilHeld(4 * 5));
  const auto& firstAssets = *reports[0]->downloadStatus.get()->assets.get();
  EXPECT_EQ(std::count_if(firstAssets.begin(), firstAssets.end(),
                          [](const auto& asset) { return asset->isDownloadInProgress.get(); }),
            5);
  EXPECT_EQ(server->peakReportsFetching(), 4);
  EXPECT_EQ(server->peakAssetFetchesPerReport(), 5);
  server->release("files");
  ASSERT_TRUE(runUntil([&] {
    return std::all_of(reports.begin(), reports.end(),
                       [&](const auto& report) { return eventsOf(report)->reportEnd(); });
  }));
  for (const auto& report : reports) EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(server->assetsFetchedEverywhere().size(), 72U);
  EXPECT_LE(server->peakReportsFetching(), 4);
  EXPECT_LE(server->peakAssetFetchesPerReport(), 5);
}

TEST_F(DownloadTest, AssetNamesThatLeaveTheReportFolderWriteNothingAndTheReportStillEnds) {
  auto report = subscribe("/Stories/Hostile",
                          {{"../x", "escaped"}, {"/etc/x", "escaped"}, {"a/../../x", "escaped"}, {"ok.xml", "fine"}});
  download(report);
  EXPECT_THAT(server->assetsFetched("/Stories/Hostile"), ElementsAre("ok.xml"));
  EXPECT_EQ(fileOf(report, "ok.xml"), "fine");
  for (const std::string& file : allFiles()) EXPECT_EQ(file.find("/x"), std::string::npos) << file;
  auto end = eventsOf(report)->reportEnd();
  EXPECT_EQ(end->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(end->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_FAILED);
  EXPECT_EQ(report->downloadStatus.get()->numberOfFailedDownloads.get(), 3);
}

TEST_F(DownloadTest, APackageOfManyNamesThatLeaveTheFolderIsCountedOnceForTheWalkThatFailsThem) {
  // A server may name every asset so: the walk that marks them failed counts the status
  // once, not once for each of them, which over a large package is a turn of the main
  // loop in the square of its size. Each count shows as a change of the failed number.
  constexpr int HOSTILE = 40;
  std::vector<std::pair<std::string, std::string>> assets;
  for (int i = 0; i < HOSTILE; ++i) assets.push_back({"../x" + std::to_string(i), "escaped"});
  assets.push_back({"ok.xml", "fine"});
  auto report = subscribe("/Stories/ManyHostile", assets);
  const auto status = report->downloadStatus.get();
  status->setDispatchIsEnabled(true);
  struct Counts {
    std::vector<int> failed;
    const transport::DownloadStatus* status = nullptr;
    void heard(std::shared_ptr<vorn::PortableEvent>) { failed.push_back(status->numberOfFailedDownloads.get()); }
  };
  auto counts = std::make_shared<Counts>();
  counts->status = status.get();
  status->numberOfFailedDownloads.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                                                   vorn::EventCallback<Counts>::create(counts, &Counts::heard));
  download(report);
  EXPECT_THAT(server->assetsFetched("/Stories/ManyHostile"), ElementsAre("ok.xml"));
  EXPECT_EQ(fileOf(report, "ok.xml"), "fine");
  EXPECT_THAT(counts->failed, ElementsAre(HOSTILE));
  EXPECT_EQ(status->numberOfPendingDownloads.get(), 0);
  EXPECT_EQ(typeOf(eventsOf(report)->reportEnd()->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_FAILED);
}

TEST_F(DownloadTest, ABodyCutMidwayLeavesNoFileAndCostsOneAttempt) {
  auto report = subscribe("/Stories/Cut", {{"big.csv", std::string(64 * 1024, 'x')}});
  spoilFiles(*server, "cut:1000", 1);
  bool fileAfterCut = true;
  eventsOf(report)->onEvent = [&](const VoucherEvent& event) {
    if (event.getType() == Voucher::WARNING && std::dynamic_pointer_cast<ReportAsset>(event.getRequestedResource()))
      fileAfterCut = std::filesystem::exists(folderOf(report) / "big.csv");
  };
  download(report);
  EXPECT_FALSE(fileAfterCut);
  EXPECT_EQ(eventsOf(report)->assetEvents(Voucher::WARNING), 1);
  EXPECT_EQ(assetOf(report, "big.csv")->numberOfDownloadAttempts.get(), 2);
  EXPECT_EQ(fileOf(report, "big.csv").size(), 64U * 1024U);
  for (const std::string& file : allFiles()) EXPECT_EQ(file.find(".big.csv"), std::string::npos) << file;
}

TEST_F(DownloadTest, AnAssetThatFailsTwiceIsNotTriedAgainAndTheReportEndsFailed) {
  auto report = subscribe("/Stories/Gone", {{"a.xml", "one"}, {"b.xml", "two"}});
  spoilFiles(*server, "status:500", 2);
  // Only one request at a time, so that the two failures fall on one asset.
  auto configuration = depot->getConfiguration();
  configuration->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  download(report);
  EXPECT_THAT(server->assetsFetched("/Stories/Gone"), ElementsAre("a.xml", "a.xml", "b.xml"));
  auto end = eventsOf(report)->reportEnd();
  EXPECT_EQ(end->getType(), Voucher::WARNING);
  EXPECT_EQ(end->getVoucher()->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "a.xml"));
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

  // The next run tries the asset afresh and counts no failure of the last run.
  eventsOf(report)->events.clear();
  EXPECT_EQ(depot->getDownloadManager()->start(report), nullptr);
  EXPECT_EQ(report->downloadStatus.get()->numberOfFailedDownloads.get(), 0);
  EXPECT_EQ(report->downloadStatus.get()->numberOfPendingDownloads.get(), 1);
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(eventsOf(report)->reportEnd()); }));
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
}

TEST_F(DownloadTest, ADownloadKilledHalfwayResumesWithoutFetchingFinishedFilesAgain) {
  server->addGeneratedReport("/Stories/Killed", 10, 4096);
  std::vector<std::string> names;
  for (int asset = 1; asset <= 10; ++asset) names.push_back("asset-" + std::to_string(asset) + ".csv");
  auto report = subscribed("/Stories/Killed", names);
  depot->getConfiguration()->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  auto events = eventsOf(report);
  // Time passes between files, so that each finished file is written to the data.
  events->onEvent = [&](const VoucherEvent&) { clock.advance(DownloadManager::PROGRESS_COMMIT_INTERVAL); };
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntil([&] { return events->assetEvents(Voucher::FULFILLED) == 4; }));

  killAndRestart();
  server->clearFetches();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored);
  download(restored);
  EXPECT_EQ(eventsOf(restored)->reportEnd()->getType(), Voucher::FULFILLED);
  const auto fetched = server->assetsFetched("/Stories/Killed");
  for (int asset = 1; asset <= 4; ++asset)
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), names[asset - 1]), 0) << names[asset - 1];
  EXPECT_GE(fetched.size(), 5U);
  for (const std::string& name : names) EXPECT_EQ(fileOf(restored, name).size(), 4096U) << name;
}

TEST_F(DownloadTest, TheRestartOfADownloadRemovesTheHiddenFilesOfCutTransfers) {
  auto report = subscribe("/Stories/Leftovers", {{"a.xml", "one"}, {"styles/b.css", "two"}});
  std::filesystem::create_directories(folderOf(report) / "styles");
  // As a process killed in the middle of two transfers leaves them.
  std::ofstream(folderOf(report) / ".a.xml.Q1w2E3.partial") << "o";
  std::ofstream(folderOf(report) / "styles" / ".b.css.r4T5y6.partial") << "t";
  std::ofstream(folderOf(report) / ".keep") << "the host's own";
  download(report);
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  for (const std::string& file : allFiles()) EXPECT_FALSE(file.ends_with(".partial")) << file;
  EXPECT_TRUE(std::filesystem::exists(folderOf(report) / ".keep"));
  EXPECT_EQ(fileOf(report, "styles/b.css"), "two");
}

TEST_F(DownloadTest, AssetsWithTheLongestFileNamesDownloadAndTheirCutTransfersGo) {
  // Up to the 255 bytes a file name may have; the hidden file beside each must fit too.
  std::string accented(2, 'd');  // its hidden name cuts it where a two-byte character starts
  while (accented.size() + 2 <= 255) accented.append("\xC3\xA9");
  const std::vector<std::string> names = {std::string(239, 'a'), std::string(240, 'b'), std::string(255, 'c'),
                                          accented};
  std::vector<std::pair<std::string, std::string>> assets;
  for (const std::string& name : names) assets.emplace_back(name, std::string(3, name.front()));
  auto report = subscribe("/Stories/LongNames", assets);
  std::filesystem::create_directories(folderOf(report));
  // As a process killed in the middle of the transfer of the longest name leaves it.
  std::ofstream(folderOf(report) / ("." + std::string(239, 'c') + ".Q1w2E3.partial")) << "o";
  download(report);
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  for (const auto& [name, content] : assets) EXPECT_EQ(fileOf(report, name), content) << name.size();
  for (const std::string& file : allFiles()) EXPECT_FALSE(file.ends_with(".partial")) << file;
}

TEST_F(DownloadTest, TheStartOfADownloadLeavesTheHiddenFileOfAPrintOnItsWay) {
  auto report = subscribe("/Stories/Printing", {{"a.xml", "one"}});
  std::filesystem::create_directories(folderOf(report));
  // A printed copy of the report being written into its folder meanwhile.
  const std::filesystem::path printing = folderOf(report) / ".printed.pdf.Z9x8C7.partial";
  std::ofstream(printing) << "half a page";
  download(report);
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_TRUE(std::filesystem::exists(printing));
}

/// Real files, except that syncing downloaded files fails, as a failing disk does.
struct FailingSync : vorn::SystemFileOperations {
  std::error_code syncFiles(std::span<const std::filesystem::path>, const std::filesystem::path&) override {
    ++refused;
    return std::make_error_code(std::errc::io_error);
  }
  std::atomic<int> refused{0};
};

TEST_F(DownloadTest, TheDataNamesNoFileWhoseSyncFailedAndTheNextCommitSyncsAgain) {
  auto report = subscribe("/Stories/Synced", {{"a.xml", "one"}, {"b.xml", "two"}});
  const std::string dataFile = *DepotStore::getDataFilePath(depot->getConfiguration());
  auto written = [&] {
    std::ifstream in(dataFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string localPath = (folderOf(report) / "a.xml").string();
  FailingSync failing;
  std::shared_ptr<TransportWarning> committed;
  {
    vorn::ScopedFileOperations scope(failing);
    download(report);
    committed = depot->commit();
  }
  // The files are in place, but the data on the disk is the one from before them.
  EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
  EXPECT_GE(failing.refused, 2);
  EXPECT_EQ(typeOf(committed), TransportWarning::LOCAL_OPERATION_FAILED);
  EXPECT_EQ(written().find(localPath), std::string::npos);

  EXPECT_EQ(depot->commit(), nullptr);
  EXPECT_NE(written().find(localPath), std::string::npos);
  killAndRestart();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->downloadStatus.get()->numberOfAvailableAssets.get(), 2);
}

/// Real files, except that a sync of downloaded files waits until the test lets it go.
struct HeldSync : vorn::SystemFileOperations {
  std::error_code syncFiles(std::span<const std::filesystem::path> paths, const std::filesystem::path& root) override {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return isReleased; });
    return vorn::SystemFileOperations::syncFiles(paths, root);
  }
  void release() {
    std::lock_guard lock(mutex);
    isReleased = true;
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool isReleased = false;
};

TEST_F(DownloadTest, AReportWhoseEndWaitsForTheSyncOfItsFilesIsStillDownloading) {
  auto report = subscribe("/Stories/Ending", {{"a.xml", "one"}});
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  HeldSync held;
  {
    vorn::ScopedFileOperations scope(held);
    ASSERT_EQ(downloads->start(report), nullptr);
    ASSERT_TRUE(runUntil([&] { return events->assetEvents(Voucher::FULFILLED) == 1; }));
    // The file is in place, its sync held: a second run would hear the first one's end.
    EXPECT_FALSE(events->reportEnd());
    EXPECT_EQ(typeOf(downloads->start(report)), DownloadManager::DOWNLOAD_IN_PROGRESS);
    held.release();
    ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  }
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(downloads->start(report), nullptr) << "once ended, the report starts again";
}

TEST_F(DownloadTest, AStartFromTheListenerOfTheLastFileIsRefusedUntilTheRunsEndIsTold) {
  auto report = subscribe("/Stories/Retried", {{"a.xml", "one"}});
  spoilFiles(*server, "status:500", 2);
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  // The host starts the report again as it hears that its last file failed for good, and
  // again as it hears the run's end.
  std::shared_ptr<TransportWarning> fromFile;
  std::shared_ptr<TransportWarning> fromEnd;
  bool heardFile = false;
  bool heardEnd = false;
  events->onEvent = [&](const VoucherEvent& event) {
    if (std::dynamic_pointer_cast<Report>(event.getRequestedResource())) {
      if (!heardEnd) fromEnd = downloads->start(report);
      heardEnd = true;
    } else if (!heardFile && event.getType() == Voucher::WARNING &&
               assetOf(report, "a.xml")->numberOfDownloadAttempts.get() >= 2) {
      heardFile = true;
      fromFile = downloads->start(report);
    }
  };
  download(report);
  ASSERT_TRUE(heardFile && heardEnd);
  // The run's end is still to be told: a second run would hear it as its own.
  EXPECT_EQ(typeOf(fromFile), DownloadManager::DOWNLOAD_IN_PROGRESS);
  // Once it is told, the report starts again.
  EXPECT_EQ(fromEnd, nullptr);
  ASSERT_TRUE(runUntil([&] { return depot->getStatus() == DepotStatus::IDLE; }));
  std::vector<int> ends;
  for (const auto& event : events->events)
    if (std::dynamic_pointer_cast<Report>(event->getRequestedResource())) ends.push_back(event->getType());
  EXPECT_EQ(ends, (std::vector<int>{Voucher::WARNING, Voucher::FULFILLED}));
  EXPECT_THAT(server->assetsFetched("/Stories/Retried"), ElementsAre("a.xml", "a.xml", "a.xml"));
  EXPECT_FALSE(downloads->isDownloadInProgress(report));
}

TEST_F(DownloadTest, APackageTakenInWhileTheEndWaitsForTheSyncIsFetchedAfterThatEnd) {
  auto report = subscribe("/Stories/Refolded", {{"a.xml", "one"}});
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  HeldSync held;
  {
    vorn::ScopedFileOperations scope(held);
    ASSERT_EQ(downloads->start(report), nullptr);
    ASSERT_TRUE(runUntil([&] { return events->assetEvents(Voucher::FULFILLED) == 1; }));
    // A new package names new content while the run's end waits, and the report manager
    // hands it over as it does to a running download.
    server->replaceAsset("/Stories/Refolded", "a.xml", "two");
    assetOf(report, "a.xml")->url.get()->contentKey = vorn::makeText(server->contentKey("/Stories/Refolded", "a.xml"));
    EXPECT_EQ(downloads->rebase(report), nullptr);
    held.release();
    ASSERT_TRUE(runUntil([&] {
      return events->assetEvents(Voucher::FULFILLED) == 2 && !downloads->isDownloadInProgress(report) &&
             !depot->isWaitingForFileSyncs();
    }));
  }
  EXPECT_EQ(fileOf(report, "a.xml"), "two");
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
}

TEST_F(DownloadTest, RequestsThatTheRelayCancelsCostNoAttemptAndGoOutAgainOnResume) {
  depot->getConfiguration()->shouldAutoConnect = false;
  auto report = subscribe("/Stories/Quiet", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto events = eventsOf(report);
  // The connection is logged off: the requests wait in the relay, which the quiesce
  // answers -999.
  depot->getDownloadManager()->start(report);
  EXPECT_EQ(depot->getConnectionManager(connection)->getRelay()->getOrdinaryQueueLength(), 2U);
  ASSERT_EQ(depot->quiesce(), nullptr);
  EXPECT_EQ(depot->getConnectionManager(connection)->getRelay()->getOrdinaryQueueLength(), 0U);
  EXPECT_EQ(assetOf(report, "a.xml")->numberOfDownloadAttempts.get(), 0);
  EXPECT_EQ(assetOf(report, "b.xml")->numberOfDownloadAttempts.get(), 0);
  EXPECT_TRUE(report->downloadStatus.get()->isPaused.get());
  EXPECT_FALSE(events->reportEnd());

  ASSERT_EQ(depot->resume(), nullptr);
  EXPECT_EQ(depot->getConnectionManager(connection)->getRelay()->getOrdinaryQueueLength(), 2U);
  // The server now speaks another version: the logon's answer sends what waits round
  // again, to be built anew, which costs no attempt either. Each file counts its one
  // fetch as it arrives (read then: the update check that follows the logon may fold a
  // new package in before the last file, which starts the kept files' counts afresh).
  server->setSchemaVersion(7);
  std::vector<int> attemptsAtArrival;
  events->onEvent = [&](const VoucherEvent& event) {
    if (event.getType() != Voucher::FULFILLED) return;
    if (auto asset = std::dynamic_pointer_cast<ReportAsset>(event.getRequestedResource()))
      attemptsAtArrival.push_back(asset->numberOfDownloadAttempts.get());
  };
  depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  EXPECT_EQ(connection->server.get()->versionId.get(), 7);
  EXPECT_THAT(attemptsAtArrival, ElementsAre(1, 1));
}

// A quiesce pauses a download without ending it: after the resume the depot is busy
// until the download ends, so that the end writes the data and says DEPOT_IDLE, and a
// quiesce that waits for the last activity lets it finish rather than cutting it.
TEST_F(DownloadTest, ADownloadPausedByAQuiesceKeepsTheDepotBusyAfterTheResumeUntilItEnds) {
  auto report = subscribe("/Stories/Paused", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto events = eventsOf(report);
  auto depotEvents = testsupport::EventLog::on(*depot);
  server->holdRoute(FILES_ROUTE);
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(2));
  ASSERT_EQ(depot->getStatus(), DepotStatus::BUSY);
  ASSERT_EQ(depot->quiesce(), nullptr);
  server->release(FILES_ROUTE);

  ASSERT_EQ(depot->resume(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);
  ASSERT_EQ(depot->quiesceWhenDone(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);
  ASSERT_TRUE(runUntil([&] { return depot->getStatus() == DepotStatus::QUIESCED && events->reportEnd(); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  EXPECT_EQ(depotEvents->count(Depot::DEPOT_IDLE), 1);
}

// A host that quiesces the depot again from the listener of the resume: the download
// that the first quiesce paused stays paused, and sends nothing from a quiesced depot.
TEST_F(DownloadTest, AQuiesceFromTheListenerOfTheResumeKeepsThePausedDownloadPaused) {
  auto report = subscribe("/Stories/PausedAgain", {{"a.xml", "one"}});
  server->holdRoute(FILES_ROUTE);
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(1));
  ASSERT_EQ(depot->quiesce(), nullptr);
  struct Requiesce {
    std::weak_ptr<Depot> depot;
    void heard(std::shared_ptr<vorn::PortableEvent>) { (void)depot.lock()->quiesce(); }
  };
  auto listener = std::make_shared<Requiesce>(Requiesce{depot});
  depot->addEventListener(Depot::DEPOT_RESUMED, vorn::EventCallback<Requiesce>::create(listener, &Requiesce::heard));

  EXPECT_EQ(depot->resume(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  EXPECT_TRUE(report->downloadStatus.get()->isPaused.get());
  server->release(FILES_ROUTE);
}

// Removing all reports is one write: a download that it cancels, the depot's last
// activity, leaves it IDLE once that write is made, so that the listeners of DEPOT_IDLE
// and of the quiesce that waited for it find the removal in the file.
TEST_F(DownloadTest, ARemovalOfAllReportsThatEndsTheLastDownloadSaysIdleOnceTheRemovalIsWritten) {
  auto report = subscribe("/Stories/RemovedAll", {{"a.xml", "one"}});
  const std::string uuid = *report->uuid.get();
  server->holdRoute(FILES_ROUTE);
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(1));
  ASSERT_EQ(depot->quiesceWhenDone(), nullptr);
  auto reader = DataFileReader::on(*depot, root, uuid);

  EXPECT_EQ(depot->removeAllReports(), nullptr);
  EXPECT_THAT(reader->heard, ElementsAre(std::pair(Depot::DEPOT_IDLE, false), std::pair(Depot::DEPOT_QUIESCED, false)));
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  server->release(FILES_ROUTE);
}

// The same removal, with a host that quiesces the depot from the listener of the report's
// cancelled download, inside the removal's one write: the quiesce writes all the same.
TEST_F(DownloadTest, AQuiesceFromTheListenerOfADownloadThatARemovalCancelsWritesTheRemoval) {
  auto report = subscribe("/Stories/QuiescedWithin", {{"a.xml", "one"}});
  const std::string uuid = *report->uuid.get();
  server->holdRoute(FILES_ROUTE);
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(1));
  eventsOf(report)->onEvent = [&](const VoucherEvent& event) {
    if (event.getRequestedResource() == report) {
      EXPECT_EQ(depot->quiesce(), nullptr);
    }
  };
  auto reader = DataFileReader::on(*depot, root, uuid);

  EXPECT_EQ(depot->removeAllReports(), nullptr);
  EXPECT_THAT(reader->heard, ElementsAre(std::pair(Depot::DEPOT_QUIESCED, false)));
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  server->release(FILES_ROUTE);
}

TEST_F(DownloadTest, ACancelledReportKeepsNoFileThatArrivesAfterwards) {
  auto report = subscribe("/Stories/Cancelled", {{"a.xml", "one"}, {"b.xml", "two"}});
  server->holdRoute("files");
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  downloads->start(report);
  ASSERT_TRUE(runUntilHeld(2));
  EXPECT_EQ(downloads->cancel(report), nullptr);
  server->release("files");
  ASSERT_EQ(events->events.size(), 1U);
  EXPECT_EQ(typeOf(events->events[0]->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_CANCELLED);
  EXPECT_FALSE(report->downloadStatus.get());
  ASSERT_TRUE(runUntil([&] { return downloads->getDownloadCount() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "a.xml"));
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "b.xml"));
  EXPECT_EQ(events->events.size(), 1U);
  EXPECT_EQ(typeOf(downloads->cancel(report)), DownloadManager::INVALID_REPORT);
}

TEST_F(DownloadTest, AReportStartedAgainAfterCancelAllTakesInTheAnswersStillOnTheirWayAndEndsOnce) {
  auto report = subscribe("/Stories/Again", {{"a.xml", "one"}, {"b.xml", "two"}});
  server->holdRoute("files");
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(report), nullptr);
  ASSERT_TRUE(runUntilHeld(2));
  EXPECT_EQ(downloads->cancelAll(), nullptr);
  ASSERT_TRUE(report->downloadStatus.get());
  ASSERT_TRUE(events->reportEnd());
  EXPECT_EQ(typeOf(events->reportEnd()->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_CANCELLED);

  // Started again with both files on their way: neither is asked for a second time, and
  // the answers of the cancelled run fill the new one.
  events->events.clear();
  ASSERT_EQ(downloads->start(report), nullptr);
  EXPECT_TRUE(downloads->isDownloadInProgress(report));
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  EXPECT_THAT(server->assetsFetched("/Stories/Again"), UnorderedElementsAre("a.xml", "b.xml"));
  EXPECT_EQ(report->downloadStatus.get()->numberOfAvailableAssets.get(), 2);
  EXPECT_FALSE(downloads->isDownloadInProgress(report));
  vorn::MainLoop::current().runPending();
  const auto ends = std::count_if(events->events.begin(), events->events.end(), [&](const auto& event) {
    return event->getVoucher()->getRequestedResource() == report;
  });
  EXPECT_EQ(ends, 1);
}

TEST_F(DownloadTest, APausedReportWhoseLastFilesArriveEndsAndIsNoLongerTracked) {
  auto report = subscribe("/Stories/PausedEnd", {{"a.xml", "one"}, {"b.xml", "two"}});
  server->holdRoute("files");
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(report), nullptr);
  ASSERT_TRUE(runUntilHeld(2));
  ASSERT_EQ(downloads->pause(report), nullptr);
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  EXPECT_FALSE(downloads->isDownloadInProgress(report));
  EXPECT_EQ(downloads->getActiveReportCount(), 0U);
  // Resuming a report that has ended is refused as a report the manager does not hold.
  auto refused = downloads->resume(report);
  EXPECT_EQ(typeOf(refused), DownloadManager::INVALID_REPORT);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  EXPECT_EQ(server->assetsFetched("/Stories/PausedEnd").size(), 2U);
}

TEST_F(DownloadTest, ADepotLetGoWhileFilesAreOnTheirWayWritesNoneOfThemAfterwards) {
  auto report = subscribe("/Stories/LetGo", {{"a.xml", "one"}, {"b.xml", "two"}});
  const std::filesystem::path reportFolder = folderOf(report);
  server->holdRoute("files");
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(2));
  const std::vector<std::string> before = allFiles();

  // The host lets go with both requests in flight; only then does the server answer them.
  depot.reset();
  server->release("files");
  auto resources = vorn::ResourceManager::getSharedInstance();
  ASSERT_TRUE(runUntil([&] { return resources->getExchangesInFlight() == 0; }));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(allFiles(), before);
  EXPECT_FALSE(std::filesystem::exists(reportFolder / "a.xml"));
  EXPECT_FALSE(std::filesystem::exists(reportFolder / "b.xml"));
}

/// Real files, except that making the folder of a download file below `held`, on a thread
/// other than the test's, waits until the test lets it go: a file whose answer is whole,
/// caught as it is being written.
struct HeldFolders : vorn::SystemFileOperations {
  explicit HeldFolders(std::filesystem::path folder) : held(std::move(folder)) {}
  std::error_code createDirectories(const std::filesystem::path& path) override {
    const std::filesystem::path below = path.lexically_normal().lexically_relative(held);
    if (std::this_thread::get_id() != test && !below.empty() && *below.begin() != "..") {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [this] { return isReleased; });
    }
    return vorn::SystemFileOperations::createDirectories(path);
  }
  bool hasEntered() {
    std::lock_guard lock(mutex);
    return entered > 0;
  }
  void release() {
    std::lock_guard lock(mutex);
    isReleased = true;
    changed.notify_all();
  }
  const std::filesystem::path held;
  const std::thread::id test = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool isReleased = false;
};

// A cancelled download whose answer comes in as the depot quiesces and goes: the file being
// made for it then is waited for as the depot goes, and nothing is written below the folder
// once it has gone.
TEST_F(DownloadTest, AFileBeingMadeAsTheDepotGoesIsWaitedForAndNothingIsWrittenAfterwards) {
  auto report = subscribe("/Stories/Going", {{"a.xml", "one"}});
  const std::filesystem::path reportFolder = folderOf(report);
  HeldFolders held(reportFolder);
  vorn::ScopedFileOperations scope(held);
  server->holdRoute(FILES_ROUTE);
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(report), nullptr);
  ASSERT_TRUE(runUntilHeld(1));
  ASSERT_EQ(downloads->cancel(report), nullptr);
  server->release(FILES_ROUTE);
  ASSERT_TRUE(runUntil([&] { return held.hasEntered(); }));
  ASSERT_EQ(depot->quiesce(), nullptr);

  // The host lets the depot go, and keeps its download manager. The file being made goes
  // on meanwhile, on its own thread, as the depot's end waits for it.
  std::thread releasing([&] { held.release(); });
  depot.reset();
  releasing.join();
  const std::vector<std::string> gone = allFiles();
  auto resources = vorn::ResourceManager::getSharedInstance();
  ASSERT_TRUE(runUntil([&] { return resources->getExchangesInFlight() == 0; }));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(allFiles(), gone);
  EXPECT_EQ(testsupport::contentsOf(reportFolder / "a.xml"), "one")
      << "the file under way is put in place before the depot has gone";
}

using testsupport::HeldSyncs;

// A large file is written to its hidden file as it comes, and its sync holds up no one. One
// whose answer is whole as the depot goes is removed, with the folders it made, before the
// depot has gone; the seal that goes on afterwards changes nothing below the folder.
TEST_F(DownloadTest, ALargeFileBeingSyncedAsTheDepotGoesIsRemovedBeforeItHasGone) {
  auto report = subscribe("/Stories/Large", {{"pages/a.pdf", std::string(300 * 1024, 'x')}});
  const std::filesystem::path reportFolder = folderOf(report);
  HeldSyncs held;
  vorn::ScopedFileOperations scope(held);
  const struct Releasing {
    HeldSyncs& held;
    ~Releasing() { held.release(); }  // also when the test stops early
  } releasing{held};
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(report), nullptr);
  ASSERT_TRUE(runUntil([&] { return held.hasEntered(); }));

  depot.reset();  // the host lets the depot go, and keeps its download manager
  const std::vector<std::string> gone = allFiles();
  for (const std::string& file : gone) EXPECT_FALSE(file.ends_with(".partial")) << file;
  EXPECT_FALSE(std::filesystem::exists(reportFolder / "pages")) << "the folder that the file made stays";
  held.release();
  auto resources = vorn::ResourceManager::getSharedInstance();
  ASSERT_TRUE(runUntil([&] { return resources->getExchangesInFlight() == 0; }));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(allFiles(), gone);
}

// A host that keeps the download manager after letting the depot go still hears the end of
// each report that was downloading, once, and the manager holds the report no more.
TEST_F(DownloadTest, AReportDownloadingAsTheDepotGoesEndsOnceForAHostKeepingTheManager) {
  auto report = subscribe("/Stories/Kept", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto events = eventsOf(report);
  server->holdRoute(FILES_ROUTE);
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(report), nullptr);
  ASSERT_TRUE(runUntilHeld(2));

  depot.reset();
  server->release(FILES_ROUTE);
  auto resources = vorn::ResourceManager::getSharedInstance();
  ASSERT_TRUE(runUntil([&] { return resources->getExchangesInFlight() == 0; }));
  vorn::MainLoop::current().runPending();
  ASSERT_TRUE(events->reportEnd());
  EXPECT_EQ(typeOf(events->reportEnd()->getWarning()), DownloadManager::DOWNLOAD_CANCELLED);
  EXPECT_EQ(std::count_if(events->events.begin(), events->events.end(),
                          [&](const auto& event) { return event->getRequestedResource() == report; }),
            1);
  EXPECT_FALSE(downloads->isDownloadInProgress(report));
}

// A host that lets the depot go as it hears the first report of a cancelAll end still hears
// each report end once.
TEST_F(DownloadTest, ADepotLetGoWithinACancelAllEndsEachReportOnce) {
  auto first = subscribe("/Stories/First", {{"a.xml", "one"}});
  auto second = subscribe("/Stories/Second", {{"b.xml", "two"}});
  server->holdRoute(FILES_ROUTE);
  auto downloads = depot->getDownloadManager();
  ASSERT_EQ(downloads->start(first), nullptr);
  ASSERT_EQ(downloads->start(second), nullptr);
  ASSERT_TRUE(runUntilHeld(2));
  const std::vector<std::shared_ptr<StatusEvents>> events{eventsOf(first), eventsOf(second)};
  for (const auto& heard : events) heard->onEvent = [&](const VoucherEvent&) { depot.reset(); };

  EXPECT_EQ(downloads->cancelAll(), nullptr);
  EXPECT_FALSE(depot);
  const std::vector<std::shared_ptr<Report>> reports{first, second};
  for (std::size_t at = 0; at < reports.size(); ++at)
    EXPECT_EQ(std::count_if(events[at]->events.begin(), events[at]->events.end(),
                            [&](const auto& event) { return event->getRequestedResource() == reports[at]; }),
              1);
  server->release(FILES_ROUTE);
}

TEST_F(DownloadTest, AReportRemovedWhileFilesAreOnTheirWayKeepsNoFolder) {
  auto report = subscribe("/Stories/Removed", {{"a.xml", "one"}, {"pages/b.xml", "two"}});
  const std::filesystem::path reportFolder = folderOf(report);
  server->holdRoute("files");
  depot->getDownloadManager()->start(report);
  ASSERT_TRUE(runUntilHeld(2));
  ASSERT_EQ(depot->removeReport(report), nullptr);

  // The requests in flight go on; what they write is removed when their answers come,
  // the folders they made again with it.
  server->release("files");
  // The manager lets the report go as it takes in the last answer, after its clean-up.
  auto resources = vorn::ResourceManager::getSharedInstance();
  ASSERT_TRUE(runUntil(
      [&] { return resources->getExchangesInFlight() == 0 && depot->getDownloadManager()->getDownloadCount() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(reportFolder));
  EXPECT_TRUE(std::filesystem::exists(reportFolder.parent_path()));
}

TEST_F(DownloadTest, AResumedReportWaitsAtTheFrontWhenTheSlotsAreFull) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  depot->getConfiguration()->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  server->holdRoute("files");
  auto first = subscribe("/Stories/First", {{"a.xml", "one"}, {"b.xml", "two"}, {"d.xml", "four"}});
  auto second = subscribe("/Stories/Second", {{"c.xml", "three"}});
  auto downloads = depot->getDownloadManager();
  eventsOf(first);
  eventsOf(second);
  EXPECT_EQ(downloads->start(first), nullptr);
  EXPECT_EQ(typeOf(downloads->start(second)), DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED);
  EXPECT_EQ(typeOf(downloads->start(second)), DownloadManager::DOWNLOAD_IN_PROGRESS);
  EXPECT_EQ(downloads->pause(first), nullptr);
  // The paused report's answer comes in and frees its slot for the waiting one, whose
  // own answer is held.
  ASSERT_TRUE(runUntilHeld(1));
  server->release("files");
  server->holdRoute("files");
  ASSERT_TRUE(
      runUntil([&] { return downloads->getActiveReportCount() == 1 && downloads->getWaitingReportCount() == 0; }));
  ASSERT_TRUE(runUntilHeld(1));
  EXPECT_EQ(downloads->resume(first), nullptr);
  EXPECT_EQ(downloads->getActiveReportCount(), 1U);
  EXPECT_EQ(downloads->getWaitingReportCount(), 1U);
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return eventsOf(first)->reportEnd() && eventsOf(second)->reportEnd(); }));
  EXPECT_EQ(server->peakReportsFetching(), 1);
  EXPECT_EQ(fileOf(first, "d.xml"), "four");
  EXPECT_EQ(eventsOf(first)->reportEnd()->getType(), Voucher::FULFILLED);
}

}  // namespace
}  // namespace downloadtest

namespace downloadtest {
namespace {

TEST_F(DownloadTest, PausedReportsResumeIntoTheFreeSlotsAndThoseBeyondTheLimitWaitAtTheFront) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 2;
  depot->getConfiguration()->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  server->holdRoute("files");
  auto first = subscribe("/Stories/First", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto second = subscribe("/Stories/Second", {{"c.xml", "three"}, {"d.xml", "four"}});
  auto downloads = depot->getDownloadManager();
  for (const auto& report : {first, second}) {
    eventsOf(report);
    ASSERT_EQ(downloads->start(report), nullptr);
  }
  ASSERT_TRUE(runUntilHeld(2));
  for (const auto& report : {first, second}) ASSERT_EQ(downloads->pause(report), nullptr);
  // The answers on their way come in; paused, neither report sends more, nor holds a slot.
  server->release("files");
  server->holdRoute("files");
  ASSERT_TRUE(runUntil([&] { return downloads->getActiveReportCount() == 0; }));
  EXPECT_EQ(downloads->getWaitingReportCount(), 0U);

  // One report resumed alone takes a free slot at once.
  ASSERT_EQ(downloads->resume(first), nullptr);
  EXPECT_EQ(downloads->getActiveReportCount(), 1U);
  EXPECT_FALSE(first->downloadStatus.get()->isPaused.get());
  ASSERT_TRUE(runUntilHeld(1));
  ASSERT_EQ(downloads->pause(first), nullptr);
  server->release("files");
  server->holdRoute("files");
  ASSERT_TRUE(runUntil([&] { return downloads->getActiveReportCount() == 0; }));

  // With one slot left, resuming both runs one and queues the other.
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  ASSERT_EQ(downloads->resumeAll(), nullptr);
  EXPECT_EQ(downloads->getActiveReportCount(), 1U);
  EXPECT_EQ(downloads->getWaitingReportCount(), 1U);
  for (const auto& report : {first, second}) EXPECT_FALSE(report->downloadStatus.get()->isPaused.get());
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return eventsOf(first)->reportEnd() && eventsOf(second)->reportEnd(); }));
  for (const auto& report : {first, second}) EXPECT_EQ(eventsOf(report)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(first, "b.xml"), "two");
  EXPECT_EQ(fileOf(second, "d.xml"), "four");
}

TEST_F(DownloadTest, PausedReportsThatTheQueuePassesOverKeepTheirPlaces) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  server->holdRoute("files");
  auto busy = subscribe("/Stories/Busy", {{"a.xml", "one"}});
  auto early = subscribe("/Stories/Early", {{"b.xml", "two"}});
  auto late = subscribe("/Stories/Late", {{"c.xml", "three"}});
  auto downloads = depot->getDownloadManager();
  for (const auto& report : {busy, early, late}) {
    eventsOf(report);
    (void)downloads->start(report);
  }
  ASSERT_EQ(downloads->pause(early), nullptr);
  ASSERT_EQ(downloads->pause(late), nullptr);
  ASSERT_TRUE(runUntilHeld(1));
  // The busy report ends; the slot it frees finds only paused reports behind it.
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(eventsOf(busy)->reportEnd()); }));
  EXPECT_EQ(downloads->getActiveReportCount(), 0U);
  EXPECT_EQ(downloads->getWaitingReportCount(), 2U);
  server->holdRoute("files");
  ASSERT_EQ(downloads->resumeAll(), nullptr);
  ASSERT_TRUE(runUntilHeld(1));
  EXPECT_THAT(server->assetsFetched("/Stories/Early"), ElementsAre("b.xml"));
  EXPECT_TRUE(server->assetsFetched("/Stories/Late").empty());
  server->release("files");
  ASSERT_TRUE(runUntil([&] { return eventsOf(early)->reportEnd() && eventsOf(late)->reportEnd(); }));
}

TEST_F(DownloadTest, TwoAssetsOfOneFileAreNeverFetchedAtOnce) {
  auto report = subscribe("/Stories/Twice", {{"a.xml", "one"}});
  auto twin = ReportAsset::create();
  twin->url = ReportAssetURL::createCopy(assetOf(report, "a.xml")->url.get());
  report->downloadStatus.get()->assets.get()->push_back(twin);
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  downloads->start(report);
  EXPECT_EQ(downloads->getDownloadCount(), 1U);
  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_THAT(server->assetsFetched("/Stories/Twice"), ElementsAre("a.xml", "a.xml"));
}

TEST_F(DownloadTest, ANewPackageDuringADownloadKeepsWhatIsInFlightAndFollowsTheNewList) {
  server->addReport("/Stories/Rebased", {{"a.xml", "one"}, {"b.xml", "two"}, {"c.xml", "three"}});
  auto report = subscribed("/Stories/Rebased", {"a.xml", "b.xml"});
  depot->getConfiguration()->maximumNumberOfConcurrentAssetDownloadsPerReport = 1;
  server->holdRoute("files");
  auto events = eventsOf(report);
  auto downloads = depot->getDownloadManager();
  downloads->start(report);
  ASSERT_EQ(downloads->getDownloadCount(), 1U);
  ASSERT_TRUE(runUntilHeld(1));

  // The report manager's fold: "a.xml" keeps its object, "b.xml" is gone, "c.xml" is new.
  auto url = ReportAssetURL::create();
  url->name = vorn::makeText("c.xml");
  url->contentKey = vorn::makeText(server->contentKey("/Stories/Rebased", "c.xml"));
  url->urlString = vorn::makeText(server->assetPath("/Stories/Rebased", "c.xml"));
  auto added = ReportAsset::create();
  added->url = url;
  auto assets = std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>(
      std::vector<std::shared_ptr<ReportAsset>>{assetOf(report, "a.xml"), added});
  report->downloadStatus.get()->assets.setFromVector(assets);
  EXPECT_EQ(downloads->rebase(report), nullptr);
  EXPECT_EQ(report->downloadStatus.get()->numberOfRequiredAssets.get(), 2);
  EXPECT_EQ(downloads->getDownloadCount(), 1U);
  server->release("files");

  ASSERT_TRUE(runUntil([&] { return static_cast<bool>(events->reportEnd()); }));
  EXPECT_EQ(events->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_THAT(server->assetsFetched("/Stories/Rebased"), ElementsAre("a.xml", "c.xml"));
  EXPECT_EQ(fileOf(report, "c.xml"), "three");
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "b.xml"));
}

TEST_F(DownloadTest, AReportThatIsLeftWithNothingToFetchEndsAtOnceAndFreesItsSlot) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  auto first = subscribe("/Stories/Busy", {{"a.xml", "one"}});
  auto hostile = subscribe("/Stories/OnlyHostile", {{"../x", "escaped"}});
  auto emptied = subscribe("/Stories/Emptied", {{"c.xml", "three"}});
  auto downloads = depot->getDownloadManager();
  for (const auto& report : {first, hostile, emptied}) eventsOf(report);
  EXPECT_EQ(downloads->start(first), nullptr);
  EXPECT_EQ(typeOf(downloads->start(emptied)), DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED);

  // A new package without assets while the report waits: no answer will come to end it.
  emptied->downloadStatus.get()->assets.setFromVector(std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>());
  EXPECT_EQ(downloads->rebase(emptied), nullptr);
  ASSERT_TRUE(eventsOf(emptied)->reportEnd());
  EXPECT_EQ(eventsOf(emptied)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(downloads->isDownloadInProgress(emptied));
  EXPECT_EQ(downloads->getWaitingReportCount(), 0U);

  // Its activity ends once its file is synced.
  ASSERT_TRUE(runUntil([&] { return eventsOf(first)->reportEnd() && !depot->isWaitingForFileSyncs(); }));
  // Its only asset can have no file: marked failed as it is sent, it ends the report.
  EXPECT_EQ(downloads->start(hostile), nullptr);
  ASSERT_TRUE(eventsOf(hostile)->reportEnd());
  EXPECT_EQ(typeOf(eventsOf(hostile)->reportEnd()->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_FAILED);
  EXPECT_EQ(downloads->getActiveReportCount(), 0U);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(DownloadTest, CancelAllTellsEveryTrackedReportBeforeLettingItGo) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  auto active = subscribe("/Stories/Active", {{"a.xml", "one"}});
  auto waiting = subscribe("/Stories/Waiting", {{"b.xml", "two"}});
  auto downloads = depot->getDownloadManager();
  downloads->start(active);
  downloads->start(waiting);
  ASSERT_EQ(downloads->pause(waiting), nullptr);
  std::vector<bool> trackedWhenHeard;
  for (const auto& report : {active, waiting})
    eventsOf(report)->onEvent = [&, report](const VoucherEvent&) {
      trackedWhenHeard.push_back(downloads->isDownloadInProgress(report));
    };

  EXPECT_EQ(downloads->cancelAll(), nullptr);
  EXPECT_THAT(trackedWhenHeard, ElementsAre(true, true));
  for (const auto& report : {active, waiting}) {
    ASSERT_EQ(eventsOf(report)->events.size(), 1U);
    EXPECT_EQ(typeOf(eventsOf(report)->events[0]->getVoucher()->getWarning()), DownloadManager::DOWNLOAD_CANCELLED);
    EXPECT_FALSE(downloads->isDownloadInProgress(report));
    EXPECT_TRUE(report->downloadStatus.get());
  }
  EXPECT_EQ(downloads->getWaitingReportCount(), 0U);

  // Started again, each runs to its end; the pause went with the cancelled run.
  for (const auto& report : {active, waiting}) {
    eventsOf(report)->onEvent = nullptr;
    eventsOf(report)->events.clear();
    downloads->start(report);
  }
  ASSERT_TRUE(runUntil([&] { return eventsOf(active)->reportEnd() && eventsOf(waiting)->reportEnd(); }));
  EXPECT_EQ(eventsOf(waiting)->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(waiting->downloadStatus.get()->isPaused.get());
}

}  // namespace
}  // namespace downloadtest
