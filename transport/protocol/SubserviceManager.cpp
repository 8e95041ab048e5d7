#include "transport/protocol/SubserviceManager.h"

#include <string>
#include <vector>

#include "transport/depot/ConnectionFolder.h"
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/model/TransportDeserializer.h"
#include "transport/model/TransportSerializer.h"
#include "transport/protocol/BodyFile.h"
#include "transport/protocol/ConnectionRelay.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/LogoffRequest.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/protocol/messages/ServerConfigRequest.h"
#include "transport/records/CacheRoot.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/Folder.h"
#include "transport/records/Server.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/OperationManager.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

namespace {

constexpr auto SEVERE = vorn::WarningLevel::SEVERE_FAILURE;
constexpr auto REMARK = vorn::WarningLevel::REMARK;
constexpr const char* PENDING_PREFIX = "pendingRequests.";
constexpr const char* PENDING_SUFFIX = ".xml";

std::shared_ptr<TransportWarning> severe(int type) { return TransportWarning::create(type, SEVERE); }

int schemaVersionOf(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->server.get()) return 0;
  return connection->server.get()->versionId.get();
}

}  // namespace

SubserviceManager::SubserviceManager(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

SubserviceManager::~SubserviceManager() {
  // Whatever is still open ends here, so that no voucher waits for ever on a manager
  // that is gone.
  endAllCommitments();
}

vorn::Text SubserviceManager::getManagerType() const {
  static const vorn::Text unknown = vorn::makeText("unknown");
  return unknown;
}

// ----- running operations

std::shared_ptr<RequestServicer> SubserviceManager::makeServicer(std::shared_ptr<Request> request) {
  return RequestServicer::create(getSelf(), std::move(request), schemaVersionOf(connection_));
}

std::shared_ptr<Voucher> SubserviceManager::send(std::shared_ptr<Request> request) {
  return start(makeServicer(std::move(request)));
}

std::shared_ptr<Voucher> SubserviceManager::start(const std::shared_ptr<RequestServicer>& servicer) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  if (std::shared_ptr<TransportWarning> refusal = scheduleServicer(servicer)) {
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(std::move(refusal));
    return voucher;
  }
  registerCommitment(makeCommitment(servicer, voucher));
  return voucher;
}

std::shared_ptr<TransportWarning> SubserviceManager::scheduleServicer(
    const std::shared_ptr<RequestServicer>& servicer) {
  if (!servicer || !servicer->getRequest()) return severe(TransportWarning::INVALID_ARGUMENTS);
  const int requestType = servicer->getRequest()->getTypeId();
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return severe(TransportWarning::SYSTEM_QUIESCED);
  if (depot->getStatus() == DepotStatus::QUIESCED && requestType != typeIdOf<LogoffRequest>)
    return severe(TransportWarning::SYSTEM_QUIESCED);
  if (std::shared_ptr<TransportWarning> lockedOut = lockoutRefusal(*depot, requestType)) return lockedOut;
  std::shared_ptr<vorn::OperationManager> queue = depot->getConnectionQueue(connection_);
  if (!queue) return severe(TransportWarning::SYSTEM_QUIESCED);
  servicer->prepareForQueue();
  queue->addOperation(servicer);
  return nullptr;
}

std::shared_ptr<TransportWarning> SubserviceManager::lockoutRefusal(Depot& depot, int requestType) const {
  // A logoff ends whatever session the server still holds for the connection, so a
  // barred or locked-out connection may still send one.
  if (requestType == typeIdOf<LogoffRequest>) return nullptr;
  const LogonStatus::type status = connection_ ? connection_->logonStatus.get() : LogonStatus::LOGGEDOFF;
  if (status == LogonStatus::BLACKLISTED) return severe(TransportWarning::BLACKLISTED);
  if (status == LogonStatus::NOT_IN_WHITELIST) return severe(TransportWarning::NOT_IN_WHITELIST);
  if (requestType == typeIdOf<ServerConfigRequest>) return nullptr;
  if (status == LogonStatus::AUTHENTICATION_FAILED) {
    if (auto manager = depot.getConnectionManager(connection_)) manager->checkOfflineLimit();
    return severe(TransportWarning::UNAUTHORIZED);
  }
  if (status == LogonStatus::OFFLINE_LIMIT_EXCEEDED) return severe(TransportWarning::UNAUTHORIZED);
  return nullptr;
}

