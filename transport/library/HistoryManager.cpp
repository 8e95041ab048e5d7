#include "transport/library/HistoryManager.h"

#include <algorithm>
#include <vector>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/AddToHistoryRequest.h"
#include "transport/protocol/messages/ClearHistoryRequest.h"
#include "transport/protocol/messages/GetHistoryRequest.h"
#include "transport/protocol/messages/RemoveFromHistoryRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"
#include "transport/records/Folder.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

using ReportList = vorn::MonitoredVector<std::shared_ptr<Report>>;

std::shared_ptr<TransportWarning> severe(int type) {
  return TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE);
}

}  // namespace

std::shared_ptr<HistoryManager> createHistoryManager(std::shared_ptr<Connection> connection) {
  return HistoryManager::create(std::move(connection));
}

HistoryManager::HistoryManager(std::shared_ptr<Connection> connection) : SubserviceManager(std::move(connection)) {}

std::shared_ptr<HistoryManager> HistoryManager::create(std::shared_ptr<Connection> connection) {
  return std::shared_ptr<HistoryManager>(new HistoryManager(std::move(connection)));
}

vorn::Text HistoryManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("history");
  return type;
}

std::shared_ptr<Folder> HistoryManager::getRootHistoryFolder() {
  if (!rootHistoryFolder_) rootHistoryFolder_ = createRootFolder();
  return rootHistoryFolder_;
}

bool HistoryManager::isReportInHistory(const std::shared_ptr<Report>& report) const {
  if (!rootHistoryFolder_ || !report) return false;
  const auto& reports = rootHistoryFolder_->reports.get();
  return reports && std::find(reports->begin(), reports->end(), report) != reports->end();
}

bool HistoryManager::isValidReport(const std::shared_ptr<Report>& report) const {
  if (!report || report->isZombie.get()) return false;
  const auto& meta = report->meta.get();
  if (!meta || !meta->location.get()) return false;
  return report->connection.get() == getConnection();
}

void HistoryManager::removeReportFromHistory(const std::shared_ptr<Report>& report) {
  const std::shared_ptr<ReportList> reports = getRootHistoryFolder()->reports.get();
  if (!report || !reports || reports->empty()) return;
  // Known by its location, as the server knows it: once a folder's pruning let the report
  // manager forget the report, a later fetch gives another object for the same report,
  // and the entry of the old one must go all the same.
  const auto& meta = report->meta.get();
  const vorn::Text location = meta ? meta->location.get() : nullptr;
  auto same = [&](const std::shared_ptr<Report>& entry) {
    if (entry == report) return true;
    const auto& entryMeta = entry ? entry->meta.get() : nullptr;
    const vorn::Text entryLocation = entryMeta ? entryMeta->location.get() : nullptr;
    return location && entryLocation && *entryLocation == *location;
  };
  // Every entry goes: a server may list a report more than once, and the one removed, or
  // moved to the front, must not stay further down. Each erase is one change of its own.
  for (std::size_t left = reports->size(); left > 0; --left) {
    auto found = std::find_if(reports->begin(), reports->end(), same);
    if (found == reports->end()) return;
    reports->erase(found);
  }
}

// ----- operations

std::shared_ptr<Voucher> HistoryManager::getHistory() {
  if (!ConnectionManager::hasCapability(getConnection(), Capability::PERSONALIZATION))
    return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  return send(GetHistoryRequest::create());
}

std::shared_ptr<Voucher> HistoryManager::clearHistory() {
  if (!ConnectionManager::hasCapability(getConnection(), Capability::PERSONALIZATION))
    return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  return send(ClearHistoryRequest::create());
}

std::shared_ptr<Voucher> HistoryManager::addToHistory(const std::shared_ptr<Report>& report) {
  auto request = AddToHistoryRequest::create();
  if (isValidReport(report)) {
    request->location = report->meta.get()->location.get();
    request->report = report;
  }
  return sendForReport(report, request);
}

std::shared_ptr<Voucher> HistoryManager::removeFromHistory(const std::shared_ptr<Report>& report) {
  auto request = RemoveFromHistoryRequest::create();
  if (isValidReport(report)) {
    request->location = report->meta.get()->location.get();
    request->report = report;
  }
  return sendForReport(report, request);
}

std::shared_ptr<Voucher> HistoryManager::sendForReport(const std::shared_ptr<Report>& report,
                                                       std::shared_ptr<Request> request) {
  if (!ConnectionManager::hasCapability(getConnection(), Capability::PERSONALIZATION))
    return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!isValidReport(report)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  return send(std::move(request));
}

// ----- answers

void HistoryManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer> servicer = update->getServicer();
  if (!openVoucherOrClear(servicer)) return;
  auto fail = [&](int type) { endVoucher(servicer, ServicerUpdate::WARNING, nullptr, severe(type), false); };
  const std::shared_ptr<Response> response = servicer->getResponse();
  // An answer that read as nothing, or without a status, is no success.
  if (!response || !response->responseStatus.get()) return fail(TransportWarning::INVALID_MEDIA);

  const std::shared_ptr<Request>& request = servicer->getRequest();
  // Only the history request is answered with the history; a list-shaped answer to a
  // change is read as its status alone.
  if (std::dynamic_pointer_cast<GetHistoryRequest>(request)) {
    auto history = std::dynamic_pointer_cast<VectorPropertyResponse>(response);
    // A bare status is no history: the list the host asked for did not come.
    if (!history) return fail(TransportWarning::INVALID_MEDIA);
    std::shared_ptr<Depot> depot = getDepot();
    std::shared_ptr<ReportManager> reportManager = depot ? depot->getReportManager(getConnection()) : nullptr;
    if (!reportManager) return fail(TransportWarning::LOCAL_RESOURCE_EXPIRED);
    std::vector<std::shared_ptr<Report>> reports;
    if (const auto& metadatas = history->reportMetadatas.get())
      for (const auto& meta : *metadatas)
        if (auto report = reportManager->getReportForMetadata(meta, true)) reports.push_back(report);
    std::shared_ptr<Folder> folder = getRootHistoryFolder();
    folder->reports = reports.empty() ? nullptr : ReportList::create(reports);
    return endVoucher(servicer, ServicerUpdate::UPDATE, folder, nullptr);
  }

  std::shared_ptr<Folder> folder = getRootHistoryFolder();
  if (auto add = std::dynamic_pointer_cast<AddToHistoryRequest>(request)) {
    if (!folder->reports.get()) folder->reports = ReportList::create();
    if (std::shared_ptr<Report> report = add->report.get()) {
      // The report viewed last moves to the front and is held once.
      removeReportFromHistory(report);
      const auto& reports = folder->reports.get();
      reports->insert(reports->begin(), report);
    }
  } else if (auto remove = std::dynamic_pointer_cast<RemoveFromHistoryRequest>(request)) {
    removeReportFromHistory(remove->report.get());
  } else if (std::dynamic_pointer_cast<ClearHistoryRequest>(request)) {
    if (const auto& reports = folder->reports.get()) reports->clear();
  }
  fulfil(servicer, nullptr);
}

}  // namespace transport
