// Subscribing a report, folding a package into it and handing its files to the
// download manager.
#include "transport/depot/Depot.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/DownloadManager.h"
#include "transport/reports/PackageFold.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

/// Whether `path` names a file below `folder`, as every asset file the depot writes does.
/// A stored path is checked before its file is deleted: the data file may have been
/// edited to name any file of the user's.
bool liesBelow(const vorn::Text& folder, const vorn::Text& path) {
  if (!folder || !path || path->size() <= folder->size() + 1) return false;
  if (path->compare(0, folder->size(), *folder) != 0 || (*path)[folder->size()] != '/') return false;
  return DownloadManager::isSafeAssetName(std::string_view(*path).substr(folder->size() + 1));
}

}  // namespace

bool ReportManager::isDownloadableAsset(ReportAssetURLType::type type) { return isDownloadableAssetType(type); }

void ReportManager::assignUUID(const std::shared_ptr<Depot>& depot, const std::shared_ptr<Report>& report) const {
  if (!depot || !report || report->uuid.get()) return;
  const auto& meta = report->meta.get();
  const std::shared_ptr<Connection> connection = report->connection.get() ? report->connection.get() : getConnection();
  if (!meta || !meta->location.get() || !connection) return;
  const vorn::Text composite = Depot::getCompositeConnectionString(connection, true);
  report->uuid = vorn::makeText(
      vorn::TranscodingUtilities::sha1Hex(std::string(vorn::textView(composite)) + *meta->location.get()));
}

void ReportManager::addToDepot(const std::shared_ptr<Depot>& depot, const std::shared_ptr<Report>& report) {
  if (!depot || !report) return;
  assignUUID(depot, report);
  if (!report->uuid.get() || depot->getSubscribedReport(report->uuid.get())) return;
  listenForDataQueries(report);
  (void)depot->addReportToCache(report);
  catalogue_->enterUuid(report->uuid.get(), report);
}

void ReportManager::initializeDisplayRecord(const std::shared_ptr<Report>& report, SubscribeMethod::type method) const {
  if (!report || report->displayRecord.get()) return;
  auto record = DisplayRecord::create();
  const double now = vorn::Clock::current().now();
  record->dateCreated = now;
  record->dateLastViewed = now;
  record->subscribeMethod = method;
  report->displayRecord = record;
}

void ReportManager::updateExecutionStatus(const std::shared_ptr<Report>& report, bool inProgress) {
  if (!report) return;
  if (const auto& record = report->displayRecord.get()) record->isGenerateInProgress = inProgress;
}

void ReportManager::resetExecutionStatus(const std::vector<std::shared_ptr<Report>>& reports) {
  for (const auto& report : reports) updateExecutionStatus(report, false);
}

std::shared_ptr<ReportManifest> ReportManager::getManifestForDataLevel(const std::shared_ptr<ReportMetadata>& meta,
                                                                       ReportDataLevel::type level) {
  const auto& manifests = meta ? meta->cachedReports.get() : nullptr;
  if (!manifests) return nullptr;
  for (const auto& manifest : *manifests)
    if (manifest && manifest->dataLevel.get() == level) return manifest;
  return nullptr;
}

void ReportManager::updateSubscribedReport(const std::shared_ptr<Report>& report,
                                           const std::shared_ptr<ReportManifest>& manifest) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!report || !manifest || !depot || !report->uuid.get() || !depot->getSubscribedReport(report->uuid.get())) return;
  const auto configuration = depot->getConfiguration();
  const CSSAdapter::type adapter = configuration ? configuration->cssAdapter.get() : CSSAdapter::NONE;

  PackageFold fold = foldPackage(report, *manifest, adapter);
  const bool takesList = configuration && configuration->shouldAutoStartReportAssetDownloads.get();
  const bool changed = fold.changed;

  const double now = vorn::Clock::current().now();
  if (const auto& record = report->displayRecord.get()) {
    if (changed) {
      record->dateUpdated = now;
      const int type = report->downloadStatus.get() ? REPORT_UPDATED : REPORT_READY;
      report->dispatchEvent(vorn::PortableEvent::create(type, report.get()));
    }
  } else {
    auto made = DisplayRecord::create();
    made->dateCreated = now;
    made->dateUpdated = now;
    made->dateLastViewed = now;
    report->displayRecord = made;
    report->dispatchEvent(vorn::PortableEvent::create(REPORT_READY, report.get()));
  }
  // A listener may have removed the report on hearing of its package: a report no longer
  // subscribed takes no package, and no file of it is fetched.
  if (!report->uuid.get() || !depot->getSubscribedReport(report->uuid.get())) return;

  report->manifest = manifest;
  if (takesList) takeAssetList(report, fold.assets);
  (void)depot->commit();
  if (takesList) {
    // The files the new package drops go only with the old list, and only once the data
    // that no longer names them is written: a report left with its old list (the download
    // is the host's to start) still names them as there, and a process that dies before
    // the write finds them still there.
    auto resources = vorn::ResourceManager::getSharedInstance();
    const vorn::Text folder = getReportSubdirectoryPath(report, false);
    for (const auto& asset : fold.dropped) {
      // An asset without local path may still have its old file in place: a fetch of
      // its changed content that failed keeps the old file until a new one is whole.
      vorn::Text path = asset->localPath.get();
      if (!path && folder && asset->url.get() && asset->url.get()->name.get())
        path = vorn::makeText(*folder + "/" + *asset->url.get()->name.get());
      if (liesBelow(folder, path)) (void)resources->deleteFileAtPath(path);
    }
    // A package that arrives while the report downloads moves the running download onto
    // the new list, so that nothing in flight is sent twice and the count is the new one;
    // one that arrives while the last run's end waits for its files starts after that end.
    // Any other report starts at once.
    (void)depot->getDownloadManager()->rebase(report);
  }
  updateExecutionStatus(report, false);
}

}  // namespace transport
