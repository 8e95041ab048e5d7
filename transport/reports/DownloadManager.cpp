#include "transport/reports/DownloadManager.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/protocol/ConnectionRelay.h"
#include "transport/protocol/StatusMapping.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DownloadStatus.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/reports/ReportHelpers.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/DownloadFile.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/Clock.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

namespace {

int registered(const char* name) { return vorn::Warning::getWarningTypeForName(name); }

constexpr int HTTP_OK = StatusMapping::Code::OK;
constexpr const char* ASSET_CONTENT_TYPE = "Content-Type: application/xml; charset=utf-8";

std::shared_ptr<TransportWarning> warn(int type, vorn::WarningLevel::type level) {
  return TransportWarning::create(type, level);
}

bool isAvailable(const ReportAsset& asset) { return static_cast<bool>(asset.localPath.get()); }
bool isInProgress(const ReportAsset& asset) { return !isAvailable(asset) && asset.isDownloadInProgress.get(); }
bool isFailed(const ReportAsset& asset) {
  return !isAvailable(asset) && !asset.isDownloadInProgress.get() &&
         asset.numberOfDownloadAttempts.get() >= DownloadManager::MAXIMUM_DOWNLOAD_ATTEMPTS;
}

/// Answers that the relay makes without the server: the request never reached it, so the
/// attempt does not count.
bool isRelayMadeAnswer(int code) {
  return code == vorn::HttpFailureCode::CANCELLED || code == StatusMapping::Code::VERSION_CHANGED;
}

/// The reset rule of one asset at a start: true when its file is current.
bool resetAsset(ReportAsset& asset) {
  bool available = false;
  const std::shared_ptr<ReportAssetURL> url = asset.url.get();
  const vorn::Text contentKey = url ? url->contentKey.get() : nullptr;
  if (!asset.localPath.get()) {
    asset.lastContentKey = vorn::Text();
  } else if (!asset.lastContentKey.get()) {
    asset.localPath = vorn::Text();
  } else if (!contentKey || contentKey->empty() || *contentKey == *asset.lastContentKey.get()) {
    available = true;
  } else {
    // The content changed: fetched again to the same path, the old file kept until then.
    asset.localPath = vorn::Text();
  }
  asset.isDownloadInProgress = false;
  asset.numberOfDownloadAttempts = 0;
  return available;
}

/// After the file at `path` was deleted: when it lay in the folder of a report that is no
/// longer subscribed (the removal may have cleared the report's own uuid, so the folder
/// is the one the path lies in), removes the folders that its answer made again.
void removeFoldersLeftBy(const Depot* depot, const DepotConfiguration& configuration, const std::string& path) {
  const vorn::Text reports = vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration.cacheDirectoryPath.get(), configuration.reportSubdirectory.get()});
  if (!reports) return;
  std::filesystem::path root = std::filesystem::path(*reports).lexically_normal();
  if (!root.has_filename()) root = root.parent_path();  // written with a closing "/"
  const std::filesystem::path below = std::filesystem::path(path).lexically_normal().lexically_relative(root);
  if (below.empty() || std::next(below.begin()) == below.end()) return;
  const std::string owner = below.begin()->string();
  if (!DownloadManager::isSafeFolderName(owner) || (depot && depot->getSubscribedReport(vorn::makeText(owner)))) return;
  reports::removeEmptyFoldersUpTo(path, root / owner);
}

void dispatchVoucher(const std::shared_ptr<DownloadStatus>& status, int type, std::shared_ptr<TransportModel> resource,
                     std::shared_ptr<TransportWarning> warning) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setType(type);
  voucher->setRequestedResource(std::move(resource));
  voucher->setWarning(std::move(warning));
  if (status) status->dispatchEvent(VoucherEvent::create(voucher));
}

}  // namespace

const int DownloadManager::INVALID_REPORT = registered("DownloadManager::INVALID_REPORT");
const int DownloadManager::DOWNLOAD_IN_PROGRESS = registered("DownloadManager::DOWNLOAD_IN_PROGRESS");
const int DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED =
    registered("DownloadManager::REPORT_DOWNLOAD_LIMIT_EXCEEDED");
