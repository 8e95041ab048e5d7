// The depot's download slots are shared by the reports of every connection: a report of
// a server that will not let the device in must not keep one of them from the others.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/ReportServer.h"
#include "transport/reports/DownloadFixture.h"
#include "vorn/text/TranscodingUtilities.h"

namespace downloadtest {
namespace {

using namespace transport;

class SharedSlots : public DownloadTest {
protected:
  void TearDown() override {
    DownloadTest::TearDown();
    if (other) other->stop();
  }

  /// A subscribed report of `owner` at `location` on `on`, whose one asset `name` that
  /// server serves.
  std::shared_ptr<Report> subscribedOn(const std::shared_ptr<Connection>& owner, sampleserver::ReportServer& on,
                                       const std::string& location, const std::string& name) {
    on.addReport(location, {{name, "content of " + name}});
    auto report = Report::create();
    report->connection = owner;
    report->uuid = vorn::makeText(vorn::TranscodingUtilities::sha1Hex(location));
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText(location);
    report->meta = meta;
    auto url = ReportAssetURL::create();
    url->name = vorn::makeText(name);
    url->type = ReportAssetURLType::DATA;
    url->contentKey = vorn::makeText(on.contentKey(location, name));
    url->urlString = vorn::makeText(on.assetPath(location, name));
    auto asset = ReportAsset::create();
    asset->url = url;
    asset->report = report;
    auto status = DownloadStatus::create();
    status->assets.setFromVector(std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>(1, asset));
    report->downloadStatus = status;
    EXPECT_EQ(depot->addReportToCache(report), nullptr);
    return report;
  }

  /// When the other server's report comes to want the slot that the slow server's report
  /// holds: it waits for it at the cancel, starts after the cancel, or waits paused at the
  /// cancel and is resumed after it.
  enum class Good { WAITING, STARTED_AFTER, RESUMED_AFTER };
  /// The host cancels a logon that the slow server holds while its report has the one slot.
  void cancelTheSlowServersLogon(Good when);

  std::shared_ptr<sampleserver::ReportServer> other;
};

TEST_F(SharedSlots, AReportOfALockedOutConnectionEndsAndLeavesItsSlotToAnotherServersReport) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  other = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  // The second server refuses this password: its first logon locks the connection out.
  auto refused = testsupport::account(*other, "ben", "not-the-password");
  ASSERT_EQ(depot->addConnection(refused), nullptr);
  auto locked = subscribedOn(refused, *other, "/Elsewhere/Locked", "locked.csv");
  auto good = subscribedOn(connection, *server, "/Here/Good", "good.csv");
  const auto lockedEvents = eventsOf(locked);
  const auto goodEvents = eventsOf(good);
  auto downloads = depot->getDownloadManager();
  EXPECT_EQ(downloads->start(locked), nullptr);
  const auto queued = downloads->start(good);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->getWarningType(), DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED);

