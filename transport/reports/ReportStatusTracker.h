#pragma once

#include <memory>

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/reports/AbstractTracker.h"

namespace vorn {
class PortableEvent;
}

namespace transport {

class BaseReport;
class Depot;
class ReportManager;

/// The status of one report (not subscribed, subscribing, downloading, unavailable,
/// normal, new, updated), kept current for the host.
///
/// The status is the report manager's `getReportStatus` of the report. A running tracker
/// computes it again whenever something that rule reads may have changed: the report
/// events (READY, UPDATED, DELETED), the report's display record and its download
/// status (their replacement, the record's dates and generate flag, and the voucher
/// events of the downloads), for a tethered connection the depot's report list and the
/// report's metadata, and the promotion of a plain base report to a full report. Each
/// change is announced on the tracker as a pair of `vorn::PropertyChangeEvent<
/// ReportStatus::type>` without source: TRACKED_ITEM_WILL_CHANGE carrying the old status
/// as both values, then TRACKED_ITEM_DID_CHANGE with the old and the new one. While the
/// first's listeners run `getCurrentValue` answers the old status, during the second's
/// the new one. A recompute that finds the same status dispatches nothing.
///
/// Held by the host through a shared handle (`create`); holds its depot and report
/// strongly, while every listener it registers holds it weakly, so a tracker the host
/// drops is gone and its listeners do nothing. A copy tracks nothing of its own. Without
/// a report manager for the report's connection the status stays UNSUBSCRIBED. Main
/// thread only.
class TRANSPORT_EXPORT ReportStatusTracker : public AbstractTracker,
                                             public std::enable_shared_from_this<ReportStatusTracker> {
public:
  /// A tracker that holds the report's current status and is not yet tracking. An empty
  /// depot or report gives a tracker whose status stays UNSUBSCRIBED.
  static std::shared_ptr<ReportStatusTracker> create(std::shared_ptr<Depot> depot, std::shared_ptr<BaseReport> report);

  ReportStatusTracker(const ReportStatusTracker& other);
  ReportStatusTracker& operator=(const ReportStatusTracker& other);
  ~ReportStatusTracker() override;

  ReportStatus::type getCurrentValue() const { return status_; }
  /// The report tracked: after a promotion, the full report.
  const std::shared_ptr<BaseReport>& getReport() const { return report_; }

  /// Listens as the class comment says. Starting again registers the listeners again,
  /// which is harmless: a recompute that changes nothing announces nothing.
  void startTracking() override;
  /// Removes every listener that starting registered.
  void stopTracking() override;

private:
  ReportStatusTracker(std::shared_ptr<Depot> depot, std::shared_ptr<BaseReport> report);

  std::shared_ptr<ReportStatusTracker> getSelf() { return shared_from_this(); }
  std::shared_ptr<ReportManager> getReportManager() const;

  void recomputeReportStatus(std::shared_ptr<vorn::PortableEvent> event);
  void promotion(std::shared_ptr<vorn::PortableEvent> event);
  void displayRecordPropertyChange(std::shared_ptr<vorn::PortableEvent> event);
  void downloadStatusPropertyChange(std::shared_ptr<vorn::PortableEvent> event);
  void enableDisplayRecordListeners();
  void enableDownloadStatusListeners();
  void enableTetheredListeners();

  std::shared_ptr<Depot> depot_;
  std::shared_ptr<BaseReport> report_;
  ReportStatus::type status_ = ReportStatus::UNSUBSCRIBED;
};

}  // namespace transport