const int DownloadManager::DOWNLOAD_STARTED = registered("DownloadManager::DOWNLOAD_STARTED");
const int DownloadManager::DOWNLOAD_FAILED = registered("DownloadManager::DOWNLOAD_FAILED");
const int DownloadManager::DOWNLOAD_CANCELLED = registered("DownloadManager::DOWNLOAD_CANCELED");
const int DownloadManager::DOWNLOADS_FINISHED_ABNORMALLY = registered("DownloadManager::DOWNLOAD_FINISHED_ABNORMALLY");

DownloadManager::DownloadManager(const std::shared_ptr<Depot>& depot) : depot_(depot) {}
DownloadManager::~DownloadManager() { giveUpDownloads(); }

void DownloadManager::giveUpDownloads() {
  // Nothing will take in or remove the files of the requests still on their way: they are
  // given up, so that no file is written below a report's folder once its depot has gone.
  // That waits for a file being renamed into place, or for a small one being made; any
  // other whose answer is whole but not yet in place is dropped, its file and folders
  // removed before this returns. One that waits in the relay goes with it, unsent.
  std::vector<std::shared_ptr<vorn::NetworkDataEvent>> requests;
  for (const auto& [path, download] : std::exchange(downloads_, {}))
    if (download.event) requests.push_back(download.event);
  if (!requests.empty()) vorn::ResourceManager::getSharedInstance()->cancelAsynchronousRequestsAndSettle(requests);
}

std::shared_ptr<DownloadManager> createDownloadManager(const std::shared_ptr<Depot>& depot) {
  return DownloadManager::create(depot);
}

std::shared_ptr<DownloadManager> DownloadManager::create(const std::shared_ptr<Depot>& depot) {
  return std::shared_ptr<DownloadManager>(new DownloadManager(depot));
}

std::shared_ptr<DepotConfiguration> DownloadManager::getDepotConfiguration() const {
  std::shared_ptr<Depot> depot = getDepot();
  return depot ? depot->getConfiguration() : nullptr;
}

int DownloadManager::getReportLimit() const {
  std::shared_ptr<DepotConfiguration> configuration = getDepotConfiguration();
  return configuration ? configuration->maximumNumberOfConcurrentReportDownloads.get() : 0;
}

int DownloadManager::getAssetLimit() const {
  std::shared_ptr<DepotConfiguration> configuration = getDepotConfiguration();
  return configuration ? configuration->maximumNumberOfConcurrentAssetDownloadsPerReport.get() : 0;
}

