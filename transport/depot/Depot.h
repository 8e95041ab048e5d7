#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace vorn {
class OperationManager;
class PortableEvent;
}  // namespace vorn

namespace transport {

class ActivityLogs;
class BaseReport;
class Collection;
class CollectionsManager;
class Connection;
class ConnectionManager;
class ConnectionRegistry;
class DepotConfiguration;
class DepotData;
class DepotStore;
class DeviceInfo;
class FavoritesManager;
class DownloadManager;
class Folder;
class FolderManager;
class HistoryManager;
class ManagerSlots;
class MuxManager;
class PeriodicRuns;
class Report;
class ReportManager;
class SubscribedCollection;
class ThumbnailManager;
class TimerCallback;
class TimerList;
class TransportWarning;
class Voucher;

/// The root object of the library, made once by the host and kept: it restores what the
/// user had from "depotData.xml", owns the configuration, the connections, one request
/// queue and one set of managers per connection, the subscribed reports and collections,
/// the timers and the activity logs, and writes its data back whenever it changes.
///
/// A thin front over small parts: `DepotStore` (the file and its commit batches),
/// `ConnectionRegistry` (the connections and their uuid index), `ManagerSlots` (managers
/// and queues), `TimerList` (the timers) and `ActivityLogs`. The host creates the depot
/// with `create` and holds the only strong handle; managers, timers and listeners hold
/// it weakly. The host quiesces or shuts the depot down before it drops it; releasing it
/// ends every open operation of its managers (CANCELLED, SYSTEM_QUIESCED) but neither
/// quiesces nor saves.
///
/// Status: IDLE after `create`; BUSY while an activity runs (also when it starts while
/// QUIESCED); QUIESCED after `quiesce` until `resume`. While QUIESCED the managers refuse
/// new operations, a logoff excepted.
///
/// Warnings are empty on success. Main thread only; listeners run inside the call that
/// dispatches.
class TRANSPORT_EXPORT Depot : public vorn::EventDispatcher, public std::enable_shared_from_this<Depot> {
public:
  static constexpr unsigned TYPE_ID = 50031;

  /// The status became BUSY; source the depot.
  static const int DEPOT_BUSY;
  /// A `DepotEvent` whose model is the connection added, changed or removed.
  static const int DEPOT_CONNECTION_ADDED;
  static const int DEPOT_CONNECTION_CHANGED;
  static const int DEPOT_CONNECTION_REMOVED;
  /// A logon was refused as unauthorized; the connection is locked out.
  static const int DEPOT_CONNECTION_AUTHENTICATION_FAILED;
  /// A connection was found barred (blacklisted or not on the whitelist). Hosts use this
  /// name as it is spelled.
  static const int DEPOT_CONNECTION_BACKLIST_WHITELIST;
  /// The connection stayed offline longer than its server allows.
  static const int DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED;
  /// The last running activity ended; the data has been written.
  static const int DEPOT_IDLE;
  /// `quiesce` ended; the data has been written.
  static const int DEPOT_QUIESCED;
  static const int DEPOT_RESUMED;

  /// Makes the depot: restores "depotData.xml" (an unreadable one is set aside, see
  /// `DepotStore`), then, connection by connection in uuid order, resets a logon state
  /// that is not a lock-out to LOGGEDOFF and checks the offline limit, and installs the
  /// periodic timers the configuration switches on (the update check and the portfolio
  /// refresh run once at once). The configuration is required.
  static std::shared_ptr<Depot> create(std::shared_ptr<DepotConfiguration> configuration);

  ~Depot() override;

  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  std::shared_ptr<Depot> getSelf() { return shared_from_this(); }

  const std::shared_ptr<DepotConfiguration>& getConfiguration() const { return configuration_; }
  /// The configuration's device; empty without one.
  std::shared_ptr<DeviceInfo> getDeviceInfo() const;
  DepotStatus::type getStatus() const { return status_; }

  /// Brings `expandedFolderReportCacheLimit` into 200 to 10000; nothing else changes. An
  /// empty handle is ignored. The depot does not apply it by itself.
  static void validateAndCorrectConfiguration(const std::shared_ptr<DepotConfiguration>& configuration);

  // ----- life cycle and persistence

  /// Writes the depot's data now (inside a commit batch: at the batch's end). Empty on
  /// success and when there is no folder to write to; LOCAL_OPERATION_FAILED at level 0
  /// when the write failed, the previous file then being as it was.
  std::shared_ptr<TransportWarning> commit();

