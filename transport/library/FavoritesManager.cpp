// The favorites tree: reading it level by level, the flat list, the questions, the
// promotion of bare reports and the cache. The changes are in FavoriteChanges.cpp.
#include "transport/library/FavoritesManager.h"

#include <set>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/library/LibraryTree.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/GetFavoritesRequest.h"
#include "transport/protocol/messages/GetFlatListOfFavoritesRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"
#include "transport/records/BatchUpdateStatus.h"
#include "transport/records/Favorite.h"
#include "transport/records/Folder.h"
#include "transport/records/PromotionEvent.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"

namespace transport {

namespace {

// A folder without metadata has no type and yields false, so a caller that got true may read
// `meta` without testing it again, as the loop in `answerFolder` does.
bool isFavoritesType(const std::shared_ptr<Folder>& folder) {
  const auto& meta = folder ? folder->meta.get() : nullptr;
  if (!meta) return false;
  const FolderType::type type = meta->type.get();
  return type == FolderType::FAVORITES_FOLDER || type == FolderType::FAVORITES_GROUP;
}

}  // namespace

FavoritesManager::FavoritesManager(std::shared_ptr<Connection> connection) : SubserviceManager(std::move(connection)) {}

std::shared_ptr<FavoritesManager> FavoritesManager::create(std::shared_ptr<Connection> connection) {
  // Plain `new` because the constructor is protected: `std::make_shared` could not reach it from
  // outside the class.
  return std::shared_ptr<FavoritesManager>(new FavoritesManager(std::move(connection)));
}

std::shared_ptr<FavoritesManager> createFavoritesManager(std::shared_ptr<Connection> connection) {
  return FavoritesManager::create(std::move(connection));
}

vorn::Text FavoritesManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("favorites");
  return type;
}

std::shared_ptr<Voucher> FavoritesManager::refuse(int warningType) { return getWarningVoucher(warningType); }

std::shared_ptr<ReportManager> FavoritesManager::getReportManager() const {
  // The depot is asked anew on each call and may be gone by then, so every caller has to cope with
  // an empty handle.
  std::shared_ptr<Depot> depot = getDepot();
  return depot ? depot->getReportManager(getConnection()) : nullptr;
}

std::shared_ptr<Folder> FavoritesManager::getFolderForLocation(const std::string& location) const {
  const auto found = locationIndex_.find(location);
  return found == locationIndex_.end() ? nullptr : found->second;
}

// ----- reading

std::shared_ptr<Voucher> FavoritesManager::getFavorites(const std::shared_ptr<Folder>& folder, bool expandSubFolders) {
  if (!isValidFolder(folder)) return refuse(TransportWarning::INVALID_ARGUMENTS);
  auto request = GetFavoritesRequest::create();
  request->expandSubFolders = expandSubFolders;
  // Before the first root answer `rootFolder_` is empty, and so is the voucher's resource;
  // `answerFolder` fills it in once it has made the root.
  std::shared_ptr<Folder> about = rootFolder_;
  const auto& meta = folder ? folder->meta.get() : nullptr;
  // The server lists the root for an empty location as for none: a group that names an
  // empty one is read as the root, so that the root's listing never lands in the group.
  if (meta && !vorn::textView(meta->resourceId.get()).empty()) {
    request->location = meta->resourceId.get();
    about = folder;
  }
  std::shared_ptr<Voucher> voucher = send(request);
  voucher->setRequestedResource(about);
  return voucher;
}

std::shared_ptr<Voucher> FavoritesManager::updateFavoriteReportStatus() {
  // The voucher gets no requested resource. `handleServicerUpdate` knows the answer by the type of
  // this request and hands it to `answerFlatList`.
  return send(GetFlatListOfFavoritesRequest::create());
}

// ----- questions

bool FavoritesManager::isFavorite(const std::shared_ptr<BaseReport>& report) {
  auto full = std::dynamic_pointer_cast<Report>(report);
  return full && full->isFavorite.get();
}

bool FavoritesManager::isFavoriteInFolder(const std::shared_ptr<BaseReport>& report,
                                          const std::shared_ptr<Folder>& folder) const {
  auto full = std::dynamic_pointer_cast<Report>(report);
  if (!full || !folder || !folder->reports.get()) return false;
  // Objects are compared, not locations: a second `Report` object with the same location is not
  // found here. This relies on the folders holding the canonical reports.
  for (const auto& listed : *folder->reports.get())
    if (listed == full) return true;
  return false;
}

