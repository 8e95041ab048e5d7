// The depot's report slot and the report steps of its life cycle.
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/reports/ReportManager.h"

namespace transport {

// The connection is matched by uuid against those the depot holds, so one that was removed gets no
// manager, even if the caller still has the object. An existing manager is returned whatever
// `create` says.
std::shared_ptr<ReportManager> Depot::getReportManager(const std::shared_ptr<Connection>& connection, bool create) {
  if (!connection || !connection->uuid.get() || !getConnection(connection->uuid.get())) return nullptr;
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::REPORT_MANAGER_SLOT];
  if (slot) return std::static_pointer_cast<ReportManager>(slot);
  if (!create) return nullptr;
  std::shared_ptr<ReportManager> manager = createReportManager(connection);
  manager->setDepot(getSelf());
  // The manager knows the subscribed reports before anybody can ask it for one.
  manager->initialize(getAllSubscribedReports(connection));
  // Until here the slot is empty, so `initialize` must not ask the depot to create this
  // connection's report manager: the call would build a second one, which this line would then
  // replace.
  slot = manager;
  return manager;
}

// A connection without subscribed reports returns before its report manager is asked for.
void Depot::startUpReports(const std::shared_ptr<Connection>& connection) {
  const std::vector<std::shared_ptr<Report>> reports = getAllSubscribedReports(connection);
  if (reports.empty()) return;
  std::shared_ptr<ReportManager> manager = getReportManager(connection);
  if (!manager) return;
  // Done before the tethered test, since the status is reset for both kinds of connection.
  manager->resetExecutionStatus(reports);
  std::shared_ptr<ConnectionManager> connectionManager = getConnectionManager(connection);
  if (connectionManager && connectionManager->isTetheredConnection()) {
    // Returning here matters: a tethered connection has its artifacts cleaned up and must not go
    // on to restart the downloads that would fetch them again.
    manager->cleanupReportArtifacts(reports);
    return;
  }
  if (configuration_ && configuration_->shouldAutoStartReportAssetDownloads.get())
    manager->restartPendingDownloads(reports);
}

// The same artifact clean-up as at start-up, but without resetting any execution status.
void Depot::cleanupTetheredReports(const std::shared_ptr<Connection>& connection) {
  std::shared_ptr<ConnectionManager> connectionManager = getConnectionManager(connection);
  if (!connectionManager || !connectionManager->isTetheredConnection()) return;
  const std::vector<std::shared_ptr<Report>> reports = getAllSubscribedReports(connection);
  if (reports.empty()) return;
  if (std::shared_ptr<ReportManager> manager = getReportManager(connection)) manager->cleanupReportArtifacts(reports);
}

void Depot::checkReportsForUpdates(const std::shared_ptr<Connection>& connection) {
  std::shared_ptr<ConnectionManager> connectionManager = getConnectionManager(connection);
  // A missing connection manager ends the check here, whereas `startUpReports` treats it like an
  // untethered connection and may restart downloads.
  if (!connectionManager || connectionManager->isTetheredConnection()) return;
  const std::vector<std::shared_ptr<Report>> reports = getAllSubscribedReports(connection);
  if (reports.empty()) return;
  // The voucher's end is its only signal; nothing here waits for it.
  if (std::shared_ptr<ReportManager> manager = getReportManager(connection)) (void)manager->checkForUpdates(reports);
}

}  // namespace transport