void SubserviceManager::reschedule(const std::shared_ptr<RequestServicer>& servicer) {
  if (!servicer) return;
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<vorn::OperationManager> queue = depot ? depot->getConnectionQueue(connection_) : nullptr;
  if (!queue) {
    // Nowhere to run: the operation ends here rather than waiting for ever.
    answerRefused(servicer, severe(TransportWarning::SYSTEM_QUIESCED));
    return;
  }
  servicer->prepareForQueue();
  queue->addOperation(servicer);
}

void SubserviceManager::scheduleNextRequest(const std::shared_ptr<RequestServicer>& servicer) {
  if (!servicer) return;
  // A connection barred or locked out since the chain began holds its relay suspended,
  // and no logon comes for it: an ordinary request would wait there for ever. It is
  // refused as a new one would be (a cancelled chain still ends as cancelled).
  std::shared_ptr<Depot> depot = getDepot();
  if (depot && !servicer->getIsPriorityRequest() && !servicer->isCancelled() && servicer->getRequest()) {
    if (std::shared_ptr<TransportWarning> lockedOut = lockoutRefusal(*depot, servicer->getRequest()->getTypeId())) {
      answerRefused(servicer, std::move(lockedOut));
      return;
    }
  }
  reschedule(servicer);
}

void SubserviceManager::answerRefused(const std::shared_ptr<RequestServicer>& servicer,
                                      std::shared_ptr<TransportWarning> warning) {
  auto update = ServicerUpdate::create(servicer);
  update->setType(ServicerUpdate::WARNING);
  update->setWarning(std::move(warning));
  vorn::ResourceManager::getSharedInstance()->dispatchEventOnMain(servicer, update);
}

// ----- commitments

SubserviceManager::Commitment SubserviceManager::makeCommitment(std::shared_ptr<RequestServicer> servicer,
                                                                std::shared_ptr<Voucher> voucher) {
  return {std::move(servicer), std::move(voucher)};
}

void SubserviceManager::registerCommitment(const Commitment& commitment) {
  const auto& [servicer, voucher] = commitment;
  if (!servicer || !voucher) return;
  commitments_[servicer.get()] = commitment;
  commitments_[voucher.get()] = commitment;
  auto self = getSelf();
  servicer->addEventListener(ServicerUpdate::UPDATE, vorn::EventCallback<SubserviceManager>::create(
                                                         self, &SubserviceManager::handleServicerUpdate));
  auto warningHandler = vorn::EventCallback<SubserviceManager>::create(self, &SubserviceManager::handleServicerWarning);
  servicer->addEventListener(ServicerUpdate::WARNING, warningHandler);
  servicer->addEventListener(ServicerUpdate::CANCELLED, warningHandler);
  voucher->setSubserviceManager(self);
}

SubserviceManager::Commitment SubserviceManager::lookupCommitment(const void* address) const {
  auto found = commitments_.find(address);
  return found == commitments_.end() ? Commitment{} : found->second;
}

void SubserviceManager::clearCommitment(const void* address) {
  auto found = commitments_.find(address);
  if (found == commitments_.end()) return;
  const void* voucher = found->second.second.get();
  commitments_.erase(found);
  commitments_.erase(voucher);
}

int SubserviceManager::returnCodeFailure(const std::shared_ptr<Response>& response) {
  const auto status = response ? response->responseStatus.get() : nullptr;
  const int code = status ? status->returnCode.get() : Response::RC_SUCCESS;
  if (code == Response::RC_SUCCESS) return 0;
  return code == Response::RC_NOTFOUND ? TransportWarning::RESOURCE_NOT_FOUND : TransportWarning::SERVICE_FAILURE;
}

std::shared_ptr<Voucher> SubserviceManager::getWarningVoucher(int type) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setType(Voucher::WARNING);
  voucher->setWarning(severe(type));
  return voucher;
}

