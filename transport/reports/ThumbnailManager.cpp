#include "transport/reports/ThumbnailManager.h"

#include <array>
#include <fstream>
#include <string>
#include <string_view>

#include "transport/depot/Depot.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/FileDownloadRequest.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/FileLocation.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAuxiliary.h"
#include "transport/records/ReportMetadata.h"
#include "transport/reports/DownloadManager.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr const char* MANAGER_TYPE = "thumbnail";
constexpr const char* IMAGE_SUFFIX = ".png";
constexpr const char* PREVIEW_FOLDER = "previews";
constexpr const char* PREVIEW_PREFIX = "previews-";
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

bool isSet(const vorn::Text& text) { return text && !text->empty(); }

vorn::Text qualified(const std::vector<vorn::Text>& parts) {
  if (parts.empty()) return nullptr;
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(parts);
}

bool fileExists(const vorn::Text& path) {
  if (!path) return false;
  const std::shared_ptr<vorn::FileInfo> info = vorn::ResourceManager::getSharedInstance()->getFileInfo(path);
  return info && info->exists;
}

std::shared_ptr<Voucher> finished(int type, std::shared_ptr<TransportModel> resource,
                                  std::shared_ptr<TransportWarning> warning) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setType(type);
  voucher->setRequestedResource(std::move(resource));
  voucher->setWarning(std::move(warning));
  return voucher;
}

std::shared_ptr<Voucher> refused(int type) {
  return finished(Voucher::WARNING, nullptr, TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE));
}

/// Whether the file begins with the PNG signature.
bool startsAsImage(const std::string& path) {
  std::array<char, PNG_SIGNATURE.size()> head{};
  std::ifstream file(path, std::ios::binary);
  return file.read(head.data(), static_cast<std::streamsize>(head.size())) &&
         std::string_view(head.data(), head.size()) == PNG_SIGNATURE;
}

std::shared_ptr<Voucher> fulfilledWithFile(const vorn::Text& path) {
  auto location = FileLocation::create();
  location->path = path;
  return finished(Voucher::FULFILLED, location, nullptr);
}

}  // namespace

const int ThumbnailManager::STARTED = vorn::EventDispatcher::eventType("ThumbnailManager::STARTED");
const int ThumbnailManager::FINISHED = vorn::EventDispatcher::eventType("ThumbnailManager::FINISHED");
const int ThumbnailManager::FAILED = vorn::EventDispatcher::eventType("ThumbnailManager::FAILED");

ThumbnailManager::ThumbnailManager(std::shared_ptr<Connection> connection) : SubserviceManager(std::move(connection)) {}
ThumbnailManager::~ThumbnailManager() = default;

std::shared_ptr<ThumbnailManager> ThumbnailManager::create(std::shared_ptr<Connection> connection) {
  return std::shared_ptr<ThumbnailManager>(new ThumbnailManager(std::move(connection)));
}

std::shared_ptr<ThumbnailManager> createThumbnailManager(std::shared_ptr<Connection> connection) {
  return ThumbnailManager::create(std::move(connection));
}

vorn::Text ThumbnailManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText(MANAGER_TYPE);
  return type;
}

std::shared_ptr<ThumbnailManager> ThumbnailManager::getSelf() {
  return std::static_pointer_cast<ThumbnailManager>(SubserviceManager::getSelf());
}

// ----- server thumbnails

vorn::Text ThumbnailManager::getServerThumbnailDirectoryPath(const std::shared_ptr<Depot>& depot) {
  const std::shared_ptr<DepotConfiguration> configuration = depot ? depot->getConfiguration() : nullptr;
  if (!configuration || !isSet(configuration->cacheDirectoryPath.get()) ||
      !isSet(configuration->thumbnailSubdirectory.get()))
    return nullptr;
  return qualified({configuration->cacheDirectoryPath.get(), configuration->thumbnailSubdirectory.get()});
}

void ThumbnailManager::cleanupServerThumbnails(const std::shared_ptr<Depot>& depot) {
  const vorn::Text folder = getServerThumbnailDirectoryPath(depot);
  if (folder) (void)vorn::FileOperations::current().removeTree(*folder);
}

