// The report manager's comment managers: one per report object, made through the
// depot's factory with this manager's connection.
#include "transport/depot/Depot.h"
#include "transport/library/CommentManager.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"

namespace transport {

std::shared_ptr<CommentManager> ReportManager::getCommentManager(const std::shared_ptr<Report>& report) {
  if (!isValidReport(report)) return nullptr;
  std::shared_ptr<CommentManager>& manager = commentManagers_[report.get()];
  if (!manager) manager = createCommentManager(getConnection(), report);
  // The depot link is given on every call while the depot lives, so that a manager made
  // earlier reaches the current one; a depot that is gone leaves the link it had.
  if (std::shared_ptr<Depot> depot = getDepot()) manager->setDepot(depot);
  return manager;
}

void ReportManager::forgetCommentManager(const Report* report) {
  // A request of the manager still under way would be cancelled if the manager went now,
  // while the host waits for its answer: such a manager stays with its report.
  auto found = commentManagers_.find(report);
  if (found == commentManagers_.end() || (found->second && found->second->getOpenCommitmentCount() > 0)) return;
  commentManagers_.erase(found);
}

namespace {

/// The comment managers held now, in a list of their own: listeners of the vouchers that
/// end may make or forget comment managers.
std::vector<std::shared_ptr<CommentManager>> heldNow(
    const std::map<const Report*, std::shared_ptr<CommentManager>>& managers) {
  std::vector<std::shared_ptr<CommentManager>> held;
  for (const auto& [report, manager] : managers)
    if (manager) held.push_back(manager);
  return held;
}

}  // namespace

void ReportManager::quiesceCommentManagers() {
  // Their work would otherwise go on past the logoff that follows a quiesce.
  for (const auto& manager : heldNow(commentManagers_)) (void)manager->quiesce();
}

void ReportManager::endCommentManagersCommitments() {
  for (const auto& manager : heldNow(commentManagers_)) manager->endAllCommitments();
}

}  // namespace transport
