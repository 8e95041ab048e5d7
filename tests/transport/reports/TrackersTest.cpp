#include <gtest/gtest.h>

#include "DownloadFixture.h"
#include "vorn/events/ChangeEvents.h"

namespace downloadtest {
namespace {

using namespace transport;

/// What a tracker announced: for each event its type, its two values and what the
/// tracker answered while the listener ran.
struct Announcements {
  struct Heard {
    int type;
    ReportStatus::type oldValue;
    ReportStatus::type newValue;
    ReportStatus::type current;
  };
  std::vector<Heard> heard;
  ReportStatusTracker* tracker = nullptr;
  void hear(std::shared_ptr<vorn::PortableEvent> event) {
    auto change = std::dynamic_pointer_cast<vorn::PropertyChangeEvent<ReportStatus::type>>(event);
    ASSERT_TRUE(change);
    heard.push_back({event->getType(), change->getOldValue(), change->getNewValue(), tracker->getCurrentValue()});
  }
};

class Trackers : public DownloadTest {
protected:
  std::shared_ptr<Report> shownReport(const std::string& location) {
    auto report = subscribe(location, {{"a.xml", "one"}, {"b.xml", "two"}});
    auto meta = report->meta.get();
    meta->displayName = vorn::makeText("Shown");
    meta->shortName = vorn::makeText("Shown");
    meta->type = vorn::makeText("report");
    auto record = DisplayRecord::create();
    record->dateCreated = 1.0;
    record->dateLastViewed = 2.0;
    report->displayRecord = record;
    return report;
  }
  std::shared_ptr<Announcements> listenTo(const std::shared_ptr<ReportStatusTracker>& tracker) {
    auto announcements = std::make_shared<Announcements>();
    announcements->tracker = tracker.get();
    for (int type : {AbstractTracker::TRACKED_ITEM_WILL_CHANGE, AbstractTracker::TRACKED_ITEM_DID_CHANGE})
      tracker->addEventListener(type, vorn::EventCallback<Announcements>::create(announcements, &Announcements::hear));
    return announcements;
  }
};

TEST_F(Trackers, AFinishedDownloadIsOnePairOfEventsAndAStoppedTrackerHearsNothing) {
  auto report = shownReport("/Stories/Tracked");
  auto tracker = ReportStatusTracker::create(depot, report);
  EXPECT_FALSE(tracker->isTracking());
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::DOWNLOADING);
  auto announcements = listenTo(tracker);
  tracker->startTracking();
  EXPECT_TRUE(tracker->isTracking());

  download(report);
  ASSERT_EQ(announcements->heard.size(), 2U);
  const auto& will = announcements->heard[0];
  const auto& did = announcements->heard[1];
  EXPECT_EQ(will.type, AbstractTracker::TRACKED_ITEM_WILL_CHANGE);
  EXPECT_EQ(will.oldValue, ReportStatus::DOWNLOADING);
  EXPECT_EQ(will.newValue, ReportStatus::DOWNLOADING);
  EXPECT_EQ(will.current, ReportStatus::DOWNLOADING);
  EXPECT_EQ(did.type, AbstractTracker::TRACKED_ITEM_DID_CHANGE);
  EXPECT_EQ(did.oldValue, ReportStatus::DOWNLOADING);
  EXPECT_EQ(did.newValue, ReportStatus::NORMAL);
  EXPECT_EQ(did.current, ReportStatus::NORMAL);

  // A change of the display record is heard, a change that keeps the status is not.
  report->displayRecord.get()->dateLastViewed = 3.0;
  EXPECT_EQ(announcements->heard.size(), 2U);
  report->displayRecord.get()->dateLastViewed = 1.0;
  ASSERT_EQ(announcements->heard.size(), 4U);
  EXPECT_EQ(announcements->heard[3].newValue, ReportStatus::NEW);

  tracker->stopTracking();
  EXPECT_FALSE(tracker->isTracking());
  // The server no longer has the report, and the report then leaves the depot: a running
  // tracker would hear both and say UNAVAILABLE now.
  depot->getReportManager(connection)->deleteReport(report);
  ASSERT_EQ(depot->removeReport(report), nullptr);
  EXPECT_EQ(announcements->heard.size(), 4U);
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NEW);
}

