#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "transport/Export.h"
#include "transport/protocol/SubserviceManager.h"
#include "transport/records/Enumerations.h"
#include "vorn/text/Text.h"

namespace vorn {
class AbstractCallback;
class PortableEvent;
}  // namespace vorn

namespace transport {

class BaseReport;
class CommentManager;
class Depot;
class PrintSetup;
class Report;
class ReportAsset;
class ReportCatalogue;
class ReportManifest;
class ReportMetadata;
class ReportWarning;
class Response;

/// The report service of one server connection.
///
/// It keeps the one canonical `Report` object of every report the connection knows (the
/// catalogue, by location and by uuid), so that a flag one manager sets on a report is
/// seen by every other. It subscribes reports for offline use, has the server generate
/// their packages, folds each package into the subscribed report and hands the files to
/// the depot's `DownloadManager`. It also checks subscribed reports for updates, prints,
/// builds share links, lists and changes alerts, searches the server, fetches data item
/// labels, relays a report's own data queries and hands out a report's comment manager.
///
/// A thin front: the catalogue lives in `ReportCatalogue` and the package fold-in with
/// its safe asset names in `PackageFold`; the status rules, the generation chain and its
/// failure path, the update check, printing, alerts and the smaller services each live in
/// a file of their own beside this one.
///
/// Every request about a report runs as one servicer with a chain of requests (fetch,
/// generation, generation checks, status checks; an update check and its regenerations;
/// generation before printing) and logs its activity with the depot, STARTED when it is
/// scheduled and COMPLETED, FAILED or CANCELLED when it ends, so the depot goes back to
/// IDLE. A generation that answers with a token only is polled every
/// `generateReportStatusInterval` seconds of the depot's timer ticks, without a limit; a
/// generation that times out is rescued by status checks.
///
/// Events, each a `vorn::PortableEvent` whose source is the report, dispatched on the
/// report: REPORT_READY (a first package), REPORT_UPDATED (a package that changed a
/// report with a download status), REPORT_CHANGED (an update check found a newer package
/// while automatic updates are off) and REPORT_DELETED (a subscribed report the server no
/// longer has: it is now a zombie). READY and UPDATED say that the package changed, not
/// that its files are there: the download's end is announced on the report's
/// `DownloadStatus`.
///
/// A report's files lie in [cacheDirectoryPath, reportSubdirectory, report uuid]; nothing
/// a server sends can place a file outside it.
///
/// Made by the depot in the connection's report slot (`Depot::getReportManager`) and
/// initialised with the connection's subscribed reports; holds the depot weakly. Vouchers
/// refused before anything was sent come back already in state WARNING without event;
/// every other voucher ends exactly once with one voucher event. Main thread only.
class TRANSPORT_EXPORT ReportManager : public SubserviceManager {
public:
  static constexpr unsigned TYPE_ID = 50083;

  static const int REPORT_READY;
  static const int REPORT_UPDATED;
  static const int REPORT_CHANGED;
  static const int REPORT_DELETED;

  /// A new manager bound to `connection`, without depot; the depot's factory links it
  /// and calls `initialize`.
  static std::shared_ptr<ReportManager> create(std::shared_ptr<Connection> connection);
  ~ReportManager() override;

  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  std::shared_ptr<ReportManager> getSelf();

  /// Indexes the subscribed reports by location and uuid, starts relaying their data
  /// queries, and marks none as displayed (nothing is on screen after a restart).
  void initialize(const std::vector<std::shared_ptr<Report>>& reports);

  // ----- retrieval and generation

  /// Subscribes the report for offline use (display record with `method`, then the
  /// depot's data) and fetches or generates its package: a generation alone when the
  /// metadata is complete and a package is known, else a fetch and then a generation.
  /// FULFILLED with the report once the package has been folded in (its files then
  /// download on their own). Refused at once: LOCAL_RESOURCE_EXPIRED without depot or
  /// configuration, INVALID_ARGUMENTS for a report that is not valid here (no display
  /// record is made then), the admission warning (the report is already subscribed
  /// then). A report the server no longer has (return code 2) is deleted locally.
  std::shared_ptr<Voucher> getReport(const std::shared_ptr<Report>& report, SubscribeMethod::type method);
  /// The same for the canonical report of `location` (made when missing);
  /// INVALID_ARGUMENTS without location.
  std::shared_ptr<Voucher> getReport(const vorn::Text& location, SubscribeMethod::type method);
  /// Fetches a report known only by its repository key, subscribes it (MANUAL) and
  /// generates its package; FULFILLED with the report.
  std::shared_ptr<Voucher> getReportByReposKey(const vorn::Text& reposKey);

