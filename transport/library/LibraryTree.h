#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace transport {

class Connection;
class Folder;
class ReportManager;

/// Visits `root` and every folder below it, depth first and in list order (a folder
/// before its sub-folders, a sub-folder's whole subtree before its next sibling), each
/// with the folder it was reached from (empty for `root`). Walks without recursion and
/// visits each folder object once, so a tree that lists a folder under itself ends.
void walkFolders(const std::shared_ptr<Folder>& root,
                 const std::function<void(const std::shared_ptr<Folder>& folder,
                                          const std::shared_ptr<Folder>& parent)>& visit);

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
