// Printing a report to PDF on the server, and the report's share link.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/PrintReportRequest.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/FileLocation.h"
#include "transport/records/PrintSetup.h"
#include "transport/records/Report.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/SupportedType.h"
#include "transport/reports/ReportHelpers.h"
#include "transport/reports/ReportManager.h"
#include "vorn/net/DownloadFile.h"
#include "vorn/net/URL.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/LocalTime.h"
#include "vorn/text/StringUtilities.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

using reports::as;
using reports::removeEmptyFoldersUpTo;
using reports::severe;
using reports::warningOf;

namespace {

constexpr const char* ACCEPT_PDF = "application/pdf, */*;q=0.1";
constexpr const char* ACCEPT_ADDRESS = "application/xml";
constexpr const char* DEFAULT_FILE_NAME = "report.pdf";
constexpr const char* FILE_STEM = "report";
constexpr const char* FILE_SEPARATOR = ".";
constexpr const char* FILE_SUFFIX = ".pdf";
constexpr std::string_view PDF_SIGNATURE = "%PDF-";
constexpr std::size_t PDF_HEADER_WINDOW = 1024;
/// "No value" for the date-time arguments of the cover-page date: the present.
constexpr double NO_DATE_TIME = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<ServerConfig> serverConfigOf(const std::shared_ptr<Connection>& connection) {
  const auto& server = connection ? connection->server.get() : nullptr;
  return server ? server->meta.get() : nullptr;
}

std::shared_ptr<Voucher> refused(int type, vorn::WarningLevel::type level) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setType(Voucher::WARNING);
  voucher->setWarning(warningOf(type, level));
  return voucher;
}

/// Fills what the host left open in a print setup: locale, offset, cover-page date.
void fillGaps(PrintSetup& setup) {
  if (!setup.locale.get()) setup.locale = vorn::ResourceManager::getSharedInstance()->getSystemLocaleName();
  if (setup.utcOffsetInSeconds.get() == 0)
    setup.utcOffsetInSeconds = static_cast<int>(std::trunc(vorn::LocalTime::getLocalUTCOffset()));
  if (!setup.coverPageDateTime.get())
    setup.coverPageDateTime =
        vorn::makeText(vorn::LocalTime::getDateTimeString(vorn::LocalTime::COVER_PAGE, NO_DATE_TIME, NO_DATE_TIME));
}

/// A BASELINE package of today can be printed without generating the report again.
bool isPrintableToday(const std::shared_ptr<ReportManifest>& manifest) {
  if (!manifest || !manifest->date.get() || manifest->dataLevel.get() != ReportDataLevel::BASELINE) return false;
  return vorn::LocalTime::isToday(vorn::TimeUtilities::parseTimestamp(*manifest->date.get()));
}

/// Whether the file is a PDF document: its header within the first kilobyte, where PDF
/// readers look for it.
bool isPdfDocument(const std::string& path) {
  std::array<char, PDF_HEADER_WINDOW> head{};
  std::ifstream file(path, std::ios::binary);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  return std::string_view(head.data(), static_cast<std::size_t>(file.gcount())).find(PDF_SIGNATURE) !=
         std::string_view::npos;
}

}  // namespace

bool ReportManager::doesConnectionSupportPrinting(const std::shared_ptr<Connection>& connection) {
  const auto configuration = serverConfigOf(connection);
  return configuration && configuration->printAvailable.get();
}

bool ReportManager::doesObjectTypeSupportPrinting(const std::shared_ptr<Connection>& connection,
                                                  const vorn::Text& type) {
  const auto configuration = serverConfigOf(connection);
  if (!configuration || !type) return false;
  const auto& types = configuration->supportedTypes.get();
  if (!types) return false;
  for (const auto& supported : *types)
    if (supported && vorn::textEquals(supported->name.get(), type)) return supported->supportsPrinting.get();
  return false;
}

bool ReportManager::isPrintable(const std::shared_ptr<BaseReport>& report) {
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  if (!connection || !report->meta.get()) return false;
  return ConnectionManager::hasCapability(connection, Capability::EXPORT_PDF) &&
         doesConnectionSupportPrinting(connection) &&
         doesObjectTypeSupportPrinting(connection, report->meta.get()->type.get());
}

