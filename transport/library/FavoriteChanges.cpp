// The changes of the favorites: adding and removing reports, one or a batch, and the
// groups. The server changes first; the local tree follows its answer.
#include <algorithm>
#include <set>
#include <string>

#include "transport/depot/ConnectionManager.h"
#include "transport/library/FavoritesManager.h"
#include "transport/library/LibraryTree.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/AddToFavoritesRequest.h"
#include "transport/protocol/messages/CreateFavoritesGroupRequest.h"
#include "transport/protocol/messages/DeleteFavoritesGroupRequest.h"
#include "transport/protocol/messages/RemoveFromFavoritesRequest.h"
#include "transport/protocol/messages/RenameFavoritesGroupRequest.h"
#include "transport/records/BatchUpdateStatus.h"
#include "transport/records/Folder.h"
#include "transport/records/Report.h"
#include "vorn/system/Clock.h"

namespace transport {

namespace {

/// The folder's location on the server; empty for the root, which has none.
vorn::Text locationOf(const std::shared_ptr<Folder>& folder) {
  return folder && folder->meta.get() ? folder->meta.get()->resourceId.get() : nullptr;
}

/// A group that the server can find: a request without a location is the root's, so a
/// group that names none (a creation or rename answered without one) would have the
/// server delete or rename the root of the favorites in its place.
bool isGroup(const std::shared_ptr<Folder>& group) {
  if (!group || !group->meta.get() || group->meta.get()->type.get() != FolderType::FAVORITES_GROUP) return false;
  const vorn::Text location = locationOf(group);
  return location && !location->empty();
}

void countAnswer(const std::shared_ptr<BatchUpdateStatus>& status, bool successful) {
  if (!status) return;
  status->pendingCount = status->pendingCount.get() - 1;
  if (successful)
    status->successfulCount = status->successfulCount.get() + 1;
  else
    status->unsuccessfulCount = status->unsuccessfulCount.get() + 1;
}

std::shared_ptr<AddToFavoritesRequest> addRequest(const std::shared_ptr<Report>& report,
                                                  const std::shared_ptr<Folder>& folder) {
  auto request = AddToFavoritesRequest::create();
  request->location = report->meta.get()->location.get();
  request->parent = folder;
  request->report = report;
  if (vorn::Text target = locationOf(folder)) request->targetLocation = target;
  return request;
}

std::shared_ptr<RemoveFromFavoritesRequest> removeRequest(const std::shared_ptr<Report>& report,
                                                          const std::shared_ptr<Folder>& folder) {
  auto request = RemoveFromFavoritesRequest::create();
  request->location = report->meta.get()->location.get();
  request->report = report;
  if (vorn::Text target = locationOf(folder)) request->targetLocation = target;
  return request;
}

}  // namespace

bool FavoritesManager::isValidTarget(const std::shared_ptr<Folder>& folder) const {
  if (!isValidFolder(folder)) return false;
  if (!folder || folder == rootFolder_) return true;
  // A change names its folder by location, and a request without one is the root's: a
  // group that names none (a rename or creation answered without it) cannot be meant.
  const vorn::Text location = locationOf(folder);
  return location && !location->empty();
}

bool FavoritesManager::mayChange() const {
  return ConnectionManager::hasCapability(getConnection(), Capability::PERSONALIZATION);
}

std::shared_ptr<Voucher> FavoritesManager::addFavorite(const std::shared_ptr<BaseReport>& base,
                                                       const std::shared_ptr<Folder>& folder) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  std::shared_ptr<Report> report = getReportFromBaseReport(base);
  if (!isValidReport(report) || !isValidTarget(folder)) return refuse(TransportWarning::INVALID_ARGUMENTS);
  std::shared_ptr<Voucher> voucher = send(addRequest(report, folder));
  voucher->setRequestedResource(report);
  return voucher;
}

std::shared_ptr<Voucher> FavoritesManager::removeFavorite(const std::shared_ptr<Report>& report,
                                                          const std::shared_ptr<Folder>& folder) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidReport(report) || !isValidTarget(folder) || !isFavoriteInFolder(report, folder))
    return refuse(TransportWarning::INVALID_ARGUMENTS);
  std::shared_ptr<Voucher> voucher = send(removeRequest(report, folder));
  voucher->setRequestedResource(report);
  return voucher;
}

std::shared_ptr<Voucher> FavoritesManager::startBatch(const std::vector<std::shared_ptr<Request>>& requests,
                                                      std::size_t total) {
  auto status = BatchUpdateStatus::create();
  status->invalidCount = static_cast<int>(total - requests.size());
  status->pendingCount = static_cast<int>(requests.size());
  std::shared_ptr<RequestServicer> servicer;
  for (const auto& request : requests) {
    if (!servicer)
      servicer = makeServicer(request);
    else
      servicer->addRequest(request, false);
  }
  // Without a valid report there is no servicer, and the request engine refuses it.
  std::shared_ptr<Voucher> voucher = start(servicer);
  if (voucher->isCompleted()) {
    // Refused before anything was sent (a quiesced depot, a barred connection): nothing
    // is pending, and every report the batch would have sent failed.
    status->unsuccessfulCount = status->pendingCount.get();
    status->pendingCount = 0;
  }
  voucher->setRequestedResource(status);
  return voucher;
}

