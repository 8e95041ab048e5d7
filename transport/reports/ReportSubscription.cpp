// Subscribing a report, folding a package into it and handing its files to the
// download manager.
#include <map>
#include <set>
#include <string>

#include "transport/depot/Depot.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/DownloadManager.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr const char* ADAPTER_QUERY = "&adapter=";

bool hasText(const vorn::Text& text) { return text && !text->empty(); }

/// The adapted copy of a style sheet: name and content key prefixed with the adapter's
/// name and ".", the adapter asked for in the address.
std::shared_ptr<ReportAssetURL> adaptedCopy(const std::shared_ptr<ReportAssetURL>& url, CSSAdapter::type adapter) {
  std::shared_ptr<ReportAssetURL> copy = ReportAssetURL::createCopy(url);
  const std::string prefix = *CSSAdapter::getStringFromValue(adapter) + ".";
  copy->name = vorn::makeText(prefix + *url->name.get());
  copy->contentKey = vorn::makeText(prefix + *url->contentKey.get());
  copy->urlString = vorn::makeText(std::string(vorn::textView(url->urlString.get())) + ADAPTER_QUERY +
                                   *CSSAdapter::getXmlRepresentation(adapter));
  return copy;
}

}  // namespace

bool ReportManager::isDownloadableAsset(ReportAssetURLType::type type) {
  switch (type) {
    case ReportAssetURLType::REPORT:
    case ReportAssetURLType::DATA:
    case ReportAssetURLType::IMAGE:
    case ReportAssetURLType::XML:
    case ReportAssetURLType::CSS:
    case ReportAssetURLType::RESOURCE:
      return true;
    default:
      return false;
  }
}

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

void ReportManager::initializeDisplayRecord(const std::shared_ptr<Report>& report,
                                            SubscribeMethod::type method) const {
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
  if (!report || !manifest || !depot || !report->uuid.get() || !depot->getSubscribedReport(report->uuid.get()))
    return;
  const auto configuration = depot->getConfiguration();
  const CSSAdapter::type adapter = configuration ? configuration->cssAdapter.get() : CSSAdapter::NONE;

  // An asset keeps its identity, file and download state across packages by its name.
  std::map<std::string, std::shared_ptr<ReportAsset>, std::less<>> oldAssets;
  if (const auto& status = report->downloadStatus.get()) {
    if (const auto& assets = status->assets.get()) {
      for (const auto& asset : *assets) {
        const auto& url = asset ? asset->url.get() : nullptr;
        if (url && hasText(url->name.get()) && hasText(url->contentKey.get())) oldAssets[*url->name.get()] = asset;
      }
    }
  }

  std::vector<std::shared_ptr<ReportAssetURL>> candidates;
  if (const auto& urls = manifest->urls.get()) {
    for (const auto& url : *urls) {
      if (!url || !hasText(url->name.get()) || !hasText(url->contentKey.get())) continue;
      // A name that could reach outside the report's folder is no asset at all, so it
      // can neither write anywhere nor hold the report's download up.
      if (!isDownloadableAsset(url->type.get()) || !DownloadManager::isSafeAssetName(*url->name.get())) continue;
      candidates.push_back(url);
      if (url->type.get() == ReportAssetURLType::CSS && adapter != CSSAdapter::NONE)
        candidates.push_back(adaptedCopy(url, adapter));
    }
  }

  bool changed = false;
  std::vector<std::shared_ptr<ReportAsset>> newAssets;
  newAssets.reserve(candidates.size());
  std::set<std::string, std::less<>> currentNames;
  for (const auto& candidate : candidates) {
    const std::string& name = *candidate->name.get();
    currentNames.insert(name);
    const auto old = oldAssets.find(name);
    if (old != oldAssets.end()) {
      const std::shared_ptr<ReportAsset>& asset = old->second;
      const vorn::Text oldKey = asset->url.get()->contentKey.get();
      if (!vorn::textEquals(oldKey, candidate->contentKey.get())) changed = true;
      asset->url = candidate;
      asset->report = report;
      newAssets.push_back(asset);
      continue;
    }
    auto asset = ReportAsset::create();
    asset->url = candidate;
    asset->report = report;
    newAssets.push_back(asset);
    changed = true;
  }
  auto resources = vorn::ResourceManager::getSharedInstance();
  for (const auto& [name, asset] : oldAssets) {
    if (currentNames.contains(name)) continue;
    if (const vorn::Text& path = asset->localPath.get()) (void)resources->deleteFileAtPath(path);
    changed = true;
  }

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

  report->manifest = manifest;
  (void)depot->commit();
  if (configuration && configuration->shouldAutoStartReportAssetDownloads.get())
    (void)scheduleDownload(report, newAssets);
  updateExecutionStatus(report, false);
}

}  // namespace transport
