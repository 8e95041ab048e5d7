#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "transport/library/AbstractCollectionManager.h"
#include "transport/protocol/SubserviceManager.h"
#include "transport/records/Enumerations.h"
#include "vorn/text/Text.h"

namespace transport {

class BaseReport;
class BatchUpdateStatus;
class Depot;
class Folder;
class Report;
class ReportManager;
class Request;
class RequestServicer;
class Voucher;
class FavoritesManager;

/// The depot's factory for its favorites slot.
TRANSPORT_EXPORT std::shared_ptr<FavoritesManager> createFavoritesManager(std::shared_ptr<Connection> connection);

/// The user's favorites on one connection, kept in step with the server and with the
/// cache file "favoritesCache.xml".
///
/// The tree's root stands for the user's favorites; its sub-folders are the favorites
/// groups, each holding its favorite reports (the report manager's canonical objects, so
/// that one report is one object everywhere). `getFavorites` fetches one level at a time;
/// `updateFavoriteReportStatus` sets `isFavorite` on every known report of the connection
/// from the server's flat list. Adding, removing and the groups change the server first
/// and the local tree once the server has answered; a batch runs as one chain of requests
/// on one servicer under one voucher, whose `BatchUpdateStatus` counts each report as
/// refused at once (invalid), pending, successful or unsuccessful.
///
/// Every operation returns its voucher at once. A refusal before anything is sent comes
/// back already in state WARNING (level 2) without event: UNSUPPORTED_REQUEST when a
/// change lacks the PERSONALIZATION capability, INVALID_ARGUMENTS for a report, folder,
/// group or list that cannot be used, or the request engine's refusal. Otherwise the
/// voucher ends exactly once, with one `VoucherEvent`: FULFILLED; WARNING with
/// RESOURCE_NOT_FOUND (return code 2) or SERVICE_FAILURE (any other non-zero code), the
/// tree unchanged; WARNING INVALID_MEDIA when an answer could not be read;
/// LOCAL_RESOURCE_EXPIRED when the folder of an answer has left the tree or the depot
/// or report manager is gone; or the servicer's warning (CANCELLED after a
/// cancellation). A batch ends FULFILLED even when links failed: its counts tell.
///
/// Made by the depot's manager slot of its connection, which restores the cache at once
/// and saves it on quiesce. Holds the depot weakly. Main thread only.
class TRANSPORT_EXPORT FavoritesManager : public SubserviceManager, public AbstractCollectionManager {
public:
  static constexpr unsigned TYPE_ID = 50041;
  static constexpr const char* CACHE_FILE_NAME = "favoritesCache.xml";

  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  vorn::Text getManagerType() const override;

  // ----- the tree and reading it

  /// The root, empty before the first restore or root answer.
  const std::shared_ptr<Folder>& getRootFavoritesFolder() const { return rootFolder_; }
  /// The group of the tree at `location`; empty when none is indexed there.
  std::shared_ptr<Folder> getFolderForLocation(const std::string& location) const;

  /// Fetches one level: the root for an empty handle, the root itself, a folder without
  /// metadata or one whose location is empty (which the server reads as the root); with
  /// `expandSubFolders` each valid sub-group that names a location one level deeper, on the
  /// same voucher. The requested resource is the folder fetched. INVALID_ARGUMENTS for a
  /// folder that `isValidFolder` refuses. Needs no capability.
  std::shared_ptr<Voucher> getFavorites(const std::shared_ptr<Folder>& folder, bool expandSubFolders = false);
  /// Fetches the flat list of the connection's favorites and sets `isFavorite` on every
  /// report the report manager knows, making reports for listed locations it does not.
  std::shared_ptr<Voucher> updateFavoriteReportStatus();

  // ----- changes (PERSONALIZATION)

  /// Adds a report to `folder` (the root for an empty handle or the root). The base
  /// report is promoted to the connection's canonical report first (see
  /// `getReportFromBaseReport`), also when the call is then refused. The requested
  /// resource is the report; the answer sets `isFavorite` and appends the report to
  /// `folder` when one was given.
  std::shared_ptr<Voucher> addFavorite(const std::shared_ptr<BaseReport>& report,
                                       const std::shared_ptr<Folder>& folder);
  /// Adds a batch: each report promoted, those that `isValidReport` refuses counted as
  /// invalid, the others sent one after another. INVALID_ARGUMENTS for an invalid folder
  /// or an empty list; when no report is valid, the request engine's INVALID_ARGUMENTS
  /// with the status in the voucher.
  std::shared_ptr<Voucher> addFavorites(const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports,
                                        const std::shared_ptr<Folder>& folder);
  /// Removes a report from the folder it stands in directly (the root must be passed as
  /// the root). The answer clears `isFavorite` and takes the report's last entry out of
  /// that folder.
  std::shared_ptr<Voucher> removeFavorite(const std::shared_ptr<Report>& report, const std::shared_ptr<Folder>& folder);
  /// Removes a batch; reports that are invalid or not directly in `folder` count as
  /// invalid. Refusals as `addFavorites`.
  std::shared_ptr<Voucher> removeFavorites(const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports,
                                           const std::shared_ptr<Folder>& folder);
  /// Creates a group named `name` under `folder`. The fulfilled voucher's requested
  /// resource is the new group (type FAVORITES_GROUP), whose location the server gave; it
  /// is not put into the tree: it appears with the next fetch of its parent.
  std::shared_ptr<Voucher> addFavoriteGroup(const vorn::Text& name, const std::shared_ptr<Folder>& folder);
  /// Deletes a group (a folder of type FAVORITES_GROUP). The answer takes every entry of
  /// it out of its parent's sub-folders and it and the groups below it out of the index.
  /// The flags of its reports stay until the next flat list: the tree may not hold every
  /// group that still lists one.
  std::shared_ptr<Voucher> removeFavoriteGroup(const std::shared_ptr<Folder>& group);
  /// Renames a group. The answer sets its short name, replaces the last occurrence of the
  /// old short name in its display name, and moves it to the location the server gave,
  /// in the index too.
  std::shared_ptr<Voucher> renameFavoriteGroup(const vorn::Text& name, const std::shared_ptr<Folder>& group);

