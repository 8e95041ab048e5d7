#include "transport/library/FolderTree.h"

#include <unordered_set>
#include <vector>

#include "transport/records/Folder.h"

namespace transport {

int reportEntryCount(const std::shared_ptr<Folder>& folder) {
  if (!folder || !folder->reports.get()) return 0;
  return static_cast<int>(folder->reports.get()->size());
}

int countReportEntries(const std::shared_ptr<Folder>& folder) {
  int count = 0;
  forEachFolder(folder, [&](const std::shared_ptr<Folder>& at) { count += reportEntryCount(at); });
  return count;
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
    const auto& folders = at->folders.get();
    if (!folders) continue;
    // Pushed in reverse, so that the sub-folders come off the stack in list order.
    for (auto it = folders->elements().rbegin(); it != folders->elements().rend(); ++it)
      if (*it && seen.insert(it->get()).second) pending.push_back(*it);
  }
}

}  // namespace transport
