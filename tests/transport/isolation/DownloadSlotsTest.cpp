// The depot's download slots are shared by the reports of every connection: a report of
// a server that will not let the device in must not keep one of them from the others.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace downloadtest