  /// Writes the depot's data as `commit` does, but without holding the main thread up
  /// while the disk is busy: the data is taken now and written on a thread of the
  /// depot's own; a later `commit` and the depot's end write after it, so the file ends
  /// with the newest data. A failure is not told: the data is still in memory and goes
  /// with the next commit. For writes that only keep progress, such as a download's.
  void commitInBackground();

  /// Has the file at `path`, put in place without being synced (a report's downloaded
  /// asset), made to last before the depot's data is next written, so that the data never
  /// names a file that a power cut could take; the folders above it, up to the cache
  /// folder, are synced with it. A commit whose sync fails writes nothing and answers as
  /// a failed write. Nothing to do for a depot that writes no data.
  void syncBeforeNextCommit(const vorn::Text& path);
  /// Runs `done` once the files handed to `syncBeforeNextCommit` so far are synced (or
  /// their sync failed), without holding the main thread up while the disk is busy: at
  /// once when none waits, else on the main loop in a later round.
  void whenFilesSynced(std::function<void()> done);
  /// Whether a `whenFilesSynced` task still waits for its sync.
  bool isWaitingForFileSyncs() const;
  /// Removes the folder `path` with everything in it once the data that no longer names
  /// what the folder holds is written: at once outside a commit batch, else right after
  /// the outermost batch has written, so that a process that dies in between leaves files
  /// without a subscription, never a subscription without its files. After a failed
  /// write, whose file still names what the folder holds, the folder waits for the next
  /// write that succeeds. `owner` is the uuid of the report or connection the folder held.
  void removeFolderOnceWritten(const vorn::Text& path, const vorn::Text& owner);
  /// Keeps the folder `path` of a report removed while the host shows it: it goes, as
  /// with `removeFolderOnceWritten`, when the host closes the report
  /// (`removeFolderKeptOnScreen`), at `shutdown` or at the depot's end, whichever comes
  /// first. A subscription of the same uuid `owner` before then takes the folder over,
  /// and none of these removes it.
  void keepFolderOnScreen(const vorn::Text& path, const vorn::Text& owner);
  /// The report of uuid `owner` whose folder `keepFolderOnScreen` kept is closed: the
  /// folder goes once written. False when no folder is kept for it (none was, or the
  /// uuid was subscribed again).
  bool removeFolderKeptOnScreen(const vorn::Text& owner);

  /// Gathers the commits of one operation into one write: while a batch lives, `commit`
  /// only marks the data dirty; `close` (or the destructor) of the outermost batch
  /// writes once when something was committed (a quiesce inside it also writes the data
  /// as it stands at once). Batches nest. An activity that ends inside a batch turns the
  /// depot IDLE (and runs a quiesce that waits for that) once the outermost batch has
  /// written, unless another started inside it is under way.
  class CommitBatch {
  public:
    explicit CommitBatch(Depot& depot);
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;
    ~CommitBatch();
    /// Ends the batch now; the result is its write's (empty when nothing was written).
    std::shared_ptr<TransportWarning> close();

  private:
    Depot* depot_;
  };
  /// How many times "depotData.xml" has been written by this depot.
  std::size_t getWriteCount() const;

  /// Stops the timers, quiesces every manager (their running requests end), logs off the
  /// connections that log on by themselves, switches debug off, saves the folder,
  /// favorites and collections trees, writes the data and dispatches DEPOT_QUIESCED.
  /// Returns the write's warning, else LOCAL_OPERATION_FAILED at level 0 when a tree could
  /// not be saved. When already QUIESCED it only writes the data again if a change made
  /// meanwhile was not written (its write failed), and saves the trees again if the quiesce
  /// failed to, with the same result for what is still unsaved. Either way it saves the
  /// pending requests of a manager whose last save of them failed.
  std::shared_ptr<TransportWarning> quiesce();
  /// Quiesces now when IDLE; when BUSY stops the timers and quiesces once the last
  /// activity has ended.
  std::shared_ptr<TransportWarning> quiesceWhenDone();
  /// Admits operations again (QUIESCED becomes IDLE, or BUSY while a download that the
  /// quiesce paused has not ended), dispatches DEPOT_RESUMED in every state, checks each
  /// connection's offline limit, resumes the paused downloads and reinstalls the periodic
  /// timers that are missing. A listener of DEPOT_RESUMED that quiesces the depot again
  /// keeps the downloads paused and the timers stopped; one that asks it to quiesce once
  /// done keeps the timers stopped.
  std::shared_ptr<TransportWarning> resume();
  /// The last call of the host: `quiesce`, then the folders of removed reports that are
  /// still on screen go (`keepFolderOnScreen`).
  std::shared_ptr<TransportWarning> shutdown();

