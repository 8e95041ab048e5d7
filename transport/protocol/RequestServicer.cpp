#include "transport/protocol/RequestServicer.h"

#include "transport/model/TransportModelDatabase.h"
#include "transport/model/TransportModelValidator.h"
#include "transport/protocol/BodyFile.h"
#include "transport/protocol/ConnectionRelay.h"
#include "transport/protocol/RequestBuilder.h"
#include "transport/protocol/ResponseReader.h"
#include "transport/protocol/StatusMapping.h"
#include "transport/protocol/SubserviceManager.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/messages/LogonRequest.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Connection.h"
#include "transport/records/Server.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

const int RequestServicer::REQUEST_READY = vorn::EventDispatcher::eventType("RequestServicer::REQUEST_READY");
const int ServicerUpdate::UPDATE = vorn::EventDispatcher::eventType("ServicerUpdate::UPDATE");
const int ServicerUpdate::WARNING = vorn::EventDispatcher::eventType("ServicerUpdate::WARNING");
const int ServicerUpdate::CANCELLED = vorn::EventDispatcher::eventType("ServicerUpdate::CANCELLED");

namespace {

constexpr int NO_ID = -1;
constexpr auto SEVERE = vorn::WarningLevel::SEVERE_FAILURE;
constexpr auto REMARK = vorn::WarningLevel::REMARK;

std::shared_ptr<TransportWarning> severe(int type) { return TransportWarning::create(type, SEVERE); }

bool isRemark(const std::shared_ptr<TransportWarning>& warning) { return warning && warning->getLevel() == REMARK; }

}  // namespace

ServicerUpdate::ServicerUpdate(std::shared_ptr<RequestServicer> servicer)
    : vorn::PortableEvent(0, servicer.get()), servicer_(std::move(servicer)) {}

std::shared_ptr<ServicerUpdate> ServicerUpdate::create(std::shared_ptr<RequestServicer> servicer) {
  return std::make_shared<ServicerUpdate>(std::move(servicer));
}

RequestServicer::RequestServicer(const std::shared_ptr<SubserviceManager>& owner, std::shared_ptr<Request> request,
                                 int schemaVersion)
    : owner_(owner), schemaVersion_(schemaVersion), initialRequest_(request), request_(std::move(request)) {}

RequestServicer::~RequestServicer() { discardBodyFile(); }

std::shared_ptr<RequestServicer> RequestServicer::create(const std::shared_ptr<SubserviceManager>& owner,
                                                         std::shared_ptr<Request> request, int schemaVersion) {
  std::shared_ptr<RequestServicer> servicer(new RequestServicer(owner, std::move(request), schemaVersion));
  servicer->addEventListener(
      REQUEST_READY, vorn::EventCallback<RequestServicer>::create(servicer, &RequestServicer::handleRequestReady));
  return servicer;
}

void RequestServicer::addRequest(std::shared_ptr<Request> request, bool atFront) {
  if (atFront)
    requests_.push_front(std::move(request));
  else
    requests_.push_back(std::move(request));
}

void RequestServicer::pushRequest(std::shared_ptr<Request> request) {
  requests_.push_front(std::move(request_));
  request_ = std::move(request);
}

void RequestServicer::processNextRequest() {
  reset();
  discardBodyFile();
  response_.reset();
  requestEvent_.reset();
  responseEvent_.reset();
  if (isRemark(warning_)) warning_.reset();
  if (!requests_.empty()) {
    request_ = std::move(requests_.front());
    requests_.pop_front();
  }
  if (auto owner = owner_.lock()) owner->scheduleNextRequest(shared_from_this());
}

void RequestServicer::releasePriorityRequestId() {
  if (relayRequestId_ == NO_ID) return;
  auto owner = owner_.lock();
  if (!owner) return;
  if (auto relay = owner->getRelay()) relay->releaseRequestId(relayRequestId_);
}

int RequestServicer::getResponseCode() const {
  const int code = responseEvent_ ? responseEvent_->getResponseCode() : 0;
  if (!warning_ || warning_->getWarningType() == 0) return 0;
  const int type = warning_->getWarningType();
  auto orFallback = [code](int fallback) { return code != 0 ? code : fallback; };
  if (type == TransportWarning::SERVER_UNAVAILABLE) return orFallback(vorn::HttpFailureCode::CANNOT_CONNECT_TO_HOST);
  if (type == TransportWarning::NETWORK_UNAVAILABLE)
    return orFallback(vorn::HttpFailureCode::NOT_CONNECTED_TO_INTERNET);
  if (type == TransportWarning::CERTIFICATE_ERROR) return orFallback(vorn::HttpFailureCode::SECURE_CONNECTION_FAILED);
  if (type == TransportWarning::TIMEOUT) return orFallback(vorn::HttpFailureCode::TIMED_OUT);
  if (type == TransportWarning::REQUEST_CANCELLED) return orFallback(vorn::HttpFailureCode::CANCELLED);
  return 0;
}

