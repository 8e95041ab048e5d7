#pragma once

#include <memory>

#include "transport/records/Enumerations.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace vorn {
class OperationManager;
}

namespace transport {

class Connection;
class ConnectionManager;
class DepotConfiguration;
class DeviceInfo;
class ManagerSlots;
class TimerCallback;
class TimerList;
class TransportWarning;

/// The root object of the library: it owns the configuration, one request queue and one
/// set of managers per connection, and the timers, and it tells the host what happens
/// to its connections.
///
/// A thin front: the manager slots and queues live in `ManagerSlots`, the timers in
/// `TimerList`. The host creates the depot with `create` and holds it; managers hold it
/// weakly. Releasing the depot ends every open operation of its managers (CANCELLED,
/// SYSTEM_QUIESCED) before they go.
///
/// Main thread only.
class Depot : public vorn::EventDispatcher, public std::enable_shared_from_this<Depot> {
public:
  /// A connection was found barred (blacklisted or not on the whitelist); its source is
  /// the connection.
  static const int DEPOT_CONNECTION_BACKLIST_WHITELIST;
  /// A logon was refused as unauthorized; the connection is locked out.
  static const int DEPOT_CONNECTION_AUTHENTICATION_FAILED;
  /// The connection stayed offline longer than its server allows.
  static const int DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED;
  static const int DEPOT_QUIESCED;
  static const int DEPOT_RESUMED;

  static std::shared_ptr<Depot> create(std::shared_ptr<DepotConfiguration> configuration);

  ~Depot() override;

  const std::shared_ptr<DepotConfiguration>& getConfiguration() const { return configuration_; }
  std::shared_ptr<DeviceInfo> getDeviceInfo() const;
  DepotStatus::type getStatus() const { return status_; }

  /// Quiesces every manager (their open operations end SYSTEM_QUIESCED, the requests
  /// waiting for a logon are answered -999) and refuses new operations, a logoff
  /// excepted, until `resume`. Dispatches DEPOT_QUIESCED. The timers keep their places.
  void quiesce();
  /// Admits operations again. Dispatches DEPOT_RESUMED.
  void resume();

  /// The connection's request queue, made on first use; the same one for the same
  /// connection object; empty for an empty connection.
  std::shared_ptr<vorn::OperationManager> getConnectionQueue(const std::shared_ptr<Connection>& connection);
  /// The connection's connection manager, made on first use (then linked to this depot
  /// and its pending requests restored); empty for an empty connection. `create` is not
  /// consulted: the manager is made whenever it is missing.
  std::shared_ptr<ConnectionManager> getConnectionManager(const std::shared_ptr<Connection>& connection,
                                                          bool create = true);
  /// Lets every manager of the connection react to a new schema version.
  void handleConnectionVersionChanged(const std::shared_ptr<Connection>& connection);

  /// Keeps a timer until it is spent; `updateTimers` fires those that are due.
  void addTimerCallback(std::shared_ptr<TimerCallback> timer);
  /// Fires every due timer once, in the order they were added, and drops spent ones. A
  /// timer may add, cancel or drop timers while it runs: the pass walks the list as it
  /// was when the pass began.
  void updateTimers();
  std::size_t getTimerCount() const;

  /// Marks a connection barred when `warning` says so (or it is barred already) and then
  /// tells the host with DEPOT_CONNECTION_BACKLIST_WHITELIST; any other warning changes
  /// nothing. Empty arguments do nothing.
  void dispatchEventIfBlacklistOrWhitelist(const std::shared_ptr<TransportWarning>& warning,
                                           const std::shared_ptr<Connection>& connection);

  /// The schema version a server of that version text speaks: the first of "7.3" (8),
  /// "7.2" (7), "7.1" (5), "6.4" (4), "6.3" (3), "6.2" (2), "6.1" (1) found anywhere in
  /// the text; 0 (unsupported) for none or an empty handle.
  static int getVersionForTransportVersion(const vorn::Text& version);

  std::shared_ptr<Depot> getSelf() { return shared_from_this(); }

private:
  explicit Depot(std::shared_ptr<DepotConfiguration> configuration);

  std::shared_ptr<DepotConfiguration> configuration_;
  DepotStatus::type status_ = DepotStatus::IDLE;
  std::unique_ptr<ManagerSlots> slots_;
  std::unique_ptr<TimerList> timers_;
};

}  // namespace transport
