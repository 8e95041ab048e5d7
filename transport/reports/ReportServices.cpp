// The smaller services: server search, data item labels and the data proxy that sends
// a report's own data queries to its server.
#include <string>

#include "transport/depot/Depot.h"
#include "transport/model/Collection.h"
#include "transport/protocol/ConnectionRelay.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GetDuidLabelsRequest.h"
#include "transport/protocol/messages/ResponseStatus.h"
#include "transport/protocol/messages/SearchRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"
#include "transport/records/Report.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/SearchMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/reports/ReportCatalogue.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/net/URL.h"
#include "vorn/text/StringUtilities.h"

namespace transport {

using reports::as;
using reports::warningOf;

namespace {

constexpr const char* WORD_SEPARATOR = " ";
constexpr const char* WORD_SUFFIX = "* ";
/// Characters of the server's query language: a text with any of them is sent as it is.
constexpr const char* QUERY_OPERATORS = "*+-\"";
/// The answer of a data query that cannot go out.
constexpr int NO_RELAY_CODE = -1;
constexpr int NO_QUERY_ADDRESS_CODE = 400;
/// The relay's ordinary queue.
constexpr int ORDINARY_REQUEST_ID = -1;

void answerAtOnce(vorn::NetworkDataEvent& event, int code) {
  std::shared_ptr<vorn::NetworkDataEvent> response = event.createResponse();
  response->setResponseCode(code);
  event.deliverResponse(std::move(response));
}

/// The last REQUERY address of the report's package; empty without one.
vorn::Text queryAddressOf(const Report& report) {
  const auto& manifest = report.manifest.get();
  const auto& urls = manifest ? manifest->urls.get() : nullptr;
  vorn::Text address;
  if (!urls) return address;
  for (const auto& url : *urls)
    if (url && url->type.get() == ReportAssetURLType::REQUERY) address = url->urlString.get();
  return address;
}

}  // namespace

vorn::Text ReportManager::buildSearchQuery(const vorn::Text& text) {
  if (!text) return nullptr;
  if (text->find_first_of(QUERY_OPERATORS) != std::string::npos)
    return vorn::makeText(std::string(vorn::StringUtilities::trim(*text)));
  const std::vector<std::string> words = vorn::StringUtilities::tokenize(*text, WORD_SEPARATOR);
  if (words.empty()) return nullptr;
  std::string query;
  for (const auto& word : words) query += word + WORD_SUFFIX;
  const std::string trimmed(vorn::StringUtilities::trim(query));
  if (trimmed.empty()) return nullptr;
  return vorn::makeText(trimmed);
}

std::shared_ptr<Voucher> ReportManager::searchForReports(const vorn::Text& text, std::uint32_t count,
                                                         const vorn::Text& filter) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  const auto& server = getConnection() ? getConnection()->server.get() : nullptr;
  const auto& configuration = server ? server->meta.get() : nullptr;
  if (!configuration || !configuration->searchAvailable.get()) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(warningOf(TransportWarning::SERVER_UNAVAILABLE, vorn::WarningLevel::REMARK));
    return voucher;
  }
  auto request = SearchRequest::create();
  request->query = buildSearchQuery(text);
  request->num = static_cast<int>(count);
  request->filter = filter;
  scheduleChain(makeServicer(request), voucher);
  return voucher;
}

void ReportManager::handleSearchResponse(const std::shared_ptr<RequestServicer>& servicer,
                                         const std::shared_ptr<Voucher>& voucher) {
  auto answer = std::dynamic_pointer_cast<VectorPropertyResponse>(servicer->getResponse());
  const auto& status = answer ? answer->responseStatus.get() : nullptr;
  if (!status || status->returnCode.get() != 0) {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::RESOURCE_NOT_FOUND);
    clearCommitment(servicer.get());
    return;
  }
  auto found = std::make_shared<ModelVector>();
  if (const auto& hits = answer->searchMetadatas.get()) {
    for (const auto& hit : *hits) {
      if (!hit) continue;
      auto bare = BaseReport::create();
      bare->connection = getConnection();
      bare->meta = hit->reportMetadata.get();
      // A search registers nothing: a report the catalogue holds is answered as itself.
      if (std::shared_ptr<Report> known = getReportIfExists(bare, false)) {
        if (!isMetadataComplete(known->meta.get())) known->meta = hit->reportMetadata.get();
        found->push_back(known);
      } else {
        found->push_back(bare);
      }
    }
  }
  voucher->setRequestedResource(Collection::create(found));
  endVoucherWith(servicer, voucher, Voucher::FULFILLED);
}

