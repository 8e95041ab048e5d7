/*
 * Brings a folder tree read from a cache back into use by walking it with an explicit stack
 * instead of recursion. The rebuild runs inside that walk: a visited folder first gets its lists
 * and connection restored, then its parent link and index entry, and last its reports are swapped
 * for the report manager's own objects.
 */
#include "transport/library/LibraryTree.h"

#include <set>
#include <utility>
#include <vector>

#include "transport/records/Folder.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"

namespace transport {

void walkFolders(const std::shared_ptr<Folder>& root,
                 const std::function<void(const std::shared_ptr<Folder>&, const std::shared_ptr<Folder>&)>& visit) {
  if (!root) return;
  std::set<const Folder*> seen;
  std::vector<std::pair<std::shared_ptr<Folder>, std::shared_ptr<Folder>>> pending{{root, nullptr}};
  while (!pending.empty()) {
    auto [folder, parent] = std::move(pending.back());
    pending.pop_back();
    // The check at push time is not enough, because a folder can wait on the stack twice. If the
    // root lists A and B, and A also lists B, B is pushed from the root and again from A; it is
    // visited once, with A as its parent, and the root's entry is dropped here.
    if (!seen.insert(folder.get()).second) continue;
    visit(folder, parent);
    const auto& children = folder->folders.get();
    if (!children) continue;
    // Pushed last to first, so that the first sub-folder is visited next.
    for (auto child = children->elements().rbegin(); child != children->elements().rend(); ++child)
      if (*child && !seen.count(child->get())) pending.emplace_back(*child, folder);
  }
}

void hearRestoredFolder(const std::shared_ptr<Folder>& folder, const std::shared_ptr<Connection>& connection) {
  if (!folder) return;
  if (const auto& reports = folder->reports.get()) reports->setDispatchIsEnabled(true);
  if (const auto& folders = folder->folders.get()) folders->setDispatchIsEnabled(true);
  folder->connection = connection;
}

void rebuildFolderIndex(const std::shared_ptr<Folder>& folder, std::map<std::string, std::shared_ptr<Folder>>& index,
                        const std::shared_ptr<ReportManager>& reports, const std::shared_ptr<Connection>& connection) {
  walkFolders(folder, [&](const std::shared_ptr<Folder>& visited, const std::shared_ptr<Folder>& parent) {
    hearRestoredFolder(visited, connection);
    if (parent) {
      visited->parent = parent;
      const auto& meta = visited->meta.get();
      // The root has no parent and so stays out of the index; a sub-folder without an id is linked
      // but not indexed.
      if (meta && meta->resourceId.get()) index[*meta->resourceId.get()] = visited;
    }
    const auto& list = visited->reports.get();
    if (!list || !reports) return;
    for (std::size_t at = 0; at < list->size(); ++at) {
      const std::shared_ptr<Report> cached = (*list)[at];
      if (!cached) continue;
      // The file keeps no live link: the entry belongs to the tree's connection.
      cached->connection = connection;
      if (std::shared_ptr<Report> canonical = reports->getReportIfExists(cached, true)) list->set(at, canonical);
    }
  });
}

}  // namespace transport
