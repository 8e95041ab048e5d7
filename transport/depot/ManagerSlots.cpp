#include "transport/depot/ManagerSlots.h"

#include <algorithm>

#include "transport/protocol/SubserviceManager.h"
#include "transport/records/Connection.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

ManagerSlots::~ManagerSlots() {
  for (const auto& manager : getManagers()) manager->endAllCommitments();
}

ManagerSlots::Entry* ManagerSlots::entryFor(const std::shared_ptr<Connection>& connection) {
  if (!connection) return nullptr;
  Entry& entry = entries_[connection.get()];
  if (!entry.connection) entry.connection = connection;
  return &entry;
}

ManagerSlots::Slots* ManagerSlots::getSlots(const std::shared_ptr<Connection>& connection) {
  Entry* entry = entryFor(connection);
  return entry ? &entry->slots : nullptr;
}

std::shared_ptr<vorn::OperationManager> ManagerSlots::getQueue(const std::shared_ptr<Connection>& connection) {
  Entry* entry = entryFor(connection);
  if (!entry) return nullptr;
  if (!entry->queue) entry->queue = vorn::ResourceManager::getSharedInstance()->createOperationManager();
  return entry->queue;
}

std::vector<std::shared_ptr<SubserviceManager>> ManagerSlots::getManagers(const Connection* only) const {
  std::vector<std::shared_ptr<SubserviceManager>> managers;
  for (const auto& [connection, entry] : entries_) {
    if (only != nullptr && connection != only) continue;
    for (const auto& manager : entry.slots)
      if (manager) managers.push_back(manager);
  }
  return managers;
}

void ManagerSlots::releaseManagers(const Connection* connection) {
  const auto found = entries_.find(connection);
  if (found == entries_.end()) return;
  found->second.slots = {};
  if (!found->second.queue) entries_.erase(found);
}

void ManagerSlots::releaseQueue(const Connection* connection) {
  const auto found = entries_.find(connection);
  if (found == entries_.end()) return;
  found->second.queue.reset();
  const Slots& slots = found->second.slots;
  if (std::ranges::none_of(slots, [](const auto& manager) { return manager != nullptr; })) entries_.erase(found);
}

}  // namespace transport
