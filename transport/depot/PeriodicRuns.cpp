#include "transport/depot/PeriodicRuns.h"

#include <algorithm>

#include "transport/protocol/Voucher.h"

namespace transport {

bool PeriodicRuns::isWaiting(Job job, const std::shared_ptr<Connection>& connection) const {
  const auto found = runs_.find({connection.get(), job});
  if (found == runs_.end() || found->second.connection.lock() != connection) return false;
  return std::ranges::any_of(found->second.vouchers, [](const std::weak_ptr<Voucher>& held) {
    const std::shared_ptr<Voucher> voucher = held.lock();
    return voucher && !voucher->isCompleted();
  });
}

void PeriodicRuns::started(Job job, const std::shared_ptr<Connection>& connection,
                           const std::vector<std::shared_ptr<Voucher>>& vouchers) {
  if (!connection) return;
  // Entries of connections that went are dropped here, so that the table holds no more
  // than the connections there are.
  std::erase_if(runs_, [](const auto& entry) { return entry.second.connection.expired(); });
  Run& run = runs_[{connection.get(), job}];
  run.connection = connection;
  run.vouchers.assign(vouchers.begin(), vouchers.end());
}

}  // namespace transport