  /// A flag the report requests consult; `quiesce` clears it.
  void setDebug(bool enabled) { debugEnabled_ = enabled; }
  bool isDebugEnabled() const { return debugEnabled_; }
  /// Sets the configuration's `useHighContrastReportStyle` and commits.
  void setUseHighContrastReportStyle(bool enabled);

  /// [`persistentStorageDirectoryPath`, "depot", "depotData.xml"]; empty without folder.
  static vorn::Text getDataFilePath(const std::shared_ptr<DepotConfiguration>& configuration);
  vorn::Text getDataFilePath() const;

  /// The listener of the logoffs that the depot starts: commits, and releases the request
  /// queue of a removed connection once its logoff has ended.
  void logoffComplete(std::shared_ptr<vorn::PortableEvent> event);

  // ----- timers and periodic work

  /// Keeps a timer until it is spent; `updateTimers` fires those that are due. An empty
  /// handle is ignored.
  void addTimerCallback(std::shared_ptr<TimerCallback> timer);
  /// Fires every due timer once, in the order they were added, and drops spent and
  /// cancelled ones. A timer may add, cancel or drop timers while it runs: the pass walks
  /// the list as it was when the pass began.
  void updateTimers();
  std::size_t getTimerCount() const;
  /// Sets the update-check interval: below 1 switches the periodic check off; otherwise
  /// runs one check at once and repeats it every `minutes`. Commits.
  void changeAutoUpdateFrequency(int minutes);

  // ----- managers and queues

  /// The connection's request queue, made on first use; the same one for the same
  /// connection object; empty for an empty connection.
  std::shared_ptr<vorn::OperationManager> getConnectionQueue(const std::shared_ptr<Connection>& connection);
  /// The connection's connection manager, made on first use (then linked to this depot
  /// and its pending requests restored), for any connection object, registered or not;
  /// empty for an empty connection. `create` is not consulted: the manager is made
  /// whenever it is missing.
  std::shared_ptr<ConnectionManager> getConnectionManager(const std::shared_ptr<Connection>& connection,
                                                          bool create = true);
  /// The connection's folder manager, made on first use (then linked to this depot and
  /// its folder cache restored); empty for a connection that is not registered here or
  /// has no uuid, or when it is missing and `create` is false.
  std::shared_ptr<FolderManager> getFolderManager(const std::shared_ptr<Connection>& connection, bool create = true);
  /// The connection's history manager, made on first use; empty as for the folders.
  std::shared_ptr<HistoryManager> getHistoryManager(const std::shared_ptr<Connection>& connection, bool create = true);
  /// The registered connection's report manager; made on first use when `create` (then
  /// linked to this depot and given the connection's subscribed reports). Empty for an
  /// empty connection or one the depot does not hold.
  std::shared_ptr<ReportManager> getReportManager(const std::shared_ptr<Connection>& connection, bool create = true);

  /// The connection's favorites manager, made on first use (linked to this depot, then
  /// its cache restored) for a registered connection; empty for an unregistered or
  /// uuid-less one, and when it does not exist yet and `create` is false.
  std::shared_ptr<FavoritesManager> getFavoritesManager(const std::shared_ptr<Connection>& connection,
                                                        bool create = true);
  /// The same for the collections manager, whose cache the depot does not read back.
  std::shared_ptr<CollectionsManager> getCollectionsManager(const std::shared_ptr<Connection>& connection,
                                                            bool create = true);
  /// The depot's one mux manager, made on first use.
  std::shared_ptr<MuxManager> getMuxManager();
  /// The one download manager of the depot, made on first use.
  std::shared_ptr<DownloadManager> getDownloadManager();
  /// The thumbnail manager of a registered connection, made on first use when `create`
  /// is set; empty for an empty or unregistered connection.
  std::shared_ptr<ThumbnailManager> getThumbnailManager(const std::shared_ptr<Connection>& connection,
                                                        bool create = true);

  // ----- subscribed reports and collections