std::shared_ptr<Voucher> FavoritesManager::addFavorites(
    const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports, const std::shared_ptr<Folder>& folder) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidTarget(folder) || !reports || reports->empty()) return refuse(TransportWarning::INVALID_ARGUMENTS);
  std::vector<std::shared_ptr<Request>> requests;
  for (const auto& base : *reports) {
    std::shared_ptr<Report> report = getReportFromBaseReport(base);
    if (isValidReport(report)) requests.push_back(addRequest(report, folder));
  }
  return startBatch(requests, reports->size());
}

std::shared_ptr<Voucher> FavoritesManager::removeFavorites(
    const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports, const std::shared_ptr<Folder>& folder) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidTarget(folder) || !reports || reports->empty()) return refuse(TransportWarning::INVALID_ARGUMENTS);
  std::vector<std::shared_ptr<Request>> requests;
  for (const auto& report : *reports)
    if (isValidReport(report) && isFavoriteInFolder(report, folder)) requests.push_back(removeRequest(report, folder));
  return startBatch(requests, reports->size());
}

std::shared_ptr<Voucher> FavoritesManager::addFavoriteGroup(const vorn::Text& name,
                                                            const std::shared_ptr<Folder>& folder) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidGroupName(name) || !isValidTarget(folder)) return refuse(TransportWarning::INVALID_ARGUMENTS);
  auto request = CreateFavoritesGroupRequest::create();
  request->name = name;
  // The server takes an empty location for the root; the request cannot go without one.
  vorn::Text location = locationOf(folder);
  request->location = location ? location : vorn::makeText("");
  return send(request);
}

std::shared_ptr<Voucher> FavoritesManager::removeFavoriteGroup(const std::shared_ptr<Folder>& group) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isGroup(group)) return refuse(TransportWarning::INVALID_ARGUMENTS);
  auto request = DeleteFavoritesGroupRequest::create();
  request->location = locationOf(group);
  std::shared_ptr<Voucher> voucher = send(request);
  voucher->setRequestedResource(group);
  return voucher;
}

std::shared_ptr<Voucher> FavoritesManager::renameFavoriteGroup(const vorn::Text& name,
                                                               const std::shared_ptr<Folder>& group) {
  if (!mayChange()) return refuse(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidGroupName(name) || !isGroup(group)) return refuse(TransportWarning::INVALID_ARGUMENTS);
  auto request = RenameFavoritesGroupRequest::create();
  request->name = name;
  request->location = locationOf(group);
  std::shared_ptr<Voucher> voucher = send(request);
  voucher->setRequestedResource(group);
  return voucher;
}

// ----- answers