  ASSERT_TRUE(runUntil([&] { return goodEvents->reportEnd() && lockedEvents->reportEnd(); }));
  EXPECT_EQ(refused->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  EXPECT_EQ(lockedEvents->reportEnd()->getType(), Voucher::WARNING);
  EXPECT_EQ(locked->downloadStatus.get()->numberOfFailedDownloads.get(), 1);
  EXPECT_EQ(goodEvents->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(fileOf(good, "good.csv"), "content of good.csv");
  // One logon was tried; the locked-out connection sent nothing after it.
  int logons = 0;
  for (const auto& exchange : other->log()) {
    EXPECT_EQ(exchange.route, "logon");
    logons += exchange.route == "logon" ? 1 : 0;
  }
  EXPECT_EQ(logons, 1);
}

// The host gives up on a report of a server that holds its files: the slot it frees goes
// to the report waiting for one at once, not when that server answers at last.
TEST_F(SharedSlots, ASlotThatTheHostFreesGoesToTheWaitingReportWhileTheSlowServerStillHoldsItsFile) {
  const std::vector<
      std::pair<std::string, std::function<void(const std::shared_ptr<Connection>&, const std::shared_ptr<Report>&)>>>
      waysToGiveUp{
          {"cancel", [&](const auto&, const auto& report) { (void)depot->getDownloadManager()->cancel(report); }},
          {"unsubscribe", [&](const auto&, const auto& report) { (void)depot->removeReport(report); }},
          {"remove the connection", [&](const auto& owner, const auto&) { (void)depot->removeConnection(owner); }},
      };
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  other = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  // Each round's account is a new one, of another user of the sample.
  const std::vector<std::pair<std::string, std::string>> users{
      {"ann", "north-star-7"}, {"ben", "b3n&co"}, {"tess", "tethered-9"}};
  int round = 0;
  for (const auto& [way, giveUp] : waysToGiveUp) {
    SCOPED_TRACE(way);
    const auto& [user, password] = users.at(static_cast<std::size_t>(round++));
    auto slowAccount = testsupport::account(*other, user, password);
    ASSERT_EQ(depot->addConnection(slowAccount), nullptr);
    auto slow = subscribedOn(slowAccount, *other, "/Elsewhere/Slow" + std::to_string(round), "slow.csv");
    auto good = subscribedOn(connection, *server, "/Here/Good" + std::to_string(round), "good.csv");
    const auto goodEvents = eventsOf(good);
    other->holdRoute(FILES_ROUTE);
    auto downloads = depot->getDownloadManager();
    EXPECT_EQ(downloads->start(slow), nullptr);
    const auto queued = downloads->start(good);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->getWarningType(), DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED);
    ASSERT_TRUE(testsupport::runUntilHeld(*other, FILES_ROUTE, 1, PATIENCE));

    giveUp(slowAccount, slow);
    ASSERT_TRUE(runUntil([&] { return goodEvents->reportEnd() && !depot->isWaitingForFileSyncs(); }));
    EXPECT_EQ(goodEvents->reportEnd()->getType(), Voucher::FULFILLED);
    EXPECT_EQ(other->heldAt(FILES_ROUTE), 1);
    other->release(FILES_ROUTE);
  }
}

// The host gives up on a logon that a slow server holds: the files that waited for it
// are answered as cancelled, which costs them no attempt, and their report must not keep
// its slot with nothing on the way, whether the other report waited for the slot when the
// cancel came, starts after it, or is resumed after it.
void SharedSlots::cancelTheSlowServersLogon(Good when) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  other = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  auto slowAccount = testsupport::account(*other);
  ASSERT_EQ(depot->addConnection(slowAccount), nullptr);
  auto slow = subscribedOn(slowAccount, *other, "/Elsewhere/Slow", "slow.csv");
  auto good = subscribedOn(connection, *server, "/Here/Good", "good.csv");
  const auto slowEvents = eventsOf(slow);
  const auto goodEvents = eventsOf(good);
  other->holdRoute("logon");
  const auto logon = depot->getConnectionManager(slowAccount)->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*other, "logon", 1, PATIENCE));
  auto downloads = depot->getDownloadManager();
  EXPECT_EQ(downloads->start(slow), nullptr);
  if (when != Good::STARTED_AFTER) {
    ASSERT_TRUE(downloads->start(good));
  }
  if (when == Good::RESUMED_AFTER) {
    ASSERT_EQ(downloads->pause(good), nullptr);
  }

  logon->cancel();
  if (when != Good::WAITING) {
    ASSERT_TRUE(runUntil([&] { return slow->downloadStatus.get()->numberOfDownloadsInProgress.get() == 0; }));
    EXPECT_EQ(when == Good::STARTED_AFTER ? downloads->start(good) : downloads->resume(good), nullptr);
  }
  ASSERT_TRUE(runUntil([&] { return goodEvents->reportEnd() && !depot->isWaitingForFileSyncs(); }));
  EXPECT_EQ(goodEvents->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(logon->getType(), Voucher::CANCELLED);
  // Still held there; the slow report took its turn again once the slot was free, and its
  // file started a logon of its own, which the server holds too.
  EXPECT_TRUE(testsupport::runUntilHeld(*other, "logon", 2, PATIENCE));
  other->release("logon");
  ASSERT_TRUE(runUntil([&] { return slowEvents->reportEnd() != nullptr; }));
  EXPECT_EQ(slowEvents->reportEnd()->getType(), Voucher::FULFILLED);
}

TEST_F(SharedSlots, AReportWhoseFilesTheCancelOfALogonAnsweredLeavesItsSlotToTheWaitingReport) {
  cancelTheSlowServersLogon(Good::WAITING);
}

TEST_F(SharedSlots, AReportWhoseFilesTheCancelOfALogonAnsweredLeavesItsSlotToAReportStartedLater) {
  cancelTheSlowServersLogon(Good::STARTED_AFTER);
}

TEST_F(SharedSlots, AReportWhoseFilesTheCancelOfALogonAnsweredLeavesItsSlotToAReportResumedLater) {
  cancelTheSlowServersLogon(Good::RESUMED_AFTER);
}

// A quiesce answers the files that wait for a logon as cancelled too: their report keeps
// its place, and no report that waits for a slot starts while the depot is quiesced.
TEST_F(SharedSlots, AQuiesceThatAnswersAReportsWaitingFilesStartsNoWaitingReport) {
  depot->getConfiguration()->maximumNumberOfConcurrentReportDownloads = 1;
  other = testsupport::startServer(VIEWERCORE_SERVER_DATA);
  auto slowAccount = testsupport::account(*other);
  ASSERT_EQ(depot->addConnection(slowAccount), nullptr);
  auto slow = subscribedOn(slowAccount, *other, "/Elsewhere/Slow", "slow.csv");
  auto waiting = subscribedOn(connection, *server, "/Here/Waiting", "waiting.csv");
  const auto slowEvents = eventsOf(slow);
  const auto waitingEvents = eventsOf(waiting);
  other->holdRoute("logon");
  auto downloads = depot->getDownloadManager();
  EXPECT_EQ(downloads->start(slow), nullptr);
  ASSERT_TRUE(testsupport::runUntilHeld(*other, "logon", 1, PATIENCE));
  ASSERT_TRUE(downloads->start(waiting));

  (void)depot->quiesce();
  EXPECT_EQ(waiting->downloadStatus.get()->numberOfDownloadsInProgress.get(), 0);
  other->release("logon");
  (void)depot->resume();
  ASSERT_TRUE(runUntil([&] { return slowEvents->reportEnd() && waitingEvents->reportEnd(); }));
  EXPECT_EQ(slowEvents->reportEnd()->getType(), Voucher::FULFILLED);
  EXPECT_EQ(waitingEvents->reportEnd()->getType(), Voucher::FULFILLED);
}

}  // namespace
}  // namespace downloadtest
