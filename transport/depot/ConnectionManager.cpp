#include "transport/depot/ConnectionManager.h"

#include <algorithm>
#include <utility>

#include "transport/depot/ConnectionFolder.h"
#include "transport/depot/ConnectionRegistry.h"
#include "transport/depot/Depot.h"
#include "transport/depot/ServerLog.h"
#include "transport/protocol/ConnectionRelay.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/StatusMapping.h"
#include "transport/protocol/TimerCallback.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/CheckDeviceRequest.h"
#include "transport/protocol/messages/FileDownloadRequest.h"
#include "transport/protocol/messages/LogMessage.h"
#include "transport/protocol/messages/LogMessagesRequest.h"
#include "transport/protocol/messages/LogoffRequest.h"
#include "transport/protocol/messages/LogonRequest.h"
#include "transport/protocol/messages/ServerConfigRequest.h"
#include "transport/protocol/messages/SingleEmbeddedPropertyResponse.h"
#include "transport/protocol/messages/UserCapabilitiesRequest.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/FileLocation.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/UserInfo.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/system/Clock.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/StringUtilities.h"

namespace transport {

namespace {

/// Servers of versions below this offer personalization without announcing it.
constexpr int FIRST_VERSION_ANNOUNCING_PERSONALIZATION = 3;
constexpr double SECONDS_PER_DAY = 86400;
/// The schema version from which servers answer a device check.
constexpr int FIRST_DEVICE_CHECK_VERSION = 5;
/// The schema version of the server-configuration query, whatever the connection speaks.
constexpr int SERVER_CONFIG_SCHEMA_VERSION = 8;
constexpr int HIGHEST_PORT = 65535;
/// The logo's file in the connection's folder.
constexpr const char* LOGO_FILE_NAME = "logo";

template <class R>
bool isA(const std::shared_ptr<Request>& request) {
  return request && request->getTypeId() == typeIdOf<R>;
}

}  // namespace

ConnectionManager::ConnectionManager(std::shared_ptr<Connection> connection)
    : SubserviceManager(std::move(connection)) {}

std::shared_ptr<ConnectionManager> ConnectionManager::create(std::shared_ptr<Connection> connection) {
  std::shared_ptr<ConnectionManager> manager(new ConnectionManager(std::move(connection)));
  manager->relay_ = ConnectionRelay::create(manager);
  return manager;
}

std::shared_ptr<ConnectionManager> createConnectionManager(std::shared_ptr<Connection> connection) {
  return ConnectionManager::create(std::move(connection));
}

vorn::Text ConnectionManager::getManagerType() const {
  static const vorn::Text type = vorn::makeText("connection");
  return type;
}

LogonStatus::type ConnectionManager::getLogonStatus() const {
  return getConnection() ? getConnection()->logonStatus.get() : LogonStatus::LOGGEDOFF;
}

void ConnectionManager::setLogonStatus(LogonStatus::type status) {
  if (getConnection()) getConnection()->logonStatus = status;
  if (status == LogonStatus::LOGON_PENDING)
    pendingFor_ = sessionServicer_;
  else
    pendingFor_.reset();
}

void ConnectionManager::writeConnection() {
  const std::shared_ptr<Connection>& connection = getConnection();
  std::shared_ptr<Depot> depot = getDepot();
  if (connection && depot && depot->getConnection(connection.get()) == connection) (void)depot->commit();
}

bool ConnectionManager::isConnectionLockedOut(const std::shared_ptr<Connection>& connection) {
  if (!connection) return false;
  switch (connection->logonStatus.get()) {
    case LogonStatus::AUTHENTICATION_FAILED:
    case LogonStatus::BLACKLISTED:
    case LogonStatus::NOT_IN_WHITELIST:
    case LogonStatus::OFFLINE_LIMIT_EXCEEDED:
      return true;
    default:
      return false;
  }
}

bool ConnectionManager::hasCapability(const std::shared_ptr<Connection>& connection, Capability::type capability) {
  if (!connection || !connection->userInfo.get()) return false;
  if (capability == Capability::PERSONALIZATION && connection->server.get() &&
      connection->server.get()->versionId.get() < FIRST_VERSION_ANNOUNCING_PERSONALIZATION)
    return true;
  const auto& capabilities = connection->userInfo.get()->capabilities.get();
  return capabilities && std::find(capabilities->begin(), capabilities->end(), capability) != capabilities->end();
}

bool ConnectionManager::hasCapability(Capability::type capability) const {
  return hasCapability(getConnection(), capability);
}

bool ConnectionManager::isVersionSupported(const std::shared_ptr<ServerConfig>& configuration) {
  return configuration && Depot::getVersionForTransportVersion(configuration->transportServicesVersion.get()) != 0;
}

std::shared_ptr<vorn::HeaderLines> ConnectionManager::getAuthorizationHeaders() const {
  return relay_ ? relay_->getAuthorizationHeaders() : nullptr;
}

std::shared_ptr<vorn::HeaderLines> ConnectionManager::getCookieHeaders() const {
  return relay_ ? relay_->getCookieHeaders() : nullptr;
}

void ConnectionManager::failWaitingRequests(int code) {
  if (relay_) relay_->failPendingRequests(code);
}

std::shared_ptr<Voucher> ConnectionManager::startPriority(std::shared_ptr<RequestServicer> servicer) {
  servicer->setIsPriorityRequest(true);
  return start(servicer);
}

// ----- logon and logoff

std::shared_ptr<Voucher> ConnectionManager::logon() {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  const std::shared_ptr<Connection>& connection = getConnection();
  auto request = LogonRequest::create();
  request->userId = connection->userId.get();
  request->asGuest = connection->useGuestCredentials.get();
  if (connection->useGuestCredentials.get()) {
    if (!request->userId.get()) request->userId = vorn::makeText("");
  } else {
    if (!connection->password.get() && connection->passwordKey.get() && depot->getConfiguration())
      connection->password = vorn::ResourceManager::getSharedInstance()->getPassword(
          depot->getConfiguration()->passwordKeyChainGroup.get(), connection->passwordKey.get());
    if (!connection->password.get()) {
      failWaitingRequests(StatusMapping::Code::UNAUTHORIZED);
      return getWarningVoucher(TransportWarning::PASSWORD_LOOKUP_FAILED);
    }
    request->password = connection->password.get();
  }
  request->locale = vorn::ResourceManager::getSharedInstance()->getSystemLocaleName();
  if (std::shared_ptr<DeviceInfo> device = depot->getDeviceInfo()) {
    request->deviceId = device->deviceId.get();
    request->deviceType = device->deviceType.get();
    request->deviceModel = device->deviceModel.get();
    request->osVersion = device->osVersion.get();
    request->mobileAppVersion = device->mobileAppVersion.get();
  }
  std::shared_ptr<RequestServicer> servicer = makeServicer(request);
  servicer->addRequest(UserCapabilitiesRequest::create(), false);
  beginSession(servicer);
  setLogonStatus(LogonStatus::LOGON_PENDING);
  std::shared_ptr<Voucher> voucher = startPriority(servicer);
  if (voucher->getType() == Voucher::WARNING && getLogonStatus() == LogonStatus::LOGON_PENDING) {
    setLogonStatus(LogonStatus::LOGGEDOFF);
    failWaitingRequests(StatusMapping::Code::UNAUTHORIZED);
  }
  return voucher;
}

std::shared_ptr<Voucher> ConnectionManager::logoff() {
  // A logoff is the host's word after any bar that came before it: the logon on its way
  // lifts that bar no longer, also where the barred status stays as it is.
  pendingFor_.reset();
  if (!isConnectionLockedOut(getConnection())) setLogonStatus(LogonStatus::LOGOFF_PENDING);
  auto request = LogoffRequest::create();
  request->token = relay_->getSessionToken();
  std::shared_ptr<Voucher> voucher = startPriority(makeServicer(request));
  if (voucher->getType() == Voucher::WARNING && getLogonStatus() == LogonStatus::LOGOFF_PENDING)
    setLogonStatus(LogonStatus::LOGGEDOFF);
  return voucher;
}

std::shared_ptr<Voucher> ConnectionManager::initializeSession(vorn::Text token) {
  if (!token || token->empty()) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  getConnection()->sessionToken = token;
  std::shared_ptr<RequestServicer> servicer = makeServicer(UserCapabilitiesRequest::create());
  beginSession(servicer);
  setLogonStatus(LogonStatus::LOGON_PENDING);
  relay_->clearSession();
  relay_->setSessionToken(token);
  return startCapabilitiesQuery(servicer, true);
}

void ConnectionManager::clearSessionToken() {
  getConnection()->sessionToken = vorn::Text();
  setLogonStatus(LogonStatus::LOGGEDOFF);
  relay_->clearSession();
  relay_->suspend();
  // A logon on its way belongs to the session the host let go: its answer, or its
  // capabilities query's, is not taken, so the query would go without a session and be
  // refused as if the password were wrong. It ends as a logon the host cancels, and what
  // waited for it with it.
  std::vector<std::weak_ptr<RequestServicer>> onTheirWay = std::exchange(earlierSessionServicers_, {});
  onTheirWay.push_back(sessionServicer_);
  for (const auto& each : onTheirWay) {
    const std::shared_ptr<RequestServicer> logon = each.lock();
    if (isStillOnItsWay(logon) && isA<LogonRequest>(logon->getInitialRequest())) logon->cancel(nullptr);
  }
}

bool ConnectionManager::isStillOnItsWay(const std::shared_ptr<RequestServicer>& servicer) const {
  if (!servicer || servicer->isCancelled()) return false;
  const std::shared_ptr<Voucher> voucher = lookupCommitment(servicer.get()).second;
  return voucher && !voucher->isCompleted();
}

void ConnectionManager::beginSession(const std::shared_ptr<RequestServicer>& servicer) {
  std::erase_if(earlierSessionServicers_, [&](const auto& earlier) { return !isStillOnItsWay(earlier.lock()); });
  // Only one the connection still waits for: a logon the host logged off meanwhile is not
  // brought back.
  const std::shared_ptr<RequestServicer> underWay = sessionServicer_.lock();
  if (getLogonStatus() == LogonStatus::LOGON_PENDING && isStillOnItsWay(underWay))
    earlierSessionServicers_.push_back(underWay);
  sessionServicer_ = servicer;
}

bool ConnectionManager::resumeEarlierSession(const std::shared_ptr<RequestServicer>& servicer) {
  // An adoption replaced the session at once, so its end ends the session it brought; a
  // logon changes nothing before it goes.
  if (getLogonStatus() != LogonStatus::LOGON_PENDING || servicer != sessionServicer_.lock() ||
      !isA<LogonRequest>(servicer->getInitialRequest()))
    return false;
  while (!earlierSessionServicers_.empty()) {
    const std::shared_ptr<RequestServicer> earlier = earlierSessionServicers_.back().lock();
    earlierSessionServicers_.pop_back();
    if (isStillOnItsWay(earlier)) {
      // Still pending since the host's logon began: a bar that comes now answers a
      // request that went before the earlier logon did, as it would for the later one.
      if (pendingFor_.lock() == servicer) pendingFor_ = earlier;
      sessionServicer_ = earlier;
      return true;
    }
  }
  return false;
}

void ConnectionManager::autoConnect() {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration()) return;
  const LogonStatus::type status = getLogonStatus();
  if (depot->getConfiguration()->shouldAutoConnect.get()) {
    if ((status == LogonStatus::LOGGEDOFF || status == LogonStatus::LOGOFF_PENDING) &&
        depot->getStatus() != DepotStatus::QUIESCED)
      logon();
    // A quiesce of this manager alone logs nothing off, so no logon follows for a
    // logged-on connection: a check of the session lets the relay go (also when it fails),
    // or what waits would wait for good.
    else if (status == LogonStatus::LOGGEDON && heldForSessionCheck_ && relay_->isSuspended())
      checkSessionOnce();
    return;
  }
  if (status == LogonStatus::LOGGEDON && relay_->isSuspended()) checkSessionOnce();
}

