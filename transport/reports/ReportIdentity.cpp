// The report catalogue: one canonical report object per location, validity, deletion,
// release and clean-up, and what opening and closing a report changes.
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GetReportRequest.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/Clock.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/StringUtilities.h"

namespace transport {

using reports::severe;

namespace {

const vorn::Text& locationOf(const std::shared_ptr<BaseReport>& report) {
  static const vorn::Text none;
  const auto& meta = report ? report->meta.get() : nullptr;
  return meta ? meta->location.get() : none;
}

/// A report's location names it on its server; an empty one, as a listing of a hostile
/// or broken server may give, names nothing and must not become a report of its own.
bool isLocation(const vorn::Text& location) { return location && !location->empty(); }

std::shared_ptr<Report> asReport(const std::shared_ptr<BaseReport>& report) {
  if (!report || report->getTypeId() != typeIdOf<Report>) return nullptr;
  return std::static_pointer_cast<Report>(report);
}

}  // namespace

bool ReportManager::isValidReport(const std::shared_ptr<BaseReport>& report) const {
  if (!report || !isLocation(locationOf(report))) return false;
  const std::shared_ptr<Connection> connection = report->connection.get();
  if (!connection || connection != getConnection()) return false;
  const std::shared_ptr<Report> full = asReport(report);
  return !full || !full->isZombie.get();
}

bool ReportManager::isMetadataComplete(const std::shared_ptr<ReportMetadata>& meta) {
  return meta && meta->location.get() && meta->displayName.get() && meta->shortName.get() && meta->type.get();
}

bool ReportManager::isSubscribed(const std::shared_ptr<Report>& report) const {
  return report && report->uuid.get() && getSubscribedReport(report->uuid.get());
}

// ----- lookups

std::shared_ptr<Report> ReportManager::getReportIfExists(const std::shared_ptr<BaseReport>& report, bool create) {
  if (!report) return nullptr;
  const vorn::Text& location = locationOf(report);
  if (std::shared_ptr<Report> found = catalogue_->byUuid(report->uuid.get())) {
    if (create && isLocation(location) && !catalogue_->holdsLocation(location))
      catalogue_->enterLocation(location, found);
    return found;
  }
  if (!isLocation(location)) return nullptr;
  if (std::shared_ptr<Report> found = catalogue_->byLocation(location)) return found;
  if (!create) return nullptr;
  std::shared_ptr<Report> made = asReport(report);
  if (!made) {
    made = Report::create();
    made->meta = report->meta.get();
    made->uuid = report->uuid.get();
    made->connection = report->connection.get();
  }
  catalogue_->enterLocation(location, made);
  return made;
}

std::shared_ptr<Report> ReportManager::getReportForLocation(const vorn::Text& location, bool create) {
  if (!isLocation(location)) return nullptr;
  if (std::shared_ptr<Report> found = catalogue_->byLocation(location)) return found;
  if (!create) return nullptr;
  auto meta = ReportMetadata::create();
  meta->location = location;
  meta->shortName = getShortNameFromLocation(location);
  auto report = Report::create();
  report->meta = meta;
  report->connection = getConnection();
  catalogue_->enterLocation(location, report);
  return report;
}

std::shared_ptr<Report> ReportManager::getReportForMetadata(const std::shared_ptr<ReportMetadata>& meta, bool create) {
  if (!meta || !isLocation(meta->location.get())) return nullptr;
  if (std::shared_ptr<Report> found = catalogue_->byLocation(meta->location.get())) return found;
  if (!create) return nullptr;
  auto report = Report::create();
  report->meta = meta;
  report->connection = getConnection();
  catalogue_->enterLocation(meta->location.get(), report);
  return report;
}

std::shared_ptr<std::vector<std::shared_ptr<Report>>> ReportManager::getAllKnownReports() const {
  // Hosts and the library views tell "nothing known" by an empty handle.
  if (catalogue_->empty()) return nullptr;
  return std::make_shared<std::vector<std::shared_ptr<Report>>>(catalogue_->allByLocation());
}

std::shared_ptr<Report> ReportManager::getSubscribedReport(const vorn::Text& uuid) const {
  std::shared_ptr<Depot> depot = getDepot();
  if (!uuid || !depot) return nullptr;
  return depot->getSubscribedReport(uuid);
}

vorn::Text ReportManager::getShortNameFromLocation(const vorn::Text& location) {
  if (!location) return nullptr;
  const std::vector<std::string> names = vorn::StringUtilities::tokenize(*location, "/");
  if (names.empty()) return nullptr;
  const std::string& last = names.back();
  const std::size_t open = last.rfind('(');
  if (!last.empty() && last.back() == ')' && open != std::string::npos) return vorn::makeText(last.substr(0, open));
  return vorn::makeText(last);
}

vorn::Text ReportManager::getReportSubdirectoryPath(const std::shared_ptr<Report>& report, bool relative) const {
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  if (!report || !configuration) return nullptr;
  const vorn::Text& cache = configuration->cacheDirectoryPath.get();
  const vorn::Text& reports = configuration->reportSubdirectory.get();
  if (!cache || !reports) return nullptr;
  assignUUID(depot, report);
  if (!report->uuid.get()) return nullptr;
  if (relative) return vorn::makeText(*cache + "/" + *reports + "/" + *report->uuid.get());
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName({cache, reports, report->uuid.get()});
}

bool ReportManager::isRemovable(const std::shared_ptr<Report>& report) {
  if (!report) return true;
  const auto& collections = report->parentCollections.get();
  return !collections || collections->empty();
}

bool ReportManager::isTethered(const std::shared_ptr<BaseReport>& report) const {
  std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  if (!depot || !connection) return false;
  std::shared_ptr<ConnectionManager> manager = depot->getConnectionManager(connection);
  return manager && manager->isTetheredConnection();
}

// ----- tethered reports

std::shared_ptr<Voucher> ReportManager::initializeTetheredReport(const vorn::Text& location,
                                                                 SubscribeMethod::type method) {
  std::shared_ptr<Report> report = getReportForLocation(location, true);
  if (!report) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  return initializeTetheredReport(report, method);
}

std::shared_ptr<Voucher> ReportManager::initializeTetheredReport(const std::shared_ptr<Report>& report,
                                                                 SubscribeMethod::type method) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setRequestedResource(report);
  std::shared_ptr<Depot> depot = getDepot();
  const int refusal = !depot                   ? TransportWarning::LOCAL_RESOURCE_EXPIRED
                      : !isValidReport(report) ? TransportWarning::INVALID_ARGUMENTS
                                               : 0;
  if (refusal != 0) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(severe(refusal));
    return voucher;
  }
  initializeDisplayRecord(report, method);
  addToDepot(depot, report);
  (void)depot->commit();
  if (isMetadataComplete(report->meta.get())) {
    voucher->setType(Voucher::FULFILLED);
    return voucher;
  }
  auto fetch = GetReportRequest::create();
  fetch->location = report->meta.get()->location.get();
  fetch->isStatusCheck = false;
  if (!scheduleChain(makeServicer(fetch), voucher)) return voucher;
  // Balanced by the fetch's answer or its failure, so the depot goes back to IDLE.
  logActivity(Activity::GENERATE_REPORT, ActivityStatus::STARTED);
  return voucher;
}

