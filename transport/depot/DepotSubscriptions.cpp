// The depot's subscribed reports and collections, their uuid indexes, and the local search.
#include <algorithm>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/depot/LocalSearch.h"
#include "transport/depot/ServerLog.h"
#include "transport/library/CollectionsManager.h"
#include "transport/model/Collection.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotData.h"
#include "transport/records/Folder.h"
#include "transport/records/FolderMetadata.h"
#include "transport/records/Report.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/reports/DownloadManager.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

constexpr const char* SUBSCRIBED = "SUB";
constexpr const char* DELETED = "DEL";

std::shared_ptr<TransportWarning> failure(int type, vorn::WarningLevel::type level) {
  return TransportWarning::create(type, level);
}

/// Whether `item` still belongs to a connection of `connection`'s uuid.
template <class Item>
bool belongsTo(const Item& item, const std::shared_ptr<Connection>& connection) {
  const std::shared_ptr<Connection> owner = item.connection.get();
  const vorn::Text& uuid = connection->uuid.get();
  return owner && owner->uuid.get() && uuid && *owner->uuid.get() == *uuid;
}

template <class Item>
std::vector<std::shared_ptr<Item>> snapshot(const std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<Item>>>& list) {
  std::vector<std::shared_ptr<Item>> items;
  if (list) items.assign(list->begin(), list->end());
  return items;
}

template <class Item>
std::vector<std::shared_ptr<Item>> ofConnection(const std::vector<std::shared_ptr<Item>>& all,
                                                const std::shared_ptr<Connection>& connection) {
  std::vector<std::shared_ptr<Item>> found;
  if (!connection) return found;
  for (const auto& item : all)
    if (item && belongsTo(*item, connection)) found.push_back(item);
  return found;
}

/// The first element of `list` with `uuid`; `list->end()` when none.
template <class Item>
auto findByUuid(vorn::MonitoredVector<std::shared_ptr<Item>>& list, const std::string& uuid) {
  for (auto at = list.begin(); at != list.end(); ++at)
    if (*at && (*at)->uuid.get() && *(*at)->uuid.get() == uuid) return at;
  return list.end();
}

/// Erases the further copies of `uuid` that a depot file edited by hand may list: the
/// index names one entry only, so a copy left behind would go unseen and come back on the
/// next start. By position, since the vector's listeners run inside each erase.
template <class Item>
void eraseOtherCopies(vorn::MonitoredVector<std::shared_ptr<Item>>& list, const std::string& uuid) {
  for (std::size_t at = 0; at < list.size();) {
    const auto& each = list[at];
    if (each && each->uuid.get() && *each->uuid.get() == uuid)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    else
      ++at;
  }
}