bool RequestServicer::isRetryableWarning(int type) {
  return type == TransportWarning::SYSTEM_QUIESCED || type == TransportWarning::NETWORK_UNAVAILABLE ||
         type == TransportWarning::SERVER_UNAVAILABLE || type == TransportWarning::CERTIFICATE_ERROR ||
         type == TransportWarning::UNAUTHORIZED || type == TransportWarning::TIMEOUT ||
         type == TransportWarning::LOCAL_RESOURCE_EXPIRED || type == TransportWarning::LOCAL_OPERATION_FAILED ||
         type == TransportWarning::CONFIGURATION_ERROR;
}

void RequestServicer::cancel(std::shared_ptr<TransportWarning> warning) {
  if (isCancelled()) return;
  cancelWarning_ = warning ? std::move(warning) : TransportWarning::create(TransportWarning::REQUEST_CANCELLED, REMARK);
  vorn::Operation::cancel();
  if (!awaitingAnswer_ || !requestEvent_) return;
  // A request that still waits for a logon is taken back and answered at once, so that
  // it is never sent later; one already sent is given up.
  std::shared_ptr<vorn::NetworkDataEvent> event = requestEvent_;
  std::shared_ptr<ConnectionRelay> relay = relay_.lock();
  if (relay && relay->withdrawRequest(event)) return;
  vorn::ResourceManager::getSharedInstance()->cancelAsynchronousRequest(event);
}

void RequestServicer::prepareForQueue() {
  answerLimits_.maxAnswerBytes =
      vorn::ResourceManager::getSharedInstance()->getHttpClientSettings().maxInMemoryAnswerBytes;
  bodyFolder_.clear();
  auto owner = owner_.lock();
  if (!owner) return;
  vorn::Text folder = owner->getBodyFileFolder();
  if (folder) bodyFolder_ = *folder;
}

void RequestServicer::reset() { vorn::Operation::reset(); }

void RequestServicer::post(int type, std::shared_ptr<TransportWarning> warning) {
  auto update = ServicerUpdate::create(shared_from_this());
  update->setType(type);
  update->setWarning(std::move(warning));
  vorn::ResourceManager::getSharedInstance()->dispatchEventOnMain(shared_from_this(), update);
}

void RequestServicer::postCancelled() { post(ServicerUpdate::CANCELLED, cancelWarning_); }

void RequestServicer::dropped() {
  // It will not run again: the queue went with this waiting on it (its depot or its
  // connection went), or the timer that was to queue it again went before its tick. It
  // ends as the depot ends the work of the managers it lets go, or as cancelled if it was.
  post(ServicerUpdate::CANCELLED, isCancelled() ? cancelWarning_ : severe(TransportWarning::SYSTEM_QUIESCED));
}

void RequestServicer::run() {
  if (isCancelled()) {
    discardBodyFile();
    postCancelled();
    return;
  }
  if (warning_) {
    post(ServicerUpdate::WARNING, warning_);
    return;
  }
  if (responseEvent_) {
    parse();
    const bool failed = warning_ && warning_->getLevel() != REMARK;
    post(failed ? ServicerUpdate::WARNING : ServicerUpdate::UPDATE, warning_);
    return;
  }
  if (!validate()) {
    post(ServicerUpdate::WARNING, warning_);
    return;
  }
  build();
  if (warning_) {
    post(ServicerUpdate::WARNING, warning_);
    return;
  }
  post(REQUEST_READY, nullptr);
}

bool RequestServicer::validate() {
  if (!request_) {
    warning_ = severe(TransportWarning::UNSUPPORTED_REQUEST);
    return false;
  }
  if (schemaVersion_ == 0) {
    // The cache form is never sent.
    warning_ = severe(TransportWarning::SERVER_VERSION_NOT_SUPPORTED);
    return false;
  }
  auto registry = TransportModelDatabase::getSharedInstance();
  const vorn::ModelDefinition& definition = registry->getModelDefinition(request_->getTypeId(), schemaVersion_);
  const bool ownRoute = definition.typeId == request_->getTypeId() && definition.route != nullptr &&
                        registry->isModelType(definition.route->responseTypeId);
  if (!ownRoute) {
    warning_ = severe(TransportWarning::UNSUPPORTED_REQUEST);
    return false;
  }
  if (TransportModelValidator::create(schemaVersion_)->validate(request_) > 0) {
    warning_ = severe(TransportWarning::INVALID_ARGUMENTS);
    return false;
  }
  return true;
}

