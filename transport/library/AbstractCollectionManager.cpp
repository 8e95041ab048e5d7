#include "transport/library/AbstractCollectionManager.h"

#include <set>
#include <unordered_set>
#include <vector>

#include "transport/records/Folder.h"
#include "transport/records/FolderMetadata.h"
#include "transport/records/Report.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

using Keys = std::set<std::string>;
using ReportList = vorn::MonitoredVector<std::shared_ptr<Report>>;
using FolderList = vorn::MonitoredVector<std::shared_ptr<Folder>>;

// An empty location names no report: such an entry takes no part, as one without any.
const std::string* locationOf(const std::shared_ptr<ReportMetadata>& meta) {
  if (!meta || vorn::textView(meta->location.get()).empty()) return nullptr;
  return meta->location.get().get();
}

const std::string* locationOf(const std::shared_ptr<Report>& report) {
  return report ? locationOf(report->meta.get()) : nullptr;
}

const std::string* resourceIdOf(const std::shared_ptr<FolderMetadata>& meta) {
  if (!meta || !meta->resourceId.get()) return nullptr;
  return meta->resourceId.get().get();
}

const std::string* resourceIdOf(const std::shared_ptr<Folder>& folder) {
  return folder ? resourceIdOf(folder->meta.get()) : nullptr;
}

// Takes out of the index every folder that still hangs below one of `tops`.
void forgetBelow(const std::vector<std::shared_ptr<Folder>>& tops,
                 AbstractCollectionManager::FolderIndex& folderIndex) {
  std::vector<std::shared_ptr<Folder>> pending(tops);
  std::unordered_set<const Folder*> seen;
  for (const auto& top : tops) seen.insert(top.get());
  while (!pending.empty()) {
    std::shared_ptr<Folder> at = pending.back();
    pending.pop_back();
    const auto& folders = at->folders.get();
    if (!folders) continue;
    for (const auto& sub : *folders) {
      if (!sub || sub->parent.get() != at || !seen.insert(sub.get()).second) continue;
      if (const std::string* id = resourceIdOf(sub)) {
        auto found = folderIndex.find(*id);
        if (found != folderIndex.end() && found->second == sub) folderIndex.erase(found);
      }
      pending.push_back(sub);
    }
  }
}

Keys difference(const Keys& from, const Keys& without) {
  Keys result;
  for (const std::string& key : from)
    if (!without.contains(key)) result.insert(key);
  return result;
}

// Whether `candidate` is `folder` or one of its ancestors. The walk stops at a folder
// already seen, so that a tree that is somehow cyclic cannot hold it.
bool isSelfOrAncestor(const Folder* candidate, const std::shared_ptr<Folder>& folder) {
  std::unordered_set<const Folder*> seen;
  for (std::shared_ptr<Folder> at = folder; at && seen.insert(at.get()).second; at = at->parent.get())
    if (at.get() == candidate) return true;
  return false;
}

// Whether `folder` lies in the sub-folder lists below `candidate`. Those lists can be
// stale (a folder that moved on is still listed by its old parent until that one is
// fetched again), so the parent links alone do not show every loop. Walked with a stack,
// each folder once.
bool liesBelow(const std::shared_ptr<Folder>& folder, const std::shared_ptr<Folder>& candidate) {
  std::unordered_set<const Folder*> seen{candidate.get()};
  std::vector<const Folder*> pending{candidate.get()};
  while (!pending.empty()) {
    const Folder* at = pending.back();
    pending.pop_back();
    const auto& folders = at->folders.get();
    if (!folders) continue;
    for (const auto& sub : *folders) {
      if (!sub || !seen.insert(sub.get()).second) continue;
      if (sub == folder) return true;
      pending.push_back(sub.get());
    }
  }
  return false;
}

