#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/events/MonitoredVector.h"

namespace transport {

class Connection;
class Folder;
class ReportManager;

/// The elements of an answer's list as the reconciliation takes them; empty for no list.
template <class Item>
std::shared_ptr<std::vector<std::shared_ptr<Item>>> listOf(
    const std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<Item>>>& list) {
  if (!list) return nullptr;
  return std::make_shared<std::vector<std::shared_ptr<Item>>>(list->elements());
}

/// Visits `root` and every folder below it, depth first and in list order (a folder
/// before its sub-folders, a sub-folder's whole subtree before its next sibling), each
/// with the folder it was reached from (empty for `root`). Walks without recursion and
/// visits each folder object once, so a tree that lists a folder under itself ends.
void walkFolders(
    const std::shared_ptr<Folder>& root,
    const std::function<void(const std::shared_ptr<Folder>& folder, const std::shared_ptr<Folder>& parent)>& visit);

/// A folder read from a cache file: its lists announce changes again (the reader fills
/// them silently) and it belongs to `connection`.
void hearRestoredFolder(const std::shared_ptr<Folder>& folder, const std::shared_ptr<Connection>& connection);

/// Brings a tree read from a cache back to life below `folder`: each folder hears its
/// lists again and gets `connection`, each sub-folder its parent link and its entry in
/// `index` under its resourceId (depth first: of two with one id the later one wins), and
/// each report entry becomes the report manager's canonical report (made when unknown).
/// Without a report manager the entries stay as read.
void rebuildFolderIndex(const std::shared_ptr<Folder>& folder, std::map<std::string, std::shared_ptr<Folder>>& index,
                        const std::shared_ptr<ReportManager>& reports, const std::shared_ptr<Connection>& connection);

}  // namespace transport