vorn::Text ReportManager::getPrintOutputPath(const std::shared_ptr<Report>& report, const vorn::Text& state,
                                             const vorn::Text& fileName) const {
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  if (!report || !configuration || !configuration->cacheDirectoryPath.get() || !configuration->reportSubdirectory.get())
    return nullptr;
  assignUUID(depot, report);
  if (!report->uuid.get()) return nullptr;
  vorn::Text name = fileName;
  if (!name) {
    std::string made = FILE_STEM;
    if (state) made += FILE_SEPARATOR + vorn::TranscodingUtilities::sha1Hex(*state);
    name = vorn::makeText(made + FILE_SUFFIX);
  }
  // The path's parts refuse a name that would leave the report's folder.
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), configuration->reportSubdirectory.get(), report->uuid.get(), name});
}

std::shared_ptr<Voucher> ReportManager::printReport(const std::shared_ptr<PrintSetup>& setup,
                                                    const vorn::Text& location, const vorn::Text& reportState,
                                                    const vorn::Text& fileName) {
  std::shared_ptr<Report> report = getReportForLocation(location, true);
  if (!report) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  return printReport(setup, report, reportState, fileName);
}

std::shared_ptr<Voucher> ReportManager::printReport(const std::shared_ptr<PrintSetup>& setup,
                                                    const std::shared_ptr<Report>& report,
                                                    const vorn::Text& reportState, const vorn::Text& fileName) {
  const std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  if (!ConnectionManager::hasCapability(connection, Capability::EXPORT_PDF))
    return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  std::shared_ptr<Depot> depot = getDepot();
  const auto configuration = depot ? depot->getConfiguration() : nullptr;
  if (!configuration) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  if (!isValidReport(report)) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  if (!doesConnectionSupportPrinting(connection))
    return refused(TransportWarning::UNSUPPORTED_REQUEST, vorn::WarningLevel::REMARK);
  const auto& meta = report->meta.get();
  if (meta->type.get() && !doesObjectTypeSupportPrinting(connection, meta->type.get()))
    return refused(TransportWarning::UNSUPPORTED_REQUEST, vorn::WarningLevel::REMARK);

  auto print = PrintReportRequest::create();
  std::shared_ptr<PrintSetup> filled = setup ? setup : PrintSetup::create();
  fillGaps(*filled);
  print->printSetup = filled;
  vorn::Text printout;
  if (configuration->shouldAutoDownloadPrintedReports.get()) {
    print->acceptType = vorn::makeText(ACCEPT_PDF);
    printout = getPrintOutputPath(report, reportState, fileName);
    if (!printout) return getWarningVoucher(TransportWarning::CONFIGURATION_ERROR);
    print->directDownloadPath =
        vorn::makeText(vorn::DownloadFile::freshHiddenPathOf(std::filesystem::path(*printout)).string());
  } else {
    print->filename = fileName ? fileName : vorn::makeText(DEFAULT_FILE_NAME);
    print->acceptType = vorn::makeText(ACCEPT_ADDRESS);
  }
  if (depot->isDebugEnabled()) print->debug = true;
  if (!reportState && isPrintableToday(report->manifest.get()))
    print->cacheKey = report->manifest.get()->cacheKey.get();

  std::shared_ptr<RequestServicer> servicer = makeServicer(print);
  Activity::type activity = Activity::PRINT_REPORT;
  if (!print->cacheKey.get()) {
    auto generation = GenerateReportRequest::create();
    generation->bypassCache = true;
    generation->dataLevel = reportState ? ReportDataLevel::CUSTOM : ReportDataLevel::BASELINE;
    if (reportState) generation->reportState = reportState;
    generation->reportElements = filled->reportElements.get();
    generation->location = meta->location.get();
    generation->type = meta->type.get();
    generation->useHighContrastReportStyle = configuration->useHighContrastReportStyle.get();
    generation->timeout = configuration->generateReportTimeout.get();
    servicer->pushRequest(generation);
    activity = Activity::GENERATE_REPORT;
  }
  std::shared_ptr<Voucher> voucher = Voucher::create();
  if (!scheduleChain(servicer, voucher)) return voucher;
  if (print->directDownloadPath.get())
    printedReports_.insert_or_assign(servicer.get(), PrintedReport{report, getReportSubdirectoryPath(report, false),
                                                                   printout, print->directDownloadPath.get()});
  logActivity(activity, ActivityStatus::STARTED);
  return voucher;
}