bool DownloadManager::isSafeAssetName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  for (;;) {
    const std::size_t slash = name.find('/');
    const std::string_view component = name.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

bool DownloadManager::isSafeFolderName(std::string_view name) {
  return isSafeAssetName(name) && name.find('/') == std::string_view::npos;
}

void DownloadManager::logActivity(const std::shared_ptr<Report>& report, ActivityStatus::type status) const {
  std::shared_ptr<Depot> depot = getDepot();
  if (depot) depot->updateActivityLog(report->connection.get(), Activity::DOWNLOAD_REPORT, status);
}

// ----- starting

std::shared_ptr<TransportWarning> DownloadManager::start(const std::shared_ptr<Report>& report) {
  if (!report || !report->connection.get()) return warn(INVALID_REPORT, vorn::WarningLevel::SEVERE_FAILURE);
  // A report whose end is still to be told (its last file's event under way, or the end
  // waiting for its files to sync) is still downloading: a new run now would hear the old
  // run's end.
  if (findTrackedReport(report) || endingReports_.contains(report))
    return warn(DOWNLOAD_IN_PROGRESS, vorn::WarningLevel::FAILURE);
  removeLeftoverPartialFiles(report);
  resetDownloadStatus(report);
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  if (!status) return warn(TransportWarning::LOCAL_RESOURCE_EXPIRED, vorn::WarningLevel::SEVERE_FAILURE);
  if (status->numberOfPendingDownloads.get() < 1) {
    dispatchVoucher(status, Voucher::FULFILLED, report, nullptr);
    return nullptr;
  }
  // A quiesced depot has paused every download and sends nothing until it resumes: a
  // report that starts now (a new package read from an answer that came in just before
  // the quiesce, say) waits paused in the queue, where `resumeAll` lets it go.
  std::shared_ptr<Depot> depot = getDepot();
  const bool quiesced = depot && depot->getStatus() == DepotStatus::QUIESCED;
  logActivity(report, ActivityStatus::STARTED);
  if (quiesced) {
    status->isPaused = true;
    waitingReports_.push_back(report);
    return nullptr;
  }
  if (static_cast<int>(activeReports_.size()) >= getReportLimit()) {
    waitingReports_.push_back(report);
    // A report that a cancelled logon left in its slot with nothing on its way, when no
    // other report waited, gives the slot up to this one now.
    if (!yieldIdleSlots()) return warn(REPORT_DOWNLOAD_LIMIT_EXCEEDED, vorn::WarningLevel::REMARK);
    next();
    if (waitingReports_.contains(report)) return warn(REPORT_DOWNLOAD_LIMIT_EXCEEDED, vorn::WarningLevel::REMARK);
  } else {
    activeReports_.insert(report);
    next();
  }
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setRequestedResource(status);
  voucher->setWarning(warn(DOWNLOAD_STARTED, vorn::WarningLevel::REMARK));
  report->dispatchEvent(VoucherEvent::create(voucher));
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::rebase(const std::shared_ptr<Report>& report) {
  if (report && endingReports_.contains(report)) {
    // The last run's end waits for its files; the new list starts a run of its own once
    // that end is told, so that neither the new files are lost nor the old end is heard
    // as the new run's.
    restartAfterEnd_.insert(report);
    return nullptr;
  }
  if (!report || !findTrackedReport(report)) return start(report);
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  if (!status) return warn(TransportWarning::LOCAL_RESOURCE_EXPIRED, vorn::WarningLevel::SEVERE_FAILURE);
  int count = 0;
  if (const auto& assets = status->assets.get()) {
    for (const auto& asset : *assets) {
      ++count;
      if (!asset) continue;
      const vorn::Text path = getCompleteLocalPathForDownload(asset, report);
      const auto inFlight = path ? downloads_.find(*path) : downloads_.end();
      if (inFlight != downloads_.end() && inFlight->second.report == report) {
        // Its answer is on the way: keep it in progress, and let the answer find this asset.
        inFlight->second.asset = asset;
        asset->isDownloadInProgress = true;
        continue;
      }
      (void)resetAsset(*asset);
    }
  }
  status->numberOfRequiredAssets = count;
  recalculateDownloadStatus(report);
  // The new list may leave nothing to fetch; with no answer to come, the report ends here.
  if (!endIfFinished(report)) next();
  return nullptr;
}

void DownloadManager::removeLeftoverPartialFiles(const std::shared_ptr<Report>& report) {
  // A transfer still on its way (of a cancelled run) writes into its hidden file.
  for (const auto& [path, download] : downloads_)
    if (download.report == report) return;
  std::shared_ptr<DepotConfiguration> configuration = getDepotConfiguration();
  const vorn::Text& uuid = report->uuid.get();
  if (!configuration || !uuid || !isSafeFolderName(*uuid)) return;
  const vorn::Text folder = vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), configuration->reportSubdirectory.get(), uuid});
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  if (!folder || !status || !status->assets.get()) return;
  // Only the hidden files of the report's own assets: the folder also takes other
  // transfers (a printed copy of the report) that may be on their way now.
  std::set<std::filesystem::path> targets;
  for (const auto& asset : *status->assets.get())
    if (const vorn::Text path = getCompleteLocalPathForDownload(asset, report)) {
      const std::filesystem::path target = std::filesystem::path(*path).lexically_normal();
      targets.insert(target.parent_path() / vorn::DownloadFile::carriedNameOf(target.filename().native()));
    }
  std::vector<std::filesystem::path> leftovers;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(*folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().native();
    const std::string_view target = vorn::DownloadFile::targetNameOf(name);
    if (!target.empty() && targets.contains((entry->path().parent_path() / target).lexically_normal()) &&
        entry->is_regular_file(error))
      leftovers.push_back(entry->path());
  }
  vorn::FileOperations& files = vorn::FileOperations::current();
  for (const auto& leftover : leftovers) (void)files.removeFile(leftover);
}