void ConnectionManager::checkSessionOnce() {
  // Every request queued while the relay is held comes here, and so does the server-log
  // record of each check that succeeds. While one check is on its way, its end decides
  // for all of them: a check for each would keep the relay held by the next, whose own
  // record asks again, without end.
  if (isStillOnItsWay(sessionCheck_.lock())) return;
  std::shared_ptr<RequestServicer> check = makeServicer(UserCapabilitiesRequest::create());
  sessionCheck_ = check;
  (void)startCapabilitiesQuery(check, false);
}

std::shared_ptr<Voucher> ConnectionManager::getUserCapabilities() {
  return startCapabilitiesQuery(makeServicer(UserCapabilitiesRequest::create()), false);
}

std::shared_ptr<Voucher> ConnectionManager::startCapabilitiesQuery(const std::shared_ptr<RequestServicer>& servicer,
                                                                   bool takesUpSession) {
  // Without depot the query is refused as the engine refuses one: an adoption refused so
  // ends at once, or the connection would wait for its check for good.
  std::shared_ptr<Voucher> voucher =
      getDepot() ? startPriority(servicer) : getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  if (voucher->getType() == Voucher::WARNING && takesUpSession && getLogonStatus() == LogonStatus::LOGON_PENDING) {
    setLogonStatus(LogonStatus::LOGGEDOFF);
    failWaitingRequests(StatusMapping::Code::UNAUTHORIZED);
  }
  return voucher;
}

