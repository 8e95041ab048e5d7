/*
 * Runs subscriptions, updates and restarts against a sample server and compares the files on disk
 * with what the depot's data names. A test subscribes a report and waits until its files are
 * synced, then changes the server's package or restarts the depot, and looks at the report's
 * folder again. The depot, connection, server and root folder are shared through the fixture.
 * After a restart a report must be looked up again by its uuid, because the old object belongs to
 * the depot that is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "DownloadFixture.h"
#include "vorn/system/FileOperations.h"

namespace downloadtest {
namespace {

using namespace transport;
using testing::ElementsAre;

/// Subscriptions through the report manager, as a host makes them.
class Downloads : public DownloadTest {
protected:
  // Asked for at every call, so that after a restart it comes from the new depot and connection.
  std::shared_ptr<ReportManager> reports() { return depot->getReportManager(connection); }
  /// Subscribes the report at `location` and runs until its files are all there.
  std::shared_ptr<Report> subscribe(const std::string& location) {
    auto voucher = reports()->getReport(vorn::makeText(location), SubscribeMethod::MANUAL);
    EXPECT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
    // A voucher also completes with a warning, so completion alone does not show that the report
    // arrived.
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    auto report = std::dynamic_pointer_cast<Report>(voucher->getRequestedResource());
    EXPECT_TRUE(report);
    // A fatal assertion cannot stand in a function that returns a value. The failure is recorded,
    // null goes back, and the tests stop on it.
    if (!report) return nullptr;
    finishDownloads(report);
    return report;
  }
  void finishDownloads(const std::shared_ptr<Report>& report) {
    // The download's activity ends once its files are synced.
    EXPECT_TRUE(runUntil(
        [&] { return !depot->getDownloadManager()->isDownloadInProgress(report) && !depot->isWaitingForFileSyncs(); }));
  }
  void checkForUpdates(const std::shared_ptr<Report>& report) {
    // Emptied before the request, so that the fetches read afterwards are those of this update and
    // not of the subscription.
    server->clearFetches();
    auto voucher = reports()->checkForUpdates({report});
    EXPECT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
    EXPECT_EQ(voucher->getType(), Voucher::FULFILLED);
    finishDownloads(report);
  }
};

TEST_F(Downloads, SubscribeDownloadRestartAndEveryFileIsStillThereWithStatusNormal) {
  auto report = subscribe("/Retention/Cohorts");
  ASSERT_TRUE(report);
  EXPECT_EQ(reports()->getSubscriptionProgress(report), 1.0F);
  EXPECT_EQ(std::filesystem::file_size(folderOf(report) / "cohorts.csv"), 3145728U);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  ASSERT_EQ(depot->shutdown(), nullptr);
  // The logoff may still be running when shutdown returns, so the events run on until the
  // connection says LOGGEDOFF.
  runUntil([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; });

  killAndRestart();
  // From here on the log holds only what the restored depot asks for, which must be no asset at
  // all.
  server->clearFetches();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored);
  for (const std::string name : {"report.xml", "cohorts.csv", "retention.csv", "style.css"})
    EXPECT_TRUE(std::filesystem::exists(folderOf(restored) / name)) << name;
  // A report last viewed no later than it was created counts as NEW. The clock moves on so that
  // this opening is a later look and the status becomes NORMAL.
  clock.advance(std::chrono::minutes(1));
  reports()->reportOpened(restored);
  EXPECT_EQ(reports()->getReportStatus(restored), ReportStatus::NORMAL);
  EXPECT_TRUE(server->assetsFetchedEverywhere().empty());
}

TEST_F(Downloads, UpdateFetchesOnlyWhatChanged) {
  server->addReport("/Sales/Story", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto report = subscribe("/Sales/Story");
  ASSERT_TRUE(report);
  server->replaceAsset("/Sales/Story", "b.xml", "three");
  checkForUpdates(report);
  // The list must match exactly: a fetch of the unchanged "a.xml" would fail here. Its file is
  // read below to show that it was kept.
  EXPECT_THAT(server->assetsFetched("/Sales/Story"), ElementsAre("b.xml"));
  EXPECT_EQ(fileOf(report, "b.xml"), "three");
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
}

TEST_F(Downloads, APackageWhoseDownloadIsLeftToTheHostKeepsEveryFileTheReportStillNames) {
  server->addReport("/Sales/Story", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto report = subscribe("/Sales/Story");
  ASSERT_TRUE(report);
  // Set only after the subscription, which relies on the automatic start to get both files. The
  // next voucher then completes without the new package's files being downloaded.
  depot->getConfiguration()->shouldAutoStartReportAssetDownloads = false;
  server->addReport("/Sales/Story", {{"a.xml", "one"}});
  auto voucher = reports()->getReport(report, SubscribeMethod::MANUAL);
  ASSERT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
  ASSERT_EQ(voucher->getType(), Voucher::FULFILLED);
  // The report keeps its old list, so the old package must stay whole: neither the
  // report nor, after a restart, the depot's data names a file that is gone.
  EXPECT_EQ(fileOf(report, "b.xml"), "two");
  killAndRestart();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored && restored->downloadStatus.get());
  // Counts the assets that have a local path. The stored number of available assets must agree
  // with it, 2 if the old list of "a.xml" and "b.xml" is whole.
  int named = 0;
  for (const auto& asset : *restored->downloadStatus.get()->assets.get())
    if (const vorn::Text& path = asset->localPath.get()) {
      ++named;
      EXPECT_TRUE(std::filesystem::exists(*path)) << *path;
    }
  EXPECT_EQ(named, restored->downloadStatus.get()->numberOfAvailableAssets.get());
}

TEST_F(Downloads, AFileWhoseChangeFailedToArriveGoesWhenTheServerDropsIt) {
  server->addReport("/Sales/Story", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto report = subscribe("/Sales/Story");
  ASSERT_TRUE(report);
  // Both tries of the changed file fail: the old file stays where it was.
  server->replaceAsset("/Sales/Story", "b.xml", "three");
  // The count of 2 covers the first try and its repeat. With 1 the repeat would bring "three", and
  // no failed download would be left to test.
  server->misbehave(FILES_ROUTE, sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 2});
  checkForUpdates(report);
  ASSERT_EQ(report->downloadStatus.get()->numberOfFailedDownloads.get(), 1);
  ASSERT_EQ(fileOf(report, "b.xml"), "two");

  // The asset is now marked as failed while its old file is still on disk. Dropping it must remove
  // that file too, although its last download did not succeed.
  server->addReport("/Sales/Story", {{"a.xml", "one"}});
  checkForUpdates(report);
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "b.xml"));
  EXPECT_EQ(fileOf(report, "a.xml"), "one");
}

TEST_F(Downloads, AManifestNamingPathsOutsideTheReportFolderWritesNothingThere) {
  server->addReport("/Sales/Hostile",
                    {{"../x", "escaped"}, {"/etc/x", "escaped"}, {"a/../../x", "escaped"}, {"ok.xml", "fine"}});
  auto report = subscribe("/Sales/Hostile");
  ASSERT_TRUE(report);
  EXPECT_THAT(server->assetsFetched("/Sales/Hostile"), ElementsAre("ok.xml"));
  // The three refused names are not counted as required either; otherwise the report would wait
  // for files that never come.
  EXPECT_EQ(report->downloadStatus.get()->numberOfRequiredAssets.get(), 1);
  for (const std::string& file : allFiles()) EXPECT_EQ(file.find("/x"), std::string::npos) << file;
}

TEST_F(Downloads, AStoredFilePathOutsideTheReportFolderIsNeverDeleted) {
  server->addReport("/Sales/Story",
                    {{"a.xml", "one"}, {"b.xml", "two"}, {"c.xml", "three"}, {"d.xml", "four"}, {"e.xml", "five"}});
  auto report = subscribe("/Sales/Story");
  ASSERT_TRUE(report);
  const std::filesystem::path folder = folderOf(report);
  // The data file edited by hand while the depot is down: the files of "b.xml" to
  // "d.xml" are named as files outside the report's folder, one of them in a folder
  // whose name begins with the report folder's, one reached through "..".
  const std::vector<std::pair<std::string, std::filesystem::path>> edits = {
      {"b.xml", root / "outside.txt"},
      {"c.xml", std::filesystem::path(folder.string() + "-twin") / "c.xml"},
      {"d.xml", std::filesystem::path(folder.string() + "/../d.xml")},
  };
  // The outside files exist before the depot reads the edited data, so a deletion would show as
  // lost contents.
  for (const auto& [name, outside] : edits) {
    std::filesystem::create_directories(outside.parent_path());
    std::ofstream(outside) << "keep";
  }
  // Taken while the connection is still at hand, to find its successor in the new depot.
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  const std::filesystem::path dataFile = root / "data" / "depot" / "depotData.xml";
  std::string data = testsupport::contentsOf(dataFile);
  for (const auto& [name, outside] : edits) {
    const std::string stored = (folder / name).string();
    const std::size_t at = data.find(stored);
    // If the path is not stored in this form, the test stops here instead of passing with nothing
    // edited.
    ASSERT_NE(at, std::string::npos) << name;
    data.replace(at, stored.size(), outside.string());
  }
  // The temporary stream closes at the end of the statement, so the whole text is on disk before
  // the new depot reads it.
  std::ofstream(dataFile, std::ios::trunc) << data;
  depot = makeDepot();
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);

  // The next package names only "a.xml".
  server->addReport("/Sales/Story", {{"a.xml", "one"}});
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored);
  checkForUpdates(restored);
  for (const auto& [name, outside] : edits) EXPECT_EQ(testsupport::contentsOf(outside), "keep") << name;
  EXPECT_EQ(fileOf(restored, "a.xml"), "one");
  // "e.xml" kept its true path, so its removal shows that the update did delete dropped files and
  // spared the others for their location.
  EXPECT_FALSE(std::filesystem::exists(folderOf(restored) / "e.xml"));
}

/// Before each file goes, notes whether the depot's data file still names it: what a
/// process that died at that moment would leave.
class RemovalWitness : public vorn::SystemFileOperations {
public:
  explicit RemovalWitness(std::filesystem::path dataFile) : dataFile_(std::move(dataFile)) {}
  std::error_code removeFile(const std::filesystem::path& path) override {
    // The look comes before the removal is passed on, and it searches for the full path, so a file
    // of the same name in another folder does not count.
    if (testsupport::contentsOf(dataFile_).find(path.string()) != std::string::npos)
      stillNamed.push_back(path.filename().string());
    return SystemFileOperations::removeFile(path);
  }
  std::vector<std::string> stillNamed;

private:
  std::filesystem::path dataFile_;
};

// If the file went first, a crash in between would leave data naming a missing file. In the tested
// order a crash leaves at most a file that nothing names.
TEST_F(Downloads, AFileThatANewPackageDropsGoesOnlyOnceTheDataNoLongerNamesIt) {
  server->addReport("/Sales/Story", {{"a.xml", "one"}, {"b.xml", "two"}});
  auto report = subscribe("/Sales/Story");
  ASSERT_TRUE(report);
  server->addReport("/Sales/Story", {{"a.xml", "one"}, {"c.xml", "three"}});
  RemovalWitness witness(root / "data" / "depot" / "depotData.xml");
  {
    // The witness stands in for the file operations during this update only. It is declared
    // outside the block so that its list can be read after the scope ends.
    vorn::ScopedFileOperations scope(witness);
    checkForUpdates(report);
  }
  EXPECT_FALSE(std::filesystem::exists(folderOf(report) / "b.xml"));
  // An empty list means something only together with the check above that "b.xml" is gone.
  EXPECT_THAT(witness.stillNamed, testing::IsEmpty());
  EXPECT_EQ(fileOf(report, "c.xml"), "three");
  killAndRestart();
  auto restored = depot->getSubscribedReport(report->uuid.get());
  ASSERT_TRUE(restored && restored->downloadStatus.get());
  for (const auto& asset : *restored->downloadStatus.get()->assets.get()) {
    if (const vorn::Text& path = asset->localPath.get()) {
      EXPECT_TRUE(std::filesystem::exists(*path)) << *path;
    }
  }
}

}  // namespace
}  // namespace downloadtest