void DownloadManager::resetDownloadStatus(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<DownloadStatus> status = report ? report->downloadStatus.get() : nullptr;
  if (!status || !status->assets.get()) return;
  int count = 0;
  int available = 0;
  for (const auto& asset : *status->assets.get()) {
    ++count;
    if (asset && resetAsset(*asset)) ++available;
  }
  status->isPaused = false;
  status->numberOfRequiredAssets = count;
  status->numberOfAvailableAssets = available;
  status->numberOfDownloadsInProgress = 0;
  status->numberOfFailedDownloads = 0;
  status->numberOfPendingDownloads = count - available;
}

void DownloadManager::recalculateDownloadStatus(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<DownloadStatus> status = report ? report->downloadStatus.get() : nullptr;
  if (!status || !status->assets.get()) return;
  int count = 0;
  int available = 0;
  int inProgress = 0;
  int failed = 0;
  for (const auto& asset : *status->assets.get()) {
    ++count;
    if (!asset) continue;
    if (isAvailable(*asset)) ++available;
    if (isInProgress(*asset)) ++inProgress;
    if (isFailed(*asset)) ++failed;
  }
  status->numberOfAvailableAssets = available;
  status->numberOfDownloadsInProgress = inProgress;
  status->numberOfFailedDownloads = failed;
  status->numberOfPendingDownloads = count - failed - available;
}

std::shared_ptr<Report> DownloadManager::findTrackedReport(const std::shared_ptr<Report>& report) const {
  if (!report) return nullptr;
  if (activeReports_.contains(report) || pausedReports_.contains(report)) return report;
  if (waitingReports_.contains(report)) return report;
  return nullptr;
}

bool DownloadManager::isDownloadInProgress(const std::shared_ptr<Report>& report) const {
  return static_cast<bool>(findTrackedReport(report));
}

// ----- sending

void DownloadManager::next() {
  const auto limit = static_cast<std::size_t>(std::max(getReportLimit(), 0));
  std::vector<std::shared_ptr<Report>> setAside;
  while (activeReports_.size() < limit && !waitingReports_.empty()) {
    std::shared_ptr<Report> front = waitingReports_.front();
    waitingReports_.pop_front();
    const std::shared_ptr<DownloadStatus> status = front->downloadStatus.get();
    if (status && status->isPaused.get())
      setAside.push_back(std::move(front));
    else
      activeReports_.insert(std::move(front));
  }
  for (auto at = setAside.rbegin(); at != setAside.rend(); ++at) waitingReports_.push_front(*at);
  if (activeReports_.empty()) return;

  // Cancelling and ending change the set, so they happen after the walk.
  std::vector<std::shared_ptr<Report>> withoutStatus;
  std::vector<std::shared_ptr<Report>> withFailures;
  const std::vector<std::shared_ptr<Report>> active(activeReports_.begin(), activeReports_.end());
  for (const auto& report : active) {
    if (!report->downloadStatus.get()) {
      withoutStatus.push_back(report);
      continue;
    }
    if (sendAssets(report)) withFailures.push_back(report);
  }
  for (const auto& report : withoutStatus) (void)cancel(report);
  // An asset marked failed here may have been the last one pending, and no answer will
  // come to end the report; endIfFinished fills the freed slot itself.
  for (const auto& report : withFailures) (void)endIfFinished(report);
}