std::shared_ptr<Voucher> ConnectionManager::getServerConfig() {
  const std::shared_ptr<Server> server = getConnection() ? getConnection()->server.get() : nullptr;
  if (server && (server->port.get() < 0 || server->port.get() > HIGHEST_PORT))
    return getWarningVoucher(TransportWarning::SERVER_UNAVAILABLE);
  if (!getDepot()) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  // The answer tells the version the connection speaks, so the query cannot wait for it:
  // it goes in the newest form, which every server reads for this request.
  return startPriority(RequestServicer::create(getSelf(), ServerConfigRequest::create(), SERVER_CONFIG_SCHEMA_VERSION));
}

std::shared_ptr<TransportWarning> ConnectionManager::quiesce() {
  std::shared_ptr<TransportWarning> result = SubserviceManager::quiesce();
  heldForSessionCheck_ = true;
  relay_->suspend();
  relay_->failPendingRequests(vorn::HttpFailureCode::CANCELLED);
  return result;
}

void ConnectionManager::endAllCommitments() {
  SubserviceManager::endAllCommitments();
  if (relay_) relay_->failAllRequests(vorn::HttpFailureCode::CANCELLED);
}

// ----- checks

std::shared_ptr<Voucher> ConnectionManager::checkDevice() {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  const std::shared_ptr<Connection>& connection = getConnection();
  const std::shared_ptr<Server> server = connection ? connection->server.get() : nullptr;
  if (!server || server->versionId.get() == 0) return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  if (server->versionId.get() < FIRST_DEVICE_CHECK_VERSION) {
    recycleConnection();
    std::shared_ptr<Voucher> voucher = Voucher::create();
    voucher->setType(Voucher::FULFILLED);
    voucher->setWarning(
        TransportWarning::create(TransportWarning::STATUS_UNAVAILABLE, vorn::WarningLevel::SEVERE_FAILURE));
    return voucher;
  }
  auto request = CheckDeviceRequest::create();
  if (std::shared_ptr<DeviceInfo> device = depot->getDeviceInfo()) request->deviceId = device->deviceId.get();
  return start(makeServicer(request));
}