  // ----- subscription and downloads

  /// Sets the display record's `isGenerateInProgress`; nothing without display record.
  void updateExecutionStatus(const std::shared_ptr<Report>& report, bool inProgress);
  /// `updateExecutionStatus(report, false)` for each report (the depot's start-up pass).
  void resetExecutionStatus(const std::vector<std::shared_ptr<Report>>& reports);
  /// Starts again the downloads that a previous run left unfinished: every report with
  /// a package and a download status whose progress is at least 0 and below 1.
  void restartPendingDownloads(const std::vector<std::shared_ptr<Report>>& reports);

  // ----- update checks

  /// Asks the server which of `reports` have a newer package, then regenerates those
  /// on the same servicer, each once however often the answer names it (or, with
  /// `shouldAutoUpdateSubscribedReports` off, dispatches REPORT_CHANGED on them),
  /// deletes those the server no longer has and records the update characteristic the
  /// server names. FULFILLED without resource once the last regeneration has ended,
  /// failed ones included. One check at a time: REQUEST_CANCELLED while one runs;
  /// LOCAL_RESOURCE_EXPIRED without depot; INVALID_ARGUMENTS when no valid subscribed
  /// report is given. Cancelling it ends it CANCELLED and sends nothing more.
  std::shared_ptr<Voucher> checkForUpdates(const std::vector<std::shared_ptr<Report>>& reports);

  // ----- catalogue and identity

  /// The canonical report for any report-like object: by uuid, else by location; with
  /// `create`, a missing one is made from it (metadata, uuid and connection shared) and
  /// entered by location. Empty without location (an empty text is none).
  std::shared_ptr<Report> getReportIfExists(const std::shared_ptr<BaseReport>& report, bool create);
  /// The canonical report of a repository location; with `create`, a missing one is
  /// made (metadata with the location and its short name, this connection, no uuid).
  /// Empty for a missing or empty location.
  std::shared_ptr<Report> getReportForLocation(const vorn::Text& location, bool create);
  /// The canonical report of the metadata's location, whose own metadata is kept; with
  /// `create`, a missing one is made around `meta`. Empty for a missing or empty location.
  std::shared_ptr<Report> getReportForMetadata(const std::shared_ptr<ReportMetadata>& meta, bool create);
  /// Every report of the location index in location order; an empty handle (not an
  /// empty vector) when there is none.
  std::shared_ptr<std::vector<std::shared_ptr<Report>>> getAllKnownReports() const;
  /// The depot's subscribed report of that uuid; empty without depot.
  std::shared_ptr<Report> getSubscribedReport(const vorn::Text& uuid) const;
  /// The last "/"-separated name of a location, without a closing " (...)" part: "Sales "
  /// for "/Team/Sales (Report)". Empty for an empty location.
  static vorn::Text getShortNameFromLocation(const vorn::Text& location);
  /// [cacheDirectoryPath, reportSubdirectory, uuid], as plain text joined with "/" when
  /// `relative`, else fully qualified; assigns the uuid when missing. Empty without
  /// report, depot or those settings.
  vorn::Text getReportSubdirectoryPath(const std::shared_ptr<Report>& report, bool relative) const;
  /// No collection holds the report.
  static bool isRemovable(const std::shared_ptr<Report>& report);
  /// The report's connection keeps no report data on the device.
  bool isTethered(const std::shared_ptr<BaseReport>& report) const;
  /// Opens a report of a tethered connection: display record and subscription, then a
  /// fetch only when its metadata is incomplete (else FULFILLED at once, without event).
  std::shared_ptr<Voucher> initializeTetheredReport(const vorn::Text& location, SubscribeMethod::type method);
  std::shared_ptr<Voucher> initializeTetheredReport(const std::shared_ptr<Report>& report,
                                                    SubscribeMethod::type method);
  /// A subscribed report becomes a zombie (REPORT_DELETED on it, kept in the catalogue);
  /// any other is forgotten, with its server thumbnail file and its comment manager.
  void deleteReport(const std::shared_ptr<Report>& report);
  /// Strips a report the depot no longer subscribes: listener, files, package, display
  /// record, auxiliary data, alerts, comment manager, uuid. The files of a report on
  /// screen go when the host closes it. A report still subscribed is left as it is.
  void cleanupSubscribedReport(const std::shared_ptr<Report>& report);
  /// Deletes the report's folder and download status unless it is on screen; a download
  /// the download manager still tracks for it is cancelled first.
  void cleanupReportArtifacts(const std::shared_ptr<Report>& report);
  void cleanupReportArtifacts(const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports);
  void cleanupReportArtifacts(const std::vector<std::shared_ptr<Report>>& reports);
  /// Forgets each report that is neither a favorite nor subscribed, with its comment
  /// manager.
  void releaseTheseReports(const std::shared_ptr<std::set<std::shared_ptr<Report>>>& reports);
  /// The host shows the report: displayed, last viewed now.
  void reportOpened(const std::shared_ptr<Report>& report);
  /// The host hides the report; a tethered report's files go, and so do those of a
  /// report removed while it was shown, unless it was subscribed again meanwhile.
  void reportClosed(const std::shared_ptr<Report>& report);

