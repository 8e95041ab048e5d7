#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace transport {

class Connection;
class Voucher;

/// What the depot's periodic jobs still wait for on each connection.
///
/// A connection that cannot send (logged off while the depot does not log on by itself,
/// or a logon that has not ended) keeps each request in its gate until a session comes.
/// A job that queued its requests again at every tick would pile them up there, and the
/// server would get them all at once when the host logs on. So a job skips a connection
/// while an operation of its previous run there is still open. The depot forgets the runs
/// when it quiesces (which ends their operations), so that a resume runs every job at once
/// as before; a quiesce that waits for the depot's work ends nothing, so they stay.
///
/// Owned by the depot; main thread only. Operations are held weakly, so an operation whose
/// manager went counts as ended.
class PeriodicRuns {
public:
  enum class Job { DEVICE_CHECK, COLLECTION_UPDATE_CHECK, PORTFOLIO_REFRESH };

  /// Whether an operation of the job's previous run on `connection` is still open.
  bool isWaiting(Job job, const std::shared_ptr<Connection>& connection) const;
  /// Keeps the operations of a run of the job on `connection`, in place of the previous run's.
  void started(Job job, const std::shared_ptr<Connection>& connection,
               const std::vector<std::shared_ptr<Voucher>>& vouchers);
  void clear() { runs_.clear(); }

private:
  struct Run {
    // The entry is keyed by the connection's address; this tells whether it is still the
    // same object.
    std::weak_ptr<Connection> connection;
    std::vector<std::weak_ptr<Voucher>> vouchers;
  };
  std::map<std::pair<const Connection*, Job>, Run> runs_;
};

}  // namespace transport
