// The report manager's life cycle, its dispatcher of answers and the common steps of its
// request chains.
#include "transport/reports/ReportManager.h"

#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TimerCallback.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/CheckForReportUpdatesRequest.h"
#include "transport/protocol/messages/CheckReportGenerationRequest.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/GetAlertableItemsRequest.h"
#include "transport/protocol/messages/GetDuidLabelsRequest.h"
#include "transport/protocol/messages/GetReportRequest.h"
#include "transport/protocol/messages/PrintReportRequest.h"
#include "transport/protocol/messages/SearchRequest.h"
#include "transport/protocol/messages/SubscribeRequest.h"
#include "transport/protocol/messages/UnsubscribeRequest.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/Server.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportHelpers.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/FileOperations.h"
#include "vorn/text/TimeUtilities.h"

namespace transport {

using reports::isA;
using reports::severe;

namespace {

/// The tick that brings a generation's status check: it serves the chain's next link. A
/// timer let go before its tick (the depot went with it) would leave the chain waiting
/// for good, and with it the voucher of a manager the host kept: the servicer then hears
/// that it will not run, as one that a queue lets go does.
class StatusCheckTick final : public vorn::AbstractCallback {
public:
  explicit StatusCheckTick(const std::shared_ptr<RequestServicer>& servicer) : servicer_(servicer) {}
  StatusCheckTick(const StatusCheckTick&) = delete;
  StatusCheckTick& operator=(const StatusCheckTick&) = delete;
  ~StatusCheckTick() override {
    if (fired_) return;
    if (std::shared_ptr<RequestServicer> servicer = servicer_.lock()) servicer->dropped();
  }

  void invoke() override {
    // Served once: at its tick, or earlier when the chain is cancelled.
    if (fired_) return;
    fired_ = true;
    if (std::shared_ptr<RequestServicer> servicer = servicer_.lock()) servicer->processNextRequest();
  }
  bool isValid() const override { return !servicer_.expired(); }

private:
  // Weak: a chain that ended meanwhile sends nothing.
  std::weak_ptr<RequestServicer> servicer_;
  bool fired_ = false;
};

}  // namespace

const int ReportManager::REPORT_READY = vorn::EventDispatcher::eventType("ReportManager::REPORT_READY");
const int ReportManager::REPORT_UPDATED = vorn::EventDispatcher::eventType("ReportManager::REPORT_UPDATED");
const int ReportManager::REPORT_CHANGED = vorn::EventDispatcher::eventType("ReportManager::REPORT_CHANGED");
const int ReportManager::REPORT_DELETED = vorn::EventDispatcher::eventType("ReportManager::REPORT_DELETED");

ReportManager::ReportManager(std::shared_ptr<Connection> connection)
    : SubserviceManager(std::move(connection)), catalogue_(std::make_unique<ReportCatalogue>()) {}

ReportManager::~ReportManager() = default;

std::shared_ptr<ReportManager> createReportManager(std::shared_ptr<Connection> connection) {
  return ReportManager::create(std::move(connection));
}

std::shared_ptr<ReportManager> ReportManager::create(std::shared_ptr<Connection> connection) {
  return std::shared_ptr<ReportManager>(new ReportManager(std::move(connection)));
}

std::shared_ptr<ReportManager> ReportManager::getSelf() {
  return std::static_pointer_cast<ReportManager>(SubserviceManager::getSelf());
}

vorn::Text ReportManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("report");
  return type;
}

void ReportManager::initialize(const std::vector<std::shared_ptr<Report>>& reports) {
  for (const auto& report : reports) {
    if (!report) continue;
    listenForDataQueries(report);
    if (const auto& meta = report->meta.get()) catalogue_->enterLocation(meta->location.get(), report);
    catalogue_->enterUuid(report->uuid.get(), report);
    const auto& record = report->displayRecord.get();
    if (record && record->isDisplayed.get()) record->isDisplayed = false;
  }
}

void ReportManager::listenForDataQueries(const std::shared_ptr<Report>& report) {
  report->addEventListener(vorn::NetworkDataEvent::REQUEST,
                           vorn::EventCallback<ReportManager>::create(getSelf(), &ReportManager::getData));
}

// ----- the dispatcher

void ReportManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer> servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  if (!voucher) return;
  const std::shared_ptr<Request>& request = servicer->getRequest();
  if (isA<CheckForReportUpdatesRequest>(request)) return handleCheckForUpdatesResponse(servicer, voucher);
  if (isA<CheckReportGenerationRequest>(request) || isA<GenerateReportRequest>(request))
    return handleGenerateResponse(servicer, voucher);
  if (isA<GetAlertableItemsRequest>(request) || isA<SubscribeRequest>(request) || isA<UnsubscribeRequest>(request))
    return handleAlertResponse(servicer, voucher);
  if (isA<GetDuidLabelsRequest>(request)) return handleDuidLabelsResponse(servicer, voucher);
  if (isA<GetReportRequest>(request)) return handleGetReportResponse(servicer, voucher);
  if (isA<PrintReportRequest>(request)) return handlePrintResponse(servicer, voucher);
  if (isA<SearchRequest>(request)) return handleSearchResponse(servicer, voucher);
  dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  clearCommitment(servicer.get());
}

// ----- common steps