// Whether attaching `candidate` under `parent` would close a loop.
bool wouldCloseLoop(const std::shared_ptr<Folder>& candidate, const std::shared_ptr<Folder>& parent) {
  if (isSelfOrAncestor(candidate.get(), parent)) return true;
  // A folder already attached here closes no new loop; only a move needs the walk.
  return candidate->parent.get() != parent && liesBelow(parent, candidate);
}

std::shared_ptr<Folder> makeFolder(const std::shared_ptr<FolderMetadata>& meta, const std::shared_ptr<Folder>& parent) {
  auto folder = Folder::create();
  folder->meta = meta;
  folder->isExpanded = false;
  folder->connection = parent->connection.get();
  return folder;
}

}  // namespace

void AbstractCollectionManager::reconcileReports(const std::shared_ptr<Folder>& folder,
                                                 const std::shared_ptr<ReportMetadatas>& metadatas,
                                                 const std::shared_ptr<ReportManager>& reportManager,
                                                 const std::shared_ptr<AbstractCollectionManager>& collectionManager) {
  if (!folder || !reportManager) return;
  const std::shared_ptr<ReportList> current = folder->reports.get();

  Keys present;
  std::map<std::string, std::shared_ptr<Report>> byLocation;
  // A zombie entry is never present, so that a listing which drops it changes no set:
  // the list must still be rebuilt, or the folder keeps showing it.
  bool heldZombie = false;
  if (current) {
    for (const auto& report : *current) {
      const std::string* location = locationOf(report);
      if (report && report->isZombie.get()) heldZombie = true;
      if (!location || report->isZombie.get()) continue;
      present.insert(*location);
      byLocation[*location] = report;
    }
  }
  Keys listed;
  if (metadatas) {
    for (const auto& meta : *metadatas)
      if (const std::string* location = locationOf(meta)) listed.insert(*location);
  }
  const Keys removed = difference(present, listed);
  const Keys added = difference(listed, present);

  if (!removed.empty() && current) {
    // A snapshot: the hook may change the folder's list. The hook hears of each dropped
    // report once, also where the list held it twice.
    const std::vector<std::shared_ptr<Report>> entries = current->elements();
    Keys told;
    for (const auto& report : entries) {
      const std::string* location = locationOf(report);
      if (!location || !removed.contains(*location) || !told.insert(*location).second) continue;
      std::shared_ptr<Report> canonical = reportManager->getReportForMetadata(report->meta.get(), false);
      if (canonical && collectionManager) collectionManager->collectionItemRemoved(canonical, reportManager);
    }
  }
  if (!added.empty()) {
    for (const auto& meta : *metadatas) {
      const std::string* location = locationOf(meta);
      if (!location || !added.contains(*location)) continue;
      if (auto report = reportManager->getReportForMetadata(meta, true)) byLocation[*location] = report;
    }
  }
  // A report that stays may have been let go by the report manager meanwhile (another
  // tree's pruning released it) and be known there now by another object, or not at
  // all: it is bound to the canonical report again, or made canonical itself, so that
  // one report stays one object in every tree.
  bool exchanged = false;
  for (const std::string& location : present) {
    if (!listed.contains(location)) continue;
    std::shared_ptr<Report>& report = byLocation[location];
    std::shared_ptr<Report> canonical = reportManager->getReportIfExists(report, true);
    if (!canonical || canonical == report) continue;
    report = canonical;
    exchanged = true;
  }

  std::vector<std::shared_ptr<Report>> rebuilt;
  if (metadatas) {
    rebuilt.reserve(metadatas->size());
    for (const auto& meta : *metadatas) {
      const std::string* location = locationOf(meta);
      if (!location) continue;
      auto found = byLocation.find(*location);
      if (found == byLocation.end()) continue;
      const std::shared_ptr<Report>& report = found->second;
      // The new metadata replaces the old whether or not anything in it changed.
      report->meta = meta;
      report->connection = reportManager->getConnection();
      rebuilt.push_back(report);
    }
  }
  if (removed.empty() && added.empty() && !exchanged && !heldZombie) return;
  folder->reports = rebuilt.empty() ? nullptr : ReportList::create(rebuilt);
}

