// Collection subscriptions: subscribing, the update check and its reconciliation with the
// subscribed reports, the end of a subscription and the collections that vanished.
#include <set>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/library/CollectionsManager.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GetFlatListOfFavoritesRequest.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DisplayRecord.h"
#include "transport/records/Favorite.h"
#include "transport/records/Folder.h"
#include "transport/records/Report.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/reports/ReportManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr const char* REMOVED_FROM_COLLECTION = "Report removed from Collection";
constexpr const char* COLLECTION_REMOVED = "Collection removed from Depot";

// Compares the contents. A null text equals nothing, not even another null, so a collection
// without a location never matches an entry.
bool sameText(const vorn::Text& one, const vorn::Text& other) { return one && other && *one == *other; }

}  // namespace

// The id is the SHA-1 hex of the connection string followed by the location, so the same
// collection on the same connection gets the same id each time. An id already set is kept. Without
// a connection string or a location it stays null, and the update and cleanup methods below then
// leave the collection alone.
void CollectionsManager::assignUUID(const std::shared_ptr<SubscribedCollection>& collection) const {
  if (collection->uuid.get()) return;
  vorn::Text composite = Depot::getCompositeConnectionString(getConnection(), true);
  if (!composite || !collection->location.get()) return;
  collection->uuid = vorn::makeText(vorn::TranscodingUtilities::sha1Hex(*composite + *collection->location.get()));
}

// The subscription is stored first and checked second. On success the voucher returned is that of
// the first update check, whose answer brings in the reports; a failed precondition or a refusal
// by the depot gives a warning voucher, and no request goes out.
std::shared_ptr<Voucher> CollectionsManager::subscribeToCollection(const vorn::Text& location) {
  // An empty location names no collection: the server reads it as the user's favorites.
  if (vorn::textView(location).empty()) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  // Older servers keep no collections; nothing is stored that could never be checked.
  if (schemaVersion() < SUBSCRIPTIONS_FROM_VERSION) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  auto collection = SubscribedCollection::create();
  collection->location = location;
  collection->connection = getConnection();
  assignUUID(collection);
  // Null means that the depot took the collection. A refusal ends here, before the folder is
  // marked as subscribed.
  if (std::shared_ptr<TransportWarning> refused = depot->addCollectionToCache(collection)) {
    std::shared_ptr<Voucher> voucher = Voucher::create();
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(refused);
    return voucher;
  }
  // The folder may not be in the local tree; the subscription does not depend on it. For a direct
  // child of the root, updateSubscribedStatusForCollections can set the mark later.
  if (std::shared_ptr<Folder> folder = getFolderForLocation(location)) folder->isSubscribed = true;
  return checkForUpdates(collection);
}