bool DownloadManager::sendAssets(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  const int limit = getAssetLimit();
  bool markedFailed = false;
  if (status->numberOfDownloadsInProgress.get() >= limit || status->numberOfPendingDownloads.get() <= 0) return false;
  if (!status->assets.get()) return false;
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<ConnectionManager> connectionManager =
      depot ? depot->getConnectionManager(report->connection.get()) : nullptr;
  std::shared_ptr<ConnectionRelay> relay = connectionManager ? connectionManager->getRelay() : nullptr;
  if (!relay) return false;
  // A snapshot: a synthetic answer may arrive while we queue and change the list.
  const std::vector<std::shared_ptr<ReportAsset>> assets(status->assets.get()->begin(), status->assets.get()->end());
  if (ConnectionManager::isConnectionLockedOut(report->connection.get())) {
    // A connection barred or locked out holds what waits in its relay until the host logs
    // it on again, and starts no logon for it: the report would keep its slot, which the
    // reports of every connection share, for as long. Its files fail now, as two refusals
    // would make them; the next start tries them again.
    for (const auto& asset : assets) {
      if (!asset || asset->localPath.get() || asset->isDownloadInProgress.get()) continue;
      asset->numberOfDownloadAttempts = MAXIMUM_DOWNLOAD_ATTEMPTS;
      markedFailed = true;
    }
    if (markedFailed) recalculateDownloadStatus(report);
    return markedFailed;
  }
  for (const auto& asset : assets) {
    if (status->numberOfDownloadsInProgress.get() >= limit) break;
    if (!asset || asset->localPath.get() || asset->isDownloadInProgress.get() ||
        asset->numberOfDownloadAttempts.get() >= MAXIMUM_DOWNLOAD_ATTEMPTS)
      continue;
    Download download{.event = nullptr, .report = report, .asset = asset, .contentKey = nullptr};
    prepareDownload(download);
    if (!download.event || !download.event->getDirectDownloadPath()) {
      // An asset that can have no file (no address, or a name that would leave the
      // report's folder) would keep the report from ever finishing: it counts as failed,
      // in the count made once the walk is over (a count for each would cost a package
      // that names every asset so the square of its size).
      asset->numberOfDownloadAttempts = MAXIMUM_DOWNLOAD_ATTEMPTS;
      markedFailed = true;
      continue;
    }
    const std::string path = *download.event->getDirectDownloadPath();
    // Two requests for one file would write into each other; a later turn takes it.
    if (downloads_.contains(path)) continue;
    std::shared_ptr<vorn::NetworkDataEvent> event = download.event;
    downloads_.emplace(path, std::move(download));
    status->numberOfDownloadsInProgress = status->numberOfDownloadsInProgress.get() + 1;
    asset->isDownloadInProgress = true;
    leftIdle_.erase(report);
    relay->queueRequest(std::move(event), ConnectionRelay::NO_REQUEST_ID);
  }
  if (markedFailed) recalculateDownloadStatus(report);
  return markedFailed;
}

void DownloadManager::prepareDownload(Download& download) {
  if (!download.report || !download.asset) return;
  const std::shared_ptr<ReportAssetURL> url = download.asset->url.get();
  if (!url || !url->urlString.get()) return;
  vorn::Text path = getCompleteLocalPathForDownload(download.asset, download.report);
  if (!path) return;
  auto event = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  event->setURL(vorn::URL::create(*url->urlString.get()));
  event->setHttpVerb(vorn::HttpVerb::GET);
  event->setDirectDownloadPath(std::move(path));
  // The depot syncs the files of many answers together before its data names them.
  event->setSyncsDirectDownload(false);
  event->setHeaders(std::make_shared<vorn::HeaderLines>(vorn::HeaderLines{vorn::makeText(ASSET_CONTENT_TYPE)}));
  event->addEventListener(vorn::NetworkDataEvent::RESPONSE, vorn::EventCallback<DownloadManager>::create(
                                                                shared_from_this(), &DownloadManager::receiveResponse));
  download.event = std::move(event);
  download.contentKey = url->contentKey.get();
}

vorn::Text DownloadManager::getCompleteLocalPathForDownload(const std::shared_ptr<ReportAsset>& asset,
                                                            const std::shared_ptr<Report>& report) const {
  std::shared_ptr<DepotConfiguration> configuration = getDepotConfiguration();
  if (!configuration || !asset || !report) return nullptr;
  const std::shared_ptr<ReportAssetURL> url = asset->url.get();
  const vorn::Text& uuid = report->uuid.get();
  const vorn::Text name = url ? url->name.get() : nullptr;
  // The uuid is one folder and the name stays inside it, whatever the stored data or the
  // server says.
  if (!uuid || !isSafeFolderName(*uuid)) return nullptr;
  if (!name || !isSafeAssetName(*name)) return nullptr;
  const vorn::Text folder = vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), configuration->reportSubdirectory.get(), uuid});
  const vorn::Text path = vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), configuration->reportSubdirectory.get(), uuid, name});
  if (!folder || !path || path->size() <= folder->size() + 1) return nullptr;
  if (path->compare(0, folder->size(), *folder) != 0 || (*path)[folder->size()] != '/') return nullptr;
  return path;
}

// ----- answers

