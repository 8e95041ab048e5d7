// Checking subscribed reports for newer packages on the server, and regenerating those
// that have one on the same servicer.
#include <set>
#include <string>

#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/CheckForReportUpdatesRequest.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/ReportCheckRequest.h"
#include "transport/protocol/messages/ReportWarning.h"
#include "transport/protocol/messages/ReportsUpdatedResponse.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"
#include "vorn/text/TimeUtilities.h"

namespace transport {

using reports::as;
using reports::severe;

namespace {

/// The server no longer has the report.
constexpr int RC_REPORT_GONE = 2;
/// The server names a reason that reads as an update characteristic.
constexpr int RC_CHARACTERISTIC = 1;

/// The client date sent for a report without a usable local package.
vorn::Text epochTimestamp() { return vorn::makeText(vorn::TimeUtilities::formatTimestamp(0)); }

vorn::Text clientDateOf(const Report& report) {
  const auto& manifest = report.manifest.get();
  const auto& status = report.downloadStatus.get();
  if (manifest && status && status->numberOfFailedDownloads.get() < 1 && manifest->date.get())
    return manifest->date.get();
  return epochTimestamp();
}

}  // namespace

std::shared_ptr<Voucher> ReportManager::checkForUpdates(const std::vector<std::shared_ptr<Report>>& reports) {
  if (!getDepot()) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  if (updateCheckVoucher_) return getWarningVoucher(TransportWarning::REQUEST_CANCELLED);
  auto checks = vorn::MonitoredVector<std::shared_ptr<ReportCheckRequest>>::create();
  for (const auto& report : reports) {
    if (!isValidReport(report) || !report->uuid.get() || report->uuid.get()->empty()) continue;
    auto check = ReportCheckRequest::create();
    check->location = report->meta.get()->location.get();
    check->clientDate = clientDateOf(*report);
    checks->push_back(check);
  }
  if (checks->empty()) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  auto request = CheckForReportUpdatesRequest::create();
  request->reportCheckRequests = checks;
  std::shared_ptr<Voucher> voucher = Voucher::create();
  if (!scheduleChain(makeServicer(request), voucher)) return voucher;
  updateCheckVoucher_ = voucher;
  logActivity(Activity::CHECK_FOR_UPDATES, ActivityStatus::STARTED);
  return voucher;
}

void ReportManager::handleCheckForUpdatesResponse(const std::shared_ptr<RequestServicer>& servicer,
                                                  const std::shared_ptr<Voucher>& voucher) {
  if (!servicer || !voucher) return;
  auto response = std::dynamic_pointer_cast<ReportsUpdatedResponse>(servicer->getResponse());
  if (!response) {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
    clearCommitment(servicer.get());
    logActivity(Activity::CHECK_FOR_UPDATES, ActivityStatus::FAILED);
    return;
  }
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  const bool autoUpdate = configuration && configuration->shouldAutoUpdateSubscribedReports.get();
  std::set<std::string, std::less<>> handled;

  if (const auto& updated = response->reportsUpdated.get()) {
    for (const auto& meta : *updated) {
      // A report that the answer names again has had its turn: an answer must not make a
      // regeneration, and a fetch of the package, for every time it names one report.
      if (meta && meta->location.get() && handled.contains(*meta->location.get())) continue;
      std::shared_ptr<Report> report = getReportForMetadata(meta, false);
      if (!isValidReport(report) || !report->uuid.get() || report->uuid.get()->empty()) {
        if (meta && meta->location.get()) handled.insert(*meta->location.get());
        continue;
      }
      handled.insert(*meta->location.get());
      if (!autoUpdate) {
        report->dispatchEvent(vorn::PortableEvent::create(REPORT_CHANGED, report.get()));
        continue;
      }
      report->meta = meta;
      servicer->addRequest(makeGenerateRequest(meta, false), false);
      logActivity(Activity::GENERATE_REPORT, ActivityStatus::STARTED);
      updateExecutionStatus(report, true);
    }
  }

  if (const auto& inQuestion = response->reportsInQuestion.get()) {
    for (const auto& warning : *inQuestion) {
      if (!warning || !warning->location.get() || warning->location.get()->empty()) continue;
      handled.insert(*warning->location.get());
      std::shared_ptr<Report> report = getReportForLocation(warning->location.get(), false);
      if (!report) continue;
      const int code = warning->returnCode.get();
      if (code == RC_REPORT_GONE) {
        deleteReport(report);
      } else if (code == RC_CHARACTERISTIC && warning->reason.get() && !warning->reason.get()->empty()) {
        const auto characteristic =
            UpdateCharacteristic::getValueFromString(*warning->reason.get(), UpdateCharacteristic::AUTO_UPDATE);
        if (characteristic != UpdateCharacteristic::AUTO_UPDATE) report->updateCharacteristic = characteristic;
      }
    }
  }

  if (auto sent = as<CheckForReportUpdatesRequest>(servicer->getRequest())) {
    if (const auto& checks = sent->reportCheckRequests.get()) {
      for (const auto& check : *checks) {
        const vorn::Text& location = check ? check->location.get() : nullptr;
        if (!location || location->empty() || handled.contains(*location)) continue;
        std::shared_ptr<Report> report = getReportForLocation(location, false);
        if (report && report->updateCharacteristic.get() != UpdateCharacteristic::AUTO_UPDATE)
          report->updateCharacteristic = UpdateCharacteristic::AUTO_UPDATE;
      }
    }
  }

  if (servicer->hasMoreRequests())
    servicer->processNextRequest();
  else
    endVoucherWith(servicer, voucher, Voucher::FULFILLED);
  logActivity(Activity::CHECK_FOR_UPDATES, ActivityStatus::COMPLETED);
}

void ReportManager::cancelQueuedRegenerations(const std::shared_ptr<RequestServicer>& servicer) {
  for (const auto& request : servicer->takeQueuedRequests()) {
    auto generation = as<GenerateReportRequest>(request);
    if (!generation) continue;
    updateExecutionStatus(getReportForLocation(generation->location.get(), false), false);
    logActivity(Activity::GENERATE_REPORT, ActivityStatus::CANCELLED);
  }
}

}  // namespace transport