std::vector<vorn::Text> ThumbnailManager::getRelativeServerThumbnailDirectoryPath() const {
  const std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<DepotConfiguration> configuration = depot ? depot->getConfiguration() : nullptr;
  if (!configuration || !isSet(configuration->cacheDirectoryPath.get()) ||
      !isSet(configuration->thumbnailSubdirectory.get()))
    return {};
  return {configuration->cacheDirectoryPath.get(), configuration->thumbnailSubdirectory.get()};
}

vorn::Text ThumbnailManager::getServerThumbnailPath(const std::shared_ptr<BaseReport>& report) {
  if (!report) return nullptr;
  std::vector<vorn::Text> parts = getRelativeServerThumbnailDirectoryPath();
  if (parts.empty()) return nullptr;
  if (!report->uuid.get()) {
    const std::shared_ptr<ReportMetadata> meta = report->meta.get();
    if (!meta || !meta->location.get()) return nullptr;
    // The report manager's rule, so that the report keeps the same uuid once subscribed.
    const vorn::Text composite = Depot::getCompositeConnectionString(report->connection.get(), true);
    std::string key(vorn::textView(composite));
    key.append(*meta->location.get());
    report->uuid = vorn::makeText(vorn::TranscodingUtilities::sha1Hex(key));
  }
  // A stored or given uuid is one file name in the thumbnail folder, nothing more.
  if (!DownloadManager::isSafeFolderName(*report->uuid.get())) return nullptr;
  parts.push_back(vorn::makeText(*report->uuid.get() + IMAGE_SUFFIX));
  return qualified(parts);
}

std::shared_ptr<Voucher> ThumbnailManager::getServerThumbnail(const std::shared_ptr<BaseReport>& report) {
  const std::shared_ptr<ReportMetadata> meta = report ? report->meta.get() : nullptr;
  if (!meta || !meta->location.get() || !report->connection.get()) return refused(TransportWarning::INVALID_ARGUMENTS);
  if (!meta->thumbnail.get()) return refused(TransportWarning::RESOURCE_NOT_FOUND);
  const vorn::Text path = getServerThumbnailPath(report);
  if (!path) return refused(TransportWarning::CONFIGURATION_ERROR);
  if (fileExists(path)) return fulfilledWithFile(path);
  auto request = FileDownloadRequest::create();
  request->url = meta->thumbnail.get();
  request->directDownloadPath = path;
  return start(makeServicer(request));
}

// ----- section previews

std::vector<vorn::Text> ThumbnailManager::getRelativeGeneratedThumbnailDirectoryPath(
    const std::shared_ptr<BaseReport>& report) const {
  const std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<DepotConfiguration> configuration = depot ? depot->getConfiguration() : nullptr;
  // The thumbnail folder is no component here, but the previews are part of the same
  // feature and are switched off with it.
  if (!configuration || !report || !isSet(configuration->cacheDirectoryPath.get()) ||
      !isSet(configuration->thumbnailSubdirectory.get()) || !isSet(configuration->reportSubdirectory.get()))
    return {};
  // The report's folder, as the download manager names it: a uuid that is not one safe
  // component names no folder.
  if (!report->uuid.get() || !DownloadManager::isSafeFolderName(*report->uuid.get())) return {};
  return {configuration->cacheDirectoryPath.get(), configuration->reportSubdirectory.get(), report->uuid.get(),
          vorn::makeText(PREVIEW_FOLDER)};
}

vorn::Text ThumbnailManager::getGeneratedThumbnailDirectoryPath(const std::shared_ptr<BaseReport>& report) {
  if (!report || !report->uuid.get()) return nullptr;
  return qualified(getRelativeGeneratedThumbnailDirectoryPath(report));
}

vorn::Text ThumbnailManager::getGeneratedThumbnailPath(const std::shared_ptr<BaseReport>& report, std::uint32_t index) {
  if (!report || !report->uuid.get()) return nullptr;
  std::vector<vorn::Text> parts = getRelativeGeneratedThumbnailDirectoryPath(report);
  if (parts.empty()) return nullptr;
  parts.push_back(vorn::makeText(PREVIEW_PREFIX + std::to_string(index) + IMAGE_SUFFIX));
  return qualified(parts);
}