  /// Subscribes a report: INVALID_ARGUMENTS (level 2) without uuid, metadata or a
  /// connection that the depot holds, DUPLICATE_REPORT (level 2) when its uuid is
  /// subscribed; otherwise the commit's warning.
  std::shared_ptr<TransportWarning> addReportToCache(const std::shared_ptr<Report>& report);
  /// Subscribes a collection: INVALID_ARGUMENTS (level 2) without uuid or a connection
  /// that the depot holds, DUPLICATE_COLLECTION (level 2), else the commit's warning.
  std::shared_ptr<TransportWarning> addCollectionToCache(const std::shared_ptr<SubscribedCollection>& collection);
  std::shared_ptr<Report> getSubscribedReport(const vorn::Text& uuid) const;
  /// The first of the connection's reports whose metadata names `location`.
  std::shared_ptr<Report> getSubscribedReport(const std::shared_ptr<Connection>& connection,
                                              const vorn::Text& location) const;
  std::shared_ptr<SubscribedCollection> getSubscribedCollection(const vorn::Text& uuid) const;
  std::shared_ptr<SubscribedCollection> getSubscribedCollection(const std::shared_ptr<Connection>& connection,
                                                                const vorn::Text& location) const;
  /// The collection of the folder's connection at the folder's resource id.
  std::shared_ptr<SubscribedCollection> getSubscribedCollection(const std::shared_ptr<Folder>& folder) const;
  /// Fresh lists, in subscription order; those of a connection hold what still belongs
  /// to a connection of the same uuid.
  std::vector<std::shared_ptr<Report>> getAllSubscribedReports() const;
  std::vector<std::shared_ptr<Report>> getAllSubscribedReports(const std::shared_ptr<Connection>& connection) const;
  std::vector<std::shared_ptr<SubscribedCollection>> getAllSubscribedCollections() const;
  std::vector<std::shared_ptr<SubscribedCollection>> getAllSubscribedCollections(
      const std::shared_ptr<Connection>& connection) const;
  /// Unsubscribes the stored report of `report`'s uuid (a copy will do) and commits
  /// before its files go; RESOURCE_NOT_FOUND (level 1) when none is stored.
  std::shared_ptr<TransportWarning> removeReport(const std::shared_ptr<Report>& report);
  std::shared_ptr<TransportWarning> removeCollection(const std::shared_ptr<SubscribedCollection>& collection);
  /// Each in one commit batch; the warnings of the single removals are dropped.
  std::shared_ptr<TransportWarning> removeAllReports();
  std::shared_ptr<TransportWarning> removeAllReports(const std::shared_ptr<Connection>& connection);
  std::shared_ptr<TransportWarning> removeAllCollections();
  std::shared_ptr<TransportWarning> removeAllCollections(const std::shared_ptr<Connection>& connection);
  /// The persisted root, made complete (connections and reports vectors set) first.
  std::shared_ptr<DepotData> getDepotData();

  // ----- local search

  /// The subscribed reports whose short name or last modifier matches the query (see
  /// `localReportFilterFromQuery` in LocalSearch.h); every subscribed report for a query
  /// without words; an empty handle when nothing is subscribed.
  std::shared_ptr<Collection> searchSubscribedReports(const vorn::Text& query) const;
  /// The predicate of the query; empty for a query without words.
  static vorn::Text localReportFilterFromQuery(const vorn::Text& query);

  // ----- activity logs

  /// Counts a start or an end of an activity. A start makes the depot BUSY (DEPOT_BUSY);
  /// the end of the last running activity of all connections makes it IDLE: commit,
  /// DEPOT_IDLE, then a pending `quiesceWhenDone`.
  void updateActivityLog(const std::shared_ptr<Connection>& connection, Activity::type activity,
                         ActivityStatus::type status);
  /// "Depot Status = ..." and, connection by connection, its logon status and its counts.
  vorn::Text getActivityReport() const;
  bool isConnectionBusy(const std::shared_ptr<Connection>& connection) const;

  // ----- connections