void ConnectionManager::recycleConnection() {
  std::shared_ptr<Depot> depot = getDepot();
  // A later try may come after the connection was removed, through a manager the host
  // kept: the account is gone, and nothing is sent for it any more.
  if (!depot || depot->getConnection(getConnection().get()) != getConnection()) return;
  // A quiesced depot lets a logoff out but refuses the logon after it: a recycling then
  // would only end the session. The first device check after the resume recycles.
  if (depot->getStatus() == DepotStatus::QUIESCED) return;
  if (depot->getStatus() == DepotStatus::BUSY && depot->isConnectionBusy(getConnection())) {
    // Every periodic device check of a long busy spell comes here; one try to come is
    // enough, or the connection would be recycled once for each when the spell ends.
    if (const std::shared_ptr<TimerCallback> pending = recycleRetry_.lock(); pending && pending->isValid()) return;
    const double retry = depot->getConfiguration() ? depot->getConfiguration()->deviceCheckStatusInterval.get() : 0;
    auto self = std::static_pointer_cast<ConnectionManager>(shared_from_this());
    std::shared_ptr<TimerCallback> timer = TimerCallback::create(
        vorn::Callback<ConnectionManager>::create(self, &ConnectionManager::recycleConnection), retry, 0);
    recycleRetry_ = timer;
    depot->addTimerCallback(std::move(timer));
    return;
  }
  if (getLogonStatus() != LogonStatus::LOGGEDON) return;
  (void)logoff();
  (void)logon();
}

bool ConnectionManager::isTetheredConnection() const {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration()) return false;
  return depot->getConfiguration()->supportsTethered.get() &&
         hasCapability(getConnection(), Capability::PURGE_MOBILE_REPORT_DATA);
}

bool ConnectionManager::isPersonalizationEnabled() const { return hasCapability(Capability::PERSONALIZATION); }

// ----- server log

std::shared_ptr<Voucher> ConnectionManager::log(const vorn::Text& line) { return log(std::vector<vorn::Text>{line}); }

std::shared_ptr<Voucher> ConnectionManager::log(const std::vector<vorn::Text>& lines) {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  if (!depot->getConfiguration() || !depot->getConfiguration()->supportsTransportServerLogging.get())
    return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  auto messages = vorn::MonitoredVector<std::shared_ptr<LogMessage>>::create();
  for (const auto& line : lines) {
    auto message = LogMessage::create();
    message->message = line;
    messages->push_back(message);
  }
  auto request = LogMessagesRequest::create();
  request->messages = messages;
  std::shared_ptr<Voucher> voucher = start(makeServicer(request));
  // Refused before it went (a quiesced depot, a locked-out connection), the line is kept
  // as one that failed on its way would be: it is lost otherwise. A voucher that is still
  // open has been queued, and its own outcome decides.
  if (voucher->isCompleted()) keepLogForRetry(request, voucher->getWarning());
  return voucher;
}

std::shared_ptr<ConnectionManager> ConnectionManager::getPendingFileOwner() {
  // The pending-requests file lies in the account's folder, which every object of the
  // connection's uuid shares: only the manager of the object the depot holds reads,
  // writes and sends it. A manager of a copy that read it too would send each line a
  // second time, and its writes would drop the lines the other one keeps.
  // A manager with no file (retired with its removed connection) keeps to itself, and
  // so saves nothing: asking the depot for another one could make a manager anew.
  const std::shared_ptr<Depot> depot = getPendingRequestsCacheFilePath() ? getDepot() : nullptr;
  const std::shared_ptr<Connection> registered = depot ? depot->getConnection(getConnection().get()) : nullptr;
  if (!registered || registered == getConnection())
    return std::static_pointer_cast<ConnectionManager>(shared_from_this());
  return depot->getConnectionManager(registered);
}

void ConnectionManager::keepLogForRetry(const std::shared_ptr<Request>& request,
                                        const std::shared_ptr<TransportWarning>& warning) {
  if (!isA<LogMessagesRequest>(request) || !warning || !RequestServicer::isRetryableWarning(warning->getWarningType()))
    return;
  const std::shared_ptr<ConnectionManager> owner = getPendingFileOwner();
  if (owner) owner->saveForRetry(request);
}

void ConnectionManager::retryPendingRequests() {
  if (getPendingFileOwner().get() == this) SubserviceManager::retryPendingRequests();
}

