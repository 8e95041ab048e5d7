// Keeps the folder tree at or below the configuration's report limit by collapsing the
// folders visited longest ago, and cuts off closed branches before the tree is saved.
#include <climits>
#include <queue>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "transport/depot/Depot.h"
#include "transport/library/FolderManager.h"
#include "transport/library/FolderTree.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Folder.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

// The folder visited longest ago comes first; among equal visits the deeper one.
struct VisitedLater {
  bool operator()(const std::shared_ptr<Folder>& a, const std::shared_ptr<Folder>& b) const {
    if (a->lastVisited.get() != b->lastVisited.get()) return a->lastVisited.get() > b->lastVisited.get();
    return a->depth.get() < b->depth.get();
  }
};
using Candidates = std::priority_queue<std::shared_ptr<Folder>, std::vector<std::shared_ptr<Folder>>, VisitedLater>;

}  // namespace

void FolderManager::pruneFolderTree(bool keepSubFolders, const Folder* answered) {
  if (--pruneCountdown_ > 0) return;
  pruneCountdown_ = PRUNE_INTERVAL;
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  const int limit = configuration ? configuration->expandedFolderReportCacheLimit.get() : INT_MAX;
  if (numberOfReportsInCacheFolderTree_ <= limit) return;
  std::shared_ptr<ReportManager> reportManager = depot->getReportManager(getConnection());

  auto collapseWhileOver = [&](Candidates& candidates) {
    while (numberOfReportsInCacheFolderTree_ > limit && !candidates.empty()) {
      std::shared_ptr<Folder> folder = candidates.top();
      candidates.pop();
      collapseFolder(folder, reportManager, keepSubFolders);
    }
  };
  const std::set<const Folder*> recent = [&] {
    std::set<const Folder*> addresses;
    for (const auto& folder : recentFolders_) addresses.insert(folder.get());
    return addresses;
  }();
  Candidates candidates;
  for (const auto& folder : oversizedFolders_)
    if (!recent.contains(folder.get()) && folder.get() != answered) candidates.push(folder);
  collapseWhileOver(candidates);
  if (numberOfReportsInCacheFolderTree_ <= limit) return;
  // Recent folders are candidates too in the second pass: the limit holds over recency.
  for (const auto& [id, folder] : folderIndex_)
    if (folder->isExpanded.get() && folder.get() != answered) candidates.push(folder);
  collapseWhileOver(candidates);
}

void FolderManager::collapseFolder(const std::shared_ptr<Folder>& folder,
                                   const std::shared_ptr<ReportManager>& reportManager, bool keepSubFolders) {
  if (!folder) return;
  auto collapseOne = [&](const std::shared_ptr<Folder>& at) {
    if (!keepSubFolders) at->folders = nullptr;
    if (const auto& reports = at->reports.get()) {
      // The report manager lets its reports go while the folder still lists them; then
      // every entry leaves the count, a report held twice included, and the list goes.
      auto distinct = std::make_shared<std::set<std::shared_ptr<Report>>>(reports->begin(), reports->end());
      distinct->erase(nullptr);
      if (reportManager) reportManager->releaseTheseReports(distinct);
      numberOfReportsInCacheFolderTree_ -= static_cast<int>(reports->size());
      at->reports = nullptr;
    }
    oversizedFolders_.erase(at);
    at->isExpanded = false;
  };
  // Without its sub-folders a folder goes last, after every folder below it.
  if (keepSubFolders)
    collapseOne(folder);
  else
    forEachFolderBottomUp(folder, collapseOne);
}

bool FolderManager::abandonCollapsedFoldersInSubtree(const std::shared_ptr<Folder>& folder) {
  if (!folder) return false;
  // Every sub-folder is settled before its parent asks whether anything below is open.
  std::unordered_map<const Folder*, bool> openBelow;
  forEachFolderBottomUp(folder, [&](const std::shared_ptr<Folder>& at) {
    bool anyOpen = false;
    if (const auto& folders = at->folders.get()) {
      for (const auto& sub : *folders)
        if (auto found = openBelow.find(sub.get()); found != openBelow.end()) anyOpen = anyOpen || found->second;
      if (!at->isExpanded.get() && !anyOpen) at->folders = nullptr;
    }
    openBelow[at.get()] = at->isExpanded.get() || anyOpen;
  });
  return openBelow[folder.get()];
}

}  // namespace transport
