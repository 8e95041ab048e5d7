/*
 * Keeps the counts in an ordered map to which `update` alone adds entries, each with its log, so
 * the queries use the log without a check. Keys sort by connection address first, so the logs of
 * one connection lie side by side and are found by a lower bound and a walk until the address
 * changes. Copies of a connection have separate keys, which only `clearForUuid` brings together,
 * by a scan of the whole map.
 */
#include "transport/depot/ActivityLogs.h"

#include <algorithm>

#include "transport/records/ActivityLog.h"
#include "transport/records/Connection.h"

namespace transport {

bool ActivityLogs::update(const std::shared_ptr<Connection>& connection, Activity::type activity,
                          ActivityStatus::type status) {
  if (!connection || !connection->uuid.get()) return false;
  Entry& entry = logs_[{connection.get(), activity}];
  if (!entry.log) {
    // Holding the connection keeps the address in the key from being reused by a new object, which
    // would inherit these counts.
    entry.connection = connection;
    entry.log = ActivityLog::create();
    entry.log->activity = activity;
  }
  ActivityLog& log = *entry.log;
  switch (status) {
    case ActivityStatus::STARTED:
      log.countInProgress = log.countInProgress.get() + 1;
      return true;
    case ActivityStatus::COMPLETED:
      log.countCompleted = log.countCompleted.get() + 1;
      break;
    case ActivityStatus::FAILED:
      log.countFailed = log.countFailed.get() + 1;
      break;
    case ActivityStatus::CANCELLED:
      log.countCancelled = log.countCancelled.get() + 1;
      break;
  }
  // Starts have returned above. Without the floor, a stray end would leave -1, and the next start
  // would reach only 0 and look idle.
  log.countInProgress = std::max(0, log.countInProgress.get() - 1);
  return true;
}

bool ActivityLogs::isAnyInProgress() const {
  return std::ranges::any_of(logs_, [](const auto& item) { return item.second.log->countInProgress.get() > 0; });
}

bool ActivityLogs::isInProgress(const Connection* connection) const {
  return std::ranges::any_of(getForConnection(connection),
                             [](const auto& log) { return log->countInProgress.get() > 0; });
}

std::vector<std::shared_ptr<ActivityLog>> ActivityLogs::getForConnection(const Connection* connection) const {
  std::vector<std::shared_ptr<ActivityLog>> found;
  if (connection == nullptr) return found;
  // `Activity::type{}` is the value 0, so the walk finds every log only while no activity has a
  // negative value.
  for (auto at = logs_.lower_bound({connection, Activity::type{}}); at != logs_.end() && at->first.first == connection;
       ++at)
    found.push_back(at->second.log);
  return found;
}

bool ActivityLogs::clearForConnection(const Connection* connection) {
  if (connection == nullptr) return false;
  const auto first = logs_.lower_bound({connection, Activity::type{}});
  auto last = first;
  while (last != logs_.end() && last->first.first == connection) ++last;
  if (first == last) return false;
  logs_.erase(first, last);
  return true;
}

bool ActivityLogs::clearForUuid(std::string_view uuid) {
  return std::erase_if(logs_, [&](const auto& item) {
           const auto& own = item.second.connection->uuid.get();
           // The uuid was there when the entry was made but may have been emptied since.
           return own && *own == uuid;
         }) > 0;
}

}  // namespace transport
