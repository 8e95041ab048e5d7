// The report manager's comment managers: one per report object, made through the
// depot's factory with this manager's connection.
#include "transport/library/CommentManager.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"

namespace transport {

std::shared_ptr<CommentManager> ReportManager::getCommentManager(const std::shared_ptr<Report>& report) {
  if (!isValidReport(report)) return nullptr;
  std::shared_ptr<CommentManager>& manager = commentManagers_[report.get()];
  if (!manager) manager = createCommentManager(getConnection(), report);
  // The depot link is given on every call, so that a manager made before a depot came
  // back reaches the current one.
  manager->setDepot(getDepot());
  return manager;
}

}  // namespace transport