  /// The checks of `addConnection`; gives a connection without description its default
  /// one (also when a later check fails).
  std::shared_ptr<TransportWarning> verifyConnection(const std::shared_ptr<Connection>& connection);
  /// Registers a verified connection: uuid and password key from its composite string,
  /// the password into the password store (PASSWORD_STORAGE_FAILED when refused),
  /// DEPOT_CONNECTION_ADDED, commit; a carried session token is then adopted.
  std::shared_ptr<TransportWarning> addConnection(const std::shared_ptr<Connection>& connection);
  std::shared_ptr<TransportWarning> editConnectionDescription(const std::shared_ptr<Connection>& connection,
                                                              const vorn::Text& description);
  /// Stores a new password (a logged-on connection is logged off first); INVALID_ARGUMENTS
  /// for a missing or empty password or a guest connection.
  std::shared_ptr<TransportWarning> editConnectionPassword(const std::shared_ptr<Connection>& connection,
                                                           const vorn::Text& password);
  /// Removes the registered connection of `connection`'s uuid with its subscriptions,
  /// managers, queue, files, activity logs and stored password, and the managers, queues
  /// and activity logs of every other object of that uuid; RESOURCE_NOT_FOUND
  /// (level 2) when none is registered, after the clean-up has run all the same.
  std::shared_ptr<TransportWarning> removeConnection(const std::shared_ptr<Connection>& connection);
  /// Removes every connection so, in one write; that write's warning.
  std::shared_ptr<TransportWarning> removeAllConnections();
  std::shared_ptr<Connection> getConnection(const vorn::Text& uuid) const;
  /// The registered connection of that object's uuid.
  std::shared_ptr<Connection> getConnection(const Connection* connection) const;
  /// The first registered connection of the same account.
  std::shared_ptr<Connection> getConnection(const vorn::Text& hostName, int port, const vorn::Text& userId,
                                            bool guest) const;
  /// A copy of the registered connections in the order they were added; empty without.
  std::shared_ptr<std::vector<std::shared_ptr<Connection>>> getAllConnections() const;
  std::shared_ptr<std::vector<std::shared_ptr<Connection>>> getConnections(const vorn::Text& hostName, int port) const;
  /// "user@host" (no user for a guest), then ":port" when `withPort`.
  static vorn::Text getCompositeConnectionString(const std::shared_ptr<Connection>& connection, bool withPort);
  /// The schema version a server of that version text speaks: the first of "7.3" (8),
  /// "7.2" (7), "7.1" (5), "6.4" (4), "6.3" (3), "6.2" (2), "6.1" (1) found anywhere in
  /// the text; 0 (unsupported) for none or an empty handle.
  static int getVersionForTransportVersion(const vorn::Text& version);
  /// Lets every manager of the connection react to a new schema version.
  void handleConnectionVersionChanged(const std::shared_ptr<Connection>& connection);

  /// Marks a connection barred when `warning` says so (or it is barred already) and then
  /// tells the host with DEPOT_CONNECTION_BACKLIST_WHITELIST; any other warning changes
  /// nothing. Empty arguments do nothing.
  void dispatchEventIfBlacklistOrWhitelist(const std::shared_ptr<TransportWarning>& warning,
                                           const std::shared_ptr<Connection>& connection);

  // ----- server log

  /// Tells the report's server that the host sent the report by e-mail, with `text`.
  /// UNSUPPORTED_REQUEST while server logging is off, INVALID_ARGUMENTS without the
  /// report's location, LOCAL_RESOURCE_EXPIRED when its connection is gone.
  std::shared_ptr<Voucher> logEmailSent(const std::shared_ptr<BaseReport>& report, const vorn::Text& text);

  // ----- passcode policy

  /// Whether a connection's user must protect the application with a passcode.
  bool isPasscodeRequired();
  /// The strictest positive value among the connections that require a passcode; 0 when
  /// none sets one.
  int getPasscodeAttempts();
  float getPasscodeTimeout();

private:
  /// A report or connection of uuid `owner` taken in again while the batch that removed
  /// it is still open: its old folder goes at once rather than after the batch, when the
  /// new one may already have written into it.
  void reclaimFolderOf(const vorn::Text& owner);
  /// Removes the folders that wait for the data's write, once it is written.
  void removeFoldersNoLongerNamed();
  explicit Depot(std::shared_ptr<DepotConfiguration> configuration);