bool ConnectionManager::restorePendingLog() {
  if (getPendingFileOwner().get() != this) return true;
  const bool read = restorePendingRequests();
  // Only lines of the server log are kept for retry, and none has a file for its answer:
  // a file named in an edited pending-requests file would take the answer anywhere. Any
  // other request such a file lists is dropped: a logon sent as a retry would replace the
  // session, and one that fails would take the connection for logged off.
  dropPendingRequests([](const std::shared_ptr<Request>& request) { return !isA<LogMessagesRequest>(request); });
  for (const std::shared_ptr<Request>& request : getPendingRequests()) request->directDownloadPath = vorn::Text();
  return read;
}

std::shared_ptr<Voucher> ConnectionManager::logConnectionEstablished() {
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot) return getWarningVoucher(TransportWarning::LOCAL_RESOURCE_EXPIRED);
  return log(vorn::makeText(
      serverlog::connectionEstablished(depot->getDeviceInfo(), *getConnection(), isTetheredConnection())));
}

// ----- files and identity

vorn::Text ConnectionManager::getConnectionSubdirectoryPath() const {
  std::shared_ptr<Depot> depot = getDepot();
  return getConnectionFolderPath(depot ? depot->getConfiguration() : nullptr, getConnection());
}

std::shared_ptr<Voucher> ConnectionManager::getLogo() {
  const std::shared_ptr<Connection>& connection = getConnection();
  const std::shared_ptr<Server> server = connection ? connection->server.get() : nullptr;
  if (!connection || !connection->uuid.get() || !server || !server->meta.get())
    return getWarningVoucher(TransportWarning::INVALID_ARGUMENTS);
  auto refused = [](int type) {
    std::shared_ptr<Voucher> voucher = Voucher::create();
    voucher->setType(Voucher::WARNING);
    voucher->setWarning(TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE));
    return voucher;
  };
  const vorn::Text& logoUrl = server->meta.get()->logoUrl.get();
  if (!logoUrl) return refused(TransportWarning::RESOURCE_NOT_FOUND);
  const vorn::Text folder = getConnectionSubdirectoryPath();
  const vorn::Text path = folder ? vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
                                       {folder, vorn::makeText(LOGO_FILE_NAME)})
                                 : nullptr;
  if (!path || vorn::FileOperations::current().createDirectories(*folder))
    return refused(TransportWarning::CONFIGURATION_ERROR);
  auto request = FileDownloadRequest::create();
  request->url = vorn::makeText(vorn::StringUtilities::percentDecode(*logoUrl));
  request->directDownloadPath = path;
  // The relay sends the session and cookies only to the server's own origin, so a logo
  // kept elsewhere is fetched without them.
  return start(makeServicer(request));
}

bool ConnectionManager::resetPassword() {
  std::shared_ptr<Depot> depot = getDepot();
  const std::shared_ptr<Connection>& connection = getConnection();
  if (!depot || !depot->getConfiguration() || !connection) return false;
  connection->password = vorn::Text();
  if (!connection->passwordKey.get()) return true;
  return vorn::ResourceManager::getSharedInstance()->deletePassword(
      depot->getConfiguration()->passwordKeyChainGroup.get(), connection->passwordKey.get());
}

vorn::Text ConnectionManager::getConnectionDescription(const std::shared_ptr<Connection>& connection) {
  if (connection && connection->description.get()) return connection->description.get();
  return Depot::getCompositeConnectionString(connection, true);
}

bool ConnectionManager::sameConnection(const std::shared_ptr<Connection>& a, const std::shared_ptr<Connection>& b) {
  return ConnectionRegistry::sameConnection(a, b);
}

bool ConnectionManager::sameConnection(const std::shared_ptr<Connection>& connection, const vorn::Text& hostName,
                                       int port, const vorn::Text& userId, bool guest) {
  return ConnectionRegistry::sameConnection(connection, hostName, port, userId, guest);
}

void ConnectionManager::checkOfflineLimit() {
  const std::shared_ptr<Connection>& connection = getConnection();
  if (!hasCapability(connection, Capability::LIMIT_OFFLINE_ACCESS)) return;
  std::shared_ptr<Depot> depot = getDepot();
  if (!depot || !depot->getConfiguration() || !depot->getConfiguration()->shouldEnforceOfflineLimit.get()) return;
  if (connection->useGuestCredentials.get()) return;
  const LogonStatus::type status = getLogonStatus();
  if (status == LogonStatus::BLACKLISTED || status == LogonStatus::NOT_IN_WHITELIST) return;
  const std::shared_ptr<Server>& server = connection->server.get();
  if (!server || !server->meta.get()) return;
  // Each test asks for what must hold, so that a limit that is no number (a server may
  // announce "NaN") passes none of them and forgets no password.
  const float limitDays = server->meta.get()->offlineLimit.get();
  if (!(limitDays > 0)) return;
  const double lastLogon = connection->lastSuccessfulLogon.get();
  if (!(lastLogon > 0)) return;
  const float limitSeconds = limitDays * static_cast<float>(SECONDS_PER_DAY);
  if (!(vorn::Clock::current().now() - lastLogon > static_cast<double>(limitSeconds))) return;
  // The next logon needs the password again.
  (void)resetPassword();
  setLogonStatus(LogonStatus::OFFLINE_LIMIT_EXCEEDED);
  if (status != LogonStatus::OFFLINE_LIMIT_EXCEEDED) writeConnection();
  depot->dispatchEvent(vorn::PortableEvent::create(Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED, connection.get()));
}