void AbstractCollectionManager::reconcileSubFolders(const std::shared_ptr<Folder>& parent,
                                                    const std::shared_ptr<FolderMetadatas>& metadatas,
                                                    FolderIndex& folderIndex) {
  if (!parent) return;
  const std::shared_ptr<FolderList> current = parent->folders.get();

  Keys present;
  std::map<std::string, std::shared_ptr<Folder>> presentById;
  if (current) {
    for (const auto& folder : *current)
      if (const std::string* id = resourceIdOf(folder)) {
        present.insert(*id);
        presentById.emplace(*id, folder);
      }
  }
  Keys listed;
  if (metadatas) {
    for (const auto& meta : *metadatas)
      if (const std::string* id = resourceIdOf(meta)) listed.insert(*id);
  }
  const Keys removed = difference(present, listed);
  const Keys added = difference(listed, present);

  // A folder that the server now lists elsewhere was already re-indexed under its new
  // parent, so the old parent erases a key only while it still names its own folder.
  std::vector<std::shared_ptr<Folder>> gone;
  for (const std::string& id : removed) {
    auto found = folderIndex.find(id);
    if (found == folderIndex.end() || found->second != presentById[id]) continue;
    if (found->second->parent.get() == parent) {
      gone.push_back(found->second);
      folderIndex.erase(found);
    }
  }
  for (const std::string& id : listed) {
    if (folderIndex.contains(id)) continue;
    // Present here but missing from the index (it left the index through a move that
    // came back): index it again instead of losing it.
    if (auto kept = presentById.find(id); kept != presentById.end()) folderIndex.emplace(id, kept->second);
  }
  if (!added.empty()) {
    for (const auto& meta : *metadatas) {
      const std::string* id = resourceIdOf(meta);
      if (!id || !added.contains(*id) || folderIndex.contains(*id)) continue;
      folderIndex.emplace(*id, makeFolder(meta, parent));
    }
  }

  std::vector<std::shared_ptr<Folder>> rebuilt;
  // Whether an entry of the list is to be another object than the one the list holds
  // now: a fresh folder in a cyclic place, or the index's folder where the list holds a
  // second object of that id (a tree read back from a cache that held a moved folder
  // under both parents).
  bool exchanged = false;
  if (metadatas) {
    rebuilt.reserve(metadatas->size());
    for (const auto& meta : *metadatas) {
      const std::string* id = resourceIdOf(meta);
      if (!id) continue;
      auto found = folderIndex.find(*id);
      if (found == folderIndex.end()) continue;
      std::shared_ptr<Folder> folder = found->second;
      // A listing that names the parent, one of its ancestors or a folder that still
      // lists the parent below it as a sub-folder would make the tree a cycle; the entry
      // gets a folder of its own instead.
      if (wouldCloseLoop(folder, parent)) folder = makeFolder(meta, parent);
      if (auto kept = presentById.find(*id); kept != presentById.end() && kept->second != folder) exchanged = true;
      folder->meta = meta;
      folder->parent = parent;
      folder->depth = parent->depth.get() + 1;
      rebuilt.push_back(folder);
    }
  }
  // What still hangs below a folder that left goes from the index with it, or the index
  // would keep every sub-folder the server took away; one that this listing placed
  // elsewhere names another parent by now and stays.
  forgetBelow(gone, folderIndex);
  if (removed.empty() && added.empty() && !exchanged) return;
  parent->folders = rebuilt.empty() ? nullptr : FolderList::create(rebuilt);
}

void AbstractCollectionManager::updateFolderLastVisitedTime(const std::shared_ptr<Folder>& folder,
                                                            vorn::DateTime time) {
  std::unordered_set<const Folder*> seen;
  for (std::shared_ptr<Folder> at = folder; at && seen.insert(at.get()).second; at = at->parent.get())
    at->lastVisited = time;
}

}  // namespace transport