TEST_F(Trackers, ACopyTakesTheStatusReportAndFlagButFollowsNothingOfItsOwn) {
  auto report = shownReport("/Stories/Copied");
  auto tracker = ReportStatusTracker::create(depot, report);
  tracker->startTracking();
  ReportStatusTracker copy(*tracker);
  EXPECT_EQ(copy.getReport(), report);
  EXPECT_EQ(copy.getCurrentValue(), ReportStatus::DOWNLOADING);
  EXPECT_TRUE(copy.isTracking());
  auto assigned = ReportStatusTracker::create(depot, BaseReport::create());
  *assigned = copy;
  EXPECT_EQ(assigned->getReport(), report);
  EXPECT_EQ(assigned->getCurrentValue(), ReportStatus::DOWNLOADING);
  EXPECT_TRUE(assigned->isTracking());

  download(report);
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NORMAL);
  EXPECT_EQ(copy.getCurrentValue(), ReportStatus::DOWNLOADING);
  EXPECT_EQ(assigned->getCurrentValue(), ReportStatus::DOWNLOADING);
  tracker->stopTracking();
}

TEST_F(Trackers, APromotedBaseReportIsTrackedAsItsFullReport) {
  auto report = shownReport("/Stories/Promoted");
  download(report);
  auto hit = BaseReport::create();
  hit->connection = connection;
  auto tracker = ReportStatusTracker::create(depot, hit);
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::UNSUBSCRIBED);
  auto announcements = listenTo(tracker);
  tracker->startTracking();
  // Another event on the base report, or a promotion without report, changes nothing.
  hit->dispatchEvent(PromotionEvent::create(BaseReport::PROMOTION, hit.get(), hit, nullptr));
  EXPECT_EQ(tracker->getReport(), hit);

  hit->dispatchEvent(PromotionEvent::create(BaseReport::PROMOTION, hit.get(), hit, report));
  EXPECT_EQ(tracker->getReport(), report);
  EXPECT_TRUE(tracker->isTracking());
  // The base report is left behind: a later promotion of it is not heard.
  auto other = depot->getReportManager(connection)->getReportForLocation(vorn::makeText("/Stories/Other"), true);
  hit->dispatchEvent(PromotionEvent::create(BaseReport::PROMOTION, hit.get(), hit, other));
  EXPECT_EQ(tracker->getReport(), report);
  // Nor does a tracker of a base report hear its promotion once stopped.
  auto stopped = ReportStatusTracker::create(depot, hit);
  stopped->startTracking();
  stopped->stopTracking();
  hit->dispatchEvent(PromotionEvent::create(BaseReport::PROMOTION, hit.get(), hit, report));
  EXPECT_EQ(stopped->getReport(), hit);
  ASSERT_EQ(announcements->heard.size(), 2U);
  EXPECT_EQ(announcements->heard[1].oldValue, ReportStatus::UNSUBSCRIBED);
  EXPECT_EQ(announcements->heard[1].newValue, ReportStatus::NORMAL);
  report->displayRecord.get()->dateLastViewed = 1.0;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NEW);
  // Looked at since, then updated after that look.
  report->displayRecord.get()->dateLastViewed = 3.0;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NORMAL);
  report->displayRecord.get()->dateUpdated = 10.0;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::UPDATED);
  // A display record or a download status put in place of the report's own is read at
  // once, and the new record's changes are heard.
  auto fresh = DisplayRecord::create();
  fresh->dateCreated = 1.0;
  fresh->dateLastViewed = 1.0;
  report->displayRecord = fresh;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NEW);
  fresh->dateLastViewed = 20.0;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NORMAL);
  auto half = DownloadStatus::create();
  half->numberOfRequiredAssets = 2;
  half->numberOfAvailableAssets = 1;
  report->downloadStatus = half;
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::DOWNLOADING);
  // A report the server no longer has is kept here as a zombie, and the tracker says so.
  depot->getReportManager(connection)->deleteReport(report);
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::UNAVAILABLE);
}

