// Fetching and generating a report: the chains that `getReport` and
// `getReportByReposKey` start, and the answers of generations, generation checks,
// fetches and status checks.
#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/CheckReportGenerationRequest.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/GetReportRequest.h"
#include "transport/protocol/messages/PrintReportRequest.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Report.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"

namespace transport {

using reports::as;
using reports::isA;
using reports::severe;

namespace {

std::shared_ptr<GetReportRequest> makeFetch(const vorn::Text& location, bool statusCheck) {
  auto fetch = GetReportRequest::create();
  fetch->location = location;
  fetch->isStatusCheck = statusCheck;
  return fetch;
}

/// Whether the chain was started for a report of its own (a generation or a fetch), so
/// that its voucher carries the report; an update check's voucher carries none.
bool endsWithReport(const std::shared_ptr<RequestServicer>& servicer) {
  const std::shared_ptr<Request>& initial = servicer->getInitialRequest();
  return isA<GenerateReportRequest>(initial) || isA<GetReportRequest>(initial);
}

/// Whether the report holds a package it took from an answer: one whose files were
/// listed for download, or one that dated its display record. A report that never took
/// one holds at most the package its fetch found listed, which is the server's and no
/// package of the report's own.
bool holdsPackageOfItsOwn(const Report& report) {
  if (report.downloadStatus.get()) return true;
  const auto& record = report.displayRecord.get();
  return record && record->dateUpdated.get() > 0.0;
}

}  // namespace

std::shared_ptr<Voucher> ReportManager::getReport(const std::shared_ptr<Report>& report, SubscribeMethod::type method) {
  return retrieve(report, method);
}

std::shared_ptr<Voucher> ReportManager::getReport(const vorn::Text& location, SubscribeMethod::type method) {
  std::shared_ptr<Report> report = getReportForLocation(location, true);
  if (!report) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  return retrieve(report, method);
}

std::shared_ptr<Voucher> ReportManager::retrieve(const std::shared_ptr<Report>& report, SubscribeMethod::type method) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setRequestedResource(report);
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration()) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(severe(TransportWarning::LOCAL_RESOURCE_EXPIRED));
    return voucher;
  }
  if (!isValidReport(report)) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(severe(TransportWarning::INVALID_ARGUMENTS));
    return voucher;
  }
  initializeDisplayRecord(report, method);
  addToDepot(depot, report);
  const auto& meta = report->meta.get();
  std::shared_ptr<Request> generation = makeGenerateRequest(meta, true);
  std::shared_ptr<RequestServicer> servicer;
  if (isMetadataComplete(meta) && report->manifest.get()) {
    servicer = makeServicer(generation);
  } else {
    servicer = makeServicer(makeFetch(meta->location.get(), false));
    servicer->addRequest(generation, false);
  }
  if (!scheduleChain(servicer, voucher)) return voucher;
  logActivity(Activity::GENERATE_REPORT, ActivityStatus::STARTED);
  updateExecutionStatus(report, true);
  return voucher;
}

std::shared_ptr<Voucher> ReportManager::getReportByReposKey(const vorn::Text& reposKey) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration()) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  auto generation = std::static_pointer_cast<GenerateReportRequest>(makeGenerateRequest(nullptr, true));
  std::shared_ptr<RequestServicer> servicer = makeServicer(generation);
  auto fetch = GetReportRequest::create();
  fetch->reposKey = reposKey;
  fetch->isStatusCheck = false;
  servicer->pushRequest(fetch);
  std::shared_ptr<Voucher> voucher = Voucher::create();
  if (!scheduleChain(servicer, voucher)) return voucher;
  logActivity(Activity::GENERATE_REPORT, ActivityStatus::STARTED);
  return voucher;
}

