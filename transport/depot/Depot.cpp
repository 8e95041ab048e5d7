#include "transport/depot/Depot.h"

#include <algorithm>
#include <utility>

#include "transport/depot/ActivityLogs.h"
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/ConnectionRegistry.h"
#include "transport/depot/DepotStore.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/depot/PeriodicRuns.h"
#include "transport/depot/TimerList.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/ActivityLog.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DepotData.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/Report.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/reports/DownloadManager.h"
#include "transport/reports/ThumbnailManager.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/FileOperations.h"

namespace transport {

const int Depot::DEPOT_BUSY = vorn::EventDispatcher::eventType("Depot::DEPOT_BUSY");
const int Depot::DEPOT_CONNECTION_ADDED = vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_ADDED");
const int Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED");
const int Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST");
const int Depot::DEPOT_CONNECTION_CHANGED = vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_CHANGED");
const int Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED");
const int Depot::DEPOT_CONNECTION_REMOVED = vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_REMOVED");
const int Depot::DEPOT_IDLE = vorn::EventDispatcher::eventType("Depot::DEPOT_IDLE");
const int Depot::DEPOT_QUIESCED = vorn::EventDispatcher::eventType("Depot::DEPOT_QUIESCED");
const int Depot::DEPOT_RESUMED = vorn::EventDispatcher::eventType("Depot::DEPOT_RESUMED");

namespace {

/// The range of reports kept in expanded folders.
constexpr int LOWEST_FOLDER_REPORT_LIMIT = 200;
constexpr int HIGHEST_FOLDER_REPORT_LIMIT = 10000;

}  // namespace

Depot::Depot(std::shared_ptr<DepotConfiguration> configuration)
    : configuration_(std::move(configuration)),
      store_(std::make_unique<DepotStore>(configuration_)),
      registry_(std::make_unique<ConnectionRegistry>()),
      slots_(std::make_unique<ManagerSlots>()),
      timers_(std::make_unique<TimerList>()),
      periodicRuns_(std::make_unique<PeriodicRuns>()),
      activityLogs_(std::make_unique<ActivityLogs>()) {}

Depot::~Depot() {
  // No download writes below a report's folder from here on, also when the host keeps the
  // download manager: a file put in place after the folders below went would bring them
  // back. The reports it downloads end as cancelled first, since the answers it gives up
  // are heard no more and would otherwise never end them.
  if (downloadManager_) {
    (void)downloadManager_->cancelAll();
    downloadManager_->giveUpDownloads();
  }
  // A removed report that the host never closed leaves no files behind the depot: the
  // data that named it was written at its removal.
  for (const auto& [owner, path] : foldersOnScreen_) (void)vorn::FileOperations::current().removeTree(*path);
}

std::shared_ptr<Depot> Depot::create(std::shared_ptr<DepotConfiguration> configuration) {
  std::shared_ptr<Depot> depot(new Depot(std::move(configuration)));
  depot->startUp();
  return depot;
}

void Depot::startUp() {
  depotData_ = store_->restore();
  if (depotData_) {
    hearRestoredVectors();
    rebuildIndexes();
  } else {
    depotData_ = DepotData::create();
  }
  // Server thumbnails are kept for one run only.
  ThumbnailManager::cleanupServerThumbnails(getSelf());
  {
    // The pass may reset states and restore queues; what it changes is written once.
    CommitBatch batch(*this);
    for (const auto& connection : getConnectionsInUuidOrder()) {
      if (connection->logonStatus.get() != LogonStatus::LOGGEDOFF &&
          !ConnectionManager::isConnectionLockedOut(connection))
        connection->logonStatus = LogonStatus::LOGGEDOFF;
      if (auto manager = getConnectionManager(connection)) manager->checkOfflineLimit();
      startUpReports(connection);
    }
  }
  installTimers();
}

void Depot::validateAndCorrectConfiguration(const std::shared_ptr<DepotConfiguration>& configuration) {
  if (!configuration) return;
  configuration->expandedFolderReportCacheLimit = std::clamp(configuration->expandedFolderReportCacheLimit.get(),
                                                             LOWEST_FOLDER_REPORT_LIMIT, HIGHEST_FOLDER_REPORT_LIMIT);
}

std::shared_ptr<DeviceInfo> Depot::getDeviceInfo() const {
  return configuration_ ? configuration_->deviceInfo.get() : nullptr;
}

// ----- persistence

std::shared_ptr<TransportWarning> Depot::commit() {
  std::shared_ptr<TransportWarning> written = store_->commit(depotData_);
  removeFoldersNoLongerNamed();
  return written;
}

void Depot::commitInBackground() { store_->commitInBackground(depotData_); }

void Depot::syncBeforeNextCommit(const vorn::Text& path) { store_->syncBeforeNextWrite(path); }

void Depot::whenFilesSynced(std::function<void()> done) { store_->whenFilesSynced(std::move(done)); }

bool Depot::isWaitingForFileSyncs() const { return store_->isWaitingForFileSyncs(); }

std::size_t Depot::getWriteCount() const { return store_->getWriteCount(); }

Depot::CommitBatch::CommitBatch(Depot& depot) : depot_(&depot) { depot.store_->beginBatch(); }

Depot::CommitBatch::~CommitBatch() { (void)close(); }

std::shared_ptr<TransportWarning> Depot::CommitBatch::close() {
  if (depot_ == nullptr) return nullptr;
  Depot& depot = *depot_;
  depot_ = nullptr;
  const std::size_t writes = depot.getWriteCount();
  std::shared_ptr<TransportWarning> written = depot.store_->endBatch(depot.depotData_);
  depot.removeFoldersNoLongerNamed();
  // An activity that ended inside the batch (a download that a removal cancelled) left
  // the status to be weighed once the data is written: the listeners of DEPOT_IDLE, and
  // of a quiesce that waited for it, are told that it is.
  if (!depot.store_->isBatchOpen() && depot.status_ == DepotStatus::BUSY)
    depot.updateDepotStatus(depot.getWriteCount() != writes);
  return written;
}

void Depot::removeFoldersNoLongerNamed() {
  // What was removed goes once the data no longer names it; a failed write leaves the
  // previous file, which still does.
  if (foldersToRemove_.empty() || store_->isBatchOpen() || store_->hasUnwrittenChanges()) return;
  const std::vector<FolderToRemove> folders = std::exchange(foldersToRemove_, {});
  for (const FolderToRemove& folder : folders) (void)vorn::FileOperations::current().removeTree(*folder.path);
}

void Depot::removeFolderOnceWritten(const vorn::Text& path, const vorn::Text& owner) {
  if (!path) return;
  if (store_->isBatchOpen() || store_->hasUnwrittenChanges()) {
    foldersToRemove_.push_back({path, owner});
    return;
  }
  (void)vorn::FileOperations::current().removeTree(*path);
}

void Depot::reclaimFolderOf(const vorn::Text& owner) {
  if (!owner) return;
  // The same uuid names the same folder: what the removal left in it goes now, before the
  // new owner writes there, and the batch's end leaves the folder to it.
  const auto taken =
      std::partition(foldersToRemove_.begin(), foldersToRemove_.end(),
                     [&](const FolderToRemove& folder) { return !folder.owner || *folder.owner != *owner; });
  for (auto folder = taken; folder != foldersToRemove_.end(); ++folder)
    (void)vorn::FileOperations::current().removeTree(*folder->path);
  foldersToRemove_.erase(taken, foldersToRemove_.end());
}

void Depot::keepFolderOnScreen(const vorn::Text& path, const vorn::Text& owner) {
  if (path && owner) foldersOnScreen_[*owner] = path;
}

bool Depot::removeFolderKeptOnScreen(const vorn::Text& owner) {
  const auto kept = owner ? foldersOnScreen_.find(*owner) : foldersOnScreen_.end();
  if (kept == foldersOnScreen_.end()) return false;
  const vorn::Text path = kept->second;
  foldersOnScreen_.erase(kept);
  removeFolderOnceWritten(path, owner);
  return true;
}

vorn::Text Depot::getDataFilePath(const std::shared_ptr<DepotConfiguration>& configuration) {
  return DepotStore::getDataFilePath(configuration);
}

vorn::Text Depot::getDataFilePath() const { return store_->getDataFilePath(); }

std::shared_ptr<DepotData> Depot::ensureData() {
  if (!depotData_) depotData_ = DepotData::create();
  return depotData_;
}

std::shared_ptr<DepotData> Depot::getDepotData() {
  ensureData();
  if (!depotData_->connections.get())
    depotData_->connections = vorn::MonitoredVector<std::shared_ptr<Connection>>::create();
  if (!depotData_->reports.get()) depotData_->reports = vorn::MonitoredVector<std::shared_ptr<Report>>::create();
  return depotData_;
}

void Depot::hearRestoredVectors() {
  // The reader fills its vectors silently; the depot's own appends and removals must be
  // heard like those of a depot that never restarted, by the host's listeners and by the
  // data's properties, which link each new element into the change tree.
  if (const auto& reports = depotData_->reports.get()) reports->setDispatchIsEnabled(true);
  if (const auto& connections = depotData_->connections.get()) connections->setDispatchIsEnabled(true);
  if (const auto& collections = depotData_->collections.get()) collections->setDispatchIsEnabled(true);
}

void Depot::rebuildIndexes() {
  if (!depotData_) return;
  registry_->rebuild(*depotData_);
  if (const auto& reports = depotData_->reports.get())
    for (const auto& report : *reports)
      if (report && report->uuid.get()) reportsByUuid_[*report->uuid.get()] = report;
  if (const auto& collections = depotData_->collections.get())
    for (const auto& collection : *collections)
      if (collection && collection->uuid.get()) collectionsByUuid_[*collection->uuid.get()] = collection;
}

std::vector<std::shared_ptr<Connection>> Depot::getConnectionsInUuidOrder() const { return registry_->inUuidOrder(); }

void Depot::setUseHighContrastReportStyle(bool enabled) {
  if (!configuration_) return;
  configuration_->useHighContrastReportStyle = enabled;
  (void)commit();
}

// ----- status

void Depot::updateActivityLog(const std::shared_ptr<Connection>& connection, Activity::type activity,
                              ActivityStatus::type status) {
  const DepotStatus::type previous = status_;
  if (!activityLogs_->update(connection, activity, status)) return;
  if (status == ActivityStatus::STARTED) {
    if (previous == DepotStatus::BUSY) return;
    status_ = DepotStatus::BUSY;
    dispatchEvent(vorn::PortableEvent::create(DEPOT_BUSY, this));
    return;
  }
  if (status_ == DepotStatus::BUSY) updateDepotStatus();
}

void Depot::updateDepotStatus(bool written) {
  if (store_->isBatchOpen() || activityLogs_->isAnyInProgress()) return;
  status_ = DepotStatus::IDLE;
  if (!written) (void)commit();
  // A listener of DEPOT_IDLE may let the host's last handle go; the quiesce that waited
  // for the idle status still runs on a living depot.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  dispatchEvent(vorn::PortableEvent::create(DEPOT_IDLE, this));
  if (quiesceWhenDone_) (void)quiesce();
}

bool Depot::isConnectionBusy(const std::shared_ptr<Connection>& connection) const {
  return activityLogs_->isInProgress(connection.get());
}

vorn::Text Depot::getActivityReport() const {
  std::string report = "Depot Status = " + *DepotStatus::getStringFromValue(status_) + "\n";
  for (const auto& connection : getConnectionsInUuidOrder()) {
    report += "Connection - " + std::string(vorn::textView(connection->description.get())) + " - " +
              *LogonStatus::getStringFromValue(connection->logonStatus.get()) + "\n";
    for (const auto& log : activityLogs_->getForConnection(connection.get())) {
      report += *Activity::getStringFromValue(log->activity.get()) + ": " + std::to_string(log->countInProgress.get()) +
                " In Progress, " + std::to_string(log->countCompleted.get()) + " Complete, " +
                std::to_string(log->countCancelled.get()) + " Cancelled, " + std::to_string(log->countFailed.get()) +
                " Failed\n";
    }
  }
  return vorn::makeText(std::move(report));
}

// ----- quiesce and resume

std::shared_ptr<TransportWarning> Depot::quiesce() {
  if (status_ == DepotStatus::QUIESCED) {
    // A change made while quiesced whose write failed, or a tree cache the quiesce failed
    // to save, would otherwise wait for a next change that a host about to let the depot
    // go never makes.
    if (std::exchange(treeCachesUnsaved_, false))
      for (const auto& connection : getConnectionsInUuidOrder())
        if (!saveTreeCaches(connection)) treeCachesUnsaved_ = true;
    savePendingRequestsOfManagers();
    std::shared_ptr<TransportWarning> written = store_->hasUnwrittenChanges() ? writeForQuiesce() : nullptr;
    return written ? written : unsavedTreesWarning();
  }
  status_ = DepotStatus::QUIESCED;
  quiesceWhenDone_ = false;
  stopTimers();
  for (const auto& manager : slots_->getManagers()) (void)manager->quiesce();
  // The managers' quiesce ended what the runs so far wait for; the runs after a resume go
  // at once. A quiesce that waits for the depot's work stops the timers alone: its runs
  // still wait, and a resume before it comes must not queue them again.
  periodicRuns_->clear();
  if (downloadManager_) (void)downloadManager_->pauseAll();
  const bool autoConnect = configuration_ && configuration_->shouldAutoConnect.get();
  for (const auto& connection : getConnectionsInUuidOrder()) {
    std::shared_ptr<ConnectionManager> manager = getConnectionManager(connection);
    if (!manager) continue;
    const LogonStatus::type logon = manager->getLogonStatus();
    if (autoConnect && (logon == LogonStatus::LOGGEDON || logon == LogonStatus::LOGON_PENDING))
      listenForLogoff(manager->logoff());
    cleanupTetheredReports(connection);
  }
  setDebug(false);
  saveManagerCaches();
  savePendingRequestsOfManagers();
  std::shared_ptr<TransportWarning> written = writeForQuiesce();
  dispatchEvent(vorn::PortableEvent::create(DEPOT_QUIESCED, this));
  return written ? written : unsavedTreesWarning();
}

std::shared_ptr<TransportWarning> Depot::writeForQuiesce() {
  // A quiesce from a listener inside a commit batch (of a download that a removal of all
  // reports cancels, say) writes the data as it stands at once all the same: the listeners
  // of DEPOT_QUIESCED find it written, and the host hears how the write went. What the
  // batch has still to change is written, and what it removes goes, with its own write.
  return store_->isBatchOpen() ? store_->write(depotData_) : commit();
}

std::shared_ptr<TransportWarning> Depot::unsavedTreesWarning() const {
  // A tree that the file no longer matches is lost to the next start, as an unwritten
  // change of the data is: the host hears of both alike.
  if (!treeCachesUnsaved_) return nullptr;
  return TransportWarning::create(TransportWarning::LOCAL_OPERATION_FAILED, vorn::WarningLevel::REMARK);
}

void Depot::savePendingRequestsOfManagers() {
  for (const auto& manager : slots_->getManagers()) (void)manager->savePendingRequestsIfUnsaved();
}

std::shared_ptr<TransportWarning> Depot::quiesceWhenDone() {
  switch (status_) {
    case DepotStatus::QUIESCED:
      return nullptr;
    case DepotStatus::IDLE:
      return quiesce();
    case DepotStatus::BUSY:
      quiesceWhenDone_ = true;
      stopTimers();
      return nullptr;
  }
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::resume() {
  // Listeners run before this ends and may let the depot go; it stays until the end.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  quiesceWhenDone_ = false;
  // A download that the quiesce paused has not ended: the depot stays busy until it does,
  // so that its end writes the data, says DEPOT_IDLE and runs a quiesce that waits for it.
  if (status_ == DepotStatus::QUIESCED)
    status_ = activityLogs_->isAnyInProgress() ? DepotStatus::BUSY : DepotStatus::IDLE;
  dispatchEvent(vorn::PortableEvent::create(DEPOT_RESUMED, this));
  for (const auto& connection : getConnectionsInUuidOrder())
    if (auto manager = getConnectionManager(connection)) manager->checkOfflineLimit();
  // A listener may have quiesced the depot again, or asked it to quiesce once done: what
  // that stopped stays stopped. A download it paused would otherwise go on, and periodic
  // work would run, in a quiesced depot.
  if (status_ == DepotStatus::QUIESCED) return nullptr;
  if (downloadManager_) (void)downloadManager_->resumeAll();
  if (!quiesceWhenDone_) installTimers();
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::shutdown() {
  ThumbnailManager::cleanupServerThumbnails(getSelf());
  std::shared_ptr<TransportWarning> written = quiesce();
  // Nothing is on screen after the host's last call, and a process often ends without
  // letting the depot go: the files of removed reports still shown go now.
  for (const auto& [owner, path] : std::exchange(foldersOnScreen_, {}))
    removeFolderOnceWritten(path, vorn::makeText(owner));
  return written;
}

void Depot::listenForLogoff(const std::shared_ptr<Voucher>& voucher) {
  if (!voucher || voucher->isCompleted()) return;
  voucher->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<Depot>::create(getSelf(), &Depot::logoffComplete));
}

void Depot::logoffComplete(std::shared_ptr<vorn::PortableEvent> event) {
  (void)commit();
  auto voucherEvent = std::dynamic_pointer_cast<VoucherEvent>(event);
  if (!voucherEvent || !voucherEvent->getVoucher()) return;
  const auto found = pendingLogoffs_.find(voucherEvent->getVoucher().get());
  if (found == pendingLogoffs_.end()) return;
  // A manager the host kept may have queued work behind the logoff: it still runs and
  // answers, so that its voucher ends, and the queue goes after it.
  if (found->second && found->second->getConnection())
    slots_->releaseQueueAfterItsWork(found->second->getConnection().get());
  pendingLogoffs_.erase(found);
}

// ----- managers and queues

std::shared_ptr<vorn::OperationManager> Depot::getConnectionQueue(const std::shared_ptr<Connection>& connection) {
  return slots_->getQueue(connection);
}

std::shared_ptr<ConnectionManager> Depot::getConnectionManager(const std::shared_ptr<Connection>& connection, bool) {
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::CONNECTION_MANAGER_SLOT];
  if (slot) return std::static_pointer_cast<ConnectionManager>(slot);
  std::shared_ptr<ConnectionManager> manager = createConnectionManager(connection);
  manager->setDepot(getSelf());
  manager->restorePendingLog();
  slot = manager;
  return manager;
}

std::shared_ptr<DownloadManager> Depot::getDownloadManager() {
  if (!downloadManager_) downloadManager_ = createDownloadManager(getSelf());
  return downloadManager_;
}

std::shared_ptr<ThumbnailManager> Depot::getThumbnailManager(const std::shared_ptr<Connection>& connection,
                                                             bool create) {
  if (!connection || !connection->uuid.get() || !getConnection(connection->uuid.get())) return nullptr;
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::THUMBNAIL_MANAGER_SLOT];
  if (slot) return std::static_pointer_cast<ThumbnailManager>(slot);
  if (!create) return nullptr;
  std::shared_ptr<ThumbnailManager> manager = createThumbnailManager(connection);
  manager->setDepot(getSelf());
  slot = manager;
  return manager;
}

