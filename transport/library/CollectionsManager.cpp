// The collections tree: the list of collections, each collection's content, the answers
// and the cache. Subscriptions are in CollectionSubscriptions.cpp.
#include "transport/library/CollectionsManager.h"

#include "transport/depot/Depot.h"
#include "transport/library/LibraryTree.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/GetCollectionsRequest.h"
#include "transport/protocol/messages/GetFavoritesRequest.h"
#include "transport/protocol/messages/GetFlatListOfFavoritesRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"
#include "transport/records/Folder.h"
#include "transport/records/Report.h"
#include "transport/records/Server.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"

namespace transport {

CollectionsManager::CollectionsManager(std::shared_ptr<Connection> connection)
    : SubserviceManager(std::move(connection)) {}

// Calls new directly because the constructor is protected: std::make_shared could not reach it,
// while this static member can.
std::shared_ptr<CollectionsManager> CollectionsManager::create(std::shared_ptr<Connection> connection) {
  return std::shared_ptr<CollectionsManager>(new CollectionsManager(std::move(connection)));
}

std::shared_ptr<CollectionsManager> createCollectionsManager(std::shared_ptr<Connection> connection) {
  return CollectionsManager::create(std::move(connection));
}

vorn::Text CollectionsManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("collections");
  return type;
}

// Answers 0 without a connection or a server, so that a test against a lowest version such as
// SUBSCRIPTIONS_FROM_VERSION (7) fails instead of reading through a null pointer.
int CollectionsManager::schemaVersion() const {
  const auto& connection = getConnection();
  return connection && connection->server.get() ? connection->server.get()->versionId.get() : 0;
}

std::shared_ptr<Folder> CollectionsManager::getRootCollectionsFolder() {
  if (!rootFolder_) rootFolder_ = createRootFolder();
  return rootFolder_;
}

std::shared_ptr<Folder> CollectionsManager::getFolderForLocation(const vorn::Text& location) const {
  // The map is keyed by plain strings, so a null text has to be turned away before it is
  // dereferenced. The match is exact, letter case included.
  if (!location) return nullptr;
  const auto found = locationIndex_.find(*location);
  return found == locationIndex_.end() ? nullptr : found->second;
}

// The root is refused because it stands for no server folder and so has no content of its own to
// ask for. The connection has to be the very one of this manager; a folder of another manager's
// tree fails here.
bool CollectionsManager::isValidFolder(const std::shared_ptr<Folder>& folder) const {
  if (!folder || folder == rootFolder_) return false;
  const auto& meta = folder->meta.get();
  // An empty location names no collection: the server reads it as the user's favorites.
  if (!meta || vorn::textView(meta->resourceId.get()).empty() || folder->connection.get() != getConnection())
    return false;
  const FolderType::type type = meta->type.get();
  return type == FolderType::FAVORITES_FOLDER || type == FolderType::FAVORITES_GROUP;
}

std::shared_ptr<Voucher> CollectionsManager::sendAbout(std::shared_ptr<Request> request,
                                                       std::shared_ptr<TransportModel> resource) {
  // The resource is set after the send, so a voucher that comes back already refused carries it as
  // well.
  std::shared_ptr<Voucher> voucher = send(std::move(request));
  voucher->setRequestedResource(std::move(resource));
  return voucher;
}

std::shared_ptr<Voucher> CollectionsManager::getCollections(bool expandSubFolders) {
  auto request = GetCollectionsRequest::create();
  // The flag does not change what is done here. answerFolder reads it back from the request once
  // the list has arrived, and only then are the collections known whose content can be asked for.
  request->expandSubFolders = expandSubFolders;
  return sendAbout(request, getRootCollectionsFolder());
}

std::shared_ptr<Voucher> CollectionsManager::getFolderContent(const std::shared_ptr<Folder>& folder) {
  if (!isValidFolder(folder)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  auto request = GetFavoritesRequest::create();
  // The answer finds its folder again through this location and not through the pointer. If the
  // collection has left the tree by then, the voucher ends with LOCAL_RESOURCE_EXPIRED instead of
  // filling a folder nobody can reach.
  request->location = folder->meta.get()->resourceId.get();
  return sendAbout(request, folder);
}

void CollectionsManager::collectionItemRemoved(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) {}
void CollectionsManager::collectionItemAdded(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) {}

// ----- answers

void CollectionsManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  // Without an open voucher nobody waits for the answer, so it must not change the tree either.
  if (!voucher) return;
  const std::shared_ptr<Response>& response = servicer->getResponse();
  // A refusal by the server is read no further.
  int failure = returnCodeFailure(response);
  // The response type picks the reader: folder content serves both the list and one collection,
  // which answerFolder tells apart by the request. Whatever neither reader takes is INVALID_MEDIA.
  if (failure == 0) {
    if (std::dynamic_pointer_cast<FolderContentResponse>(response))
      failure = answerFolder(servicer);
    else if (std::dynamic_pointer_cast<VectorPropertyResponse>(response))
      failure = answerUpdateCheck(servicer, voucher);
    else
      failure = TransportWarning::INVALID_MEDIA;
  }
  // Must stay behind the readers: answerFolder may have added requests to this servicer, and the
  // voucher may end only with the last of them.
  endAnsweredLink(servicer, failure);
}

void CollectionsManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  if (!voucher) return;
  const std::shared_ptr<Response>& response = servicer->getResponse();
  // Only the flat list request, the update check, speaks for a subscription. The same code on a
  // folder request leaves the subscribed collections alone. This runs before the skip below, so
  // that the collection is dealt with whether the chain goes on or ends.
  if (std::dynamic_pointer_cast<GetFlatListOfFavoritesRequest>(servicer->getRequest()) &&
      returnCodeFailure(response) == TransportWarning::RESOURCE_NOT_FOUND) {
    if (auto collection = std::dynamic_pointer_cast<SubscribedCollection>(voucher->getRequestedResource()))
      handleCollectionNotFound(collection);
  }
  // A failed link is skipped and the chain goes on.
  if (skipFailedLink(servicer, update->getType() == ServicerUpdate::CANCELLED)) return;
  endFailedChain(*update);
}

int CollectionsManager::answerFolder(const std::shared_ptr<RequestServicer>& servicer) {
  auto response = std::dynamic_pointer_cast<FolderContentResponse>(servicer->getResponse());
  std::shared_ptr<Folder> folder;
  bool expand = false;
  if (auto list = std::dynamic_pointer_cast<GetCollectionsRequest>(servicer->getRequest())) {
    // The list request has no location to look up; its folder is the root, made here if need be.
    folder = getRootCollectionsFolder();
    expand = list->expandSubFolders.get();
  } else if (auto content = std::dynamic_pointer_cast<GetFavoritesRequest>(servicer->getRequest())) {
    folder = getFolderForLocation(content->location.get());
  }
  if (!folder) return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<ReportManager> reports = depot ? depot->getReportManager(getConnection()) : nullptr;
  // Without the depot's report manager the reports cannot be bound: the tree stays.
  if (!reports) return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  // The old children are noted before the reconciliation replaces them. If "a" and "b" stood here
  // and the answer lists only "b", "a" can be recognised as gone only through this copy.
  std::vector<std::string> before;
  const bool isRoot = folder == rootFolder_;
  if (isRoot && folder->folders.get()) {
    for (const auto& child : *folder->folders.get())
      if (child && child->meta.get() && child->meta.get()->resourceId.get())
        before.push_back(*child->meta.get()->resourceId.get());
  }
  // Brings the sub-folders and the location index in line together. The subscribed marks and the
  // zombie check come after it because they need the new tree.
  reconcileSubFolders(folder, listOf(response->folderMetadatas.get()), locationIndex_);
  if (isRoot) {
    updateSubscribedStatusForCollections();
    checkForZombies(before);
  }
  reconcileReports(folder, listOf(response->reportMetadatas.get()), reports,
                   std::dynamic_pointer_cast<AbstractCollectionManager>(getSelf()));
  // Set only after both reconciliations, so an answer given up further above leaves the old time
  // and state in place.
  folder->isExpanded = true;
  folder->lastUpdated = vorn::Clock::current().now();
  // Only the list request can set expand, so the content answers queue nothing more and the chain
  // ends. With three children of which one has an empty location, two requests are added.
  if (expand && folder->folders.get()) {
    for (const auto& child : *folder->folders.get()) {
      if (!isValidFolder(child)) continue;
      auto next = GetFavoritesRequest::create();
      next->location = child->meta.get()->resourceId.get();
      servicer->addRequest(next, false);
    }
  }
  return 0;
}

int CollectionsManager::answerUpdateCheck(const std::shared_ptr<RequestServicer>& servicer,
                                          const std::shared_ptr<Voucher>& voucher) {
  // The response does not name the collection; the voucher's requested resource is the only link
  // back to it.
  auto collection = std::dynamic_pointer_cast<SubscribedCollection>(voucher->getRequestedResource());
  std::shared_ptr<Depot> depot = getDepot();
  // Without the collection, the depot or the report manager that would hold its reports
  // nothing can be reconciled.
  if (!collection || !depot || !depot->getReportManager(collection->connection.get()))
    return TransportWarning::LOCAL_RESOURCE_EXPIRED;
  // The caller has already tested this cast, so the response is not null here.
  auto response = std::dynamic_pointer_cast<VectorPropertyResponse>(servicer->getResponse());
  updateSubscribedCollection(collection, response->favoriteList.get());
  return 0;
}

// ----- cache

vorn::Text CollectionsManager::getCacheFilePath() const { return getConnectionCacheFilePath(CACHE_FILE_NAME); }

// Passes the member and not getRootCollectionsFolder, so that saving never makes a root just to
// write an empty tree.
bool CollectionsManager::saveToCache() const { return saveFolderCacheFile(getCacheFilePath(), rootFolder_); }

bool CollectionsManager::restoreFromCache() {
  if (!restoreFolderTree(getCacheFilePath(), rootFolder_, locationIndex_)) return false;
  // The restored folders and reports still have to be tied to the live connection and report
  // manager, and the index built anew from the new root.
  rebuildIndicies(rootFolder_);
  return true;
}

void CollectionsManager::rebuildIndicies(const std::shared_ptr<Folder>& folder) {
  if (!folder) return;
  // A walk from the root meets the whole tree, so old entries can go first. For a single branch
  // the index is kept, as the entries of the other folders would not come back.
  if (folder == rootFolder_) locationIndex_.clear();
  std::shared_ptr<Depot> depot = getDepot();
  rebuildFolderIndex(folder, locationIndex_, depot ? depot->getReportManager(getConnection()) : nullptr,
                     getConnection());
}

}  // namespace transport