bool FavoritesManager::isRootFavorite(const std::shared_ptr<BaseReport>& report) const {
  return isFavoriteInFolder(report, rootFolder_);
}

FavoriteState::type FavoritesManager::getFavoriteState(const std::shared_ptr<Depot>& depot,
                                                       const std::shared_ptr<BaseReport>& report) const {
  // The capability is that of the report's own connection, which need not be the one this manager
  // serves.
  std::shared_ptr<ConnectionManager> manager =
      depot && report ? depot->getConnectionManager(report->connection.get()) : nullptr;
  const bool editable =
      manager && ConnectionManager::hasCapability(manager->getConnection(), Capability::PERSONALIZATION);
  // With PERSONALIZATION granted, a favorite listed directly in the root is TRUE_EDITABLE, while
  // one that stands only in a group is TRUE_NON_EDITABLE. Without the capability both are
  // TRUE_NON_EDITABLE.
  if (isFavorite(report))
    return editable && isRootFavorite(report) ? FavoriteState::TRUE_EDITABLE : FavoriteState::TRUE_NON_EDITABLE;
  return editable ? FavoriteState::FALSE_EDITABLE : FavoriteState::FALSE_NON_EDITABLE;
}

bool FavoritesManager::isValidFolder(const std::shared_ptr<Folder>& folder) const {
  // The root is accepted by identity, whatever type its metadata names. Any other folder is judged
  // by type alone: whether it hangs in this tree is not tested.
  return !folder || folder == rootFolder_ || isFavoritesType(folder);
}

bool FavoritesManager::isValidReport(const std::shared_ptr<Report>& report) const {
  if (!report || report->isZombie.get()) return false;
  if (report->connection.get() != getConnection()) return false;
  const auto& meta = report->meta.get();
  // Only the presence of a location counts; one that is present but empty passes.
  return meta && meta->location.get();
}

bool FavoritesManager::isValidGroupName(const vorn::Text&) { return true; }

vorn::Text FavoritesManager::getBatchUpdateCompletionStatus(const std::shared_ptr<BatchUpdateStatus>& status) {
  std::string text = "Batch Update Complete";
  if (status) {
    // With counts of 3, 1, 2 and 0 the text ends in "Successful = 3, Failed = 1, Invalid = 2,
    // Pending = 0" and a newline. Without a status there is no newline either.
    text += " - Successful = " + std::to_string(status->successfulCount.get()) +
            ", Failed = " + std::to_string(status->unsuccessfulCount.get()) +
            ", Invalid = " + std::to_string(status->invalidCount.get()) +
            ", Pending = " + std::to_string(status->pendingCount.get()) + "\n";
  }
  return vorn::makeText(std::move(text));
}

// ----- promotion and flags

std::shared_ptr<Report> FavoritesManager::getReportFromBaseReport(const std::shared_ptr<BaseReport>& report) {
  // A full report is handed back as it is, with no promotion event and no look at its connection;
  // that test is left to `isValidReport`.
  if (auto full = std::dynamic_pointer_cast<Report>(report)) return full;
  if (!report) return nullptr;
  // A report of another connection is another server's, also where a report of this
  // connection has the same location: it must neither stand for that one nor change it.
  if (const std::shared_ptr<Connection> owner = report->connection.get(); owner && owner != getConnection())
    return nullptr;
  // A base report that names no connection also gets this far and is looked up as one of this
  // connection's.
  std::shared_ptr<ReportManager> reports = getReportManager();
  std::shared_ptr<Report> canonical = reports ? reports->getReportIfExists(report, true) : nullptr;
  if (!canonical) return nullptr;
  // Set before the event goes out, so that a listener already finds the canonical report's uuid in
  // `promoted`.
  report->promoted = canonical->uuid.get();
  report->dispatchEvent(PromotionEvent::create(BaseReport::PROMOTION, this, report, canonical));
  return canonical;
}

void FavoritesManager::markAllReportsAsFavorites(const std::shared_ptr<Folder>& folder) {
  if (!folder || !folder->reports.get()) return;
  // Only the folder's own reports are flagged, not those of its sub-folders, and a flag that is
  // already set is not written again.
  for (const auto& report : *folder->reports.get())
    if (report && !report->isFavorite.get()) report->isFavorite = true;
}

void FavoritesManager::clearFavoriteStatus(const std::vector<std::shared_ptr<Report>>& reports) {
  for (const auto& report : reports)
    if (report && report->isFavorite.get()) report->isFavorite = false;
}