template <class Map>
typename Map::mapped_type lookUp(const Map& map, const vorn::Text& uuid) {
  if (!uuid || uuid->empty()) return nullptr;
  const auto found = map.find(*uuid);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

std::shared_ptr<TransportWarning> Depot::addReportToCache(const std::shared_ptr<Report>& report) {
  // A report of a connection the depot does not hold would be stored with nothing to
  // reach or remove it by: a manager the host kept after its connection went subscribes
  // nothing.
  if (!report || !report->uuid.get() || !report->meta.get() || !isRegisteredConnection(report->connection.get()))
    return failure(TransportWarning::INVALID_ARGUMENTS, vorn::WarningLevel::SEVERE_FAILURE);
  if (getSubscribedReport(report->uuid.get()))
    return failure(TransportWarning::DUPLICATE_REPORT, vorn::WarningLevel::SEVERE_FAILURE);
  reclaimFolderOf(report->uuid.get());
  // The folder a removed report's display kept is this subscription's now.
  foldersOnScreen_.erase(*report->uuid.get());
  DepotData& data = *ensureData();
  if (!data.reports.get()) data.reports = vorn::MonitoredVector<std::shared_ptr<Report>>::create();
  // Indexed before the vector tells its listeners, so that they find the new report.
  reportsByUuid_[*report->uuid.get()] = report;
  data.reports.get()->push_back(report);
  std::shared_ptr<TransportWarning> written = commit();
  logReportSubscriptionStatus(report, SUBSCRIBED);
  return written;
}

std::shared_ptr<TransportWarning> Depot::addCollectionToCache(const std::shared_ptr<SubscribedCollection>& collection) {
  if (!collection || !collection->uuid.get() || !isRegisteredConnection(collection->connection.get()))
    return failure(TransportWarning::INVALID_ARGUMENTS, vorn::WarningLevel::SEVERE_FAILURE);
  if (getSubscribedCollection(collection->uuid.get()))
    return failure(TransportWarning::DUPLICATE_COLLECTION, vorn::WarningLevel::SEVERE_FAILURE);
  DepotData& data = *ensureData();
  if (!data.collections.get())
    data.collections = vorn::MonitoredVector<std::shared_ptr<SubscribedCollection>>::create();
  data.collections.get()->push_back(collection);
  collectionsByUuid_[*collection->uuid.get()] = collection;
  return commit();
}

std::shared_ptr<Report> Depot::getSubscribedReport(const vorn::Text& uuid) const {
  return lookUp(reportsByUuid_, uuid);
}

std::shared_ptr<SubscribedCollection> Depot::getSubscribedCollection(const vorn::Text& uuid) const {
  return lookUp(collectionsByUuid_, uuid);
}

std::shared_ptr<Report> Depot::getSubscribedReport(const std::shared_ptr<Connection>& connection,
                                                   const vorn::Text& location) const {
  if (!connection || !location) return nullptr;
  for (const auto& report : getAllSubscribedReports(connection)) {
    const auto& meta = report->meta.get();
    if (meta && meta->location.get() && *meta->location.get() == *location) return report;
  }
  return nullptr;
}

std::shared_ptr<SubscribedCollection> Depot::getSubscribedCollection(const std::shared_ptr<Connection>& connection,
                                                                     const vorn::Text& location) const {
  if (!connection || !location) return nullptr;
  for (const auto& collection : getAllSubscribedCollections(connection))
    if (collection->location.get() && *collection->location.get() == *location) return collection;
  return nullptr;
}

std::shared_ptr<SubscribedCollection> Depot::getSubscribedCollection(const std::shared_ptr<Folder>& folder) const {
  if (!folder || !folder->meta.get()) return nullptr;
  return getSubscribedCollection(folder->connection.get(), folder->meta.get()->resourceId.get());
}

std::vector<std::shared_ptr<Report>> Depot::getAllSubscribedReports() const {
  return depotData_ ? snapshot(depotData_->reports.get()) : std::vector<std::shared_ptr<Report>>{};
}

std::vector<std::shared_ptr<Report>> Depot::getAllSubscribedReports(
    const std::shared_ptr<Connection>& connection) const {
  return ofConnection(getAllSubscribedReports(), connection);
}

std::vector<std::shared_ptr<SubscribedCollection>> Depot::getAllSubscribedCollections() const {
  return depotData_ ? snapshot(depotData_->collections.get()) : std::vector<std::shared_ptr<SubscribedCollection>>{};
}

std::vector<std::shared_ptr<SubscribedCollection>> Depot::getAllSubscribedCollections(
    const std::shared_ptr<Connection>& connection) const {
  return ofConnection(getAllSubscribedCollections(), connection);
}

std::shared_ptr<TransportWarning> Depot::removeReport(const std::shared_ptr<Report>& report) {
  const auto& list = depotData_ ? depotData_->reports.get() : nullptr;
  if (!list || !report || !report->uuid.get())
    return failure(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::FAILURE);
  // The index names the entry; it is looked for by its address, which reads no report on
  // the way. Reading each report's uuid made the removal of a connection's reports, which
  // stand between those of the others, cost the square of the subscriptions.
  const std::shared_ptr<Report> indexed = getSubscribedReport(report->uuid.get());
  auto found = indexed ? std::find(list->begin(), list->end(), indexed) : list->end();
  if (found == list->end()) found = findByUuid(*list, *report->uuid.get());
  if (found == list->end()) return failure(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::FAILURE);
  // The clean-up and the log work on the report the depot holds, not on the caller's copy.
  const std::shared_ptr<Report> stored = *found;
  reportsByUuid_.erase(*report->uuid.get());
  list->erase(found);
  eraseOtherCopies(*list, *stored->uuid.get());
  if (std::shared_ptr<DownloadManager> downloads = getDownloadManager(); downloads->isDownloadInProgress(stored))
    (void)downloads->cancel(stored);
  // Written before the report's files go: a crash in between leaves files without a
  // subscription, never a subscription without its files.
  std::shared_ptr<TransportWarning> written = commit();
  if (std::shared_ptr<ReportManager> manager = getReportManager(stored->connection.get()))
    manager->cleanupSubscribedReport(stored);
  logReportSubscriptionStatus(stored, DELETED);
  return written;
}

std::shared_ptr<TransportWarning> Depot::removeCollection(const std::shared_ptr<SubscribedCollection>& collection) {
  const auto& list = depotData_ ? depotData_->collections.get() : nullptr;
  if (!list || !collection || !collection->uuid.get())
    return failure(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::FAILURE);
  const auto found = findByUuid(*list, *collection->uuid.get());
  if (found == list->end()) return failure(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::FAILURE);
  const std::shared_ptr<SubscribedCollection> stored = *found;
  // The collection and every report it alone kept leave the data in one write, their
  // folders going once it is made: a write per report would rewrite the whole data as
  // often as the collection has reports.
  CommitBatch batch(*this);
  list->erase(found);
  eraseOtherCopies(*list, *stored->uuid.get());
  collectionsByUuid_.erase(*collection->uuid.get());
  // The collection's reports leave it; those it alone kept are unsubscribed.
  if (auto collections = getCollectionsManager(stored->connection.get()))
    collections->cleanupSubscribedCollection(stored);
  (void)commit();
  return batch.close();
}

std::shared_ptr<TransportWarning> Depot::removeAllReports() {
  CommitBatch batch(*this);
  for (const auto& report : getAllSubscribedReports()) (void)removeReport(report);
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::removeAllReports(const std::shared_ptr<Connection>& connection) {
  CommitBatch batch(*this);
  for (const auto& report : getAllSubscribedReports(connection)) (void)removeReport(report);
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::removeAllCollections() {
  CommitBatch batch(*this);
  for (const auto& collection : getAllSubscribedCollections()) (void)removeCollection(collection);
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::removeAllCollections(const std::shared_ptr<Connection>& connection) {
  CommitBatch batch(*this);
  for (const auto& collection : getAllSubscribedCollections(connection)) (void)removeCollection(collection);
  return nullptr;
}

// ----- server log

void Depot::logReportSubscriptionStatus(const std::shared_ptr<BaseReport>& report, const char* status) {
  if (!configuration_ || !configuration_->supportsTransportServerLogging.get()) return;
  if (!report || !report->meta.get() || !report->meta.get()->location.get()) return;
  (void)logForReport(report, serverlog::subscriptionStatus(getDeviceInfo(), *report, status));
}

std::shared_ptr<Voucher> Depot::logEmailSent(const std::shared_ptr<BaseReport>& report, const vorn::Text& text) {
  auto refused = [](int type) {
    std::shared_ptr<Voucher> voucher = Voucher::create();
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE));
    return voucher;
  };
  if (!configuration_ || !configuration_->supportsTransportServerLogging.get())
    return refused(TransportWarning::UNSUPPORTED_REQUEST);
  if (!report || !report->meta.get() || !report->meta.get()->location.get())
    return refused(TransportWarning::INVALID_ARGUMENTS);
  std::shared_ptr<Voucher> sent = logForReport(report, serverlog::emailSent(getDeviceInfo(), *report, text));
  return sent ? sent : refused(TransportWarning::LOCAL_RESOURCE_EXPIRED);
}

std::shared_ptr<Voucher> Depot::logForReport(const std::shared_ptr<BaseReport>& report, const std::string& record) {
  // Only a connection still registered logs: a removed one that the host still holds would
  // get a new manager, log on with it and keep a failed record in the folder its removal took.
  // A copy of a registered connection (the earlier depot's object of a report the host kept
  // across a restart, say) logs through the manager of the object the depot holds.
  const std::shared_ptr<Connection> connection = report->connection.get();
  const std::shared_ptr<Connection> registered = connection ? getConnection(connection.get()) : nullptr;
  std::shared_ptr<ConnectionManager> manager = registered ? getConnectionManager(registered) : nullptr;
  return manager ? manager->log(vorn::makeText(record)) : nullptr;
}

// ----- local search

vorn::Text Depot::localReportFilterFromQuery(const vorn::Text& query) {
  if (!query) return nullptr;
  std::string predicate = transport::localReportFilterFromQuery(*query);
  if (predicate.empty()) return nullptr;
  return vorn::makeText(std::move(predicate));
}

std::shared_ptr<Collection> Depot::searchSubscribedReports(const vorn::Text& query) const {
  const std::vector<std::shared_ptr<Report>> reports = getAllSubscribedReports();
  if (reports.empty()) return nullptr;
  auto models = std::make_shared<ModelVector>(reports.begin(), reports.end());
  std::shared_ptr<Collection> collection = Collection::create(models);
  return collection->filterBy(localReportFilterFromQuery(query));
}

}  // namespace transport