void RequestServicer::build() {
  discardBodyFile();
  std::optional<BuiltRequest> built = RequestBuilder::build(request_, schemaVersion_, bodyFolder_);
  if (!built) {
    // The body had to go to a file, and there was no folder or no room for it.
    warning_ = severe(TransportWarning::LOCAL_OPERATION_FAILED);
    return;
  }
  auto event = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  event->setURL(vorn::URL::create(built->target));
  event->setHttpVerb(static_cast<vorn::HttpVerb>(built->verb));
  event->setHeaders(std::make_shared<vorn::HeaderLines>(std::move(built->headers)));
  if (built->body) event->setContent(built->body);
  if (!built->bodyFile.empty()) {
    bodyFile_ = built->bodyFile;
    event->setBodyFilePath(vorn::makeText(bodyFile_.string()));
  }
  if (built->directDownloadPath) event->setDirectDownloadPath(built->directDownloadPath);
  requestEvent_ = std::move(event);
}

void RequestServicer::parse() {
  const int code = responseEvent_->getResponseCode();
  if (code != StatusMapping::Code::OK) {
    warning_ = severe(StatusMapping::warningTypeForResponseCode(code));
    return;
  }
  if (responseEvent_->getDirectDownloadPath()) return;
  const vorn::Text& content = responseEvent_->getContent();
  if (!content) return;
  ResponseReader::Result read = ResponseReader::read(*content, schemaVersion_, answerLimits_);
  response_ = std::move(read.response);
  if (read.warning) warning_ = std::move(read.warning);
}

void RequestServicer::handleRequestReady(std::shared_ptr<vorn::PortableEvent>) {
  if (isCancelled()) {
    discardBodyFile();
    postCancelled();
    return;
  }
  if (!requestEvent_ || !requestEvent_->getURL()) {
    warning_ = severe(TransportWarning::LOCAL_OPERATION_FAILED);
    post(ServicerUpdate::WARNING, warning_);
    return;
  }
  auto owner = owner_.lock();
  if (!owner) return;
  std::shared_ptr<ConnectionRelay> relay = owner->getRelay();
  if (!relay) {
    warning_ = severe(TransportWarning::LOCAL_OPERATION_FAILED);
    post(ServicerUpdate::WARNING, warning_);
    return;
  }
  requestEvent_->addEventListener(
      vorn::NetworkDataEvent::RESPONSE,
      vorn::EventCallback<RequestServicer>::create(shared_from_this(), &RequestServicer::handleNetworkResponse));
  if (isPriorityRequest_ && relayRequestId_ == NO_ID) relayRequestId_ = ConnectionRelay::getNextRequestId();
  awaitingAnswer_ = true;
  relay_ = relay;
  relay->queueRequest(requestEvent_, relayRequestId_, request_->getTypeId() == typeIdOf<LogonRequest>);
}

void RequestServicer::handleNetworkResponse(std::shared_ptr<vorn::PortableEvent> event) {
  awaitingAnswer_ = false;
  // The answer has come: whatever follows, the body file has done its work.
  discardBodyFile();
  if (isCancelled()) {
    postCancelled();
    return;
  }
  auto answer = std::dynamic_pointer_cast<vorn::NetworkDataEvent>(event);
  if (answer)
    responseEvent_ = answer;
  else
    warning_ = severe(TransportWarning::SERVICE_FAILURE);
  auto owner = owner_.lock();
  if (!owner) return;
  if (auto relay = owner->getRelay()) relay->handleResponse(request_ ? request_->getTypeId() : 0, answer);
  if (answer && answer->getResponseCode() == StatusMapping::Code::VERSION_CHANGED) resetForRetry();
  reset();
  owner->reschedule(shared_from_this());
}

void RequestServicer::resetForRetry() {
  discardBodyFile();
  response_.reset();
  requestEvent_.reset();
  responseEvent_.reset();
  if (isRemark(warning_)) warning_.reset();
  auto owner = owner_.lock();
  if (!owner) return;
  const std::shared_ptr<Connection>& connection = owner->getConnection();
  if (connection && connection->server.get()) schemaVersion_ = connection->server.get()->versionId.get();
}

void RequestServicer::discardBodyFile() {
  BodyFile::remove(bodyFile_);
  bodyFile_.clear();
}

}  // namespace transport