void Depot::handleConnectionVersionChanged(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->uuid.get()) return;
  for (const auto& manager : slots_->getManagers(connection.get())) manager->handleConnectionVersionChanged();
  checkForUpdates(connection);
}

void Depot::dispatchEventIfBlacklistOrWhitelist(const std::shared_ptr<TransportWarning>& warning,
                                                const std::shared_ptr<Connection>& connection) {
  if (!warning || !connection) return;
  const int type = warning->getWarningType();
  const LogonStatus::type status = connection->logonStatus.get();
  const bool barredNow = type == TransportWarning::NOT_IN_WHITELIST || type == TransportWarning::BLACKLISTED;
  const bool barredBefore = status == LogonStatus::NOT_IN_WHITELIST || status == LogonStatus::BLACKLISTED;
  if (!barredNow && !barredBefore) return;
  if (type == TransportWarning::NOT_IN_WHITELIST) connection->logonStatus = LogonStatus::NOT_IN_WHITELIST;
  if (type == TransportWarning::BLACKLISTED) connection->logonStatus = LogonStatus::BLACKLISTED;
  // A barred device stays barred across restarts, also one that ends without a quiesce.
  if (connection->logonStatus.get() != status && getConnection(connection.get()) == connection) (void)commit();
  dispatchEvent(vorn::PortableEvent::create(DEPOT_CONNECTION_BACKLIST_WHITELIST, connection.get()));
}

}  // namespace transport
