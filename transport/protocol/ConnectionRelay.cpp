#include "transport/protocol/ConnectionRelay.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/protocol/StatusMapping.h"
#include "transport/protocol/messages/LogoffRequest.h"
#include "transport/protocol/messages/LogonRequest.h"
#include "transport/records/Connection.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/Server.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/URL.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr std::string_view COOKIE = "Cookie: ";
constexpr std::string_view TOKEN_AUTHORIZATION = "Authorization: QOVREST ";
constexpr std::string_view BASIC_AUTHORIZATION = "Authorization: Basic ";
constexpr std::string_view APP_NAME = "TVX-AppName: ";
constexpr std::string_view DEVICE_ID = "TVX-DeviceId: ";
constexpr std::string_view DEBUG_LINE = "TVX-Debug: true";
constexpr std::string_view COOKIE_SEPARATOR = "; ";
/// The most cookies one session keeps: the least the cookie standard (RFC 6265, 6.1) has
/// a client keep for one host, so no server may count on more. Every request carries
/// them all back, so a session without a limit would grow with every answer that
/// plants new names.
constexpr std::size_t MAX_SESSION_COOKIES = 50;

// Main thread only, as every relay is.
int requestIdCounter = std::numeric_limits<int>::max();

bool startsWith(const vorn::Text& line, std::string_view prefix) { return line && line->starts_with(prefix); }

vorn::Text line(std::string_view prefix, const vorn::Text& value) {
  std::string text(prefix);
  if (value) text += *value;
  return vorn::makeText(std::move(text));
}

}  // namespace

ConnectionRelay::ConnectionRelay(const std::shared_ptr<ConnectionManager>& manager) : manager_(manager) {}

std::shared_ptr<ConnectionRelay> ConnectionRelay::create(const std::shared_ptr<ConnectionManager>& manager) {
  return std::shared_ptr<ConnectionRelay>(new ConnectionRelay(manager));
}

int ConnectionRelay::getNextRequestId() {
  --requestIdCounter;
  if (requestIdCounter == NO_REQUEST_ID) requestIdCounter = NO_REQUEST_ID - 1;
  return requestIdCounter;
}

void ConnectionRelay::queueRequest(std::shared_ptr<vorn::NetworkDataEvent> event, int requestId, bool isLogon) {
  if (!event) return;
  if (requestId != NO_REQUEST_ID) {
    priorityWaiting_.insert(event.get());
    priorityQueue_.push_back({requestId, std::move(event), isLogon});
  } else {
    ordinaryWaiting_.insert(event.get());
    ordinaryQueue_.push_back({NO_REQUEST_ID, std::move(event), isLogon});
    // A logon started here is queued before the queues are looked at again.
    if (auto manager = manager_.lock()) manager->autoConnect();
  }
  processQueue();
}

bool ConnectionRelay::take(const Entry& entry) {
  auto& waiting = entry.requestId == NO_REQUEST_ID ? ordinaryWaiting_ : priorityWaiting_;
  return waiting.erase(entry.event.get()) > 0;
}

void ConnectionRelay::processQueue() {
  while (!priorityQueue_.empty() && !priorityWaiting_.contains(priorityQueue_.front().event.get()))
    priorityQueue_.pop_front();
  if (!priorityQueue_.empty()) {
    auto chosen = priorityQueue_.begin();
    if (heldRequestId_ == NO_REQUEST_ID) {
      suspended_ = true;
    } else {
      while (chosen != priorityQueue_.end() &&
             (chosen->requestId != heldRequestId_ || !priorityWaiting_.contains(chosen->event.get())))
        ++chosen;
    }
    if (chosen != priorityQueue_.end()) {
      // Taken off before it is sent: sending may run listeners that queue again.
      Entry entry = std::move(*chosen);
      priorityQueue_.erase(chosen);
      take(entry);
      heldRequestId_ = entry.requestId;
      send(entry);
      return;
    }
  }
  while (!suspended_ && !ordinaryQueue_.empty()) {
    Entry entry = std::move(ordinaryQueue_.front());
    ordinaryQueue_.pop_front();
    if (!take(entry)) continue;
    // A barred connection sends nothing: a request admitted before the bar came, or
    // waiting while a session opened under it, ends with the bar as a new one would.
    if (const int barred = barredAnswerCode()) {
      answer(entry.event, barred);
      continue;
    }
    send(entry);
  }
}

int ConnectionRelay::barredAnswerCode() const {
  auto manager = manager_.lock();
  const std::shared_ptr<Connection> connection = manager ? manager->getConnection() : nullptr;
  return connection ? StatusMapping::barredAnswerCode(connection->logonStatus.get()) : 0;
}

void ConnectionRelay::resume() {
  suspended_ = false;
  processQueue();
}

void ConnectionRelay::releaseRequestId(int requestId) {
  if (heldRequestId_ == requestId) heldRequestId_ = NO_REQUEST_ID;
  processQueue();
}