bool ThumbnailManager::hasPreviewForSection(const std::shared_ptr<BaseReport>& report, std::uint32_t index) {
  return fileExists(getGeneratedThumbnailPath(report, index));
}

std::shared_ptr<std::vector<vorn::Text>> ThumbnailManager::getSectionThumbnails(
    const std::shared_ptr<BaseReport>& report) {
  vorn::Text path = getGeneratedThumbnailPath(report, 0);
  if (!fileExists(path)) return nullptr;
  auto paths = std::make_shared<std::vector<vorn::Text>>();
  for (std::uint32_t index = 1; fileExists(path); ++index) {
    paths->push_back(path);
    path = getGeneratedThumbnailPath(report, index);
  }
  return paths;
}

vorn::Text ThumbnailManager::getSectionThumbnail(const std::shared_ptr<BaseReport>& report, const vorn::Text& section,
                                                 bool fallBack) {
  const auto full = std::dynamic_pointer_cast<Report>(report);
  const std::shared_ptr<ReportAuxiliary> auxiliary = full ? full->auxiliary.get() : nullptr;
  const auto& names = auxiliary ? auxiliary->sectionNames.get() : nullptr;
  if (names && !names->empty() && isSet(section)) {
    for (std::uint32_t index = 0; index < names->size(); ++index) {
      // Sections are told apart by the name object the report holds, not by its text.
      if ((*names)[index] != section) continue;
      if (hasPreviewForSection(report, index)) {
        const auto previews = getSectionThumbnails(report);
        if (previews && previews->size() > index) return (*previews)[index];
      }
      break;
    }
  }
  if (!fallBack) return nullptr;
  if (vorn::Text server = getServerThumbnailPath(report); fileExists(server)) return server;
  if (vorn::Text first = getGeneratedThumbnailPath(report, 0); fileExists(first)) return first;
  return nullptr;
}

std::shared_ptr<Voucher> ThumbnailManager::getPreviewThumbnail(const std::shared_ptr<BaseReport>& report) {
  const auto previews = getSectionThumbnails(report);
  if (previews && !previews->empty()) return fulfilledWithFile(previews->front());
  return getServerThumbnail(report);
}

void ThumbnailManager::notifyThumbnailGenerated(const std::shared_ptr<BaseReport>& report, std::uint32_t) {
  if (!report) return;
  std::shared_ptr<Report> target = std::dynamic_pointer_cast<Report>(report);
  if (!target) {
    const std::shared_ptr<Depot> depot = getDepot();
    if (depot && report->promoted.get()) target = depot->getSubscribedReport(report->promoted.get());
  }
  if (target) target->dispatchEvent(vorn::PortableEvent::create(Report::THUMBNAIL_GENERATED, this));
}

void ThumbnailManager::notifyGenerationStarted(const std::shared_ptr<BaseReport>&) {}
void ThumbnailManager::notifyGenerationFinished(const std::shared_ptr<BaseReport>&) {}
void ThumbnailManager::notifyGenerationFailed(const std::shared_ptr<BaseReport>&) {}

// ----- answers

void ThumbnailManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  auto request = std::dynamic_pointer_cast<FileDownloadRequest>(servicer->getRequest());
  if (!request) {
    endVoucher(servicer, ServicerUpdate::WARNING, nullptr,
               TransportWarning::create(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE));
    return;
  }
  const vorn::Text& path = request->directDownloadPath.get();
  if (path && !startsAsImage(*path)) {
    // A page at 200 (a sign-in page, an error text) is no thumbnail: it must not stay to
    // be answered from disk as one.
    (void)vorn::FileOperations::current().removeFile(*path);
    endVoucher(servicer, ServicerUpdate::WARNING, nullptr,
               TransportWarning::create(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE));
    return;
  }
  auto location = FileLocation::create();
  location->path = path;
  endVoucher(servicer, ServicerUpdate::UPDATE, location, update->getWarning());
}

}  // namespace transport
