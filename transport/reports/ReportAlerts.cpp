// A report's alerts: listing them, and subscribing to or dropping one, after which the
// list is fetched again on the same servicer.
#include "transport/depot/ConnectionManager.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GetAlertableItemsRequest.h"
#include "transport/protocol/messages/SubscribeRequest.h"
#include "transport/protocol/messages/UnsubscribeRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"

namespace transport {

using reports::as;
using reports::isA;

namespace {

bool hasPersonalization(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  return ConnectionManager::hasCapability(connection, Capability::PERSONALIZATION);
}

std::shared_ptr<GetAlertableItemsRequest> makeListRequest(const vorn::Text& location) {
  auto request = GetAlertableItemsRequest::create();
  request->location = location;
  return request;
}

/// Marks the first alert of that name as subscribed or not.
void markSubscription(Report& report, const vorn::Text& alertName, bool subscribed) {
  const auto& items = report.alertableItems.get();
  if (!items || !alertName) return;
  for (const auto& item : *items) {
    if (!item || !item->alertName.get() || *item->alertName.get() != *alertName) continue;
    item->subscribed = subscribed;
    return;
  }
}

}  // namespace

std::shared_ptr<Voucher> ReportManager::getAlertableItems(const std::shared_ptr<Report>& report) {
  if (!hasPersonalization(report)) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidReport(report)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  std::shared_ptr<Voucher> voucher = Voucher::create();
  scheduleChain(makeServicer(makeListRequest(report->meta.get()->location.get())), voucher);
  return voucher;
}

std::shared_ptr<Voucher> ReportManager::subscribeToAlert(const std::shared_ptr<Report>& report,
                                                         const vorn::Text& alertName) {
  return changeAlert(report, alertName, true);
}

std::shared_ptr<Voucher> ReportManager::unsubscribeFromAlert(const std::shared_ptr<Report>& report,
                                                             const vorn::Text& alertName) {
  return changeAlert(report, alertName, false);
}

std::shared_ptr<Voucher> ReportManager::changeAlert(const std::shared_ptr<Report>& report, const vorn::Text& alertName,
                                                    bool subscribe) {
  if (!hasPersonalization(report)) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidReport(report) || !alertName) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  const vorn::Text& location = report->meta.get()->location.get();
  std::shared_ptr<Request> change;
  if (subscribe) {
    auto request = SubscribeRequest::create();
    request->location = location;
    request->alertName = alertName;
    change = request;
  } else {
    auto request = UnsubscribeRequest::create();
    request->location = location;
    request->alertName = alertName;
    change = request;
  }
  std::shared_ptr<RequestServicer> servicer = makeServicer(change);
  servicer->addRequest(makeListRequest(location), false);
  std::shared_ptr<Voucher> voucher = Voucher::create();
  scheduleChain(servicer, voucher);
  return voucher;
}

void ReportManager::handleAlertResponse(const std::shared_ptr<RequestServicer>& servicer,
                                        const std::shared_ptr<Voucher>& voucher) {
  const std::shared_ptr<Request> request = servicer->getRequest();
  const bool isList = isA<GetAlertableItemsRequest>(request);
  if (!isList && servicer->hasMoreRequests()) {
    servicer->processNextRequest();
    return;
  }
  const std::shared_ptr<Response>& response = servicer->getResponse();
  if (isList && !std::dynamic_pointer_cast<VectorPropertyResponse>(response)) {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  } else if (std::shared_ptr<Report> report = updateAlertableItems(request, response)) {
    voucher->setRequestedResource(report);
    voucher->setType(Voucher::FULFILLED);
    voucher->dispatchEvent(VoucherEvent::create(voucher));
  } else {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::LOCAL_RESOURCE_EXPIRED);
  }
  clearCommitment(servicer.get());
}

std::shared_ptr<Report> ReportManager::updateAlertableItems(const std::shared_ptr<Request>& request,
                                                            const std::shared_ptr<Response>& response) {
  if (auto list = as<GetAlertableItemsRequest>(request)) {
    std::shared_ptr<Report> report = catalogue_->byLocation(list->location.get());
    if (auto answer = std::dynamic_pointer_cast<VectorPropertyResponse>(response); report && answer)
      report->alertableItems = answer->alertableItems.get();
    return report;
  }
  if (auto change = as<SubscribeRequest>(request)) {
    std::shared_ptr<Report> report = catalogue_->byLocation(change->location.get());
    if (report) markSubscription(*report, change->alertName.get(), true);
    return report;
  }
  if (auto change = as<UnsubscribeRequest>(request)) {
    std::shared_ptr<Report> report = catalogue_->byLocation(change->location.get());
    if (report) markSubscription(*report, change->alertName.get(), false);
    return report;
  }
  return nullptr;
}

}  // namespace transport