  // ----- status and progress (read only)

  /// The word the host shows beside a report (see `ReportStatus`).
  ReportStatus::type getReportStatus(const std::shared_ptr<BaseReport>& report) const;
  /// The share of required assets dealt with (failed ones count), 0 to 1; -1 when no
  /// progress can be told.
  float getSubscriptionProgress(const std::shared_ptr<Report>& report) const;

  // ----- printing and sharing

  /// Has the server print the report to PDF, generating it first unless a BASELINE
  /// package of today can be printed. With `shouldAutoDownloadPrintedReports` the PDF
  /// is stored in the report's folder as `fileName` (default "report.pdf", or
  /// "report.<sha1 of state>.pdf" with a state); otherwise the server's address of it is
  /// answered. FULFILLED with a `FileLocation`. The given print setup's gaps (locale,
  /// UTC offset, cover-page date) are filled in place. Refused at once:
  /// UNSUPPORTED_REQUEST without EXPORT_PDF (level 2) or when the server or the object
  /// type does not print (level 0), LOCAL_RESOURCE_EXPIRED, INVALID_ARGUMENTS,
  /// CONFIGURATION_ERROR (no output path), or the admission warning.
  std::shared_ptr<Voucher> printReport(const std::shared_ptr<PrintSetup>& setup, const std::shared_ptr<Report>& report,
                                       const vorn::Text& reportState, const vorn::Text& fileName);
  std::shared_ptr<Voucher> printReport(const std::shared_ptr<PrintSetup>& setup, const vorn::Text& location,
                                       const vorn::Text& reportState, const vorn::Text& fileName);
  /// EXPORT_PDF, a server that prints and a metadata type it prints.
  static bool isPrintable(const std::shared_ptr<BaseReport>& report);
  static bool doesConnectionSupportPrinting(const std::shared_ptr<Connection>& connection);
  static bool doesObjectTypeSupportPrinting(const std::shared_ptr<Connection>& connection, const vorn::Text& type);
  /// The report's share link, completed with the server's scheme, host and port where
  /// it lacks them; no request. Empty for a report that is not valid or has none.
  vorn::Text getShareURL(const std::shared_ptr<BaseReport>& report) const;

  // ----- alerts (PERSONALIZATION)

  /// The report's alerts; FULFILLED with the report, its `alertableItems` replaced.
  std::shared_ptr<Voucher> getAlertableItems(const std::shared_ptr<Report>& report);
  /// Subscribes to or drops one alert, then fetches the list again on the same servicer.
  std::shared_ptr<Voucher> subscribeToAlert(const std::shared_ptr<Report>& report, const vorn::Text& alertName);
  std::shared_ptr<Voucher> unsubscribeFromAlert(const std::shared_ptr<Report>& report, const vorn::Text& alertName);

  // ----- search, data item labels, data proxy, comments, thumbnails

