#pragma once

#include <memory>

#include "transport/Export.h"
#include "transport/protocol/SubserviceManager.h"

namespace transport {

class Folder;
class HistoryManager;
class Report;

/// The depot's factory for its history slot.
TRANSPORT_EXPORT std::shared_ptr<HistoryManager> createHistoryManager(std::shared_ptr<Connection> connection);

/// The user's history of recently viewed reports on one server connection, as the server
/// keeps it.
///
/// Each operation is one request; the local copy, the `reports` list of the root history
/// folder (newest first), follows the answers: `getHistory` replaces the whole list, an
/// add moves the report to the front (held once), a removal erases it (every entry of it,
/// should the server have listed it more than once), a clear empties the list object.
/// The entries are the report manager's canonical reports. Nothing is saved: after a
/// restart the history is fetched again.
///
/// Every operation needs the PERSONALIZATION capability; without it the voucher comes
/// back already in WARNING with UNSUPPORTED_REQUEST (level 2) and nothing is sent. A
/// report that is missing, a zombie, without location or of another connection is refused
/// with INVALID_ARGUMENTS (level 2). An answer the engine could not read, one without a
/// status, or a history request answered with no list of reports (a bare status) ends
/// WARNING with INVALID_MEDIA (level 2) and changes nothing; the answer to a change is
/// read as its status alone, whatever its root, and never replaces the list; a history
/// answer that arrives after the depot went ends WARNING with LOCAL_RESOURCE_EXPIRED.
/// Server and network failures end WARNING or CANCELLED with the servicer's warning.
///
/// Owned by the depot's history slot of its connection. Main thread only.
class TRANSPORT_EXPORT HistoryManager : public SubserviceManager {
public:
  static constexpr unsigned TYPE_ID = 50063;

  /// Fetches the whole history; the resource is the root history folder.
  std::shared_ptr<Voucher> getHistory();
  /// Tells the server that `report` was viewed; on success it moves to the front.
  std::shared_ptr<Voucher> addToHistory(const std::shared_ptr<Report>& report);
  std::shared_ptr<Voucher> removeFromHistory(const std::shared_ptr<Report>& report);
  std::shared_ptr<Voucher> clearHistory();

  /// The folder whose `reports` list is the history, made on first use.
  std::shared_ptr<Folder> getRootHistoryFolder();
  /// Whether this very report object (not another of the same location) is in the
  /// history read so far. Never makes the root folder.
  bool isReportInHistory(const std::shared_ptr<Report>& report) const;

  vorn::Text getManagerType() const override;
  unsigned getWrapperTypeId() const override { return TYPE_ID; }

  std::shared_ptr<HistoryManager> getSelf() { return std::static_pointer_cast<HistoryManager>(shared_from_this()); }

private:
  friend std::shared_ptr<HistoryManager> createHistoryManager(std::shared_ptr<Connection> connection);

  explicit HistoryManager(std::shared_ptr<Connection> connection);
  static std::shared_ptr<HistoryManager> create(std::shared_ptr<Connection> connection);

  /// The admission shared by the two operations on one report.
  std::shared_ptr<Voucher> sendForReport(const std::shared_ptr<Report>& report, std::shared_ptr<Request> request);
  bool isValidReport(const std::shared_ptr<Report>& report) const;
  void removeReportFromHistory(const std::shared_ptr<Report>& report);

  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;

  std::shared_ptr<Folder> rootHistoryFolder_;
};

}  // namespace transport
