#include "transport/depot/ManagerSlots.h"

#include <algorithm>
#include <utility>

#include "transport/protocol/SubserviceManager.h"
#include "transport/records/Connection.h"
#include "vorn/system/Operation.h"
#include "vorn/system/OperationManager.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

namespace {

/// The last operation of a queue let go while work still waited on it: it holds the
/// queue's last handle and lets it go once everything before it has run.
class LastOfQueue : public vorn::Operation {
public:
  explicit LastOfQueue(std::shared_ptr<vorn::OperationManager> queue) : queue_(std::move(queue)) {}
  void run() override { queue_.reset(); }

private:
  std::shared_ptr<vorn::OperationManager> queue_;
};

}  // namespace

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

std::vector<std::shared_ptr<Connection>> ManagerSlots::getObjectsOf(std::string_view uuid) const {
  std::vector<std::shared_ptr<Connection>> objects;
  for (const auto& [address, entry] : entries_) {
    const auto& own = entry.connection->uuid.get();
    if (own && *own == uuid) objects.push_back(entry.connection);
  }
  return objects;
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

void ManagerSlots::releaseQueueAfterItsWork(const Connection* connection) {
  const auto found = entries_.find(connection);
  if (found == entries_.end()) return;
  std::shared_ptr<vorn::OperationManager> queue = found->second.queue;
  releaseQueue(connection);
  // Only the main thread adds work, so a queue found empty here stays so and goes now.
  if (!queue || queue->getOperationCount() == 0) return;
  vorn::OperationManager& last = *queue;
  last.addOperation(std::make_shared<LastOfQueue>(std::move(queue)));
}

}  // namespace transport