void ReportManager::handlePrintResponse(const std::shared_ptr<RequestServicer>& servicer,
                                        const std::shared_ptr<Voucher>& voucher) {
  auto print = as<PrintReportRequest>(servicer->getRequest());
  auto location = FileLocation::create();
  int failure = TransportWarning::INVALID_MEDIA;
  if (print && print->directDownloadPath.get()) {
    // The answer came to a hidden file beside the printout. A page at 200 (a sign-in page,
    // an error text) is no printout: it must neither stay to be taken for one nor replace
    // the printout an earlier print left there. Nor does a printout of a report whose
    // files went while it was on its way (a removal, the close of a report only its
    // display kept): what came after them would stay in a folder nothing cleans up.
    const std::string& body = *print->directDownloadPath.get();
    const auto printed = printedReports_.find(servicer.get());
    const bool known = printed != printedReports_.end() && printed->second.printout;
    const bool removed = known && printed->second.filesTaken;
    bool kept = false;
    if (known && !removed && isPdfDocument(body)) {
      // The body is on the disk already; the rename only gives it the printout's name.
      std::error_code error;
      std::filesystem::rename(body, *printed->second.printout, error);
      kept = !error;
      if (!kept) failure = TransportWarning::LOCAL_OPERATION_FAILED;
    }
    if (kept) {
      location->path = printed->second.printout;
    } else {
      (void)vorn::FileOperations::current().removeFile(body);
      if (removed) {
        // The folders the download made again go too, unless something else is in them.
        if (const vorn::Text& folder = printed->second.folder) removeEmptyFoldersUpTo(body, *folder);
        failure = TransportWarning::LOCAL_RESOURCE_EXPIRED;
      }
    }
  } else if (auto answer = std::dynamic_pointer_cast<SinglePropertyResponse>(servicer->getResponse());
             answer && answer->url.get()) {
    const auto& server = getConnection() ? getConnection()->server.get() : nullptr;
    if (std::shared_ptr<vorn::URL> base = server ? server->getBaseURL() : nullptr) {
      const std::shared_ptr<vorn::URL> given = vorn::URL::create(*answer->url.get());
      // Only the answer's path and query are taken: the address stays on the server's
      // own origin.
      base->setPath(given ? given->getPath() : answer->url.get());
      if (given) base->setQuery(given->getQuery());
      location->path = vorn::makeText(base->toString());
    }
  }
  if (location->path.get()) {
    voucher->setRequestedResource(location);
    voucher->setType(Voucher::FULFILLED);
    voucher->dispatchEvent(VoucherEvent::create(voucher));
  } else {
    dispatchWarning(servicer, voucher, Voucher::WARNING, failure);
  }
  clearCommitment(servicer.get());
  logActivity(Activity::PRINT_REPORT, ActivityStatus::COMPLETED);
}

namespace {

bool isWebScheme(const vorn::Text& scheme) {
  return scheme && (vorn::StringUtilities::equalsIgnoreCase(*scheme, "http") ||
                    vorn::StringUtilities::equalsIgnoreCase(*scheme, "https"));
}

}  // namespace

vorn::Text ReportManager::getShareURL(const std::shared_ptr<BaseReport>& report) const {
  if (!isValidReport(report) || !report->meta.get()->shareURL.get()) return nullptr;
  std::shared_ptr<vorn::URL> url = vorn::URL::create(*report->meta.get()->shareURL.get());
  if (!url) return nullptr;
  const auto& server = getConnection() ? getConnection()->server.get() : nullptr;
  if (server) {
    // A missing scheme comes from the server's base address, as the relay's own
    // addresses do; `scheme` may be unset while `useSSL` says which.
    if (!url->getScheme() || url->getScheme()->empty()) {
      const std::shared_ptr<vorn::URL> base = server->getBaseURL();
      url->setScheme(base ? base->getScheme() : server->scheme.get());
    }
    if (!url->getHostname() || url->getHostname()->empty()) {
      url->setHostname(server->hostName.get());
      url->setPort(server->port.get());
    }
  }
  // The link reaches a browser or a mail: any scheme but http or https (a script, a
  // local file) is the server's to pick only in name, so it gives no link at all.
  if (!isWebScheme(url->getScheme())) return nullptr;
  return vorn::makeText(url->toString());
}

}  // namespace transport
