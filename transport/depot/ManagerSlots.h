#pragma once

#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace vorn {
class OperationManager;
}

namespace transport {

class Connection;
class SubserviceManager;

/// The depot's per-connection state: one request queue and seven manager slots for each
/// connection object, keyed by identity (a new object with the same uuid gets fresh
/// ones). The connection objects are held as long as their entries, so no address is
/// ever reused for another. Slot 0 holds the connection manager. Main thread only.
class ManagerSlots {
public:
  static constexpr std::size_t SLOT_COUNT = 7;
  static constexpr std::size_t CONNECTION_MANAGER_SLOT = 0;
  static constexpr std::size_t FAVORITES_MANAGER_SLOT = 2;
  static constexpr std::size_t COLLECTIONS_MANAGER_SLOT = 6;
  static constexpr std::size_t FOLDER_MANAGER_SLOT = 1;
  static constexpr std::size_t HISTORY_MANAGER_SLOT = 3;
  static constexpr std::size_t REPORT_MANAGER_SLOT = 4;
  static constexpr std::size_t THUMBNAIL_MANAGER_SLOT = 5;
  using Slots = std::array<std::shared_ptr<SubserviceManager>, SLOT_COUNT>;

  ManagerSlots() = default;
  ManagerSlots(const ManagerSlots&) = delete;
  ManagerSlots& operator=(const ManagerSlots&) = delete;
  /// Ends the open operations of every manager before letting them go.
  ~ManagerSlots();

  /// The connection's slots, made empty on first use; null for an empty connection.
  Slots* getSlots(const std::shared_ptr<Connection>& connection);
  /// The connection's queue, made on first use; empty for an empty connection.
  std::shared_ptr<vorn::OperationManager> getQueue(const std::shared_ptr<Connection>& connection);
  /// Every manager there is, connection by connection, slot by slot, as a snapshot, so
  /// that a visit may make further managers.
  std::vector<std::shared_ptr<SubserviceManager>> getManagers(const Connection* only = nullptr) const;
  /// Every connection object with an entry whose uuid is `uuid`: the copies of one
  /// connection, each with managers and a queue of its own.
  std::vector<std::shared_ptr<Connection>> getObjectsOf(std::string_view uuid) const;
  /// Lets the connection's managers go (they are not ended here).
  void releaseManagers(const Connection* connection);
  /// Lets the connection's queue go; the entry goes once it holds nothing.
  void releaseQueue(const Connection* connection);
  /// Lets the connection's queue go as `releaseQueue` does, but lets what waits on it run
  /// first: the queue goes with the last of it. For a queue whose work is still owed an
  /// answer, which dropped it would never get.
  void releaseQueueAfterItsWork(const Connection* connection);

private:
  struct Entry {
    std::shared_ptr<Connection> connection;
    Slots slots;
    std::shared_ptr<vorn::OperationManager> queue;
  };
  Entry* entryFor(const std::shared_ptr<Connection>& connection);

  std::map<const Connection*, Entry> entries_;
};

}  // namespace transport
