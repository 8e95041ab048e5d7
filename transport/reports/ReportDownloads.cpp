// What the report manager asks of the depot's download and thumbnail managers.
#include "transport/depot/Depot.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/reports/DownloadManager.h"
#include "transport/reports/ReportManager.h"
#include "transport/reports/ThumbnailManager.h"

namespace transport {

void ReportManager::takeAssetList(const std::shared_ptr<Report>& report,
                                  const std::vector<std::shared_ptr<ReportAsset>>& assets) {
  if (!report) return;
  std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  if (!status) status = DownloadStatus::create();
  auto list = vorn::MonitoredVector<std::shared_ptr<ReportAsset>>::create();
  for (const auto& asset : assets) list->push_back(asset);
  status->assets = list;
  report->downloadStatus = status;
}

void ReportManager::restartPendingDownloads(const std::vector<std::shared_ptr<Report>>& reports) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return;
  for (const auto& report : reports) {
    if (!report || !report->manifest.get() || !report->downloadStatus.get()) continue;
    const float progress = getSubscriptionProgress(report);
    if (progress >= 0.0F && progress < 1.0F) (void)depot->getDownloadManager()->start(report);
  }
}

void ReportManager::cancelTrackedDownload(const std::shared_ptr<Report>& report) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return;
  std::shared_ptr<DownloadManager> downloads = depot->getDownloadManager();
  if (downloads->isDownloadInProgress(report)) (void)downloads->cancel(report);
}

std::shared_ptr<Voucher> ReportManager::getThumbnail(const std::shared_ptr<BaseReport>& report) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  std::shared_ptr<ThumbnailManager> thumbnails = connection ? depot->getThumbnailManager(connection) : nullptr;
  if (!thumbnails) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  if (!isValidReport(report)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  return thumbnails->getServerThumbnail(report);
}

vorn::Text ReportManager::getThumbnailPath(const std::shared_ptr<BaseReport>& report) const {
  std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  std::shared_ptr<ThumbnailManager> thumbnails = depot && connection ? depot->getThumbnailManager(connection) : nullptr;
  return thumbnails ? thumbnails->getServerThumbnailPath(report) : nullptr;
}

}  // namespace transport