std::shared_ptr<TransportWarning> SubserviceManager::cancel(const std::shared_ptr<Voucher>& voucher) {
  if (!voucher) return severe(TransportWarning::INVALID_ARGUMENTS);
  Commitment commitment = lookupCommitment(voucher.get());
  if (!commitment.first) return severe(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  commitment.first->cancel(TransportWarning::create(TransportWarning::REQUEST_CANCELLED, REMARK));
  return nullptr;
}

std::shared_ptr<TransportWarning> SubserviceManager::quiesce() {
  std::vector<std::shared_ptr<RequestServicer>> open;
  for (const auto& [address, commitment] : commitments_)
    if (address == commitment.first.get()) open.push_back(commitment.first);
  for (const auto& servicer : open)
    if (!servicer->isCancelled()) servicer->cancel(severe(TransportWarning::SYSTEM_QUIESCED));
  return nullptr;
}

void SubserviceManager::endAllCommitments() {
  // Each voucher's listeners may start or end other operations; walk what was open.
  std::vector<Commitment> open;
  for (const auto& [address, commitment] : commitments_)
    if (address == commitment.first.get()) open.push_back(commitment);
  commitments_.clear();
  for (const auto& [servicer, voucher] : open) {
    auto warning = severe(TransportWarning::SYSTEM_QUIESCED);
    servicer->cancel(warning);
    servicer->removeEventListener(vorn::EventDispatcher::ALL, this);
    if (voucher->isCompleted()) continue;
    voucher->setType(Voucher::CANCELLED);
    voucher->setWarning(warning);
    voucher->dispatchEvent(VoucherEvent::create(voucher));
  }
}

// ----- ending operations

void SubserviceManager::endVoucher(const std::shared_ptr<RequestServicer>& servicer, int updateType,
                                   std::shared_ptr<TransportModel> resource, std::shared_ptr<TransportWarning> warning,
                                   bool reportBarred) {
  Commitment commitment = lookupCommitment(servicer.get());
  clearCommitment(servicer.get());
  const std::shared_ptr<Voucher>& voucher = commitment.second;
  if (!voucher || voucher->isCompleted()) return;
  if (updateType == ServicerUpdate::UPDATE) {
    const bool downloaded = servicer->getRequest() && servicer->getRequest()->directDownloadPath.get();
    if (resource || downloaded) {
      voucher->setRequestedResource(std::move(resource));
      voucher->setType(Voucher::FULFILLED);
      voucher->dispatchEvent(VoucherEvent::create(voucher));
      return;
    }
    // An answer that read as nothing (an HTML page at 200, say) is no success.
    updateType = ServicerUpdate::WARNING;
    warning = severe(TransportWarning::INVALID_MEDIA);
  }
  if (!warning) warning = severe(TransportWarning::SERVICE_FAILURE);
  voucher->setType(updateType == ServicerUpdate::CANCELLED ? Voucher::CANCELLED : Voucher::WARNING);
  voucher->setWarning(warning);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
  if (!reportBarred) return;
  if (std::shared_ptr<Depot> depot = getDepot()) depot->dispatchEventIfBlacklistOrWhitelist(warning, connection_);
}

void SubserviceManager::endLink(const std::shared_ptr<RequestServicer>& servicer, int voucherState,
                                std::shared_ptr<TransportModel> resource, std::shared_ptr<TransportWarning> warning,
                                bool reportBarred) {
  if (!servicer) return;
  const std::shared_ptr<Voucher> voucher = lookupCommitment(servicer.get()).second;
  if (!voucher || voucher->isCompleted()) {
    clearCommitment(servicer.get());
    return;
  }
  if (resource) voucher->setRequestedResource(std::move(resource));
  if (warning) voucher->setWarning(warning);
  if (servicer->hasMoreRequests()) {
    // The voucher keeps state ISSUED until its chain is done, so nobody takes it for
    // ended before its one event.
    servicer->processNextRequest();
    return;
  }
  clearCommitment(servicer.get());
  voucher->setType(voucherState);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
  if (!reportBarred || voucherState == Voucher::FULFILLED) return;
  if (std::shared_ptr<Depot> depot = getDepot()) depot->dispatchEventIfBlacklistOrWhitelist(warning, connection_);
}

void SubserviceManager::endAnsweredLink(const std::shared_ptr<RequestServicer>& servicer, int failure) {
  if (failure != 0) {
    endLink(servicer, Voucher::WARNING, nullptr, severe(failure), false);
    return;
  }
  endLink(servicer, Voucher::FULFILLED, nullptr, nullptr, false);
}

bool SubserviceManager::skipFailedLink(const std::shared_ptr<RequestServicer>& servicer, bool cancelled) {
  if (!servicer || !servicer->hasMoreRequests()) return false;
  if (!cancelled) servicer->clearWarning();
  endLink(servicer, Voucher::WARNING, nullptr, nullptr, false);
  return true;
}

void SubserviceManager::endFailedChain(const ServicerUpdate& update) {
  const bool cancelled = update.getType() == ServicerUpdate::CANCELLED;
  std::shared_ptr<TransportWarning> warning = linkWarning(update);
  if (!warning) warning = severe(cancelled ? TransportWarning::REQUEST_CANCELLED : TransportWarning::SERVICE_FAILURE);
  endLink(update.getServicer(), cancelled ? Voucher::CANCELLED : Voucher::WARNING, nullptr, warning, true);
}

std::shared_ptr<TransportWarning> SubserviceManager::linkWarning(const ServicerUpdate& update) {
  const std::shared_ptr<RequestServicer>& servicer = update.getServicer();
  return servicer && servicer->getWarning() ? servicer->getWarning() : update.getWarning();
}

void SubserviceManager::fulfil(const std::shared_ptr<RequestServicer>& servicer,
                               std::shared_ptr<TransportModel> resource) {
  Commitment commitment = lookupCommitment(servicer.get());
  clearCommitment(servicer.get());
  const std::shared_ptr<Voucher>& voucher = commitment.second;
  if (!voucher || voucher->isCompleted()) return;
  voucher->setRequestedResource(std::move(resource));
  voucher->setType(Voucher::FULFILLED);
  voucher->dispatchEvent(VoucherEvent::create(voucher));
}

void SubserviceManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer>& servicer = update->getServicer();
  endVoucher(servicer, ServicerUpdate::UPDATE, servicer->getResponse(), update->getWarning());
}

void SubserviceManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  endVoucher(update->getServicer(), update->getType(), nullptr, update->getWarning());
}

// ----- the relay and the body folder

std::shared_ptr<ConnectionRelay> SubserviceManager::getRelay() {
  // A manager of a removed connection that the host still holds sends nothing: the depot
  // would make a new connection manager for it, which would log the removed account on
  // and keep what failed in the folder the removal took.
  if (retired_) return nullptr;
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return nullptr;
  std::shared_ptr<ConnectionManager> manager = depot->getConnectionManager(connection_);
  return manager ? manager->getRelay() : nullptr;
}

vorn::Text SubserviceManager::getBodyFileFolder() const {
  std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<DepotConfiguration> configuration = depot ? depot->getConfiguration() : nullptr;
  if (!configuration || !configuration->cacheDirectoryPath.get()) return nullptr;
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), vorn::makeText(BodyFile::FOLDER_NAME)});
}

// ----- pending requests

vorn::Text SubserviceManager::getConnectionCacheFilePath(std::string_view fileName) const {
  if (retired_) return nullptr;
  std::shared_ptr<Depot> depot = getDepot();
  vorn::Text folder = getConnectionFolderPath(depot ? depot->getConfiguration() : nullptr, connection_);
  if (!folder) return nullptr;
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName({folder, vorn::makeText(fileName)});
}

vorn::Text SubserviceManager::getPendingRequestsCacheFilePath() const {
  return getConnectionCacheFilePath(PENDING_PREFIX + *getManagerType() + PENDING_SUFFIX);
}

bool SubserviceManager::saveCacheFile(const vorn::Text& path, const std::shared_ptr<TransportModel>& root) {
  if (!path || !root) return false;
  // Written whole beside the old file and renamed over it, so a crash or a full disk
  // leaves one or the other. A tree the serializer refuses (nested deeper than a reader
  // takes) fails the save and leaves the old file as it was, rather than empty it.
  auto serializer = TransportSerializer::create();
  std::string document = serializer->serialize(root, 0);
  if (serializer->lastWriteFailed()) return false;
  return vorn::ResourceManager::getSharedInstance()->writeToFile(path, vorn::makeText(document), true);
}