std::shared_ptr<Voucher> ReportManager::getDuidLabels(const std::shared_ptr<Report>& report) {
  if (!isValidReport(report)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  auto request = GetDuidLabelsRequest::create();
  request->location = report->meta.get()->location.get();
  std::shared_ptr<Voucher> voucher = Voucher::create();
  scheduleChain(makeServicer(request), voucher);
  return voucher;
}

void ReportManager::handleDuidLabelsResponse(const std::shared_ptr<RequestServicer>& servicer,
                                             const std::shared_ptr<Voucher>& voucher) {
  auto answer = std::dynamic_pointer_cast<VectorPropertyResponse>(servicer->getResponse());
  auto request = as<GetDuidLabelsRequest>(servicer->getRequest());
  if (!answer || !answer->duids.get()) {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::INVALID_MEDIA);
  } else if (std::shared_ptr<Report> report = catalogue_->byLocation(request ? request->location.get() : nullptr)) {
    report->duids = answer->duids.get();
    voucher->setRequestedResource(report);
    voucher->setType(Voucher::FULFILLED);
    voucher->dispatchEvent(VoucherEvent::create(voucher));
  } else {
    dispatchWarning(servicer, voucher, Voucher::WARNING, TransportWarning::LOCAL_RESOURCE_EXPIRED);
  }
  clearCommitment(servicer.get());
}

void ReportManager::handleDataQuery(const std::shared_ptr<vorn::PortableEvent>& event,
                                    const std::shared_ptr<Report>& report) {
  if (!event || !report) return;
  // Only a manager that serves the report (a subscribed one) sends its queries; for any
  // other report the host hears at once that nothing can send it, instead of never.
  const bool served = report->hasEventListener(vorn::NetworkDataEvent::REQUEST) && report->dispatchEvent(event);
  if (auto query = std::dynamic_pointer_cast<vorn::NetworkDataEvent>(event); query && !served)
    answerAtOnce(*query, NO_RELAY_CODE);
}

void ReportManager::getData(std::shared_ptr<vorn::PortableEvent> event) {
  auto query = std::dynamic_pointer_cast<vorn::NetworkDataEvent>(event);
  if (!query) return;
  std::shared_ptr<ConnectionRelay> relay = getRelay();
  if (!relay) return answerAtOnce(*query, NO_RELAY_CODE);
  // A quiesced depot starts no logon and checks no session, and its resume does not look
  // into the relay: a query left there would wait until some other request came. It
  // hears at once what a quiesce tells the queries that were waiting.
  std::shared_ptr<Depot> depot = getDepot();
  if (depot && depot->getStatus() == DepotStatus::QUIESCED)
    return answerAtOnce(*query, vorn::HttpFailureCode::CANCELLED);
  auto* source = dynamic_cast<Report*>(query->getCurrentSource());
  const vorn::Text address = source ? queryAddressOf(*source) : nullptr;
  std::shared_ptr<vorn::URL> url = address ? vorn::URL::create(*address) : nullptr;
  if (!url) return answerAtOnce(*query, NO_QUERY_ADDRESS_CODE);
  query->setURL(std::move(url));
  query->setHttpVerb(vorn::HttpVerb::POST);
  if (depot && depot->isDebugEnabled()) ConnectionRelay::addDebugHeader(query);
  relay->queueRequest(query, ORDINARY_REQUEST_ID);
}

}  // namespace transport