void DownloadManager::receiveResponse(std::shared_ptr<vorn::PortableEvent> event) {
  auto answer = std::dynamic_pointer_cast<vorn::NetworkDataEvent>(event);
  if (!answer || !answer->getDirectDownloadPath()) return;
  const auto found = downloads_.find(*answer->getDirectDownloadPath());
  if (found == downloads_.end()) return;
  const Download download = found->second;
  const std::shared_ptr<Report>& report = download.report;
  const std::shared_ptr<ReportAsset>& asset = download.asset;
  const vorn::Text& path = answer->getDirectDownloadPath();
  const int code = answer->getResponseCode();

  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setRequestedResource(asset);
  const vorn::DateTime now = vorn::Clock::current().now();
  asset->isDownloadInProgress = false;
  if (code == HTTP_OK) {
    voucher->setType(Voucher::FULFILLED);
    asset->localPath = path;
    asset->lastContentKey = download.contentKey;
    asset->lastAttemptTime = now;
    asset->numberOfDownloadAttempts = asset->numberOfDownloadAttempts.get() + 1;
  } else {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(warn(DOWNLOAD_FAILED, vorn::WarningLevel::REMARK));
    if (!isRelayMadeAnswer(code)) {
      asset->lastAttemptTime = now;
      asset->numberOfDownloadAttempts = asset->numberOfDownloadAttempts.get() + 1;
    }
  }

  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  const bool listed =
      status && status->assets.get() &&
      std::find(status->assets.get()->begin(), status->assets.get()->end(), asset) != status->assets.get()->end();
  if (code == HTTP_OK && !listed) {
    // Cancelled, cleaned up or dropped from the package meanwhile: nothing will ever name
    // this file, so it must not stay behind.
    (void)vorn::ResourceManager::getSharedInstance()->deleteFileAtPath(path);
    asset->localPath = vorn::Text();
    // A report unsubscribed meanwhile has had its folder removed, which the answer made
    // again: what is left of it goes as well.
    if (std::shared_ptr<DepotConfiguration> configuration = getDepotConfiguration())
      removeFoldersLeftBy(getDepot().get(), *configuration, *path);
  }

  recalculateDownloadStatus(report);
  if (code == HTTP_OK && listed) {
    if (std::shared_ptr<Depot> depot = getDepot()) depot->syncBeforeNextCommit(path);
    commitProgress();
  }
  const bool finished = !status || isFinished(*status);
  const bool wasTracked = finished && untrack(report);
  downloads_.erase(found);
  // A run that ends with this file is still downloading until its end is told: a start
  // from a listener of the file would begin a run that hears this run's end as its own.
  if (wasTracked) endingReports_.insert(report);
  if (status) status->dispatchEvent(VoucherEvent::create(voucher));
  if (finished) finishReport(report, wasTracked);
  // The relay cancels what waits when the connection quiesces or goes away; sending the
  // asset again at once would only queue it behind a relay that is held back. The next
  // answer, start or resume sends it.
  if (code != vorn::HttpFailureCode::CANCELLED) {
    next();
    return;
  }
  // A cancelled logon answers so too, and nothing of the report may be on its way then:
  // with the connection logged off, no answer of its own would ever send the file again.
  // It waits its turn once more behind the reports that wait for a slot, which the
  // reports of every connection share. A quiesce answers so too, and pauses the report in
  // its place a moment later: it starts no other report meanwhile.
  const std::shared_ptr<Depot> depot = getDepot();
  const bool quiesced = depot && depot->getStatus() == DepotStatus::QUIESCED;
  if (!finished && !quiesced && status && status->numberOfDownloadsInProgress.get() == 0 &&
      activeReports_.contains(report))
    leftIdle_.insert(report);
  const auto othersWait = [this] {
    return std::any_of(waitingReports_.begin(), waitingReports_.end(), [](const auto& waiting) {
      return !waiting->downloadStatus.get() || !waiting->downloadStatus.get()->isPaused.get();
    });
  };
  if (isIdleInSlot(report) && othersWait()) {
    activeReports_.erase(report);
    waitingReports_.push_back(report);
    next();
  }
}

bool DownloadManager::isIdleInSlot(const std::shared_ptr<Report>& report) const {
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  return leftIdle_.contains(report) && status && status->numberOfDownloadsInProgress.get() == 0 &&
         !isFinished(*status) && activeReports_.contains(report);
}