std::shared_ptr<TransportModel> SubserviceManager::restoreCacheFile(const vorn::Text& path) {
  if (!path) return nullptr;
  std::shared_ptr<vorn::FileInfo> info = vorn::ResourceManager::getSharedInstance()->getFileInfo(path);
  if (!info || !info->exists) return nullptr;
  return std::dynamic_pointer_cast<TransportModel>(TransportDeserializer::create(0)->deserialize(*path).model);
}

std::shared_ptr<Voucher> SubserviceManager::openVoucherOrClear(const std::shared_ptr<RequestServicer>& servicer) {
  std::shared_ptr<Voucher> voucher = lookupCommitment(servicer.get()).second;
  if (!voucher) clearCommitment(servicer.get());
  return voucher;
}

std::shared_ptr<Folder> SubserviceManager::createRootFolder() const {
  auto root = Folder::create();
  root->depth = 0;
  root->connection = getConnection();
  return root;
}

bool SubserviceManager::saveFolderCacheFile(const vorn::Text& path, const std::shared_ptr<Folder>& root) {
  if (!root) return false;
  auto cache = CacheRoot::create();
  cache->folder = root;
  return saveCacheFile(path, cache);
}

std::shared_ptr<Folder> SubserviceManager::restoreFolderCacheFile(const vorn::Text& path) {
  auto cache = std::dynamic_pointer_cast<CacheRoot>(restoreCacheFile(path));
  return cache ? cache->folder.get() : nullptr;
}

bool SubserviceManager::restoreFolderTree(const vorn::Text& path, std::shared_ptr<Folder>& root,
                                          std::map<std::string, std::shared_ptr<Folder>>& index) const {
  if (!path) return false;
  std::shared_ptr<Folder> restored = restoreFolderCacheFile(path);
  if (!restored) {
    root = createRootFolder();
    index.clear();
    return false;
  }
  root = std::move(restored);
  return true;
}

bool SubserviceManager::savePendingRequests() {
  vorn::Text path = getPendingRequestsCacheFilePath();
  if (!path) return false;
  auto resources = vorn::ResourceManager::getSharedInstance();
  if (pendingRequests_.empty()) {
    pendingRequestsUnsaved_ = !resources->deleteFileAtPath(path);
    return !pendingRequestsUnsaved_;
  }
  auto root = CacheRoot::create();
  root->pendingRequests.setFromVector(
      std::make_shared<std::vector<std::shared_ptr<Request>>>(pendingRequests_.begin(), pendingRequests_.end()));
  pendingRequestsUnsaved_ = !saveCacheFile(path, root);
  return !pendingRequestsUnsaved_;
}

bool SubserviceManager::restorePendingRequests() {
  vorn::Text path = getPendingRequestsCacheFilePath();
  if (!path) return false;
  std::shared_ptr<vorn::FileInfo> info = vorn::ResourceManager::getSharedInstance()->getFileInfo(path);
  if (!info) return false;
  if (!info->exists) return true;
  auto root = std::dynamic_pointer_cast<CacheRoot>(restoreCacheFile(path));
  if (!root) return false;
  if (const auto& requests = root->pendingRequests.get()) {
    for (const auto& request : *requests)
      if (request) pendingRequests_.push_back(request);
  }
  return true;
}

void SubserviceManager::saveForRetry(std::shared_ptr<Request> request) {
  if (!request) return;
  pendingRequests_.push_back(std::move(request));
  savePendingRequests();
}

void SubserviceManager::saveForRetry(const std::vector<std::shared_ptr<Request>>& requests) {
  for (const auto& request : requests)
    if (request) pendingRequests_.push_back(request);
  savePendingRequests();
}

void SubserviceManager::retryPendingRequests() {
  if (!connection_ || !connection_->server.get()) return;
  while (!pendingRequests_.empty()) {
    std::shared_ptr<RequestServicer> servicer = makeServicer(pendingRequests_.front());
    std::shared_ptr<Voucher> voucher = Voucher::create();
    if (scheduleServicer(servicer)) break;
    registerCommitment(makeCommitment(servicer, voucher));
    pendingRequests_.pop_front();
  }
  savePendingRequests();
}

}  // namespace transport