void FavoritesManager::clearFavoriteStatusForAllReports() {
  std::shared_ptr<ReportManager> reports = getReportManager();
  const auto known = reports ? reports->getAllKnownReports() : nullptr;
  if (known) clearFavoriteStatus(*known);
}

void FavoritesManager::collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager>) {
  if (report) report->isFavorite = false;
}

// Nothing to do here: `answerFolder` flags every report of the folder once the reconciliation is
// over.
void FavoritesManager::collectionItemAdded(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) {}

// ----- answers

void FavoritesManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  // An answer without an open voucher changes nothing in the tree or the flags.
  if (!voucher) return;
  const std::shared_ptr<Response>& response = servicer->getResponse();
  // The return code is judged before the kind of answer, so a refusal never reaches the tree. A
  // flat list is told by its request rather than its response, so that an unreadable answer to it
  // still lands in `answerFlatList` and not among the changes.
  int failure = returnCodeFailure(response);
  if (failure != 0) {
    // A link refused by the server is a failed link of its batch.
    if (auto status = std::dynamic_pointer_cast<BatchUpdateStatus>(voucher->getRequestedResource())) {
      // One link stands for one report: with 3 pending and 0 failed, a refusal leaves 2 pending
      // and 1 failed, and the sum stays the same.
      status->pendingCount = status->pendingCount.get() - 1;
      status->unsuccessfulCount = status->unsuccessfulCount.get() + 1;
      // With the failure now in the counts, the link ends like a successful one, so the batch is
      // not ended by a warning.
      failure = 0;
    }
  } else if (std::dynamic_pointer_cast<FolderContentResponse>(response)) {
    failure = answerFolder(servicer, voucher);
  } else if (std::dynamic_pointer_cast<GetFlatListOfFavoritesRequest>(servicer->getRequest())) {
    failure = answerFlatList(servicer);
  } else {
    failure = answerChange(servicer, voucher);
  }
  endAnsweredLink(servicer, failure);
}

void FavoritesManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  if (!voucher) return;
  const bool cancelled = update->getType() == ServicerUpdate::CANCELLED;
  auto status = std::dynamic_pointer_cast<BatchUpdateStatus>(voucher->getRequestedResource());
  // Counted before `skipFailedLink`, because the method returns there when the chain goes on and
  // the failure would otherwise be missing from the batch. A cancellation takes off one report
  // too, not the whole rest: 4 pending become 3.
  if (status) {
    status->pendingCount = status->pendingCount.get() - 1;
    status->unsuccessfulCount = status->unsuccessfulCount.get() + 1;
  }
  // One failed link does not stop its chain.
  if (skipFailedLink(servicer, cancelled)) return;
  // Reached when no further link takes over. A batch ends FULFILLED here although its last link
  // failed; a cancelled batch, like a request without batch status, goes on to `endFailedChain`.
  if (status && !cancelled) {
    // The counts tell what failed; the depot still hears of a barred device.
    std::shared_ptr<TransportWarning> warning = linkWarning(*update);
    endLink(servicer, Voucher::FULFILLED, nullptr, nullptr, false);
    if (std::shared_ptr<Depot> depot = getDepot()) depot->dispatchEventIfBlacklistOrWhitelist(warning, getConnection());
    return;
  }
  endFailedChain(*update);
}