bool ConnectionRelay::withdrawRequest(const std::shared_ptr<vorn::NetworkDataEvent>& event) {
  if (!event) return false;
  if (ordinaryWaiting_.erase(event.get()) == 0 && priorityWaiting_.erase(event.get()) == 0) return false;
  answer(event, vorn::HttpFailureCode::CANCELLED);
  return true;
}

void ConnectionRelay::send(const Entry& entry) {
  completeURL(*entry.event);
  addSessionHeaders(*entry.event, entry.isLogon);
  addApplicationHeaders(*entry.event);
  // After the session headers: a logon clears the session there, and its answer is the
  // new session's.
  markSent(entry.event);
  vorn::ResourceManager::getSharedInstance()->processAsynchronousRequest(entry.event);
}

std::shared_ptr<vorn::URL> ConnectionRelay::getServerURL() const {
  auto manager = manager_.lock();
  if (!manager) return nullptr;
  const std::shared_ptr<Connection>& connection = manager->getConnection();
  if (!connection || !connection->server.get()) return nullptr;
  return connection->server.get()->getBaseURL();
}

bool ConnectionRelay::isOwnOrigin(const std::shared_ptr<vorn::URL>& url) const {
  std::shared_ptr<vorn::URL> base = getServerURL();
  return base && url && base->isSameOrigin(*url);
}

bool ConnectionRelay::isSessionOrigin(const vorn::URL& url) const {
  return sessionOrigin_ && sessionOrigin_->isSameOrigin(url);
}

bool ConnectionRelay::isSessionMoved() const {
  if (!sessionOrigin_) return false;
  std::shared_ptr<vorn::URL> base = getServerURL();
  return !base || !isSessionOrigin(*base);
}

void ConnectionRelay::dropMovedSession() {
  if (isSessionMoved()) clearSession();
}

void ConnectionRelay::completeURL(vorn::NetworkDataEvent& event) const {
  std::shared_ptr<vorn::URL> base = getServerURL();
  const std::shared_ptr<vorn::URL>& url = event.getURL();
  if (!base || !url) return;
  if (!url->getScheme()) url->setScheme(base->getScheme());
  if (!url->getHostname()) {
    url->setHostname(base->getHostname());
    url->setPort(base->getPort());
  }
}

void ConnectionRelay::addSessionHeaders(vorn::NetworkDataEvent& event, bool isLogon) {
  auto lines = std::make_shared<vorn::HeaderLines>();
  if (const auto& given = event.getHeaders()) {
    for (const vorn::Text& header : *given)
      if (!startsWith(header, COOKIE) && !startsWith(header, TOKEN_AUTHORIZATION)) lines->push_back(header);
  }
  if (isLogon) clearSession();
  dropMovedSession();
  // The session and the credentials belong to the server alone: an address elsewhere
  // (a file of another host, say) must not learn them.
  if (isOwnOrigin(event.getURL())) {
    if (isLogon) {
      if (vorn::Text basic = getBasicAuthorizationHeader()) lines->push_back(basic);
    }
    if (!cookies_.empty()) {
      std::string joined(COOKIE);
      bool first = true;
      for (const auto& [name, text] : cookies_) {
        if (!first) joined += COOKIE_SEPARATOR;
        joined += *text;
        first = false;
      }
      lines->push_back(vorn::makeText(std::move(joined)));
    }
    if (sessionToken_) lines->push_back(line(TOKEN_AUTHORIZATION, sessionToken_));
  }
  event.setHeaders(std::move(lines));
}

vorn::Text ConnectionRelay::getBasicAuthorizationHeader() const {
  auto manager = manager_.lock();
  if (!manager) return nullptr;
  const std::shared_ptr<Connection>& connection = manager->getConnection();
  if (!connection || connection->useGuestCredentials.get()) return nullptr;
  std::string credentials;
  if (connection->userId.get()) credentials += *connection->userId.get();
  credentials += ':';
  if (connection->password.get()) credentials += *connection->password.get();
  return vorn::makeText(std::string(BASIC_AUTHORIZATION) + vorn::TranscodingUtilities::base64Encode(credentials));
}

void ConnectionRelay::addApplicationHeaders(vorn::NetworkDataEvent& event) const {
  auto manager = manager_.lock();
  std::shared_ptr<Depot> depot = manager ? manager->getDepot() : nullptr;
  std::shared_ptr<DeviceInfo> device = depot ? depot->getDeviceInfo() : nullptr;
  if (!device) return;
  auto lines = event.getHeaders() ? event.getHeaders() : std::make_shared<vorn::HeaderLines>();
  // The application name line carries the application's version, as servers expect.
  lines->push_back(line(APP_NAME, device->mobileAppVersion.get()));
  lines->push_back(line(DEVICE_ID, device->deviceId.get()));
  event.setHeaders(std::move(lines));
}