  /// Searches the server; FULFILLED with a `Collection` of canonical reports where the
  /// catalogue holds them and bare `BaseReport`s otherwise (none is registered).
  /// SERVER_UNAVAILABLE (level 0) at once when the server does not search.
  std::shared_ptr<Voucher> searchForReports(const vorn::Text& text, std::uint32_t count, const vorn::Text& filter);
  /// Words become prefix queries ("sales* east*"); a text with "*", "+", "-" or a
  /// double quote is taken as it stands, trimmed. Empty for no words.
  static vorn::Text buildSearchQuery(const vorn::Text& text);
  /// FULFILLED with the report, whose `duids` then holds the labels.
  std::shared_ptr<Voucher> getDuidLabels(const std::shared_ptr<Report>& report);
  /// Hands a data query (a `vorn::NetworkDataEvent` REQUEST whose body the host filled)
  /// to the report; its manager sends it by POST to the package's REQUERY address and
  /// the answer reaches the event's listeners: -1 without relay or for a report that no
  /// manager serves (one not subscribed), 400 without address.
  static void handleDataQuery(const std::shared_ptr<vorn::PortableEvent>& event, const std::shared_ptr<Report>& report);
  /// The report's comment manager, made on first use and kept until the report is
  /// cleaned up or forgotten (`deleteReport`, `releaseTheseReports`; a manager with a
  /// request under way stays), after which the next call makes a new one. Empty for a
  /// report that is not valid.
  std::shared_ptr<CommentManager> getCommentManager(const std::shared_ptr<Report>& report);
  /// The report's server thumbnail through the thumbnail manager of its connection.
  std::shared_ptr<Voucher> getThumbnail(const std::shared_ptr<BaseReport>& report);
  /// Where that thumbnail lies (whether or not the file exists).
  vorn::Text getThumbnailPath(const std::shared_ptr<BaseReport>& report) const;

  // ----- manager base

  /// Cancels the operation of the voucher. A chain that waits for the tick of its next
  /// check ends at once, without that check.
  std::shared_ptr<TransportWarning> cancel(const std::shared_ptr<Voucher>& voucher) override;
  /// Cancels every running chain, those waiting for a check's tick too, then forgets the
  /// update check in flight; the comment managers of the reports quiesce with it.
  std::shared_ptr<TransportWarning> quiesce() override;
  /// Ends this manager's operations and those of its comment managers.
  void endAllCommitments() override;
  vorn::Text getManagerType() const override;

protected:
  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;
  void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) override;
  void clearCommitment(const void* address) override;
  void handleConnectionVersionChanged() override;

private:
  explicit ReportManager(std::shared_ptr<Connection> connection);

  // Common steps of the chains.
  bool scheduleChain(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);
  void endVoucherWith(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher,
                      int type);
  void logActivity(Activity::type activity, ActivityStatus::type status);
  void pollLater(const std::shared_ptr<RequestServicer>& servicer, std::shared_ptr<Request> request);
  /// Serves the next link of a cancelled chain that waits for a check's tick now: it
  /// ends as cancelled instead of at the tick, which a quiesce holds back.
  void endCancelledPoll(const RequestServicer* servicer);
  std::shared_ptr<Request> makeGenerateRequest(const std::shared_ptr<ReportMetadata>& meta, bool withDebug) const;

  // Retrieval and generation.
  std::shared_ptr<Voucher> retrieve(const std::shared_ptr<Report>& report, SubscribeMethod::type method);
  void handleGenerateResponse(const std::shared_ptr<RequestServicer>& servicer,
                              const std::shared_ptr<Voucher>& voucher);
  void handleGetReportResponse(const std::shared_ptr<RequestServicer>& servicer,
                               const std::shared_ptr<Voucher>& voucher);

  // Subscription and package fold-in.
  void addToDepot(const std::shared_ptr<Depot>& depot, const std::shared_ptr<Report>& report);
  void assignUUID(const std::shared_ptr<Depot>& depot, const std::shared_ptr<Report>& report) const;
  void initializeDisplayRecord(const std::shared_ptr<Report>& report, SubscribeMethod::type method) const;
  static std::shared_ptr<ReportManifest> getManifestForDataLevel(const std::shared_ptr<ReportMetadata>& meta,
                                                                 ReportDataLevel::type level);
  static bool isDownloadableAsset(ReportAssetURLType::type type);
  void updateSubscribedReport(const std::shared_ptr<Report>& report, const std::shared_ptr<ReportManifest>& manifest);
  /// Gives the report the asset list of a new package; the download manager's `rebase`
  /// then moves its download onto it.
  static void takeAssetList(const std::shared_ptr<Report>& report,
                            const std::vector<std::shared_ptr<ReportAsset>>& assets);
  void listenForDataQueries(const std::shared_ptr<Report>& report);
  void cancelTrackedDownload(const std::shared_ptr<Report>& report);