void ReportManager::handleGenerateResponse(const std::shared_ptr<RequestServicer>& servicer,
                                           const std::shared_ptr<Voucher>& voucher) {
  if (!servicer || !voucher) return;
  auto response = std::dynamic_pointer_cast<SinglePropertyResponse>(servicer->getResponse());
  if (!response) return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  const std::shared_ptr<Request>& request = servicer->getRequest();
  vorn::Text location;
  if (auto generation = as<GenerateReportRequest>(request)) location = generation->location.get();
  if (auto check = as<CheckReportGenerationRequest>(request)) location = check->location.get();

  if (const std::shared_ptr<ReportManifest> manifest = response->reportManifest.get()) {
    std::shared_ptr<Report> report = getReportForLocation(location, false);
    if (!report)
      return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::LOCAL_RESOURCE_EXPIRED);
    if (auto print = as<PrintReportRequest>(servicer->getInitialRequest()))
      print->cacheKey = manifest->cacheKey.get();
    else
      updateSubscribedReport(report, manifest);
    if (servicer->hasMoreRequests()) {
      servicer->processNextRequest();
      if (isA<PrintReportRequest>(servicer->getRequest())) logActivity(Activity::PRINT_REPORT, ActivityStatus::STARTED);
    } else {
      if (endsWithReport(servicer)) voucher->setRequestedResource(report);
      endVoucherWith(servicer, voucher, Voucher::FULFILLED);
    }
    logActivity(Activity::GENERATE_REPORT, ActivityStatus::COMPLETED);
    return;
  }

  // An empty token names no generation to ask after: the answer is unusable.
  const vorn::Text token = response->reportToken.get();
  if (vorn::textView(token).empty())
    return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration())
    return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::LOCAL_RESOURCE_EXPIRED);
  auto check = CheckReportGenerationRequest::create();
  check->token = token;
  check->location = location;
  check->timeout = depot->getConfiguration()->generateReportStatusTimeout.get();
  pollLater(servicer, check);
}

void ReportManager::handleGetReportResponse(const std::shared_ptr<RequestServicer>& servicer,
                                            const std::shared_ptr<Voucher>& voucher) {
  if (!servicer || !voucher) return;
  auto response = std::dynamic_pointer_cast<SinglePropertyResponse>(servicer->getResponse());
  const std::shared_ptr<ReportMetadata> meta = response ? response->reportMetadata.get() : nullptr;
  // An empty location names no report: the answer is as unusable as one without any.
  if (!meta || vorn::textView(meta->location.get()).empty())
    return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  std::shared_ptr<Report> report = configuration ? getReportForLocation(meta->location.get(), true) : nullptr;
  if (!report)
    return handleGenerateFailure(servicer, voucher, Voucher::WARNING, TransportWarning::LOCAL_RESOURCE_EXPIRED);
  const ReportDataLevel::type level = configuration->generateReportDataLevel.get();
  auto fetch = as<GetReportRequest>(servicer->getRequest());
  const bool statusCheck = fetch && fetch->isStatusCheck.get();

  if (statusCheck) {
    std::shared_ptr<ReportManifest> candidate = getManifestForDataLevel(meta, level);
    // Only a package of the report's own is one to see replaced. Before the report took
    // any, every package of the data level is new to it, also one of the date its fetch
    // saw listed: the server may keep that date however often it is asked.
    const auto& current = holdsPackageOfItsOwn(*report) ? report->manifest.get() : nullptr;
    if (!candidate || (current && vorn::textEquals(current->date.get(), candidate->date.get()))) {
      pollLater(servicer, makeFetch(report->meta.get()->location.get(), true));
      return;
    }
    updateSubscribedReport(report, candidate);
  } else {
    report->meta = meta;
    if (!report->manifest.get()) {
      if (std::shared_ptr<ReportManifest> manifest = getManifestForDataLevel(meta, level)) report->manifest = manifest;
    }
    meta->cachedReports = nullptr;
    auto generation = as<GenerateReportRequest>(servicer->getInitialRequest());
    if (generation && !generation->location.get()) {
      // The repository-key chain learns here which report it generates.
      generation->location = meta->location.get();
      addToDepot(depot, report);
      initializeDisplayRecord(report, SubscribeMethod::MANUAL);
      updateExecutionStatus(report, true);
    }
  }

  const bool endsChain = !servicer->hasMoreRequests();
  if (endsChain) {
    // Also an update check whose last regeneration a status check rescued ends here;
    // only its voucher carries no report.
    if (endsWithReport(servicer)) voucher->setRequestedResource(report);
    endVoucherWith(servicer, voucher, Voucher::FULFILLED);
  } else {
    servicer->processNextRequest();
  }
  // A status check closes the generation it rescued; a fetch that ends its chain (a
  // tethered report's) closes the activity its chain opened.
  if (statusCheck || endsChain) logActivity(Activity::GENERATE_REPORT, ActivityStatus::COMPLETED);
}

}  // namespace transport
