// A report's status word and download progress, computed on demand from its records.
#include "transport/depot/Depot.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

constexpr float NO_PROGRESS = -1.0F;
constexpr float NONE_DONE = 0.0F;
constexpr float ALL_DONE = 1.0F;

}  // namespace

float ReportManager::getSubscriptionProgress(const std::shared_ptr<Report>& report) const {
  if (!report) return NO_PROGRESS;
  if (const auto& status = report->downloadStatus.get()) {
    const int required = status->numberOfRequiredAssets.get();
    if (required <= 0) return NONE_DONE;
    // A failed download counts as dealt with, so a report whose files all failed shows
    // as done.
    const float dealtWith =
        static_cast<float>(status->numberOfFailedDownloads.get() + status->numberOfAvailableAssets.get());
    return dealtWith / static_cast<float>(required);
  }
  const auto& record = report->displayRecord.get();
  if (!record || !isTethered(report)) return NO_PROGRESS;
  return record->isGenerateInProgress.get() ? NONE_DONE : ALL_DONE;
}

ReportStatus::type ReportManager::getReportStatus(const std::shared_ptr<BaseReport>& given) const {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !given || given->getTypeId() != typeIdOf<Report>) return ReportStatus::UNSUBSCRIBED;
  const auto report = std::static_pointer_cast<Report>(given);
  if (report->isZombie.get()) return ReportStatus::UNAVAILABLE;
  if (!isSubscribed(report)) return ReportStatus::UNSUBSCRIBED;
  const auto& record = report->displayRecord.get();
  if (!record) return ReportStatus::SUBSCRIBING;
  const float progress = getSubscriptionProgress(report);
  if (!isMetadataComplete(report->meta.get()) || progress < NONE_DONE) return ReportStatus::SUBSCRIBING;
  if (progress < ALL_DONE) return ReportStatus::DOWNLOADING;
  // Plain floating-point comparisons: a date that is not a number equals nothing.
  const double lastViewed = record->dateLastViewed.get();
  if (lastViewed == 0.0 || lastViewed == record->dateCreated.get()) return ReportStatus::NEW;
  if (record->isGenerateInProgress.get()) return ReportStatus::NORMAL;
  if (!(record->dateUpdated.get() > lastViewed)) return ReportStatus::NORMAL;
  return isTethered(report) ? ReportStatus::NORMAL : ReportStatus::UPDATED;
}

}  // namespace transport