  // Update checks.
  void handleCheckForUpdatesResponse(const std::shared_ptr<RequestServicer>& servicer,
                                     const std::shared_ptr<Voucher>& voucher);
  void cancelQueuedRegenerations(const std::shared_ptr<RequestServicer>& servicer);

  // The failure path.
  void handleGenerateFailure(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher,
                             int voucherType, int warningType);
  void dispatchWarning(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher,
                       int voucherType, int warningType);
  static vorn::Text getWarningText(const std::shared_ptr<ReportWarning>& warning);
  // A voucher-event handler for a finished regeneration: it reads the event's warning,
  // or the resource a fulfilled voucher carries, and has no effect. Nothing registers
  // it; it is part of the class's interface.
  void regenerateComplete(const std::shared_ptr<vorn::PortableEvent>& event);

  // Catalogue.
  bool isValidReport(const std::shared_ptr<BaseReport>& report) const;
  static bool isMetadataComplete(const std::shared_ptr<ReportMetadata>& meta);
  bool isSubscribed(const std::shared_ptr<Report>& report) const;

  // Printing, alerts, search and labels.
  vorn::Text getPrintOutputPath(const std::shared_ptr<Report>& report, const vorn::Text& state,
                                const vorn::Text& fileName) const;
  void handlePrintResponse(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);
  std::shared_ptr<Voucher> changeAlert(const std::shared_ptr<Report>& report, const vorn::Text& alertName,
                                       bool subscribe);
  void handleAlertResponse(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);
  std::shared_ptr<Report> updateAlertableItems(const std::shared_ptr<Request>& request,
                                               const std::shared_ptr<Response>& response);
  void handleSearchResponse(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);
  void handleDuidLabelsResponse(const std::shared_ptr<RequestServicer>& servicer,
                                const std::shared_ptr<Voucher>& voucher);
  void getData(std::shared_ptr<vorn::PortableEvent> event);

  /// Lets the comment manager of a report the catalogue forgets go, unless a request of
  /// it is still under way.
  void forgetCommentManager(const Report* report);
  /// The depot reaches a report's comment manager only through this manager: their work
  /// ends with this manager's (`quiesce`, `endAllCommitments`).
  void quiesceCommentManagers();
  void endCommentManagersCommitments();

  std::map<const Report*, std::shared_ptr<CommentManager>> commentManagers_;
  std::unique_ptr<ReportCatalogue> catalogue_;
  std::shared_ptr<Voucher> updateCheckVoucher_;
  /// The ticks that the chains waiting for their next check wait for, by servicer.
  std::map<const RequestServicer*, std::weak_ptr<vorn::AbstractCallback>> pollTicks_;
  /// A report whose printout a servicer downloads into its folder, and whether the
  /// report's files were taken (`cleanupReportArtifacts`) while the print was on its way.
  /// The report is held until the answer, so that one removed and let go meanwhile is
  /// still the one its files went with. The answer lands in a hidden file beside the
  /// printout, which replaces the printout only once it proves to be a PDF, so that a
  /// reprint answered with anything else keeps the printout the host was handed.
  struct PrintedReport {
    std::shared_ptr<Report> report;
    vorn::Text folder;
    vorn::Text printout;
    vorn::Text body;
    bool filesTaken = false;
  };
  std::map<const RequestServicer*, PrintedReport> printedReports_;
  /// The report's files went: its printouts on their way are not kept when they come.
  void markPrintoutsUnkept(const std::shared_ptr<Report>& report);
  /// The uuids of reports removed while on screen, whose folders the depot keeps until
  /// the host closes them (`Depot::keepFolderOnScreen`). The report is held, so that
  /// another one made later at its address is not taken for it.
  std::map<std::shared_ptr<Report>, vorn::Text> removedOnScreen_;
};

/// The depot's factory for a connection's report manager: `ReportManager::create`.
TRANSPORT_EXPORT std::shared_ptr<ReportManager> createReportManager(std::shared_ptr<Connection> connection);

}  // namespace transport