bool ReportManager::scheduleChain(const std::shared_ptr<RequestServicer>& servicer,
                                  const std::shared_ptr<Voucher>& voucher) {
  if (std::shared_ptr<TransportWarning> refusal = scheduleServicer(servicer)) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(std::move(refusal));
    return false;
  }
  registerCommitment(makeCommitment(servicer, voucher));
  return true;
}

void ReportManager::endVoucherWith(const std::shared_ptr<RequestServicer>& servicer,
                                   const std::shared_ptr<Voucher>& voucher, int type) {
  voucher->setType(type);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
  clearCommitment(servicer.get());
}

void ReportManager::logActivity(Activity::type activity, ActivityStatus::type status) {
  if (std::shared_ptr<Depot> depot = getDepot()) depot->updateActivityLog(getConnection(), activity, status);
}

void ReportManager::pollLater(const std::shared_ptr<RequestServicer>& servicer, std::shared_ptr<Request> request) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration()) {
    // Without a depot or its settings no timer can bring the check: the chain ends
    // here, so that its voucher does not stay open for ever.
    if (const std::shared_ptr<Voucher> voucher = lookupCommitment(servicer.get()).second) {
      voucher->setWarning(severe(TransportWarning::LOCAL_RESOURCE_EXPIRED));
      voucher->setType(Voucher::WARNING);
      voucher->dispatchEvent(VoucherEvent::create(voucher));
    }
    clearCommitment(servicer.get());
    return;
  }
  servicer->addRequest(std::move(request), true);
  const double interval = depot->getConfiguration()->generateReportStatusInterval.get();
  auto tick = std::make_shared<StatusCheckTick>(servicer);
  std::erase_if(pollTicks_, [](const auto& entry) { return entry.second.expired(); });
  pollTicks_.insert_or_assign(servicer.get(), tick);
  depot->addTimerCallback(TimerCallback::create(std::move(tick), interval, 0));
}

void ReportManager::endCancelledPoll(const RequestServicer* servicer) {
  auto found = pollTicks_.find(servicer);
  if (found == pollTicks_.end()) return;
  std::shared_ptr<vorn::AbstractCallback> tick = found->second.lock();
  pollTicks_.erase(found);
  // The servicer, being cancelled, ends without sending the check.
  if (tick) tick->invoke();
}

std::shared_ptr<Request> ReportManager::makeGenerateRequest(const std::shared_ptr<ReportMetadata>& meta,
                                                            bool withDebug) const {
  std::shared_ptr<Depot> depot = getDepot();
  auto request = GenerateReportRequest::create();
  request->bypassCache = true;
  if (const auto configuration = depot ? depot->getConfiguration() : nullptr) {
    request->dataLevel = configuration->generateReportDataLevel.get();
    request->useHighContrastReportStyle = configuration->useHighContrastReportStyle.get();
    request->timeout = configuration->generateReportTimeout.get();
  }
  if (meta) {
    request->location = meta->location.get();
    request->type = meta->type.get();
  }
  if (withDebug && depot && depot->isDebugEnabled()) request->debug = true;
  return request;
}

// ----- manager base

void ReportManager::clearCommitment(const void* address) {
  const Commitment commitment = lookupCommitment(address);
  if (updateCheckVoucher_ && commitment.second == updateCheckVoucher_) updateCheckVoucher_.reset();
  pollTicks_.erase(commitment.first.get());
  if (const auto printed = printedReports_.find(commitment.first.get()); printed != printedReports_.end()) {
    // A print that ends without its answer taken (a failure, a cancellation) leaves no
    // body of it beside the printout.
    if (const vorn::Text& body = printed->second.body) (void)vorn::FileOperations::current().removeFile(*body);
    printedReports_.erase(printed);
  }
  SubserviceManager::clearCommitment(address);
}

std::shared_ptr<TransportWarning> ReportManager::cancel(const std::shared_ptr<Voucher>& voucher) {
  std::shared_ptr<TransportWarning> warning = SubserviceManager::cancel(voucher);
  if (!warning) endCancelledPoll(lookupCommitment(voucher.get()).first.get());
  return warning;
}

std::shared_ptr<TransportWarning> ReportManager::quiesce() {
  std::shared_ptr<TransportWarning> warning = SubserviceManager::quiesce();
  // The depot holds the timers back while it is quiesced: a chain that waits for one
  // would otherwise stay open until the first tick after a resume.
  std::vector<const RequestServicer*> waiting;
  for (const auto& [servicer, tick] : pollTicks_) waiting.push_back(servicer);
  for (const RequestServicer* servicer : waiting) endCancelledPoll(servicer);
  updateCheckVoucher_.reset();
  quiesceCommentManagers();
  return warning;
}

void ReportManager::endAllCommitments() {
  // The prints end without an answer: their reports are no longer held for it.
  printedReports_.clear();
  SubserviceManager::endAllCommitments();
  endCommentManagersCommitments();
}

void ReportManager::handleConnectionVersionChanged() {
  if (std::shared_ptr<Depot> depot = getDepot()) {
    const vorn::Text epoch = vorn::makeText(vorn::TimeUtilities::formatTimestamp(0));
    for (const auto& report : depot->getAllSubscribedReports(getConnection()))
      if (const auto& manifest = report->manifest.get()) manifest->date = epoch;
  }
  if (!updateCheckVoucher_) return;
  (void)cancel(updateCheckVoucher_);
  updateCheckVoucher_.reset();
}

}  // namespace transport
