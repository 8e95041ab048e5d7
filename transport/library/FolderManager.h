#pragma once

#include <deque>
#include <memory>
#include <set>

#include "transport/Export.h"
#include "transport/library/AbstractCollectionManager.h"
#include "transport/protocol/SubserviceManager.h"

namespace transport {

class FolderContentResponse;
class FolderManager;

/// The depot's factory for its folder slot.
TRANSPORT_EXPORT std::shared_ptr<FolderManager> createFolderManager(std::shared_ptr<Connection> connection);

/// The folder tree of one server connection, fetched a level at a time and kept offline.
///
/// `getFolderContent` asks the server for one folder's sub-folders and reports and merges
/// the answer into the local `Folder` objects (see `AbstractCollectionManager`), so that
/// the objects keep their identity across refreshes; the reports are the report
/// manager's canonical objects. A report that an answer no longer lists goes to the report
/// manager's `deleteReport` (a subscribed one becomes a zombie), unless another folder of
/// the tree still lists it or it is a favorite that is not subscribed (the favorites hold
/// that object, so the report manager keeps it). The tree lives in memory, survives a restart in the
/// connection's "folderCache.xml" and is kept at or below the configuration's
/// `expandedFolderReportCacheLimit` report entries by collapsing the folders visited
/// longest ago (every fifth answer, and before each save); a collapsed folder's reports go
/// back to the report manager.
///
/// Owned by the depot's folder slot of its connection; the depot restores the cache when
/// it makes the manager and saves it when it quiesces. Main thread only.
class TRANSPORT_EXPORT FolderManager : public SubserviceManager, public AbstractCollectionManager {
public:
  static constexpr unsigned TYPE_ID = 50049;
  /// How many folders whose content arrived last are spared by the first pruning pass.
  static constexpr std::size_t RECENT_FOLDER_COUNT = 10;
  /// Pruning works on every this many content answers.
  static constexpr int PRUNE_INTERVAL = 5;
  /// A folder is oversized when it holds more reports than the limit divided by this.
  static constexpr int OVERSIZED_DIVISOR = 3;
  static constexpr const char* CACHE_FILE_NAME = "folderCache.xml";

  /// Asks the server for `folder`'s content (null or the root: the root). The voucher's
  /// resource is the folder; FULFILLED when the answer was merged. Returned already in
  /// WARNING, without event: INVALID_ARGUMENTS (level 2) for a folder without metadata or
  /// `resourceId` or with an empty one (the root's location), a favorites group, or a
  /// request that fails validation; the refusal of the request engine (a barred device is
  /// also announced on the depot). Ends WARNING, level 2: RESOURCE_NOT_FOUND for return
  /// code 2, SERVICE_FAILURE for another non-zero code, INVALID_MEDIA for an answer that is
  /// no folder listing, LOCAL_RESOURCE_EXPIRED when the folder left the tree or the depot
  /// is gone meanwhile; the tree is then left as it was.
  std::shared_ptr<Voucher> getFolderContent(const std::shared_ptr<Folder>& folder);
  /// The root folder (no metadata, depth 0, on this connection), made on first use.
  std::shared_ptr<Folder> getRootFolder();
  /// Whether the tree has a root (read from the cache or made by a use), without making one.
  bool hasRootFolder() const { return rootFolder_ != nullptr; }
  /// How many report entries the expanded folders of the tree hold.
  int getCurrentNumberOfReportsInCacheFolderTree() const { return numberOfReportsInCacheFolderTree_; }

  /// Reads "folderCache.xml" into the tree, sets every folder's and report's connection
  /// and parent again, and puts the report manager's canonical reports in place of the
  /// copies read; the tree read replaces the one held, and pruning starts afresh on it.
  /// False without a path or readable file; the manager then stays as it was.
  bool restoreFromCache();
  /// Trims the tree (branches in which nothing is open, then a pruning run) and writes
  /// it whole; the old file stays when writing fails. False without a path or root, or
  /// when the file could not be written.
  bool saveToCache();

  /// Sets again, below `folder`, every sub-folder's parent and connection, the index and
  /// the report count, and makes the report entries canonical. Cycle-safe.
  void rebuildIndicies(const std::shared_ptr<Folder>& folder);

  const FolderIndex& getFolderIndex() const { return folderIndex_; }
  const std::deque<std::shared_ptr<Folder>>& getRecentFolders() const { return recentFolders_; }
  const std::set<std::shared_ptr<Folder>>& getOversizedFolders() const { return oversizedFolders_; }

  void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override;
  void collectionItemAdded(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) override {}

  vorn::Text getManagerType() const override;
  unsigned getWrapperTypeId() const override { return TYPE_ID; }

  std::shared_ptr<FolderManager> getSelf() { return std::static_pointer_cast<FolderManager>(shared_from_this()); }

private:
  friend std::shared_ptr<FolderManager> createFolderManager(std::shared_ptr<Connection> connection);

  explicit FolderManager(std::shared_ptr<Connection> connection);
  static std::shared_ptr<FolderManager> create(std::shared_ptr<Connection> connection);

  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;

  vorn::Text getCacheFilePath() const;
  /// Merges one folder listing into `folder` and expands it.
  void applyListing(const std::shared_ptr<FolderContentResponse>& listing, const std::shared_ptr<Folder>& folder,
                    const std::shared_ptr<ReportManager>& reportManager, const std::shared_ptr<Depot>& depot);

  /// A sub-folder that the server no longer lists: its report entries leave the count,
  /// and what still hangs below it leaves the index and the oversized folders, so that
  /// no pruning counts its entries again.
  void forgetSubtree(const std::shared_ptr<Folder>& top);
  /// Gives the report entries of `folder` the connection, makes them canonical where the
  /// report manager holds them and counts them.
  void adoptReports(const std::shared_ptr<Folder>& folder, const std::shared_ptr<ReportManager>& reportManager);

  /// Pruning (FolderPruning.cpp): collapses folders, least recently visited first, until
  /// the tree holds at most the limit's report entries. Works on every fifth call.
  /// `answered`, the folder whose content answer runs it, is spared: the host is about to
  /// be given it, and it shares its visit's time with its ancestors, behind which the
  /// deeper folder would otherwise go first.
  void pruneFolderTree(bool keepSubFolders, const Folder* answered = nullptr);
  /// Drops the folder's reports (handed back to `reportManager`) and, unless
  /// `keepSubFolders`, its sub-folders' reports and lists too.
  void collapseFolder(const std::shared_ptr<Folder>& folder, const std::shared_ptr<ReportManager>& reportManager,
                      bool keepSubFolders);
  /// Cuts off the sub-folder lists of branches in which nothing is expanded; true when
  /// something at or below `folder` is expanded.
  bool abandonCollapsedFoldersInSubtree(const std::shared_ptr<Folder>& folder);

  std::shared_ptr<Folder> rootFolder_;
  FolderIndex folderIndex_;
  std::set<std::shared_ptr<Folder>> oversizedFolders_;
  std::deque<std::shared_ptr<Folder>> recentFolders_;
  int pruneCountdown_ = PRUNE_INTERVAL;
  int numberOfReportsInCacheFolderTree_ = 0;
};

}  // namespace transport