bool DownloadManager::yieldIdleSlots() {
  std::vector<std::shared_ptr<Report>> idle;
  for (const auto& report : activeReports_)
    if (isIdleInSlot(report)) idle.push_back(report);
  for (const auto& report : idle) {
    activeReports_.erase(report);
    waitingReports_.push_back(report);
  }
  return !idle.empty();
}

void DownloadManager::commitProgress() {
  // Written now and then, so that a process killed half-way keeps most finished files at
  // the next start; writing after every file would cost more than the files themselves.
  // In the background, as the disk is busy with the files and the host's interface must
  // not wait for it.
  const vorn::Clock::MonotonicTime now = vorn::Clock::current().monotonicNow();
  if (lastProgressCommit_ && now - *lastProgressCommit_ < PROGRESS_COMMIT_INTERVAL) return;
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return;
  lastProgressCommit_ = now;
  depot->commitInBackground();
}

bool DownloadManager::isFinished(const DownloadStatus& status) {
  return status.numberOfRequiredAssets.get() - status.numberOfFailedDownloads.get() ==
         status.numberOfAvailableAssets.get();
}

bool DownloadManager::untrack(const std::shared_ptr<Report>& report) {
  leftIdle_.erase(report);
  // A report resumed into a full set waits in the queue with its answers still coming;
  // once they are all in it must leave the queue too, or it would wait there for good.
  return activeReports_.erase(report) > 0 || pausedReports_.erase(report) > 0 || waitingReports_.erase(report) > 0;
}

bool DownloadManager::endIfFinished(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  if (!status || !isFinished(*status)) return false;
  // An answer still on the way (of an asset the new list dropped) runs this check itself.
  for (const auto& [path, download] : downloads_)
    if (download.report == report) return false;
  finishReport(report, untrack(report));
  next();
  return true;
}

void DownloadManager::finishReport(const std::shared_ptr<Report>& report, bool wasTracked) {
  const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get();
  const bool complete = status && status->numberOfAvailableAssets.get() == status->numberOfRequiredAssets.get();
  std::shared_ptr<TransportWarning> warning;
  if (!status)
    warning = warn(DOWNLOAD_CANCELLED, vorn::WarningLevel::REMARK);
  else if (!complete)
    warning = warn(DOWNLOAD_FAILED, vorn::WarningLevel::FAILURE);
  else if (!wasTracked)
    warning = warn(DOWNLOADS_FINISHED_ABNORMALLY, vorn::WarningLevel::REMARK);
  const int type = complete ? Voucher::FULFILLED : Voucher::WARNING;
  std::shared_ptr<Depot> depot = getDepot();
  if (depot && wasTracked) {
    const ActivityStatus::type ended = !status    ? ActivityStatus::CANCELLED
                                       : complete ? ActivityStatus::COMPLETED
                                                  : ActivityStatus::FAILED;
    // The end of the depot's last activity writes the data at once, which first syncs
    // the files it names: the activity ends once they are synced, so that the main
    // thread never waits for the disk, and the report's end is told after it, as
    // always.
    endingReports_.insert(report);
    depot->whenFilesSynced([manager = weak_from_this(), report, status, ended, type, warning] {
      std::shared_ptr<DownloadManager> self = manager.lock();
      if (self) {
        self->endingReports_.erase(report);
        self->endActivity(report, ended);
      }
      if (status) dispatchVoucher(status, type, report, warning);
      if (self && self->restartAfterEnd_.erase(report) > 0) (void)self->start(report);
    });
    return;
  }
  if (wasTracked) endingReports_.erase(report);
  if (status) dispatchVoucher(status, type, report, std::move(warning));
}

void DownloadManager::endActivity(const std::shared_ptr<Report>& report, ActivityStatus::type ended) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return;
  const std::size_t writes = depot->getWriteCount();
  logActivity(report, ended);
  // The end of the depot's last activity writes the data itself, before DEPOT_IDLE;
  // otherwise the report's end is written as its progress is.
  if (depot->getWriteCount() == writes) depot->commitInBackground();
}

// ----- the queue

void DownloadManager::WaitingQueue::pop_front() {
  const auto [first, last] = places_.equal_range(entries_.front().get());
  for (auto at = first; at != last; ++at) {
    if (at->second != entries_.begin()) continue;
    places_.erase(at);
    break;
  }
  entries_.pop_front();
}

