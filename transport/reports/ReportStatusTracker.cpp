/*
 * Keeps one report's status current by asking the report manager again whenever a watched object
 * signals a change. `create` reads a first status, and `startTracking` then puts listeners on the
 * report and on the records it holds. Their events lead to `recomputeReportStatus`, which compares
 * the fresh answer with `status_` and announces a difference. When a display record or download
 * status is replaced, its handler first attaches to the new object; a promotion moves the tracker
 * from the base report to the full one. Stopping works on whatever `report_` holds, so it has to
 * come before `report_` is exchanged.
 */
#include "transport/reports/ReportStatusTracker.h"

#include "transport/depot/Depot.h"
#include "transport/model/ClassList.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/BaseReport.h"
#include "transport/records/DepotData.h"
#include "transport/records/DisplayRecord.h"
#include "transport/records/DownloadStatus.h"
#include "transport/records/PromotionEvent.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"
#include "vorn/events/Callbacks.h"
#include "vorn/events/ChangeEvents.h"

namespace transport {

// The later of the two is registered first, as hosts that compare the numbers expect.
const int AbstractTracker::TRACKED_ITEM_DID_CHANGE =
    vorn::EventDispatcher::getNextAvailableEventTypeIndex("AbstractTracker::TRACKED_ITEM_DID_CHANGE");
const int AbstractTracker::TRACKED_ITEM_WILL_CHANGE =
    vorn::EventDispatcher::getNextAvailableEventTypeIndex("AbstractTracker::TRACKED_ITEM_WILL_CHANGE");

namespace {

// Starting and stopping both branch on these two ids, so a listener added for one kind of report
// has to be removed in the same branch of `stopTracking`.
constexpr unsigned BASE_REPORT_TYPE = typeIdOf<BaseReport>;
constexpr unsigned FULL_REPORT_TYPE = typeIdOf<Report>;

using Handler = void (ReportStatusTracker::*)(std::shared_ptr<vorn::PortableEvent>);

constexpr int REPORT_EVENTS_COUNT = 3;
constexpr int VOUCHER_EVENTS_COUNT = 3;

const int* reportEvents() {
  // A function-local table is filled on the first call, not at load. Event numbers that are
  // themselves assigned during static initialisation elsewhere are therefore not read too early,
  // as long as nothing calls this before `main`.
  static const int types[REPORT_EVENTS_COUNT] = {ReportManager::REPORT_DELETED, ReportManager::REPORT_READY,
                                                 ReportManager::REPORT_UPDATED};
  return types;
}

const int* voucherEvents() {
  static const int types[VOUCHER_EVENTS_COUNT] = {Voucher::FULFILLED, Voucher::WARNING, Voucher::CANCELLED};
  return types;
}

}  // namespace

ReportStatusTracker::ReportStatusTracker(std::shared_ptr<Depot> depot, std::shared_ptr<BaseReport> report)
    : depot_(std::move(depot)), report_(std::move(report)) {}

// The `enable_shared_from_this` base starts empty, so the copy has no owner yet: `getSelf` works
// on it only once a `shared_ptr` holds it.
ReportStatusTracker::ReportStatusTracker(const ReportStatusTracker& other)
    : AbstractTracker(other),
      std::enable_shared_from_this<ReportStatusTracker>(),
      depot_(other.depot_),
      report_(other.report_),
      status_(other.status_) {}

ReportStatusTracker& ReportStatusTracker::operator=(const ReportStatusTracker& other) {
  if (this == &other) return *this;
  AbstractTracker::operator=(other);
  depot_ = other.depot_;
  report_ = other.report_;
  status_ = other.status_;
  return *this;
}

ReportStatusTracker::~ReportStatusTracker() = default;

std::shared_ptr<ReportStatusTracker> ReportStatusTracker::create(std::shared_ptr<Depot> depot,
                                                                 std::shared_ptr<BaseReport> report) {
  // The constructor is private, which rules out `make_shared`. Both arguments are moved from here,
  // so the next lines read the report through the tracker.
  std::shared_ptr<ReportStatusTracker> tracker(new ReportStatusTracker(std::move(depot), std::move(report)));
  if (std::shared_ptr<ReportManager> manager = tracker->getReportManager())
    tracker->status_ = manager->getReportStatus(tracker->report_);
  return tracker;
}

// Looked up on each use, through the connection of the current `report_`, so after a promotion the
// full report's connection decides.
std::shared_ptr<ReportManager> ReportStatusTracker::getReportManager() const {
  if (!depot_ || !report_) return nullptr;
  return depot_->getReportManager(report_->connection.get());
}

void ReportStatusTracker::startTracking() {
  tracking = true;
  if (!report_) return;
  // A base report can only change by being promoted, so that is its one listener. A report of any
  // other type than these two gets none.
  const unsigned type = report_->getWrapperTypeId();
  if (type == BASE_REPORT_TYPE) {
    report_->addEventListener(BaseReport::PROMOTION, vorn::EventCallback<ReportStatusTracker>::create(
                                                         getSelf(), &ReportStatusTracker::promotion));
    return;
  }
  if (type != FULL_REPORT_TYPE) return;
  auto report = std::static_pointer_cast<Report>(report_);
  for (int at = 0; at < REPORT_EVENTS_COUNT; ++at)
    report->addEventListener(reportEvents()[at], vorn::EventCallback<ReportStatusTracker>::create(
                                                     getSelf(), &ReportStatusTracker::recomputeReportStatus));
  report->displayRecord.setDispatchIsEnabled(true);
  // This listener hears that the record is replaced; changes inside the record are heard by a
  // separate listener on the record itself.
  report->displayRecord.addEventListener(
      vorn::AbstractProperty::CHANGE_EVENT,
      vorn::EventCallback<ReportStatusTracker>::create(getSelf(), &ReportStatusTracker::displayRecordPropertyChange));
  enableDisplayRecordListeners();
  report->downloadStatus.setDispatchIsEnabled(true);
  report->downloadStatus.addEventListener(
      vorn::AbstractProperty::CHANGE_EVENT,
      vorn::EventCallback<ReportStatusTracker>::create(getSelf(), &ReportStatusTracker::downloadStatusPropertyChange));
  enableDownloadStatusListeners();
  // Asked once per start; the restart after a promotion asks again for the full report.
  if (std::shared_ptr<ReportManager> manager = getReportManager(); manager && manager->isTethered(report_))
    enableTetheredListeners();
}

void ReportStatusTracker::enableDisplayRecordListeners() {
  auto report = std::dynamic_pointer_cast<Report>(report_);
  const std::shared_ptr<DisplayRecord> record = report ? report->displayRecord.get() : nullptr;
  // Without a record there is nothing to attach to yet; `displayRecordPropertyChange` calls here
  // again once one is set.
  if (!record) return;
  record->dateLastViewed.setDispatchIsEnabled(true);
  record->dateUpdated.setDispatchIsEnabled(true);
  record->isGenerateInProgress.setDispatchIsEnabled(true);
  record->addEventListener(
      vorn::AbstractProperty::CHANGE_EVENT,
      vorn::EventCallback<ReportStatusTracker>::create(getSelf(), &ReportStatusTracker::recomputeReportStatus));
}

void ReportStatusTracker::enableDownloadStatusListeners() {
  auto report = std::dynamic_pointer_cast<Report>(report_);
  const std::shared_ptr<DownloadStatus> status = report ? report->downloadStatus.get() : nullptr;
  if (!status) return;
  status->setDispatchIsEnabled(true);
  // The asset counts are not watched one by one; the end of the downloads triggers the recompute.
  // With 4 required assets, 3 available and 1 failed give a progress of 1.0, so the status leaves
  // DOWNLOADING, while 3 available and none failed give 0.75 and keep it.
  for (int at = 0; at < VOUCHER_EVENTS_COUNT; ++at)
    status->addEventListener(voucherEvents()[at], vorn::EventCallback<ReportStatusTracker>::create(
                                                      getSelf(), &ReportStatusTracker::recomputeReportStatus));
}

void ReportStatusTracker::enableTetheredListeners() {
  // `getReportStatus` also depends on whether the report is subscribed and its metadata complete,
  // and these two listeners cover changes to the list and the metadata.
  if (std::shared_ptr<DepotData> data = depot_ ? depot_->getDepotData() : nullptr) {
    data->reports.setDispatchIsEnabled(true);
    data->reports.addEventListener(
        vorn::AbstractProperty::CHANGE_EVENT,
        vorn::EventCallback<ReportStatusTracker>::create(getSelf(), &ReportStatusTracker::recomputeReportStatus));
  }
  report_->meta.setDispatchIsEnabled(true);
  report_->meta.addEventListener(
      vorn::AbstractProperty::CHANGE_EVENT,
      vorn::EventCallback<ReportStatusTracker>::create(getSelf(), &ReportStatusTracker::recomputeReportStatus));
}

void ReportStatusTracker::displayRecordPropertyChange(std::shared_ptr<vorn::PortableEvent> event) {
  // Attach before recomputing: the listeners of the former record say nothing about the new one,
  // whose later changes would otherwise go unheard.
  enableDisplayRecordListeners();
  recomputeReportStatus(std::move(event));
}

void ReportStatusTracker::downloadStatusPropertyChange(std::shared_ptr<vorn::PortableEvent> event) {
  enableDownloadStatusListeners();
  recomputeReportStatus(std::move(event));
}

// The event is ignored and the status computed from scratch, so any event type can lead here, and
// so can a null event.
void ReportStatusTracker::recomputeReportStatus(std::shared_ptr<vorn::PortableEvent>) {
  std::shared_ptr<ReportManager> manager = getReportManager();
  if (!manager) return;
  const ReportStatus::type next = manager->getReportStatus(report_);
  if (next == status_) return;
  const ReportStatus::type previous = status_;
  // Kept as hosts know it: the first event carries the status before the change twice.
  auto willChange =
      vorn::PropertyChangeEvent<ReportStatus::type>::create(TRACKED_ITEM_WILL_CHANGE, nullptr, previous, previous);
  // Both events are built before either is dispatched, which fixes their values. Going from
  // SUBSCRIBING to DOWNLOADING, the second carries exactly that pair.
  auto didChange =
      vorn::PropertyChangeEvent<ReportStatus::type>::create(TRACKED_ITEM_DID_CHANGE, nullptr, previous, next);
  // Listeners may drop their own handle to us while they run.
  std::shared_ptr<ReportStatusTracker> keep = getSelf();
  dispatchEvent(willChange);
  status_ = next;
  dispatchEvent(didChange);
}

void ReportStatusTracker::promotion(std::shared_ptr<vorn::PortableEvent> event) {
  // Saved first because `stopTracking` clears the flag.
  const bool wasTracking = tracking;
  auto promoted = std::dynamic_pointer_cast<PromotionEvent>(event);
  if (!promoted || !promoted->getPromotedReport()) return;
  // Must precede the exchange of `report_`, or the promotion listener would stay on the base
  // report.
  stopTracking();
  report_ = promoted->getPromotedReport();
  if (!wasTracking) return;
  startTracking();
  // `startTracking` only registers listeners, so the full report's status is fetched here and
  // announced if it differs.
  recomputeReportStatus(nullptr);
}

void ReportStatusTracker::stopTracking() {
  tracking = false;
  if (!report_) return;
  const unsigned type = report_->getWrapperTypeId();
  if (type == BASE_REPORT_TYPE) {
    report_->removeEventListener(BaseReport::PROMOTION, this);
    return;
  }
  if (type != FULL_REPORT_TYPE) return;
  // The type check above is what permits the static cast.
  auto report = std::static_pointer_cast<Report>(report_);
  for (int at = 0; at < REPORT_EVENTS_COUNT; ++at) report->removeEventListener(reportEvents()[at], this);
  report->displayRecord.removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, this);
  if (const auto& record = report->displayRecord.get())
    record->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, this);
  report->downloadStatus.removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, this);
  if (const auto& status = report->downloadStatus.get())
    for (int at = 0; at < VOUCHER_EVENTS_COUNT; ++at) status->removeEventListener(voucherEvents()[at], this);
  // Removed without asking `isTethered`, so it does not matter if that answer has changed since
  // the start.
  if (std::shared_ptr<DepotData> data = depot_ ? depot_->getDepotData() : nullptr)
    data->reports.removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, this);
  report->meta.removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, this);
}

}  // namespace transport