  void startUp();
  /// IDLE once no activity is in progress: commits (unless `written` says the data has
  /// just been written), dispatches DEPOT_IDLE and runs a quiesce that waits.
  void updateDepotStatus(bool written = false);
  void installTimers();
  void stopTimers();
  std::shared_ptr<TimerCallback> makeRepeatingTimer(void (Depot::*method)(), int minutes);
  void checkForUpdates();
  void checkForUpdates(const std::shared_ptr<Connection>& connection);
  void performDeviceCheck();
  /// The periodic run of the portfolio refresh (not the initial one).
  void refreshPortfolio();
  /// The portfolio refresh of every connection; `initial` (the run when the refresh is
  /// installed) also fetches the favorite flags of every report.
  void refreshPortfolio(bool initial);
  /// The update check of the connection's subscribed collections; the operations it started.
  std::vector<std::shared_ptr<Voucher>> checkSubscribedCollections(const std::shared_ptr<Connection>& connection);
  /// The history, favorites and collections part of the portfolio refresh of one
  /// connection; the operations it started.
  std::vector<std::shared_ptr<Voucher>> refreshLibrary(const std::shared_ptr<Connection>& connection, bool initial);
  void listenForLogoff(const std::shared_ptr<Voucher>& voucher);
  std::vector<std::shared_ptr<Connection>> getConnectionsInUuidOrder() const;
  /// Whether the depot may make managers other than the connection manager for it.
  bool isRegisteredConnection(const std::shared_ptr<Connection>& connection) const;
  /// Saves the cache files of the managers that exist (quiesce), making none.
  void saveManagerCaches();
  /// Saves the folder, favorites and collections trees of the connection's managers that
  /// exist and hold one; false when a save failed. True for a connection that has no
  /// folder to keep them in.
  bool saveTreeCaches(const std::shared_ptr<Connection>& connection);
  /// LOCAL_OPERATION_FAILED at level 0 while a tree cache that a quiesce saves is unsaved.
  std::shared_ptr<TransportWarning> unsavedTreesWarning() const;
  /// The quiesce's write: at once, also inside a commit batch, so that the listeners of
  /// DEPOT_QUIESCED and the host's answer hear how it went.
  std::shared_ptr<TransportWarning> writeForQuiesce();
  /// Saves the pending requests of the managers that exist whose last save failed.
  void savePendingRequestsOfManagers();
  std::shared_ptr<DepotData> ensureData();
  /// Sends a server-log record of the report to its connection's server.
  std::shared_ptr<Voucher> logForReport(const std::shared_ptr<BaseReport>& report, const std::string& record);
  void logReportSubscriptionStatus(const std::shared_ptr<BaseReport>& report, const char* status);
  /// Switches dispatch on for the vectors a restore made, which the reader leaves silent.
  void hearRestoredVectors();
  void rebuildIndexes();
  /// The report steps of the start-up pass for one connection: execution status reset,
  /// then a tethered connection's files cleaned up, else unfinished downloads restarted.
  void startUpReports(const std::shared_ptr<Connection>& connection);
  /// A tethered connection keeps no report files once the depot quiesces.
  void cleanupTetheredReports(const std::shared_ptr<Connection>& connection);
  /// The update check of the connection's subscribed reports (not for a tethered one).
  void checkReportsForUpdates(const std::shared_ptr<Connection>& connection);

  std::shared_ptr<DepotConfiguration> configuration_;
  std::shared_ptr<DepotData> depotData_;
  std::unique_ptr<DepotStore> store_;
  std::unique_ptr<ConnectionRegistry> registry_;
  std::map<std::string, std::shared_ptr<Report>, std::less<>> reportsByUuid_;
  std::map<std::string, std::shared_ptr<SubscribedCollection>, std::less<>> collectionsByUuid_;
  std::unique_ptr<ManagerSlots> slots_;
  std::shared_ptr<MuxManager> muxManager_;
  std::shared_ptr<DownloadManager> downloadManager_;
  std::unique_ptr<TimerList> timers_;
  std::shared_ptr<TimerCallback> updateCheckTimer_;
  std::shared_ptr<TimerCallback> deviceCheckTimer_;
  std::shared_ptr<TimerCallback> portfolioRefreshTimer_;
  std::unique_ptr<PeriodicRuns> periodicRuns_;
  std::unique_ptr<ActivityLogs> activityLogs_;
  std::map<const Voucher*, std::shared_ptr<ConnectionManager>> pendingLogoffs_;
  DepotStatus::type status_ = DepotStatus::IDLE;
  bool quiesceWhenDone_ = false;
  /// A tree cache that the last quiesce failed to save, for the next quiesce to save.
  bool treeCachesUnsaved_ = false;
  bool debugEnabled_ = false;
  /// The folders of what a commit batch or an unwritten change removed, to go once the data
  /// is written, with the uuid of the report or connection each held.
  struct FolderToRemove {
    vorn::Text path;
    vorn::Text owner;
  };
  std::vector<FolderToRemove> foldersToRemove_;
  /// The folders of removed reports that the host still shows, by report uuid.
  std::map<std::string, vorn::Text, std::less<>> foldersOnScreen_;
};

}  // namespace transport