int FavoritesManager::answerFolder(const std::shared_ptr<RequestServicer>& servicer,
                                   const std::shared_ptr<Voucher>& voucher) {
  auto request = std::dynamic_pointer_cast<GetFavoritesRequest>(servicer->getRequest());
  auto response = std::dynamic_pointer_cast<FolderContentResponse>(servicer->getResponse());
  // `response` needs no such test, since the caller chose this branch by the same cast.
  if (!request) return TransportWarning::INVALID_MEDIA;
  std::shared_ptr<ReportManager> reports = getReportManager();
  // Without the depot's report manager the tree stays as it is.
  if (!reports) return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  std::shared_ptr<Folder> folder;
  if (!request->location.get()) {
    // The root is made only here, after the checks above, so a failed first fetch leaves the tree
    // empty.
    if (!rootFolder_) rootFolder_ = createRootFolder();
    folder = rootFolder_;
  } else {
    // The folder is looked up again instead of being taken from the voucher: it may have left the
    // tree while the request was under way, and the answers for expanded groups share a voucher
    // that names the folder first asked for.
    folder = getFolderForLocation(*request->location.get());
    if (!folder) return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  }
  // This brings the index up to date as well, which the answers to the requests added below need
  // in order to find their groups.
  reconcileSubFolders(folder, listOf(response->folderMetadatas.get()), locationIndex_);
  // This manager is passed as the listener, so reports that drop out lose their flag through
  // `collectionItemRemoved`. Flagging has to come after it, so that whatever the new listing holds
  // ends up marked.
  reconcileReports(folder, listOf(response->reportMetadatas.get()), reports,
                   std::dynamic_pointer_cast<AbstractCollectionManager>(getSelf()));
  markAllReportsAsFavorites(folder);
  folder->isExpanded = true;
  folder->lastUpdated = vorn::Clock::current().now();
  // Empty only when the root was fetched before it existed. A resource already set stays, or the
  // answer for a group would replace the folder the caller asked for.
  if (voucher->getRequestedResource() == nullptr) voucher->setRequestedResource(folder);
  if (request->expandSubFolders.get() && folder->folders.get()) {
    for (const auto& child : *folder->folders.get()) {
      // The root and groups with an empty location are left out, because a request for an empty
      // location would list the root again.
      if (!child || child == rootFolder_ || !isFavoritesType(child) ||
          vorn::textView(child->meta.get()->resourceId.get()).empty())
        continue;
      // `expandSubFolders` is not passed on, which stops the descent after one level: for a root
      // with groups A and B two requests follow, and the groups inside A are not fetched.
      auto next = GetFavoritesRequest::create();
      next->location = child->meta.get()->resourceId.get();
      servicer->addRequest(next, false);
    }
  }
  return 0;
}

int FavoritesManager::answerFlatList(const std::shared_ptr<RequestServicer>& servicer) {
  std::shared_ptr<ReportManager> reports = getReportManager();
  if (!reports) return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  auto response = std::dynamic_pointer_cast<VectorPropertyResponse>(servicer->getResponse());
  // An answer that read as no list at all is no answer.
  if (!response) return TransportWarning::INVALID_MEDIA;
  const auto& favorites = response->favoriteList.get();
  // Without a list nothing is known about the favorites: no flag changes.
  if (!favorites) return 0;
  std::set<std::string> listed;
  // The set merges locations listed twice; entries without a location are dropped.
  for (const auto& favorite : *favorites)
    if (favorite && favorite->location.get()) listed.insert(*favorite->location.get());
  const auto known = reports->getAllKnownReports();
  // The loop runs over a copy of the known reports, so a change to the manager's own list while
  // flags are set does not disturb it.
  for (const auto& report : known ? *known : std::vector<std::shared_ptr<Report>>{}) {
    if (!report || report->connection.get() != getConnection()) continue;
    const auto& meta = report->meta.get();
    if (!meta || !meta->location.get()) continue;
    const auto found = listed.find(*meta->location.get());
    const bool favorite = found != listed.end();
    if (report->isFavorite.get() != favorite) report->isFavorite = favorite;
    // Taking out what was found leaves the locations no known report has. With a, b and c listed
    // and a and d known, a is flagged, d is cleared, and b and c remain for the loop below.
    if (favorite) listed.erase(found);
  }
  for (const std::string& location : listed)
    if (auto report = reports->getReportForLocation(vorn::makeText(location), true)) report->isFavorite = true;
  return 0;
}

// ----- cache

vorn::Text FavoritesManager::getCacheFilePath() const { return getConnectionCacheFilePath(CACHE_FILE_NAME); }

bool FavoritesManager::saveToCache() const { return saveFolderCacheFile(getCacheFilePath(), rootFolder_); }

bool FavoritesManager::restoreFromCache() {
  if (!restoreFolderTree(getCacheFilePath(), rootFolder_, locationIndex_)) return false;
  // Needed because `isFavoriteInFolder` compares objects: the reports read from the file must give
  // way to the canonical ones before the tree is asked anything.
  rebuildIndicies(rootFolder_);
  return true;
}

void FavoritesManager::rebuildIndicies(const std::shared_ptr<Folder>& folder) {
  if (!folder) return;
  // Only a rebuild from the root may empty the index; one that starts at a group would otherwise
  // lose the entries of all the others. Without the clearing, `getFolderForLocation` could still
  // return folders of a replaced tree.
  if (folder == rootFolder_) locationIndex_.clear();
  rebuildFolderIndex(folder, locationIndex_, getReportManager(), getConnection());
}

}  // namespace transport
