#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/records/Enumerations.h"

namespace transport {

class ActivityLog;
class Connection;

/// The depot's counts of the long-running activities of each connection (update checks,
/// generation, downloads, printing): how many run and how many ended completed, failed
/// or cancelled. Kept in memory only; every run starts without logs.
///
/// Logs are keyed by the identity of the connection object, then by the activity, and
/// hold their connection as long as they exist. Owned by the depot, which decides its
/// status from `isAnyInProgress`. Main thread only.
class ActivityLogs {
public:
  /// Counts one start or end of `activity` on `connection`; ignored for an empty or
  /// uuid-less connection (then false). An end lowers the in-progress count only while
  /// it is above 0, so an end without a start still counts its outcome but cannot hide a
  /// later start. True when it was counted.
  bool update(const std::shared_ptr<Connection>& connection, Activity::type activity, ActivityStatus::type status);
  /// Whether any connection has an activity in progress.
  bool isAnyInProgress() const;
  /// Whether `connection` has an activity in progress.
  bool isInProgress(const Connection* connection) const;
  /// The connection's logs in activity order; a new vector.
  std::vector<std::shared_ptr<ActivityLog>> getForConnection(const Connection* connection) const;
  /// Forgets the connection's logs; false when it had none.
  bool clearForConnection(const Connection* connection);
  /// Forgets the logs of every connection object whose uuid is `uuid`, the copies of one
  /// connection; false when they had none.
  bool clearForUuid(std::string_view uuid);

private:
  using Key = std::pair<const Connection*, Activity::type>;
  struct Entry {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<ActivityLog> log;
  };
  std::map<Key, Entry> logs_;
};

}  // namespace transport
