#include "transport/library/FolderManager.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "transport/depot/Depot.h"
#include "transport/library/FolderTree.h"
#include "transport/model/TransportModelValidator.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GetFolderContentRequest.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Folder.h"
#include "transport/records/Report.h"
#include "transport/records/Server.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"

namespace transport {

namespace {

constexpr unsigned FIRST_ERROR_ONLY = 1;

std::shared_ptr<TransportWarning> severe(int type) {
  return TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE);
}

int serverVersionOf(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->server.get()) return 0;
  return connection->server.get()->versionId.get();
}

template <class V>
std::shared_ptr<std::vector<typename V::element_type::value_type>> copyOf(const V& vector) {
  if (!vector) return nullptr;
  return std::make_shared<std::vector<typename V::element_type::value_type>>(vector->elements());
}

// Hears of the reports that one folder's listing dropped and hands on to the folder
// manager only those that no other folder of the tree still lists: a report that two
// folders list and one of them drops is still on the server, and deleting it would make
// a subscribed report a zombie. The other listings are gathered on the first removal.
class LeavingTheTree final : public AbstractCollectionManager {
public:
  LeavingTheTree(std::shared_ptr<FolderManager> manager, std::shared_ptr<Folder> root, const Folder* answered)
      : manager_(std::move(manager)), root_(std::move(root)), answered_(answered) {}

  void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override {
    const auto& meta = report ? report->meta.get() : nullptr;
    if (meta && meta->location.get() && listedElsewhere().contains(*meta->location.get())) return;
    manager_->collectionItemRemoved(std::move(report), std::move(reportManager));
  }
  void collectionItemAdded(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) override {}

private:
  const std::set<std::string, std::less<>>& listedElsewhere() {
    if (gathered_) return listedElsewhere_;
    gathered_ = true;
    forEachFolder(root_, [&](const std::shared_ptr<Folder>& folder) {
      const auto& reports = folder->reports.get();
      if (folder.get() == answered_ || !reports) return;
      for (const auto& entry : *reports) {
        const auto& meta = entry ? entry->meta.get() : nullptr;
        if (meta && meta->location.get()) listedElsewhere_.insert(*meta->location.get());
      }
    });
    return listedElsewhere_;
  }

  std::shared_ptr<FolderManager> manager_;
  std::shared_ptr<Folder> root_;
  const Folder* answered_;
  bool gathered_ = false;
  std::set<std::string, std::less<>> listedElsewhere_;
};

}  // namespace

std::shared_ptr<FolderManager> createFolderManager(std::shared_ptr<Connection> connection) {
  return FolderManager::create(std::move(connection));
}

FolderManager::FolderManager(std::shared_ptr<Connection> connection) : SubserviceManager(std::move(connection)) {}

std::shared_ptr<FolderManager> FolderManager::create(std::shared_ptr<Connection> connection) {
  return std::shared_ptr<FolderManager>(new FolderManager(std::move(connection)));
}

vorn::Text FolderManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("folder");
  return type;
}

std::shared_ptr<Folder> FolderManager::getRootFolder() {
  if (!rootFolder_) rootFolder_ = createRootFolder();
  return rootFolder_;
}

// ----- fetching a folder

std::shared_ptr<Voucher> FolderManager::getFolderContent(const std::shared_ptr<Folder>& folder) {
  auto request = GetFolderContentRequest::create();
  if (folder && folder != rootFolder_) {
    const auto& meta = folder->meta.get();
    // An empty location is the root's: a folder that names one names no folder of its own.
    if (!meta || vorn::textView(meta->resourceId.get()).empty() || meta->type.get() == FolderType::FAVORITES_GROUP)
      return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
    request->location = meta->resourceId.get();
  }
  if (!request->location.get()) request->location = vorn::makeText("");
  if (TransportModelValidator::create(serverVersionOf(getConnection()))->validate(request, FIRST_ERROR_ONLY, true) > 0)
    return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);

  std::shared_ptr<Folder> target = folder ? folder : getRootFolder();
  std::shared_ptr<Voucher> voucher = send(request);
  // A refused voucher names the folder too, so the caller can tell which one failed.
  voucher->setRequestedResource(target);
  if (voucher->isCompleted()) {
    // A refusal because the device is barred is announced on the depot.
    if (auto depot = getDepot()) depot->dispatchEventIfBlacklistOrWhitelist(voucher->getWarning(), getConnection());
    return voucher;
  }
  return voucher;
}

void FolderManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer> servicer = update->getServicer();
  if (!openVoucherOrClear(servicer)) return;
  auto fail = [&](int type) { endVoucher(servicer, ServicerUpdate::WARNING, nullptr, severe(type), false); };

  const std::shared_ptr<Response> response = servicer->getResponse();
  if (const int failure = returnCodeFailure(response)) return fail(failure);
  auto listing = std::dynamic_pointer_cast<FolderContentResponse>(response);
  // An answer that read as no listing is no success (INVALID_MEDIA in the base).
  if (!listing) return endVoucher(servicer, ServicerUpdate::UPDATE, nullptr, nullptr);

  auto request = std::dynamic_pointer_cast<GetFolderContentRequest>(servicer->getRequest());
  const vorn::Text location = request ? request->location.get() : nullptr;
  std::shared_ptr<Folder> folder;
  if (vorn::textView(location).empty()) {
    folder = getRootFolder();
  } else if (auto found = folderIndex_.find(*location); found != folderIndex_.end()) {
    folder = found->second;
  }
  // The folder was dropped while the request was under way, or the depot that holds the
  // report manager and the configuration is gone: the tree is left alone.
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<ReportManager> reportManager = depot ? depot->getReportManager(getConnection()) : nullptr;
  if (!folder || !reportManager) return fail(TransportWarning::LOCAL_RESOURCE_EXPIRED);

  applyListing(listing, folder, reportManager, depot);
  endVoucher(servicer, ServicerUpdate::UPDATE, folder, nullptr);
}

void FolderManager::applyListing(const std::shared_ptr<FolderContentResponse>& listing,
                                 const std::shared_ptr<Folder>& folder,
                                 const std::shared_ptr<ReportManager>& reportManager,
                                 const std::shared_ptr<Depot>& depot) {
  // The sub-folders that leave this folder and stay out of the tree take their report
  // entries out of the count, each once: a listing that named one twice held it twice.
  std::vector<std::shared_ptr<Folder>> before;
  if (const auto& folders = folder->folders.get()) before = folders->elements();
  reconcileSubFolders(folder, copyOf(listing->folderMetadatas.get()), folderIndex_);
  std::unordered_set<const Folder*> kept;
  if (const auto& folders = folder->folders.get())
    for (const auto& sub : *folders) kept.insert(sub.get());
  for (const auto& sub : before)
    if (sub && sub->parent.get() == folder && kept.insert(sub.get()).second) forgetSubtree(sub);

  const int reportsBefore = reportEntryCount(folder);
  reconcileReports(folder, copyOf(listing->reportMetadatas.get()), reportManager,
                   std::make_shared<LeavingTheTree>(getSelf(), getRootFolder(), folder.get()));
  numberOfReportsInCacheFolderTree_ += reportEntryCount(folder) - reportsBefore;

  const vorn::DateTime now = vorn::Clock::current().now();
  folder->isExpanded = true;
  folder->lastUpdated = now;
  updateFolderLastVisitedTime(folder, now);

  const auto& configuration = depot->getConfiguration();
  if (folder->reports.get() && configuration &&
      reportEntryCount(folder) > configuration->expandedFolderReportCacheLimit.get() / OVERSIZED_DIVISOR)
    oversizedFolders_.insert(folder);
  recentFolders_.push_back(folder);
  while (recentFolders_.size() > RECENT_FOLDER_COUNT) recentFolders_.pop_front();
  pruneFolderTree(true, folder.get());
}

void FolderManager::forgetSubtree(const std::shared_ptr<Folder>& top) {
  // Only what still hangs below `top`: a folder that moved on to another parent stays.
  std::vector<std::shared_ptr<Folder>> pending{top};
  std::unordered_set<const Folder*> seen{top.get()};
  while (!pending.empty()) {
    std::shared_ptr<Folder> at = pending.back();
    pending.pop_back();
    numberOfReportsInCacheFolderTree_ -= reportEntryCount(at);
    oversizedFolders_.erase(at);
    if (at != top)
      if (const auto& meta = at->meta.get(); meta && meta->resourceId.get()) {
        auto found = folderIndex_.find(*meta->resourceId.get());
        if (found != folderIndex_.end() && found->second == at) folderIndex_.erase(found);
      }
    if (const auto& folders = at->folders.get())
      for (const auto& sub : *folders)
        if (sub && sub->parent.get() == at && seen.insert(sub.get()).second) pending.push_back(sub);
  }
}