TEST_F(Trackers, ATrackerTheHostDroppedIsGoneAndItsListenersDoNothing) {
  auto report = shownReport("/Stories/Dropped");
  auto tracker = ReportStatusTracker::create(depot, report);
  auto announcements = listenTo(tracker);
  tracker->startTracking();
  // Its listeners hold it weakly: the host's handle is the only one.
  const std::weak_ptr<ReportStatusTracker> watched = tracker;
  tracker.reset();
  EXPECT_TRUE(watched.expired());
  download(report);
  report->displayRecord.get()->dateLastViewed = 1.0;
  EXPECT_TRUE(announcements->heard.empty());
  EXPECT_EQ(depot->getReportManager(connection)->getReportStatus(report), ReportStatus::NEW);
}

TEST_F(Trackers, ATetheredReportIsFollowedThroughTheDepotsListAndItsMetadataUntilStopped) {
  // The server gives this user, at the logon of the download, the right to purge the
  // device's report data: that makes the connection tethered.
  auto tethered = Connection::create();
  auto address = Server::create();
  address->hostName = connection->server.get()->hostName.get();
  address->port = connection->server.get()->port.get();
  address->versionId = connection->server.get()->versionId.get();
  address->meta = connection->server.get()->meta.get();
  tethered->server = address;
  tethered->userId = vorn::makeText("tess");
  tethered->password = vorn::makeText("tethered-9");
  ASSERT_EQ(depot->addConnection(tethered), nullptr);
  connection = tethered;
  auto report = shownReport("/Stories/Tethered");
  download(report);
  ASSERT_TRUE(depot->getConnectionManager(connection)->isTetheredConnection());
  auto tracker = ReportStatusTracker::create(depot, report);
  ASSERT_EQ(tracker->getCurrentValue(), ReportStatus::NORMAL);
  auto announcements = listenTo(tracker);
  tracker->startTracking();

  // Metadata that lacks what the rule needs: the report is subscribing again.
  auto partial = ReportMetadata::create();
  partial->location = report->meta.get()->location.get();
  auto complete = report->meta.get();
  report->meta = partial;
  ASSERT_EQ(announcements->heard.size(), 2U);
  EXPECT_EQ(announcements->heard[1].newValue, ReportStatus::SUBSCRIBING);
  report->meta = complete;
  ASSERT_EQ(announcements->heard.size(), 4U);
  EXPECT_EQ(announcements->heard[3].newValue, ReportStatus::NORMAL);

  // An update after the last look leaves a tethered report NORMAL: what it holds is the
  // server's of the moment.
  report->displayRecord.get()->dateUpdated = 10.0;
  EXPECT_EQ(announcements->heard.size(), 4U);
  EXPECT_EQ(tracker->getCurrentValue(), ReportStatus::NORMAL);
  // Without download status its progress is its generation's: downloading while it runs.
  const auto status = report->downloadStatus.get();
  report->downloadStatus = nullptr;
  EXPECT_EQ(announcements->heard.size(), 4U);
  report->displayRecord.get()->isGenerateInProgress = true;
  ASSERT_EQ(announcements->heard.size(), 6U);
  EXPECT_EQ(announcements->heard[5].newValue, ReportStatus::DOWNLOADING);
  EXPECT_FLOAT_EQ(depot->getReportManager(connection)->getSubscriptionProgress(report), 0);
  report->displayRecord.get()->isGenerateInProgress = false;
  ASSERT_EQ(announcements->heard.size(), 8U);
  EXPECT_EQ(announcements->heard[7].newValue, ReportStatus::NORMAL);
  report->downloadStatus = status;

  // A second tracker of the report, started and stopped: it hears none of what follows.
  auto stopped = ReportStatusTracker::create(depot, report);
  auto notHeard = listenTo(stopped);
  stopped->startTracking();
  stopped->stopTracking();
  report->meta = partial;
  report->meta = complete;
  ASSERT_EQ(announcements->heard.size(), 12U);

  // The depot's list of reports: the report leaves it.
  ASSERT_EQ(depot->removeReport(report), nullptr);
  ASSERT_EQ(announcements->heard.size(), 14U);
  EXPECT_EQ(announcements->heard[13].newValue, ReportStatus::UNSUBSCRIBED);
  EXPECT_TRUE(notHeard->heard.empty());
  EXPECT_EQ(stopped->getCurrentValue(), ReportStatus::NORMAL);
}

}  // namespace
}  // namespace downloadtest
