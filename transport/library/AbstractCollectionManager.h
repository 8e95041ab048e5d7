#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "vorn/text/TimeUtilities.h"

namespace transport {

class Folder;
class FolderMetadata;
class Report;
class ReportManager;
class ReportMetadata;

/// The reconciliation that the managers of server content trees (folders, favorites,
/// collections) share: it merges one server listing of a folder, the flat lists of its
/// sub-folders' and reports' metadata, into the local `Folder` that holds the earlier
/// answer, so that local objects keep their identity across refreshes and the host's
/// references and listeners stay valid.
///
/// The mix-in holds no state: the merges are static and work on the folders and on the
/// caller's folder index (every non-root folder of the tree by its `resourceId`). A
/// manager inherits it beside `SubserviceManager` and hears, through
/// `collectionItemRemoved`, of every report that left a folder. Main thread only: the
/// managers call it from their answer handlers, `reconcileSubFolders` first and
/// `reconcileReports` second, for the same folder.
class TRANSPORT_EXPORT AbstractCollectionManager {
public:
  using FolderIndex = std::map<std::string, std::shared_ptr<Folder>>;
  using FolderMetadatas = std::vector<std::shared_ptr<FolderMetadata>>;
  using ReportMetadatas = std::vector<std::shared_ptr<ReportMetadata>>;

  AbstractCollectionManager(const AbstractCollectionManager&) {}
  AbstractCollectionManager& operator=(const AbstractCollectionManager&) { return *this; }
  virtual ~AbstractCollectionManager() = default;

  /// A report that the server no longer lists in a folder, as the report manager's
  /// canonical object.
  virtual void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) = 0;
  /// Never called by the merges; the managers do nothing here.
  virtual void collectionItemAdded(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) = 0;

  /// Merges the server's report list (null: an empty list) into `folder`'s `reports`.
  /// Reports are identified by their metadata's `location` (an empty one names none and
  /// takes no part, as a missing one); zombies count as absent. Each
  /// present report that the server dropped goes to `collectionManager`'s
  /// `collectionItemRemoved` (when it is given and the report manager still knows the
  /// report); each new location gets the report manager's canonical report
  /// (`getReportForMetadata(metadata, true)`). Every listed report gets the new metadata
  /// object and the report manager's connection. A report that stays is the report
  /// manager's canonical one again when the manager let it go meanwhile (it is entered
  /// anew, or exchanged for the object the manager now holds for its location). When
  /// nothing was added, removed or exchanged the list object and its order stay;
  /// otherwise a new list in the server's order replaces it, or no list when it would be
  /// empty. Nothing happens without folder or report manager. O(n log n) in the two lists.
  static void reconcileReports(const std::shared_ptr<Folder>& folder, const std::shared_ptr<ReportMetadatas>& metadatas,
                               const std::shared_ptr<ReportManager>& reportManager,
                               const std::shared_ptr<AbstractCollectionManager>& collectionManager);

  /// Merges the server's sub-folder list (null: an empty list) into `parent`'s `folders`
  /// and keeps `folderIndex` current. A listed id that the index holds reuses that folder
  /// (a folder moved here); a new one is made (not expanded, on the parent's connection).
  /// Every listed folder gets the new metadata, `parent` and depth + 1. A folder that
  /// would become its own ancestor (a cyclic listing) is not attached: a fresh folder
  /// takes its place in the list, and the index keeps the original. A dropped id leaves
  /// the index only when the index still maps it to that very sub-folder of this parent
  /// (it did not move elsewhere), and takes along each folder still below it that the
  /// index maps (one this listing placed here stays). When nothing was added or removed
  /// and every entry is already the index's folder, the list object stays; otherwise a
  /// new list holds the index's folders, so that an answer for a listed folder reaches
  /// the object listed.
  static void reconcileSubFolders(const std::shared_ptr<Folder>& parent,
                                  const std::shared_ptr<FolderMetadatas>& metadatas, FolderIndex& folderIndex);

  /// Stamps `time` as `lastVisited` on `folder` and every ancestor up to the root (or a
  /// folder whose parent is gone); stops at a folder already stamped in this walk.
  static void updateFolderLastVisitedTime(const std::shared_ptr<Folder>& folder, vorn::DateTime time);

protected:
  AbstractCollectionManager() = default;
};

}  // namespace transport