void ConnectionRelay::handleResponse(int requestTypeId, const std::shared_ptr<vorn::NetworkDataEvent>& response) {
  if (!response) return;
  if (requestTypeId == typeIdOf<LogoffRequest>) {
    clearSession();
    return;
  }
  std::shared_ptr<vorn::URL> url = response->getURL();
  if (!url) {
    if (auto* request = dynamic_cast<vorn::NetworkDataEvent*>(response->getOriginalSource())) url = request->getURL();
  }
  // Another origin may not plant a session on this connection.
  if (!isOwnOrigin(url)) return;
  dropMovedSession();
  // An answer to a request sent before the session was cleared brings the cleared
  // session back: its cookies would go with the next requests, or beside an adopted token.
  if (!takeSent(*response)) return;
  const std::map<std::string, vorn::Text> cookies = response->getCookies();
  // The logon's answer carries the new session's own cookies: any held beside them make
  // room, so that they cannot crowd the new session out of a full one, and give way where
  // the logon's answer sets the same name.
  const bool isLogon = requestTypeId == typeIdOf<LogonRequest>;
  if (isLogon) {
    std::size_t added = 0;
    for (const auto& [name, text] : cookies) added += cookies_.contains(name) ? 0 : 1;
    for (auto at = cookies_.begin(); at != cookies_.end() && cookies_.size() + added > MAX_SESSION_COOKIES;)
      at = cookies.contains(at->first) ? std::next(at) : cookies_.erase(at);
  }
  for (const auto& [name, text] : cookies) {
    if (isLogon && cookies_.contains(name)) {
      cookies_.insert_or_assign(name, text);
      continue;
    }
    // A full session takes no new name; the names it holds keep their first texts.
    if (cookies_.size() >= MAX_SESSION_COOKIES) break;
    cookies_.emplace(name, text);
  }
  if (vorn::Text token = response->getAuthorization()) sessionToken_ = std::move(token);
  if (!sessionOrigin_ && (sessionToken_ || !cookies_.empty())) sessionOrigin_ = getServerURL();
}

void ConnectionRelay::answer(const std::shared_ptr<vorn::NetworkDataEvent>& event, int code) {
  auto response = event->createResponse();
  response->setDirectDownloadPath(event->getDirectDownloadPath());
  response->setResponseCode(code);
  response->setURL(event->getURL());
  event->deliverResponse(std::move(response));
}

void ConnectionRelay::answerAll(std::deque<Entry>& entries, int code) {
  for (const Entry& entry : entries)
    if (take(entry)) answer(entry.event, code);
}

void ConnectionRelay::failPendingRequests(int code) {
  // Listeners may queue again: only what waited when this began is answered here.
  std::deque<Entry> taken;
  taken.swap(ordinaryQueue_);
  answerAll(taken, code);
}

void ConnectionRelay::failAllRequests(int code) {
  std::deque<Entry> priority;
  priority.swap(priorityQueue_);
  answerAll(priority, code);
  failPendingRequests(code);
}

void ConnectionRelay::markSent(const std::shared_ptr<vorn::NetworkDataEvent>& event) {
  if (sentInSession_.size() >= sweepAt_) {
    std::erase_if(sentInSession_, [](const auto& sent) { return sent.second.expired(); });
    sweepAt_ = std::max(MIN_SWEEP, 2 * sentInSession_.size());
  }
  sentInSession_.insert_or_assign(event.get(), event);
}

bool ConnectionRelay::takeSent(const vorn::NetworkDataEvent& response) {
  const auto* request = dynamic_cast<const vorn::NetworkDataEvent*>(response.getOriginalSource());
  const auto sent = sentInSession_.find(request);
  if (sent == sentInSession_.end()) return false;
  const bool current = sent->second.lock().get() == sent->first;
  sentInSession_.erase(sent);
  return current;
}

void ConnectionRelay::clearSession() {
  sentInSession_.clear();
  cookies_.clear();
  sessionToken_.reset();
  sessionOrigin_.reset();
}

vorn::Text ConnectionRelay::getSessionToken() const { return isSessionMoved() ? vorn::Text() : sessionToken_; }

void ConnectionRelay::setSessionToken(vorn::Text token) {
  dropMovedSession();
  sessionToken_ = std::move(token);
  if (!sessionOrigin_ && sessionToken_) sessionOrigin_ = getServerURL();
}

std::shared_ptr<vorn::HeaderLines> ConnectionRelay::getAuthorizationHeaders() const {
  if (!sessionToken_ || isSessionMoved()) return nullptr;
  return std::make_shared<vorn::HeaderLines>(vorn::HeaderLines{line(TOKEN_AUTHORIZATION, sessionToken_)});
}

std::shared_ptr<vorn::HeaderLines> ConnectionRelay::getCookieHeaders() const {
  if (cookies_.empty() || isSessionMoved()) return nullptr;
  auto lines = std::make_shared<vorn::HeaderLines>();
  for (const auto& [name, text] : cookies_) lines->push_back(line(COOKIE, text));
  return lines;
}

void ConnectionRelay::addDebugHeader(const std::shared_ptr<vorn::NetworkDataEvent>& event) {
  if (!event) return;
  auto lines = event->getHeaders() ? event->getHeaders() : std::make_shared<vorn::HeaderLines>();
  lines->push_back(vorn::makeText(DEBUG_LINE));
  event->setHeaders(std::move(lines));
}

}  // namespace transport