std::size_t DownloadManager::WaitingQueue::erase(const std::shared_ptr<Report>& report) {
  const auto [first, last] = places_.equal_range(report.get());
  std::size_t taken = 0;
  for (auto at = first; at != last; ++at, ++taken) entries_.erase(at->second);
  places_.erase(first, last);
  return taken;
}

// ----- pause, resume, cancel

std::shared_ptr<TransportWarning> DownloadManager::cancel(const std::shared_ptr<Report>& report) {
  if (!findTrackedReport(report)) return warn(INVALID_REPORT, vorn::WarningLevel::FAILURE);
  const bool heldSlot = activeReports_.erase(report) > 0;
  leftIdle_.erase(report);
  pausedReports_.erase(report);
  waitingReports_.erase(report);
  if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) {
    dispatchVoucher(status, Voucher::WARNING, report, warn(DOWNLOAD_CANCELLED, vorn::WarningLevel::REMARK));
    report->downloadStatus = nullptr;
  }
  logActivity(report, ActivityStatus::CANCELLED);
  // The freed slot goes to the report waiting for one now. Its requests still in flight
  // are not withdrawn, and their answers may be far off: a server that holds them, or one
  // whose connection went, whose relay answers them as cancelled, which starts nothing.
  if (heldSlot && !waitingReports_.empty()) next();
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::cancelAll() {
  if (cancellingAll_) return nullptr;
  cancellingAll_ = true;
  std::set<std::shared_ptr<Report>> tracked(activeReports_);
  tracked.insert(pausedReports_.begin(), pausedReports_.end());
  tracked.insert(waitingReports_.begin(), waitingReports_.end());
  // Listeners hear the cancellation while the reports are still tracked; only then do the
  // sets and the queue let them go.
  for (const auto& report : tracked) {
    dispatchVoucher(report->downloadStatus.get(), Voucher::WARNING, report,
                    warn(DOWNLOAD_CANCELLED, vorn::WarningLevel::REMARK));
    logActivity(report, ActivityStatus::CANCELLED);
  }
  activeReports_.clear();
  leftIdle_.clear();
  pausedReports_.clear();
  waitingReports_.clear();
  cancellingAll_ = false;
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::pause(const std::shared_ptr<Report>& report) {
  if (!findTrackedReport(report)) return warn(INVALID_REPORT, vorn::WarningLevel::FAILURE);
  if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = true;
  if (activeReports_.erase(report) > 0) pausedReports_.insert(report);
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::resume(const std::shared_ptr<Report>& report) {
  if (!findTrackedReport(report)) return warn(INVALID_REPORT, vorn::WarningLevel::SEVERE_FAILURE);
  if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = false;
  if (pausedReports_.erase(report) > 0) {
    // The limit holds here too: a full set sends the report to the front of the queue,
    // unless a report that a cancelled logon left idle in its slot gives the slot up.
    if (static_cast<int>(activeReports_.size()) >= getReportLimit()) (void)yieldIdleSlots();
    if (static_cast<int>(activeReports_.size()) < getReportLimit())
      activeReports_.insert(report);
    else
      waitingReports_.push_front(report);
    next();
  } else if (!waitingReports_.empty() && (yieldIdleSlots() || downloads_.empty())) {
    // A report resumed in the queue takes a slot that such a report gives up too.
    next();
  }
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::pauseAll() {
  for (const auto& report : activeReports_)
    if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = true;
  pausedReports_.insert(activeReports_.begin(), activeReports_.end());
  activeReports_.clear();
  for (const auto& report : waitingReports_)
    if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = true;
  return nullptr;
}

std::shared_ptr<TransportWarning> DownloadManager::resumeAll() {
  for (const auto& report : waitingReports_)
    if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = false;
  const int limit = getReportLimit();
  for (auto at = pausedReports_.rbegin(); at != pausedReports_.rend(); ++at) {
    const std::shared_ptr<Report>& report = *at;
    if (const std::shared_ptr<DownloadStatus> status = report->downloadStatus.get()) status->isPaused = false;
    if (static_cast<int>(activeReports_.size()) < limit)
      activeReports_.insert(report);
    else
      waitingReports_.push_front(report);
  }
  pausedReports_.clear();
  next();
  return nullptr;
}

}  // namespace transport