// ----- deletion, release and clean-up

void ReportManager::deleteReport(const std::shared_ptr<Report>& report) {
  if (!report) return;
  if (isSubscribed(report)) {
    report->isZombie = true;
    report->dispatchEvent(vorn::PortableEvent::create(REPORT_DELETED, report.get()));
    return;
  }
  if (const vorn::Text uuid = report->uuid.get()) {
    if (const vorn::Text thumbnail = getThumbnailPath(report))
      (void)vorn::ResourceManager::getSharedInstance()->deleteFileAtPath(thumbnail);
    catalogue_->forgetUuid(uuid, *report);
    report->uuid = vorn::Text();
  }
  catalogue_->forgetLocation(locationOf(report), *report);
  // A report the catalogue no longer knows would live on in its comment manager.
  forgetCommentManager(report.get());
}

void ReportManager::cleanupReportArtifacts(const std::shared_ptr<Report>& report) {
  if (!report || !report->uuid.get()) return;
  const auto& record = report->displayRecord.get();
  if (record && record->isDisplayed.get()) return;
  // A download still running would write into the folder after it is gone, and a
  // printout on its way is no longer kept when it comes.
  cancelTrackedDownload(report);
  markPrintoutsUnkept(report);
  // The folder goes with everything in it: assets, printouts, previews, attachments;
  // only once the data no longer names the report, when a removal is under way.
  if (std::shared_ptr<Depot> depot = getDepot())
    depot->removeFolderOnceWritten(getReportSubdirectoryPath(report, false), report->uuid.get());
  report->downloadStatus = nullptr;
}

