// The failure path of the report chains: rescue by status check, the update check's
// going on past a failed regeneration, and ending a voucher with a warning.
#include <string>

#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/CheckForReportUpdatesRequest.h"
#include "transport/protocol/messages/CheckReportGenerationRequest.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/GetReportRequest.h"
#include "transport/protocol/messages/PrintReportRequest.h"
#include "transport/protocol/messages/ReportWarning.h"
#include "transport/protocol/messages/Response.h"
#include "transport/protocol/messages/ResponseStatus.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"

namespace transport {

using reports::as;
using reports::isA;
using reports::severe;

namespace {

/// The server does not know the report.
constexpr int RC_NOT_FOUND = 2;

bool isGenerationStep(const std::shared_ptr<Request>& request) {
  return isA<GenerateReportRequest>(request) || isA<GetReportRequest>(request) ||
         isA<CheckReportGenerationRequest>(request);
}

/// The location a fetch, a generation or a generation check is for; empty for other
/// requests. A check counts too: a chain that fails or is cancelled while it polls must
/// not leave its report marked as being generated.
vorn::Text reportLocationOf(const std::shared_ptr<Request>& request) {
  if (auto generation = as<GenerateReportRequest>(request)) return generation->location.get();
  if (auto fetch = as<GetReportRequest>(request)) return fetch->location.get();
  if (auto check = as<CheckReportGenerationRequest>(request)) return check->location.get();
  return nullptr;
}

}  // namespace

void ReportManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer> servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  if (!voucher) return;
  const bool cancelled = update->getType() == ServicerUpdate::CANCELLED;
  const std::shared_ptr<Request> request = servicer->getRequest();
  if (isGenerationStep(request)) {
    if (cancelled)
      handleGenerateFailure(servicer, voucher, Voucher::CANCELLED, TransportWarning::REQUEST_CANCELLED);
    else
      handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::SERVICE_FAILURE);
    return;
  }
  // The servicer's warning is the one that ended its chain; the update only reports it.
  std::shared_ptr<TransportWarning> warning = servicer->getWarning();
  if (!warning) warning = severe(cancelled ? TransportWarning::REQUEST_CANCELLED : TransportWarning::SERVICE_FAILURE);
  voucher->setType(cancelled ? Voucher::CANCELLED : Voucher::WARNING);
  voucher->setWarning(warning);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
  std::shared_ptr<Depot> depot = getDepot();
  if (depot) depot->dispatchEventIfBlacklistOrWhitelist(warning, getConnection());
  clearCommitment(servicer.get());
  const ActivityStatus::type status = cancelled ? ActivityStatus::CANCELLED : ActivityStatus::FAILED;
  if (isA<CheckForReportUpdatesRequest>(request)) logActivity(Activity::CHECK_FOR_UPDATES, status);
  if (isA<PrintReportRequest>(request)) logActivity(Activity::PRINT_REPORT, status);
}

void ReportManager::handleGenerateFailure(const std::shared_ptr<RequestServicer>& servicer,
                                          const std::shared_ptr<Voucher>& voucher, int voucherType, int warningType) {
  const std::shared_ptr<Request> request = servicer->getRequest();
  const std::shared_ptr<Request>& initial = servicer->getInitialRequest();
  const std::shared_ptr<TransportWarning>& held = servicer->getWarning();

  // A generation that did not answer in time, or answered nothing usable, is rescued:
  // status checks poll the server until the package is there.
  auto generation = as<GenerateReportRequest>(request);
  const bool timedOut = held && held->getWarningType() == TransportWarning::TIMEOUT;
  const bool unusable = !held && warningType == TransportWarning::INVALID_MEDIA;
  if (generation && !isA<PrintReportRequest>(initial) && (timedOut || unusable) && generation->location.get() &&
      getDepot()) {
    servicer->clearWarning();
    auto check = GetReportRequest::create();
    check->location = generation->location.get();
    check->isStatusCheck = true;
    pollLater(servicer, check);
    return;
  }

  if (const vorn::Text location = reportLocationOf(request)) {
    std::shared_ptr<Report> report = getReportForLocation(location, false);
    if (report && report->displayRecord.get()) updateExecutionStatus(report, false);
    // A fetch or a generation names the report, so "not found" is about the report; a
    // check names only its token, and a server that lost the token still has the report.
    const std::shared_ptr<Response>& response = servicer->getResponse();
    const auto& status = response ? response->responseStatus.get() : nullptr;
    const bool namesReport = isA<GenerateReportRequest>(request) || isA<GetReportRequest>(request);
    if (report && namesReport && status && status->returnCode.get() == RC_NOT_FOUND) deleteReport(report);
  }

  const bool cancelled = voucherType == Voucher::CANCELLED;
  if (!isA<CheckForReportUpdatesRequest>(initial)) {
    dispatchWarning(servicer, voucher, voucherType, warningType);
    clearCommitment(servicer.get());
  } else if (cancelled) {
    // A cancelled update check stops: the regenerations still queued are never sent.
    cancelQueuedRegenerations(servicer);
    dispatchWarning(servicer, voucher, voucherType, warningType);
    clearCommitment(servicer.get());
  } else if (servicer->hasMoreRequests()) {
    if (held) servicer->clearWarning();
    servicer->processNextRequest();
  } else {
    endVoucherWith(servicer, voucher, Voucher::FULFILLED);
  }
  logActivity(Activity::GENERATE_REPORT, cancelled ? ActivityStatus::CANCELLED : ActivityStatus::FAILED);
}

void ReportManager::dispatchWarning(const std::shared_ptr<RequestServicer>& servicer,
                                    const std::shared_ptr<Voucher>& voucher, int voucherType, int warningType) {
  std::shared_ptr<TransportWarning> warning = servicer->getWarning();
  if (!warning) warning = severe(warningType);
  voucher->setWarning(warning);
  voucher->setType(voucherType);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
  // Every failure of the manager's requests is checked for a barred device, as the
  // other managers do.
  if (voucherType != Voucher::FULFILLED)
    if (std::shared_ptr<Depot> depot = getDepot()) depot->dispatchEventIfBlacklistOrWhitelist(warning, getConnection());
}

vorn::Text ReportManager::getWarningText(const std::shared_ptr<ReportWarning>& warning) {
  if (!warning) return vorn::makeText("");
  std::string text(vorn::textView(warning->location.get()));
  text += " - RC=" + std::to_string(warning->returnCode.get());
  if (warning->reason.get()) text += " - " + *warning->reason.get();
  if (warning->message.get()) text += " - " + *warning->message.get();
  return vorn::makeText(std::move(text));
}

void ReportManager::regenerateComplete(const std::shared_ptr<vorn::PortableEvent>& event) {
  const auto voucherEvent = std::dynamic_pointer_cast<VoucherEvent>(event);
  if (!voucherEvent || !voucherEvent->getVoucher()) return;
  // What the regeneration ended with is read and left: the handler's only part is to be
  // there for a host that registers it.
  if (voucherEvent->getVoucher()->getType() == Voucher::FULFILLED)
    static_cast<void>(voucherEvent->getRequestedResource());
  else
    static_cast<void>(voucherEvent->getWarning());
}

}  // namespace transport