void ConnectionManager::checkAuthenticationFailure(const std::shared_ptr<RequestServicer>& servicer) {
  const LogonStatus::type status = getLogonStatus();
  if (status == LogonStatus::BLACKLISTED || status == LogonStatus::NOT_IN_WHITELIST ||
      status == LogonStatus::OFFLINE_LIMIT_EXCEEDED)
    return;
  const std::shared_ptr<TransportWarning>& warning = servicer->getWarning();
  if (!warning || warning->getWarningType() != TransportWarning::UNAUTHORIZED) return;
  setLogonStatus(LogonStatus::AUTHENTICATION_FAILED);
  if (status != LogonStatus::AUTHENTICATION_FAILED) writeConnection();
  if (std::shared_ptr<Depot> depot = getDepot())
    depot->dispatchEvent(
        vorn::PortableEvent::create(Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED, getConnection().get()));
}

void ConnectionManager::checkBlacklistWhitelist(const std::shared_ptr<RequestServicer>& servicer) {
  if (std::shared_ptr<Depot> depot = getDepot())
    depot->dispatchEventIfBlacklistOrWhitelist(servicer->getWarning(), getConnection());
}

void ConnectionManager::releasePriority(const std::shared_ptr<RequestServicer>& servicer) {
  servicer->releasePriorityRequestId();
  if (getLogonStatus() != LogonStatus::LOGGEDON) return;
  // A configuration query holds the ordinary queue back while it runs; on a logged-on
  // connection nothing else will let it go on. Nor, with auto-connect, after a check of
  // the session that failed or was cancelled: no logon follows it for a logged-on
  // connection, and no check either, so every later request would wait for good.
  const std::shared_ptr<Request>& request = servicer->getRequest();
  std::shared_ptr<Depot> depot = getDepot();
  // A quiesce holds the relay back until a check of the session lets it go, also when it
  // cancelled the query that held it.
  if (depot && depot->getStatus() == DepotStatus::QUIESCED) return;
  const bool autoConnects = depot && depot->getConfiguration() && depot->getConfiguration()->shouldAutoConnect.get();
  // A configuration query checks no session: after a quiesce it lets nothing go, also
  // when the host resumed the depot before its cancellation came here.
  const bool configurationQuery = isA<ServerConfigRequest>(request) && !heldForSessionCheck_;
  if (configurationQuery || (isA<UserCapabilitiesRequest>(request) && autoConnects)) openRelay();
}

void ConnectionManager::openRelay() {
  heldForSessionCheck_ = false;
  relay_->resume();
}

void ConnectionManager::updateConnection(const std::shared_ptr<ServerConfig>& configuration) {
  if (!configuration) return;
  const std::shared_ptr<Server>& server = getConnection()->server.get();
  if (!server) return;
  const int version = Depot::getVersionForTransportVersion(configuration->transportServicesVersion.get());
  server->meta = configuration;
  if (server->versionId.get() != 0 && server->versionId.get() == version) return;
  server->versionId = version;
  if (std::shared_ptr<Depot> depot = getDepot()) depot->handleConnectionVersionChanged(getConnection());
  failWaitingRequests(StatusMapping::Code::VERSION_CHANGED);
}

// ----- answers

bool ConnectionManager::standsAfterListener(LogonStatus::type before) const {
  // The voucher's listener may have cleared the session, logged off or quiesced the
  // depot: a session it cleared holds the relay for the next logon, as any cleared
  // session does, and a quiesce holds it back for a check of the session once it resumes.
  const std::shared_ptr<Depot> depot = getDepot();
  if (depot && depot->getStatus() == DepotStatus::QUIESCED) return false;
  return !(getLogonStatus() == LogonStatus::LOGGEDOFF && before != LogonStatus::LOGGEDOFF);
}

void ConnectionManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  std::shared_ptr<RequestServicer> servicer = update->getServicer();
  const std::shared_ptr<Request>& request = servicer->getRequest();
  auto embedded = std::dynamic_pointer_cast<SingleEmbeddedPropertyResponse>(servicer->getResponse());
  const bool sessionQuery =
      isA<LogonRequest>(request) || isA<UserCapabilitiesRequest>(request) || isA<ServerConfigRequest>(request);
  // A capabilities answer without the user's information (its list is never optional)
  // tells nothing of the user: it must not wipe the capabilities the connection holds, nor
  // count as a logon for the offline limit.
  const bool withoutUser = embedded && isA<UserCapabilitiesRequest>(request) && !embedded->userInfo.get();
  if (sessionQuery && (!embedded || withoutUser)) {
    // An answer that read as nothing (a sign-in page at 200, say) is a failed logon, not
    // one that never ends and holds the relay for ever.
    handleFailure(servicer, ServicerUpdate::WARNING,
                  TransportWarning::create(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE));
    return;
  }
  if (embedded && isA<ServerConfigRequest>(request)) {
    updateConnection(embedded->serverConfig.get());
    // What the server announced, and the version it speaks, outlast a process that ends
    // before the next change is written, as what a logon learns does.
    if (embedded->serverConfig.get()) writeConnection();
    endVoucher(servicer, ServicerUpdate::UPDATE, embedded->serverConfig.get(), update->getWarning());
    releasePriority(servicer);
    return;
  }
  if (embedded && isA<LogonRequest>(request)) {
    updateConnection(embedded->serverConfig.get());
    if (servicer->hasMoreRequests()) {
      servicer->processNextRequest();
      return;
    }
    const bool opensSession = takeUpSession(servicer);
    const LogonStatus::type before = getLogonStatus();
    endVoucher(servicer, ServicerUpdate::UPDATE, embedded->serverConfig.get(), update->getWarning());
    // A logon that ends without a capabilities query is still a session: the requests
    // waiting for it go out, before the relay id is let go, as a priority request queued
    // behind it (another logon, which clears the session) may go at once then.
    const bool sessionStands = opensSession && standsAfterListener(before);
    if (sessionStands) openRelay();
    releasePriority(servicer);
    if (!sessionStands) leaveWaitingRequestsToALogon();
    return;
  }
  if (embedded && isA<UserCapabilitiesRequest>(request)) {
    const std::shared_ptr<Connection>& connection = getConnection();
    const bool opensSession = takeUpSession(servicer);
    connection->lastSuccessfulLogon = vorn::Clock::current().now();
    std::shared_ptr<UserInfo> user = embedded->userInfo.get();
    connection->userInfo = user;
    if (user && !connection->userId.get() && user->userId.get()) connection->userId = user->userId.get();
    // The capabilities and the time of the logon, which the offline limit counts from,
    // outlast a process that ends before the next change is written.
    writeConnection();
    const LogonStatus::type before = getLogonStatus();
    endVoucher(servicer, ServicerUpdate::UPDATE, user, update->getWarning());
    const LogonStatus::type status = getLogonStatus();
    const bool sessionStands = opensSession && standsAfterListener(before);
    // The waiting requests go with this session before the relay id is let go: a logon
    // queued behind it would clear the session when it goes, and hold the queue again.
    if (sessionStands) openRelay();
    servicer->releasePriorityRequestId();
    if (!sessionStands) leaveWaitingRequestsToALogon();
    // A check whose session the host cleared meanwhile established nothing; the record
    // would also start a logon of its own on a connection that logs on by itself. So would
    // it after the host logged off, or cleared the session, from the voucher's listener.
    // A logon that opens its session on a connection a refused logoff left logged off
    // still established it, and tells of it.
    if ((opensSession && status == before) || status == LogonStatus::LOGON_PENDING) (void)logConnectionEstablished();
    return;
  }
  if (isA<FileDownloadRequest>(request)) {
    auto location = FileLocation::create();
    location->path = request->directDownloadPath.get();
    endVoucher(servicer, ServicerUpdate::UPDATE, location, update->getWarning());
    return;
  }
  if (isA<LogoffRequest>(request)) {
    if (getLogonStatus() == LogonStatus::LOGOFF_PENDING) setLogonStatus(LogonStatus::LOGGEDOFF);
    servicer->releasePriorityRequestId();
  }
  endVoucher(servicer, ServicerUpdate::UPDATE, servicer->getResponse(), update->getWarning());
}

bool ConnectionManager::adoptionSupersedes(const std::shared_ptr<RequestServicer>& servicer) const {
  if (getLogonStatus() != LogonStatus::LOGON_PENDING) return false;
  const std::shared_ptr<RequestServicer> underWay = sessionServicer_.lock();
  return underWay && underWay != servicer && isA<UserCapabilitiesRequest>(underWay->getInitialRequest());
}

