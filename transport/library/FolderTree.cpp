/*
 * Counts report entries and walks folder trees with a stack of its own and a set of the folder
 * addresses already queued. The top-down walk calls the visitor as it goes, while the bottom-up
 * one collects the whole order first.
 */
#include "transport/library/FolderTree.h"

#include <unordered_set>
#include <vector>

#include "transport/records/Folder.h"

namespace transport {

int reportEntryCount(const std::shared_ptr<Folder>& folder) {
  if (!folder || !folder->reports.get()) return 0;
  // A report listed twice counts twice.
  return static_cast<int>(folder->reports.get()->size());
}

void forEachFolder(const std::shared_ptr<Folder>& folder,
                   const std::function<void(const std::shared_ptr<Folder>&)>& visit) {
  if (!folder) return;
  std::unordered_set<const Folder*> seen{folder.get()};
  std::vector<std::shared_ptr<Folder>> pending{folder};
  while (!pending.empty()) {
    std::shared_ptr<Folder> at = pending.back();
    pending.pop_back();
    visit(at);
    // Read only after the visit, so sub-folders that the visitor sets or drops here are the ones
    // walked or skipped.
    const auto& folders = at->folders.get();
    if (!folders) continue;
    // Pushed in reverse, so that the sub-folders come off the stack in list order.
    for (auto it = folders->elements().rbegin(); it != folders->elements().rend(); ++it)
      if (*it && seen.insert(it->get()).second) pending.push_back(*it);
  }
}

void forEachFolderBottomUp(const std::shared_ptr<Folder>& folder,
                           const std::function<void(const std::shared_ptr<Folder>&)>& visit) {
  if (!folder) return;
  // A walk that takes each folder before its sub-folders, and those from the last,
  // read backwards.
  std::vector<std::shared_ptr<Folder>> order;
  std::unordered_set<const Folder*> seen{folder.get()};
  std::vector<std::shared_ptr<Folder>> pending{folder};
  while (!pending.empty()) {
    order.push_back(std::move(pending.back()));
    pending.pop_back();
    if (const auto& folders = order.back()->folders.get())
      for (const auto& sub : *folders)
        if (sub && seen.insert(sub.get()).second) pending.push_back(sub);
  }
  // With A and B under the root and C under A, the order root, B, A, C is visited as C, A, B,
  // root. It owns its folders, so a visitor may clear their lists.
  for (auto it = order.rbegin(); it != order.rend(); ++it) visit(*it);
}

}  // namespace transport
