#pragma once

#include <functional>
#include <memory>

namespace transport {

class Folder;

/// Walks of a local folder tree that read outside data: without recursion, each folder
/// once, so that neither a deep tree nor a folder listed under itself can exhaust the
/// stack or loop.

/// How many entries `folder`'s `reports` list holds (0 without a list).
int reportEntryCount(const std::shared_ptr<Folder>& folder);
/// Visits `folder` and every folder below it, parents before their sub-folders, in list
/// order.
void forEachFolder(const std::shared_ptr<Folder>& folder,
                   const std::function<void(const std::shared_ptr<Folder>&)>& visit);
/// Visits every folder below `folder` and then `folder`, each folder after everything
/// below it, the sub-folders of one list in list order: the order of a recursive descent
/// that handles a folder on its way back.
void forEachFolderBottomUp(const std::shared_ptr<Folder>& folder,
                           const std::function<void(const std::shared_ptr<Folder>&)>& visit);

}  // namespace transport