bool ConnectionManager::takeUpSession(const std::shared_ptr<RequestServicer>& servicer) {
  const std::shared_ptr<RequestServicer> underWay = sessionServicer_.lock();
  switch (getLogonStatus()) {
    case LogonStatus::LOGON_PENDING:
      if (servicer == underWay) {
        setLogonStatus(LogonStatus::LOGGEDON);
        retryPendingRequests();
        return true;
      }
      // Another logon or check that succeeds meanwhile leaves the status to the one under
      // way, which alone ends it. A logon under way has not gone yet (the two share the
      // relay's priority id), so the session this one checked is still the relay's, and
      // the waiting requests may go with it. An adoption replaced the session at once:
      // what this one checked is gone, and the adopted token waits for its own check.
      if (adoptionSupersedes(servicer)) return false;
      // What waited goes now, after the host began the logon under way: a bar that answers
      // it holds when that logon succeeds.
      pendingFor_.reset();
      return true;
    case LogonStatus::LOGGEDOFF:
      // The host cleared the session, or logged off, while this check was on its way: the
      // session it found good is gone, and the relay stays held for the next logon. The
      // logon under way still opens the session that its own answer brought; an adopted
      // token went with the session the host cleared.
      return servicer == underWay && isA<LogonRequest>(servicer->getInitialRequest()) &&
             (relay_->getSessionToken() || relay_->getCookieHeaders());
    case LogonStatus::BLACKLISTED:
    case LogonStatus::NOT_IN_WHITELIST:
      // Barred while this logon was on its way: by the answer to a request that went out
      // before the host began it (what follows waits for it, or goes with an earlier
      // session, and then the bar holds). The server took the logon after that request,
      // which is its newer word on the device; a bar that comes after the logon holds.
      if (servicer == underWay && pendingFor_.lock() == servicer) {
        setLogonStatus(LogonStatus::LOGGEDON);
        writeConnection();
        retryPendingRequests();
        return true;
      }
      // Another logon or check that succeeds meanwhile opens nothing while the logon under
      // way may still lift the bar: what waited goes once that logon has succeeded, or ends
      // with its failure.
      if (underWay && servicer != underWay && pendingFor_.lock() == underWay && isStillOnItsWay(underWay)) return false;
      return true;
    default:
      return true;
  }
}

int ConnectionManager::barredCode() const { return StatusMapping::barredAnswerCode(getLogonStatus()); }

void ConnectionManager::leaveWaitingRequestsToALogon() {
  // Held back on a logged-off connection, the waiting requests would wait until some
  // other request came: a connection that logs on by itself does so now.
  if (getLogonStatus() == LogonStatus::LOGGEDOFF && relay_->getOrdinaryQueueLength() > 0) autoConnect();
}

void ConnectionManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  handleFailure(update->getServicer(), update->getType(), update->getWarning());
}

void ConnectionManager::handleFailure(const std::shared_ptr<RequestServicer>& servicer, int updateType,
                                      const std::shared_ptr<TransportWarning>& warning) {
  const std::shared_ptr<Request>& request = servicer->getRequest();
  const bool sessionRequest = isA<LogonRequest>(request) || isA<UserCapabilitiesRequest>(request);
  const LogonStatus::type status = getLogonStatus();
  // A logon clears the session when it goes, so one that fails after an earlier logon
  // succeeded leaves the connection without a session, as a failed first logon does.
  const bool lostSession = isA<LogonRequest>(request) && status == LogonStatus::LOGGEDON;
  // Only the logon or adoption under way ends it: a check of the session sent before the
  // host's logon began may fail meanwhile, and would otherwise take the connection for
  // logged off, or lock it out, while the logon goes on to succeed.
  // A logon that ends before it went, while the one it replaced is still on its way,
  // leaves the connection waiting for that one.
  const bool endsPendingSession = sessionRequest && status == LogonStatus::LOGON_PENDING &&
                                  servicer.get() == sessionServicer_.lock().get() && !resumeEarlierSession(servicer);
  // A logon or check that fails after the host logged off meanwhile (or after the
  // connection was locked out) starts no further logon either: the requests that waited
  // for it would wait until some other request came, or for good.
  const bool failedAfterLogoff =
      sessionRequest && status != LogonStatus::LOGON_PENDING && status != LogonStatus::LOGGEDON;
  // What waited ends with the failure's own code. A cancelled logon (the host's cancel)
  // was refused by nobody: what waited for it ends cancelled, not as a wrong password.
  const auto waitingCode = [&] {
    const int code = servicer->getResponseCode();
    if (code != 0) return code;
    return updateType == ServicerUpdate::CANCELLED ? vorn::HttpFailureCode::CANCELLED
                                                   : StatusMapping::Code::UNAUTHORIZED;
  };
  if (endsPendingSession || lostSession) {
    setLogonStatus(LogonStatus::LOGGEDOFF);
    checkBlacklistWhitelist(servicer);
    checkOfflineLimit();
    checkAuthenticationFailure(servicer);
    failWaitingRequests(waitingCode());
  } else {
    if (isA<LogoffRequest>(request) && getLogonStatus() == LogonStatus::LOGOFF_PENDING)
      setLogonStatus(LogonStatus::LOGGEDOFF);
    checkBlacklistWhitelist(servicer);
    if (failedAfterLogoff) failWaitingRequests(waitingCode());
    // A check of a logged-on connection's session that the server answers with a bar
    // leaves what it held back nothing to wait for: no logon passes the bar. It ends with
    // the bar, as a request that reaches the relay of a barred connection does.
    else if (sessionRequest && status == LogonStatus::LOGGEDON && barredCode() != 0)
      failWaitingRequests(barredCode());
  }
  // The warning the operation ends with: a cancelled one (a quiesce, say) carries its
  // cause here, not in the servicer's own outcome.
  keepLogForRetry(request, warning);
  releasePriority(servicer);
  endVoucher(servicer, updateType, nullptr, warning, false);
}

}  // namespace transport