  // ----- questions (no traffic)

  /// The report's `isFavorite`; false for a bare `BaseReport` or an empty handle.
  static bool isFavorite(const std::shared_ptr<BaseReport>& report);
  /// Whether that very report object stands in the folder's own reports.
  bool isFavoriteInFolder(const std::shared_ptr<BaseReport>& report, const std::shared_ptr<Folder>& folder) const;
  bool isRootFavorite(const std::shared_ptr<BaseReport>& report) const;
  /// Editable where the connection grants PERSONALIZATION; a favorite only where it
  /// stands directly in the root. Without depot nothing is editable.
  FavoriteState::type getFavoriteState(const std::shared_ptr<Depot>& depot,
                                       const std::shared_ptr<BaseReport>& report) const;
  /// True for an empty handle (the root), the root, and folders of type FAVORITES_FOLDER
  /// or FAVORITES_GROUP.
  bool isValidFolder(const std::shared_ptr<Folder>& folder) const;
  /// A live, non-zombie report of this connection with a location.
  bool isValidReport(const std::shared_ptr<Report>& report) const;
  /// Every name is accepted; the server judges it.
  static bool isValidGroupName(const vorn::Text& name);
  /// "Batch Update Complete - Successful = S, Failed = F, Invalid = I, Pending = P" and a
  /// newline; the first three words alone for an empty handle.
  static vorn::Text getBatchUpdateCompletionStatus(const std::shared_ptr<BatchUpdateStatus>& status);

  // ----- cache

  /// Reads "favoritesCache.xml" into the tree and rebuilds the index with canonical
  /// reports; false (with a fresh root) when there is no readable file.
  bool restoreFromCache();
  /// Writes the tree through the manager base's cache helper; false without path or root,
  /// or when writing failed (the old file then stays).
  bool saveToCache() const;

  // ----- hooks of the reconciliation

  /// A report that left a favorites folder is no favorite there any more.
  void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override;
  void collectionItemAdded(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override;

protected:
  explicit FavoritesManager(std::shared_ptr<Connection> connection);

  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;
  void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) override;

  vorn::Text getCacheFilePath() const;
  /// Takes the last entry of `report` out of `folder`, and out of every sub-folder when
  /// `recursive`.
  void removeFavoriteReport(const std::shared_ptr<Report>& report, const std::shared_ptr<Folder>& folder,
                            bool recursive);
  void markAllReportsAsFavorites(const std::shared_ptr<Folder>& folder);
  /// Takes a group out of its parent's list, every entry of it, and it and the groups
  /// below it out of the index; its reports keep their flags.
  void takeGroupOutOfTree(const std::shared_ptr<Folder>& group);
  static void clearFavoriteStatus(const std::vector<std::shared_ptr<Report>>& reports);
  /// Clears `isFavorite` on every report the connection's report manager knows.
  void clearFavoriteStatusForAllReports();
  /// Sets parent links, the index and canonical reports below `folder` (the whole index
  /// when it is the root); walks without recursion and visits each folder once.
  void rebuildIndicies(const std::shared_ptr<Folder>& folder);

private:
  friend std::shared_ptr<FavoritesManager> createFavoritesManager(std::shared_ptr<Connection> connection);

  /// The manager of `connection` with an empty tree; only the depot's factory calls it.
  static std::shared_ptr<FavoritesManager> create(std::shared_ptr<Connection> connection);

  /// The connection's canonical report for `report`, made when needed; a bare base report
  /// is marked `promoted` and hears `PROMOTION`. Empty without depot or report manager.
  std::shared_ptr<Report> getReportFromBaseReport(const std::shared_ptr<BaseReport>& report);
  std::shared_ptr<ReportManager> getReportManager() const;
  /// A voucher already in WARNING, level 2, without event.
  static std::shared_ptr<Voucher> refuse(int warningType);
  bool mayChange() const;
  /// A folder a change may be sent for: `isValidFolder`, and the root (or an empty
  /// handle) or a folder with a location.
  bool isValidTarget(const std::shared_ptr<Folder>& folder) const;
  /// One chain of `requests` on one servicer under one voucher, whose batch status counts
  /// `total` reports.
  std::shared_ptr<Voucher> startBatch(const std::vector<std::shared_ptr<Request>>& requests, std::size_t total);

  // Answer branches; each returns the warning type that ends the voucher, 0 for success.
  int answerFolder(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);
  int answerFlatList(const std::shared_ptr<RequestServicer>& servicer);
  int answerChange(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);

  std::shared_ptr<Folder> rootFolder_;
  std::map<std::string, std::shared_ptr<Folder>> locationIndex_;
  /// The groups this manager made, by the location the server gave, for as long as the
  /// host holds them: a change answered for one that the tree does not hold yet finds it.
  std::map<std::string, std::weak_ptr<Folder>> madeGroups_;
};

}  // namespace transport