std::shared_ptr<Voucher> CollectionsManager::subscribeToCollection(const std::shared_ptr<Folder>& collection) {
  if (!isValidFolder(collection)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  // The folder's resource id serves as the collection's location. The metadata is read on the
  // strength of the validity test above.
  return subscribeToCollection(collection->meta.get()->resourceId.get());
}

// Only sends the question, with the collection attached to the request. It does not ask whether
// the depot still holds the subscription, because that can change before the answer comes;
// updateSubscribedCollection tests it then. The version is tested here too, since a check can be
// asked for without going through subscribeToCollection.
std::shared_ptr<Voucher> CollectionsManager::checkForUpdates(const std::shared_ptr<SubscribedCollection>& collection) {
  if (!collection || !collection->location.get() || collection->isZombie.get())
    return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  if (schemaVersion() < SUBSCRIPTIONS_FROM_VERSION) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  auto request = GetFlatListOfFavoritesRequest::create();
  request->location = collection->location.get();
  return sendAbout(request, collection);
}

// Works in two passes: first the listed reports join the collection and are subscribed, then the
// subscribed reports missing from the listing leave it. With A and B in the collection and a
// listing of B and C, C is added, B stays and A leaves, with one event for both changes. A null
// listing counts as empty, so every report of the collection that has a location leaves.
void CollectionsManager::updateSubscribedCollection(
    const std::shared_ptr<SubscribedCollection>& collection,
    const std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<Favorite>>>& favorites) {
  std::shared_ptr<Depot> depot = getDepot();
  // A subscription that ended while the check was under way is left alone.
  if (!collection || !collection->uuid.get() || !depot || !depot->getSubscribedCollection(collection->uuid.get()))
    return;
  std::shared_ptr<ReportManager> reports = depot->getReportManager(collection->connection.get());
  std::shared_ptr<ConnectionManager> connectionManager = depot->getConnectionManager(collection->connection.get());
  if (!reports || !connectionManager) return;
  bool changed = false;
  std::set<std::string> listed;
  if (favorites) {
    // The reports subscribed below are written with one commit of the depot's data.
    Depot::CommitBatch batch(*depot);
    const bool tethered = connectionManager->isTetheredConnection();
    for (const auto& favorite : *favorites) {
      if (!favorite || !favorite->location.get()) continue;
      // Noted before the report is looked up: a location for which the report manager gives no
      // report still counts as listed, so the second pass does not take it for a removed one.
      listed.insert(*favorite->location.get());
      std::shared_ptr<Report> report = reports->getReportForLocation(favorite->location.get(), true);
      if (!report) continue;
      // Membership is recorded before the subscription and also for a report that is subscribed
      // already. Otherwise the report would not count as held by this collection, and leaving
      // another one could make it an orphan. The test keeps a repeated check from entering the
      // location twice.
      if (!isReportInCollection(collection, report)) {
        if (!report->parentCollections.get()) report->parentCollections = vorn::MonitoredVector<vorn::Text>::create();
        report->parentCollections.get()->push_back(collection->location.get());
        // A subscribed report's collections are part of the depot's data: written with
        // the batch even when nothing new is subscribed, so that a restart still knows
        // which collections keep the report.
        if (depot->getSubscribedReport(report->uuid.get())) (void)depot->commit();
      }
      // A report already subscribed keeps its subscribe method, so one subscribed by hand does not
      // turn into an automatic one. Gaining only the membership does not count as a change for the
      // event.
      if (depot->getSubscribedReport(report->uuid.get())) continue;
      if (tethered)
        (void)reports->initializeTetheredReport(report, SubscribeMethod::AUTO);
      else
        (void)reports->getReport(report, SubscribeMethod::AUTO);
      changed = true;
    }
  }
  // Taken after the first pass, as a list of its own, so the cleanup below can unsubscribe reports
  // while this loop runs. A report without a location cannot be compared with the listing and
  // stays.
  const auto current = getSubscribedReportsInCollection(collection);
  std::set<std::string> removed;
  for (const auto& report : *current) {
    const auto& meta = report->meta.get();
    if (meta && meta->location.get() && !listed.count(*meta->location.get())) removed.insert(*meta->location.get());
  }
  if (!removed.empty()) {
    // One write for every report that leaves; the folders of those unsubscribed go once
    // it is made.
    Depot::CommitBatch batch(*depot);
    for (const auto& report : *current) {
      const auto& meta = report->meta.get();
      if (!meta || !meta->location.get() || !removed.count(*meta->location.get())) continue;
      // Set for each report that leaves the collection, whether or not the cleanup also ends its
      // subscription.
      changed = true;
      cleanupReportCollectionAssociation(report, collection, REMOVED_FROM_COLLECTION);
    }
    // A report that stays subscribed (by hand, or through another collection) has lost
    // this collection all the same.
    (void)depot->commit();
  }
  // Both batches have gone out of scope by now, so listeners hear of the change after the work on
  // the reports, and once however many were added or removed.
  if (changed)
    collection->dispatchEvent(vorn::PortableEvent::create(SubscribedCollection::COLLECTION_UPDATED, collection.get()));
}

bool CollectionsManager::isReportInCollection(const std::shared_ptr<SubscribedCollection>& collection,
                                              const std::shared_ptr<Report>& report) const {
  if (!collection || !collection->location.get() || !report || !report->parentCollections.get()) return false;
  for (const auto& location : *report->parentCollections.get())
    if (sameText(location, collection->location.get())) return true;
  return false;
}

// Returns a new list, empty rather than null when the collection or depot is missing. A report
// appears once for each matching entry among its parent collections: if the location stands there
// twice, the report is listed twice, and a caller that cleans up each element removes both
// entries, one per call.
std::shared_ptr<std::vector<std::shared_ptr<Report>>> CollectionsManager::getSubscribedReportsInCollection(
    const std::shared_ptr<SubscribedCollection>& collection) const {
  auto found = std::make_shared<std::vector<std::shared_ptr<Report>>>();
  std::shared_ptr<Depot> depot = getDepot();
  if (!collection || !collection->location.get() || !depot) return found;
  for (const auto& report : depot->getAllSubscribedReports(getConnection())) {
    if (!report->parentCollections.get()) continue;
    for (const auto& location : *report->parentCollections.get())
      if (sameText(location, collection->location.get())) found->push_back(report);
  }
  return found;
}

// Removes the first matching entry only and returns at once, since the iterator must not be used
// after the erase.
void CollectionsManager::removeCollectionFromReportParentCollectionList(
    const std::shared_ptr<SubscribedCollection>& collection, const std::shared_ptr<Report>& report) {
  if (!collection->location.get() || !report->parentCollections.get()) return;
  auto& list = *report->parentCollections.get();
  for (auto at = list.begin(); at != list.end(); ++at) {
    if (!sameText(*at, collection->location.get())) continue;
    list.erase(at);
    return;
  }
}

// The collection is taken off the report's list first, so that the test for an empty list sees the
// state after the removal. An automatic report held by X and Y stays when X goes and becomes an
// orphan when Y goes too. One subscribed by another method, or without a display record, is never
// an orphan here, and an orphan is removed only if the configuration asks for it.
void CollectionsManager::cleanupReportCollectionAssociation(const std::shared_ptr<Report>& report,
                                                            const std::shared_ptr<SubscribedCollection>& collection,
                                                            const char*) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!collection || !collection->uuid.get() || !report || !depot) return;
  removeCollectionFromReportParentCollectionList(collection, report);
  const auto& record = report->displayRecord.get();
  const auto& parents = report->parentCollections.get();
  const auto& configuration = depot->getConfiguration();
  const bool orphan = record && record->subscribeMethod.get() == SubscribeMethod::AUTO && parents && parents->empty();
  if (orphan && configuration && configuration->shouldAutoCleanupCollectionBasedReportSubscriptions.get())
    (void)depot->removeReport(report);
}