void FolderManager::collectionItemRemoved(std::shared_ptr<Report> report,
                                          std::shared_ptr<ReportManager> reportManager) {
  if (!report || !reportManager) return;
  // A favorite that is not subscribed stays known, as pruning keeps it: the favorites
  // hold this very object, and forgetting it would give the folder it moved to, and the
  // history, another object for the report, without its star.
  std::shared_ptr<Depot> depot = getDepot();
  const bool subscribed = depot && report->uuid.get() && depot->getSubscribedReport(report->uuid.get());
  if (report->isFavorite.get() && !subscribed) return;
  reportManager->deleteReport(report);
}

// ----- the cache file

vorn::Text FolderManager::getCacheFilePath() const { return getConnectionCacheFilePath(CACHE_FILE_NAME); }

bool FolderManager::saveToCache() {
  vorn::Text path = getCacheFilePath();
  if (!path || !rootFolder_) return false;
  recentFolders_.clear();
  pruneCountdown_ = 0;
  abandonCollapsedFoldersInSubtree(rootFolder_);
  pruneFolderTree(false);
  return saveFolderCacheFile(path, rootFolder_);
}

bool FolderManager::restoreFromCache() {
  std::shared_ptr<Folder> restored = restoreFolderCacheFile(getCacheFilePath());
  if (!restored) return false;
  rootFolder_ = restored;
  rootFolder_->connection = getConnection();
  // The oversized and recent folders were those of the tree now replaced: pruning them
  // would take their entries off the new tree's count and let the report manager forget
  // reports the new tree lists.
  oversizedFolders_.clear();
  recentFolders_.clear();
  numberOfReportsInCacheFolderTree_ = 0;
  rebuildIndicies(rootFolder_);
  return true;
}

void FolderManager::rebuildIndicies(const std::shared_ptr<Folder>& folder) {
  if (!folder) return;
  if (folder == rootFolder_) folderIndex_.clear();
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<ReportManager> reportManager = depot ? depot->getReportManager(getConnection()) : nullptr;
  // Walked with an explicit stack, each folder once, so that neither a deep tree nor a
  // folder listed under itself in a hostile file can exhaust the stack. A folder's
  // sub-folders are taken before its own reports, so that the deepest entry of a report
  // is the one that meets the report manager first.
  struct Step {
    std::shared_ptr<Folder> folder;
    std::shared_ptr<Folder> parent;
    bool reportsNext;
  };
  std::unordered_set<const Folder*> seen;
  std::vector<Step> pending{{folder, nullptr, false}};
  while (!pending.empty()) {
    Step step = std::move(pending.back());
    pending.pop_back();
    const std::shared_ptr<Folder>& at = step.folder;
    if (step.reportsNext) {
      adoptReports(at, reportManager);
      continue;
    }
    if (!seen.insert(at.get()).second) continue;
    if (step.parent) {
      at->connection = getConnection();
      at->parent = step.parent;
      if (const auto& meta = at->meta.get(); meta && meta->resourceId.get()) folderIndex_[*meta->resourceId.get()] = at;
    }
    pending.push_back({at, nullptr, true});
    if (const auto& folders = at->folders.get())
      for (auto it = folders->elements().rbegin(); it != folders->elements().rend(); ++it)
        if (*it && !seen.contains(it->get())) pending.push_back({*it, at, false});
  }
}

void FolderManager::adoptReports(const std::shared_ptr<Folder>& folder,
                                 const std::shared_ptr<ReportManager>& reportManager) {
  const auto& reports = folder->reports.get();
  if (!reports) return;
  for (std::size_t i = 0; i < reports->size(); ++i) {
    const std::shared_ptr<Report> entry = (*reports)[i];
    if (!entry) continue;
    entry->connection = getConnection();
    if (!reportManager) continue;
    std::shared_ptr<Report> canonical = reportManager->getReportIfExists(entry, true);
    if (canonical && canonical != entry) {
      canonical->connection = getConnection();
      reports->set(i, canonical);
    }
  }
  numberOfReportsInCacheFolderTree_ += static_cast<int>(reports->size());
}

}  // namespace transport
