#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace vorn {
class NetworkDataEvent;
class PortableEvent;
}  // namespace vorn

namespace transport {

class Depot;
class DepotConfiguration;
class DownloadStatus;
class Report;
class ReportAsset;
class TransportWarning;

/// Fetches the asset files of subscribed reports for offline use.
///
/// One per depot, for all connections, made on first demand by
/// `Depot::getDownloadManager`; it holds the depot weakly. The report manager fills a
/// report's `downloadStatus` with its assets and calls `start`; the manager queues the
/// report, keeps at most `maximumNumberOfConcurrentReportDownloads` reports active and,
/// per report, at most `maximumNumberOfConcurrentAssetDownloadsPerReport` requests in
/// flight, and writes each file to [cacheDirectoryPath, reportSubdirectory, report
/// uuid, asset name] through the connection's relay. The platform writes each answer
/// beside its target and renames it over the target only once it is whole, so a cut
/// transfer or a crash never leaves a truncated file, and a re-fetch keeps the good old
/// file until the new one is complete. The files are not synced one by one: the depot
/// syncs them in groups before its data names them (`Depot::syncBeforeNextCommit`), and
/// a report's download ends as an activity once its files are synced. A start removes the
/// hidden files of its assets that a killed process left in the report's folder.
///
/// Each finished asset, and each finished report, is announced with a `VoucherEvent` on
/// the report's `DownloadStatus` (FULFILLED, or WARNING with DOWNLOAD_FAILED); a start
/// also with an ISSUED voucher event on the report. An asset is tried at most twice per
/// run; answers that the relay makes itself (-999 cancelled, -10000 version changed)
/// put the asset back to pending without counting an attempt. After a -999 (the
/// connection quiesces or goes away) nothing is sent again until the next answer,
/// `start` or `resume`, as the relay would only hold it back.
///
/// An asset name is used as a path only when `isSafeAssetName` holds, and every file
/// lies lexically under the report's own folder; an asset that can have no file counts as
/// failed at once. Finished files are written to the depot's data at most once every
/// `PROGRESS_COMMIT_INTERVAL` while a report downloads and at its end, so a process
/// killed half-way fetches again only what it had not finished.
///
/// Main thread only: the operations, and the answers, which the platform and the relay
/// deliver there. Warnings are empty on success.
class TRANSPORT_EXPORT DownloadManager : public vorn::EventDispatcher,
                                         public std::enable_shared_from_this<DownloadManager> {
public:
  static constexpr unsigned TYPE_ID = 50036;

  /// Warning types, registered by name; they carry no text.
  static const int INVALID_REPORT;
  static const int DOWNLOAD_IN_PROGRESS;
  static const int REPORT_DOWNLOAD_LIMIT_EXCEEDED;
  static const int DOWNLOAD_STARTED;
  static const int DOWNLOAD_FAILED;
  /// Registered as "DownloadManager::DOWNLOAD_CANCELED".
  static const int DOWNLOAD_CANCELLED;
  /// Registered as "DownloadManager::DOWNLOAD_FINISHED_ABNORMALLY".
  static const int DOWNLOADS_FINISHED_ABNORMALLY;

  /// An asset is tried at most this many times per run.
  static constexpr int MAXIMUM_DOWNLOAD_ATTEMPTS = 2;
  /// How long finished files may go unwritten in the depot's data while a download runs.
  static constexpr std::chrono::seconds PROGRESS_COMMIT_INTERVAL{1};

  ~DownloadManager() override;
  unsigned getWrapperTypeId() const override { return TYPE_ID; }

  /// Resets the report's download status (files whose content key still matches stay
  /// available, the rest become pending with no attempts) and starts fetching what is
  /// pending, or queues the report when the active slots are full. Refusals:
  /// INVALID_REPORT (level 2) without report or live connection; DOWNLOAD_IN_PROGRESS
  /// (level 1) for a tracked report (see `rebase`), and for one whose run has finished
  /// but whose end is still to be told (from a listener of its last file, or while its
  /// files sync; a start from the listener of that end is taken); LOCAL_RESOURCE_EXPIRED
  /// (level 2) without download status. REPORT_DOWNLOAD_LIMIT_EXCEEDED (level 0) says the
  /// report was queued. With nothing pending it dispatches one FULFILLED voucher event on
  /// the download status and tracks nothing. Logs DOWNLOAD_REPORT STARTED otherwise.
  std::shared_ptr<TransportWarning> start(const std::shared_ptr<Report>& report);

  /// For the report manager when a new package arrives while the report is tracked: the
  /// report's `downloadStatus` already holds the new asset list (assets of an unchanged
  /// name are the same objects as before). Applies `start`'s reset rules to every asset
  /// not in flight, keeps those in flight in progress without sending them again, sets
  /// `numberOfRequiredAssets` to the new count, recounts and fills the slots. An asset
  /// whose content key changed while its request was in flight is fetched again at the
  /// next start. A report whose last run's end is still to be told starts again once
  /// that end is told. Any other untracked report is handed to `start`.
  /// Refuses as `start` does.
  std::shared_ptr<TransportWarning> rebase(const std::shared_ptr<Report>& report);

  /// Pauses a tracked report (INVALID_REPORT, level 1, otherwise): requests in flight go
  /// on, no new ones are sent; a waiting report stays in the queue and is passed over.
  std::shared_ptr<TransportWarning> pause(const std::shared_ptr<Report>& report);
  /// Resumes a tracked report (INVALID_REPORT, level 2, otherwise). A paused report goes
  /// back to the active set when a slot is free, else to the front of the queue.
  std::shared_ptr<TransportWarning> resume(const std::shared_ptr<Report>& report);
  /// Stops tracking the report (INVALID_REPORT, level 1, when untracked): one WARNING
  /// voucher event with DOWNLOAD_CANCELLED on its download status, which is then removed
  /// from the report; logs CANCELLED. Requests in flight are not withdrawn; their answers
  /// still update the assets, but a file that arrives for a report without download
  /// status is deleted.
  std::shared_ptr<TransportWarning> cancel(const std::shared_ptr<Report>& report);

  /// Pauses every tracked report; the depot calls it when it quiesces.
  std::shared_ptr<TransportWarning> pauseAll();
  /// Resumes every tracked report, the surplus beyond the free slots at the front of the
  /// queue; the depot calls it when it resumes.
  std::shared_ptr<TransportWarning> resumeAll();
  /// Stops tracking every report with one DOWNLOAD_CANCELLED voucher event each; unlike
  /// `cancel`, the reports keep their download status.
  std::shared_ptr<TransportWarning> cancelAll();

  /// True while the report is active, paused or waiting.
  bool isDownloadInProgress(const std::shared_ptr<Report>& report) const;

  /// The depot, empty once it is gone.
  std::shared_ptr<Depot> getDepot() const { return depot_.lock(); }
  /// The depot's configuration; empty without depot.
  std::shared_ptr<DepotConfiguration> getDepotConfiguration() const;

  /// Asset requests in flight (for tests and hosts that show them).
  std::size_t getDownloadCount() const { return downloads_.size(); }
  std::size_t getActiveReportCount() const { return activeReports_.size(); }
  std::size_t getWaitingReportCount() const { return waitingReports_.size(); }

  /// A name that may become a path below a report's folder: not empty, not absolute,
  /// "/"-separated components that are not empty, "." or "..", and no "\" or NUL.
  static bool isSafeAssetName(std::string_view name);
  /// A safe asset name of one component: what a report's uuid must be before it names
  /// the report's folder or a file beside it.
  static bool isSafeFolderName(std::string_view name);

protected:
  explicit DownloadManager(const std::shared_ptr<Depot>& depot);

  /// One asset request in flight.
  struct Download {
    std::shared_ptr<vorn::NetworkDataEvent> event;
    std::shared_ptr<Report> report;
    std::shared_ptr<ReportAsset> asset;
    /// The content key of the URL the request was built from.
    vorn::Text contentKey;
  };

  /// Fills the report slots from the queue and sends asset requests up to the limits.
  void next();
  /// Whether an active report has nothing on its way and files still to fetch: the files
  /// that waited for a logon the host cancelled, answered as cancelled, send nothing again.
  bool isIdleInSlot(const std::shared_ptr<Report>& report) const;
  /// Moves every such report to the back of the queue; true when one was moved.
  bool yieldIdleSlots();
  /// Builds the request of an asset: GET of its URL into its file, the answer heard by
  /// `receiveResponse`. Leaves `event` empty when the asset has no safe file.
  void prepareDownload(Download& download);
  /// [cacheDirectoryPath, reportSubdirectory, uuid, name], fully qualified; empty when
  /// the configuration, uuid or name is missing, or the result would not lie lexically
  /// under the report's folder.
  vorn::Text getCompleteLocalPathForDownload(const std::shared_ptr<ReportAsset>& asset,
                                             const std::shared_ptr<Report>& report) const;
  void receiveResponse(std::shared_ptr<vorn::PortableEvent> event);
  void recalculateDownloadStatus(const std::shared_ptr<Report>& report);
  void resetDownloadStatus(const std::shared_ptr<Report>& report);
  std::shared_ptr<Report> findTrackedReport(const std::shared_ptr<Report>& report) const;

private:
  friend class Depot;
  friend std::shared_ptr<DownloadManager> createDownloadManager(const std::shared_ptr<Depot>& depot);
  /// The manager of `depot` (held weakly); `Depot::getDownloadManager` makes the one.
  static std::shared_ptr<DownloadManager> create(const std::shared_ptr<Depot>& depot);

  /// For the depot's end: gives up every request in flight, and returns once none of them
  /// writes a file any more; their answers are not heard.
  void giveUpDownloads();
  /// Removes the hidden files of asset transfers that a killed process left in the
  /// report's folder; none while a request of the report is in flight.
  void removeLeftoverPartialFiles(const std::shared_ptr<Report>& report);
  /// Sends what the slots allow; true when it marked an asset failed (one that can have
  /// no file), which may leave the report finished.
  bool sendAssets(const std::shared_ptr<Report>& report);
  /// True when every asset is available or failed.
  static bool isFinished(const DownloadStatus& status);
  /// Takes the report out of the sets and the queue; true when it was tracked.
  bool untrack(const std::shared_ptr<Report>& report);
  /// The check an answer runs, for the paths that end a report without one: when every
  /// asset is available or failed and none of the report's requests is in flight, the
  /// report ends with its events and leaves the sets, and the slots are filled. True when
  /// it ended the report.
  bool endIfFinished(const std::shared_ptr<Report>& report);
  void finishReport(const std::shared_ptr<Report>& report, bool wasTracked);
  /// Logs the end of a tracked report's download and has the data written.
  void endActivity(const std::shared_ptr<Report>& report, ActivityStatus::type ended);
  /// Writes the depot's data when the last such write lies `PROGRESS_COMMIT_INTERVAL`
  /// back, so that finished files survive a process that is killed.
  void commitProgress();
  void logActivity(const std::shared_ptr<Report>& report, ActivityStatus::type status) const;
  int getReportLimit() const;
  int getAssetLimit() const;

  std::weak_ptr<Depot> depot_;
  std::set<std::shared_ptr<Report>> activeReports_;
  std::set<std::shared_ptr<Report>> pausedReports_;
  /// The reports waiting for a slot, in order, each entry also found by its report: so
  /// that asking whether a report waits, or taking it out, costs no walk of the queue,
  /// which made queueing and cancelling thousands of reports cost the square of them.
  class WaitingQueue {
  public:
    using Entries = std::list<std::shared_ptr<Report>>;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    const std::shared_ptr<Report>& front() const { return entries_.front(); }
    bool contains(const std::shared_ptr<Report>& report) const { return places_.contains(report.get()); }
    void push_back(const std::shared_ptr<Report>& report) { place(entries_.insert(entries_.end(), report)); }
    void push_front(const std::shared_ptr<Report>& report) { place(entries_.insert(entries_.begin(), report)); }
    void pop_front();
    /// Takes out every entry of `report`; how many there were.
    std::size_t erase(const std::shared_ptr<Report>& report);
    void clear() {
      entries_.clear();
      places_.clear();
    }

  private:
    void place(Entries::iterator at) { places_.emplace(at->get(), at); }
    Entries entries_;
    std::unordered_multimap<const Report*, Entries::iterator> places_;
  };

  WaitingQueue waitingReports_;
  /// The active reports that the cancelled answers of a logon the host cancelled left with
  /// nothing on its way; the next request a report sends takes it out.
  std::set<std::shared_ptr<Report>> leftIdle_;
  /// Reports whose run is over but whose end is still to be told: its last file's event is
  /// being dispatched, or the end waits for the sync of the files.
  std::set<std::shared_ptr<Report>> endingReports_;
  std::set<std::shared_ptr<Report>> restartAfterEnd_;  // ending reports given a new package meanwhile
  std::map<std::string, Download, std::less<>> downloads_;
  std::optional<std::chrono::steady_clock::time_point> lastProgressCommit_;
  /// While `cancelAll` tells its reports' ends: a `cancelAll` from one of its listeners (or
  /// from the depot's end that a listener brings about) would tell them again.
  bool cancellingAll_ = false;
};

/// The depot's factory for its download manager: `DownloadManager::create`.
TRANSPORT_EXPORT std::shared_ptr<DownloadManager> createDownloadManager(const std::shared_ptr<Depot>& depot);

}  // namespace transport