void CollectionsManager::cleanupSubscribedCollection(const std::shared_ptr<SubscribedCollection>& collection) {
  if (!collection || !collection->uuid.get() || !collection->location.get()) return;
  // The depot drops the subscription before it calls this: a collection still subscribed
  // keeps its reports.
  std::shared_ptr<Depot> depot = getDepot();
  if (depot && depot->getSubscribedCollection(collection->uuid.get())) return;
  if (std::shared_ptr<Folder> folder = getFolderForLocation(collection->location.get())) folder->isSubscribed = false;
  // The reports are gathered before any is cleaned up, because the cleanup changes the parent
  // lists by which they are found.
  const auto reports = getSubscribedReportsInCollection(collection);
  for (const auto& report : *reports) cleanupReportCollectionAssociation(report, collection, COLLECTION_REMOVED);
}

void CollectionsManager::handleCollectionNotFound(const std::shared_ptr<SubscribedCollection>& collection) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!collection || !collection->location.get() || !depot) return;
  // Two checks under way at once both find the collection gone: only the first, while
  // the depot still holds the subscription, ends it and tells the host.
  if (!depot->getSubscribedCollection(collection->uuid.get())) return;
  (void)depot->removeCollection(collection);
  // Marked before the event goes out, so listeners already see a zombie. From then on
  // checkForUpdates refuses the collection.
  collection->isZombie = true;
  collection->dispatchEvent(vorn::PortableEvent::create(SubscribedCollection::COLLECTION_DELETED, collection.get()));
}

// Compares the locations that stood under the root earlier with those there now, so the caller
// must collect the former before the tree is merged and call this afterwards. With A and B before
// and only B now, a subscribed A ends, B stays, and a nested N, in neither set, is passed over. A
// root without a folder list counts as listing nothing.
void CollectionsManager::checkForZombies(const std::vector<std::string>& before) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return;
  std::set<std::string> listed;
  if (rootFolder_ && rootFolder_->folders.get())
    for (const auto& child : *rootFolder_->folders.get())
      if (child && child->meta.get() && child->meta.get()->resourceId.get())
        listed.insert(*child->meta.get()->resourceId.get());
  const std::set<std::string> wasListed(before.begin(), before.end());
  for (const auto& collection : depot->getAllSubscribedCollections(getConnection())) {
    const vorn::Text& location = collection->location.get();
    if (!location || collection->isZombie.get() || listed.count(*location)) continue;
    // Only a collection that stood directly under the root has left it; a nested one is
    // not named by this answer at all, and its update check decides.
    if (!wasListed.count(*location)) continue;
    handleCollectionNotFound(collection);
  }
}

// Brings the marks of the root's direct children in line with the depot's subscriptions; deeper
// folders are not visited. Each property is written only where its value differs. Without a folder
// list nothing is touched.
void CollectionsManager::updateSubscribedStatusForCollections() {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !rootFolder_ || !rootFolder_->folders.get()) return;
  for (const auto& child : *rootFolder_->folders.get()) {
    if (!child || !child->meta.get() || !child->meta.get()->resourceId.get()) continue;
    std::shared_ptr<SubscribedCollection> subscribed =
        depot->getSubscribedCollection(child->connection.get(), child->meta.get()->resourceId.get());
    if (subscribed) {
      // The server lists the collection again while the depot still holds it, so the mark is
      // lifted; otherwise checkForUpdates and checkForZombies would go on passing it over.
      if (subscribed->isZombie.get()) subscribed->isZombie = false;
      if (!child->isSubscribed.get()) child->isSubscribed = true;
    } else if (child->isSubscribed.get()) {
      child->isSubscribed = false;
    }
  }
}

}  // namespace transport