void ReportManager::cleanupReportArtifacts(const std::vector<std::shared_ptr<Report>>& reports) {
  for (const auto& report : reports) cleanupReportArtifacts(report);
}

void ReportManager::cleanupReportArtifacts(const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports) {
  if (reports) cleanupReportArtifacts(*reports);
}

void ReportManager::cleanupSubscribedReport(const std::shared_ptr<Report>& report) {
  // The depot drops the subscription before it calls this; a report still subscribed
  // keeps its files and its uuid, without which the stored subscription could be
  // neither read nor removed.
  if (!report || !report->uuid.get() || isSubscribed(report)) return;
  report->removeEventListener(vorn::NetworkDataEvent::REQUEST, this);
  cleanupReportArtifacts(report);
  // On screen, its files stay for the host, which closes the report without a display
  // record or uuid to find them by: the depot keeps them until then.
  if (const auto& record = report->displayRecord.get(); record && record->isDisplayed.get()) {
    if (std::shared_ptr<Depot> depot = getDepot()) {
      depot->keepFolderOnScreen(getReportSubdirectoryPath(report, false), report->uuid.get());
      removedOnScreen_[report] = report->uuid.get();
    }
  }
  report->manifest = nullptr;
  report->displayRecord = nullptr;
  report->auxiliary = nullptr;
  report->alertableItems = nullptr;
  commentManagers_.erase(report.get());
  if (report->isZombie.get()) deleteReport(report);
  if (const vorn::Text uuid = report->uuid.get()) {
    catalogue_->forgetUuid(uuid, *report);
    report->uuid = vorn::Text();
  }
}

void ReportManager::releaseTheseReports(const std::shared_ptr<std::set<std::shared_ptr<Report>>>& reports) {
  if (!reports) return;
  for (const auto& report : *reports) {
    if (!report || report->isFavorite.get() || isSubscribed(report)) continue;
    catalogue_->forgetUuid(report->uuid.get(), *report);
    catalogue_->forgetLocation(locationOf(report), *report);
    // Its comment manager goes too, or every report pruning lets go would stay with it.
    forgetCommentManager(report.get());
  }
}

void ReportManager::reportOpened(const std::shared_ptr<Report>& report) {
  const auto& record = report ? report->displayRecord.get() : nullptr;
  if (!record) return;
  record->isDisplayed = true;
  record->dateLastViewed = vorn::Clock::current().now();
}

void ReportManager::reportClosed(const std::shared_ptr<Report>& report) {
  if (!report) return;
  if (const auto& record = report->displayRecord.get()) record->isDisplayed = false;
  if (isTethered(report)) cleanupReportArtifacts(report);
  const auto removed = removedOnScreen_.find(report);
  if (removed == removedOnScreen_.end()) return;
  const vorn::Text uuid = removed->second;
  removedOnScreen_.erase(removed);
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->removeFolderKeptOnScreen(uuid)) return;
  // As when the files go at once: a printout on its way is no longer kept when it comes.
  markPrintoutsUnkept(report);
  report->downloadStatus = nullptr;
}

void ReportManager::markPrintoutsUnkept(const std::shared_ptr<Report>& report) {
  for (auto& [servicer, printed] : printedReports_)
    if (printed.report == report) printed.filesTaken = true;
}

}  // namespace transport