int FavoritesManager::answerChange(const std::shared_ptr<RequestServicer>& servicer,
                                   const std::shared_ptr<Voucher>& voucher) {
  const std::shared_ptr<Request>& sent = servicer->getRequest();
  auto status = std::dynamic_pointer_cast<BatchUpdateStatus>(voucher->getRequestedResource());
  // Without a parsed answer the server said nothing: no local change, a failed link.
  if (!servicer->getResponse()) {
    countAnswer(status, false);
    return status ? 0 : TransportWarning::INVALID_MEDIA;
  }
  const auto& answerStatus = servicer->getResponse()->responseStatus.get();
  const vorn::Text message = answerStatus ? answerStatus->message.get() : nullptr;

  if (auto added = std::dynamic_pointer_cast<AddToFavoritesRequest>(sent)) {
    if (std::shared_ptr<Report> report = added->report.get()) {
      report->isFavorite = true;
      if (std::shared_ptr<Folder> parent = added->parent.get()) {
        if (!parent->reports.get()) parent->reports = vorn::MonitoredVector<std::shared_ptr<Report>>::create();
        // The server keeps a report once in a folder, also when it is added again.
        auto& listed = *parent->reports.get();
        if (std::find(listed.begin(), listed.end(), report) == listed.end()) listed.push_back(report);
      }
    }
    countAnswer(status, true);
    return 0;
  }
  if (auto removed = std::dynamic_pointer_cast<RemoveFromFavoritesRequest>(sent)) {
    if (std::shared_ptr<Report> report = removed->report.get()) {
      report->isFavorite = false;
      if (!removed->targetLocation.get())
        removeFavoriteReport(report, rootFolder_, false);
      else if (std::shared_ptr<Folder> folder = getFolderForLocation(*removed->targetLocation.get()))
        removeFavoriteReport(report, folder, false);
      else if (const auto made = madeGroups_.find(*removed->targetLocation.get()); made != madeGroups_.end())
        // A group just made, which the tree does not hold yet, is the folder the host holds.
        removeFavoriteReport(report, made->second.lock(), false);
    }
    countAnswer(status, true);
    return 0;
  }
  if (auto created = std::dynamic_pointer_cast<CreateFavoritesGroupRequest>(sent)) {
    auto meta = FolderMetadata::create();
    meta->displayName = created->name.get();
    meta->shortName = created->name.get();
    meta->resourceId = message;
    // What the server made is a group: the host may rename, remove or fill it through
    // this folder before the parent's next fetch brings it into the tree.
    meta->type = FolderType::FAVORITES_GROUP;
    auto group = Folder::create();
    group->meta = meta;
    group->lastUpdated = vorn::Clock::current().now();
    group->connection = getConnection();
    if (const vorn::Text& location = created->location.get()) {
      // An empty location is the root's, also where a listing named a group with it.
      std::shared_ptr<Folder> parent = location->empty() ? nullptr : getFolderForLocation(*location);
      group->parent = parent ? parent : rootFolder_;
    }
    voucher->setRequestedResource(group);
    std::erase_if(madeGroups_, [](const auto& entry) { return entry.second.expired(); });
    if (message) madeGroups_[*message] = group;
    return 0;
  }
  if (std::dynamic_pointer_cast<DeleteFavoritesGroupRequest>(sent)) {
    takeGroupOutOfTree(std::dynamic_pointer_cast<Folder>(voucher->getRequestedResource()));
    return 0;
  }
  if (auto renamed = std::dynamic_pointer_cast<RenameFavoritesGroupRequest>(sent)) {
    auto group = std::dynamic_pointer_cast<Folder>(voucher->getRequestedResource());
    const auto& meta = group ? group->meta.get() : nullptr;
    if (!meta) return 0;
    const vorn::Text& name = renamed->name.get();
    if (meta->displayName.get() && meta->shortName.get() && name) {
      std::string display = *meta->displayName.get();
      const std::string& oldName = *meta->shortName.get();
      // An empty short name stands nowhere in the display name (a search for it would
      // find the end, and the new name would be appended).
      if (const auto at = oldName.empty() ? std::string::npos : display.rfind(oldName); at != std::string::npos)
        display.replace(at, oldName.size(), *name);
      meta->displayName = vorn::makeText(std::move(display));
    }
    meta->shortName = name;
    // The group now lives at the server's new location, and the index follows it.
    const vorn::Text oldLocation = meta->resourceId.get();
    meta->resourceId = message;
    if (oldLocation) {
      const auto found = locationIndex_.find(*oldLocation);
      if (found != locationIndex_.end() && found->second == group) locationIndex_.erase(found);
    }
    if (message) {
      // Another folder the tree holds at the new location is a group the server no longer
      // has there (removed from another device meanwhile): it would stay beside this one,
      // through every later fetch, as a second group of one location. An answer naming
      // one of the group's own ancestors takes nothing out.
      if (const auto found = locationIndex_.find(*message); found != locationIndex_.end() && found->second != group) {
        bool ancestor = false;
        std::set<const Folder*> seen;
        for (auto at = group->parent.get(); at && !ancestor && seen.insert(at.get()).second; at = at->parent.get())
          ancestor = at == found->second;
        if (!ancestor) takeGroupOutOfTree(found->second);
      }
      locationIndex_[*message] = group;
    }
    return 0;
  }
  return TransportWarning::INVALID_MEDIA;
}

void FavoritesManager::takeGroupOutOfTree(const std::shared_ptr<Folder>& group) {
  if (!group) return;
  // Every entry of the group goes: a listing that named it twice holds it twice, and a
  // removed group must not stay in the tree. Each erase is one change of its own.
  if (const std::shared_ptr<Folder> parent = group->parent.get())
    if (const auto siblings = parent->folders.get()) {
      for (std::size_t left = siblings->size(); left > 0; --left) {
        const auto at = std::find(siblings->begin(), siblings->end(), group);
        if (at == siblings->end()) break;
        siblings->erase(at);
      }
    }
  // The group and every group below it leave the index with it, so that neither a
  // lookup nor a new group of the same name finds the removed one.
  walkFolders(group, [&](const std::shared_ptr<Folder>& visited, const std::shared_ptr<Folder>&) {
    const vorn::Text location = locationOf(visited);
    if (!location) return;
    const auto found = locationIndex_.find(*location);
    if (found != locationIndex_.end() && found->second == visited) locationIndex_.erase(found);
  });
}

void FavoritesManager::removeFavoriteReport(const std::shared_ptr<Report>& report,
                                            const std::shared_ptr<Folder>& folder, bool recursive) {
  if (!folder || !report) return;
  auto removeLast = [&](const std::shared_ptr<Folder>& from) {
    const auto& list = from->reports.get();
    if (!list) return;
    for (std::size_t at = list->size(); at > 0; --at) {
      if ((*list)[at - 1] != report) continue;
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(at - 1));
      return;
    }
  };
  if (!recursive) {
    removeLast(folder);
    return;
  }
  walkFolders(folder,
              [&](const std::shared_ptr<Folder>& visited, const std::shared_ptr<Folder>&) { removeLast(visited); });
}

}  // namespace transport
