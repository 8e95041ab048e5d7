#include "server/Dispatcher.h"

#include <algorithm>
#include <chrono>

#include "server/HttpListener.h"
#include "server/RawRequest.h"
#include "server/Spoiling.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

constexpr int HTTP_METHOD_NOT_ALLOWED = 405;
constexpr const char* EVERY_ROUTE = "*";
constexpr const char* FILES_ROUTE = "files";
constexpr std::string_view TOKEN_SCHEME = "QOVREST ";

Exchange exchangeOf(const RawRequest& request, const Route* route) {
  Redacted redacted = redact(request.headerLines, request.path, request.body);
  Exchange exchange;
  exchange.verb = request.verb;
  exchange.path = redacted.path;
  exchange.query = request.query;
  exchange.headers = redacted.headers;
  exchange.body = redacted.body;
  exchange.route = route ? route->name : std::string();
  return exchange;
}

}  // namespace

Dispatcher::Dispatcher(Catalog catalog) {
  state_.catalog = std::move(catalog);
  for (auto part : {connectionRoutes(), reportRoutes(), libraryRoutes(), controlRoutes()})
    routes_.insert(routes_.end(), part.begin(), part.end());
}

void Dispatcher::handle(const httplib::Request& httpRequest, httplib::Response& response) {
  HttpListener::Connection* connection = HttpListener::currentConnection();
  RawRequest request = RawRequest::parse(connection ? connection->rawRequest() : std::string());
  // The head as it came, the body as httplib decoded it (a chunked body loses its framing).
  request.body = httpRequest.body;

  std::string placeholder;
  bool wrongVerb = false;
  const Route* route = routeFor(request, placeholder, wrongVerb);
  Exchange exchange = exchangeOf(request, route);
  Caller caller;
  int version = 0;
  std::optional<AssetPlace> asset;
  {
    std::lock_guard lock(state_.mutex);
    caller = identify(request, exchange);
    version = state_.catalog.schemaVersion;
    if (route && route->name == FILES_ROUTE) asset = state_.catalog.placeOf(request.path);
  }
  // Counted from arrival until the answer goes out: a request that the client sends once
  // this answer came can only begin after it ends here, so the peaks never exceed what
  // the client had in flight.
  if (asset) fetches_.begin(asset->location, asset->name);
  auto endFetch = [&] {
    if (asset) fetches_.end(asset->location);
  };
  size_t sequence = log_.add(exchange);
  waitAtGate(exchange.route);

  std::vector<Misbehaviour> spoilers = takeMisbehaviours(exchange.route);
  for (const Misbehaviour& spoiler : spoilers) {
    if (spoiler.kind == Misbehaviour::Kind::DELAY) pause(spoiler.number(0));
    if (spoiler.kind != Misbehaviour::Kind::DROP) continue;
    endFetch();
    if (connection) connection->drop();
    log_.finish(sequence, 0);
    return;
  }
  std::optional<Reply> reply = answerInstead(spoilers, request);
  if (!reply) {
    reply = serve(route, wrongVerb, request, placeholder, caller, version, spoilers);
    renameRoot(*reply, spoilers);
  }
  response.status = reply->status;
  for (const auto& [name, value] : reply->headers) response.set_header(name, value);
  int status = reply->status;
  endFetch();
  deliver(response, std::move(*reply), spoilers, [this](long milliseconds) { return pause(milliseconds); });
  log_.finish(sequence, status);
}

// Runs the route with the state locked. The session is found again by its token: it may
// have ended (a logoff, `endSessions`) while a misbehaviour waited.
Reply Dispatcher::serve(const Route* route, bool wrongVerb, const RawRequest& request, const std::string& placeholder,
                        const Caller& caller, int version, const std::vector<Misbehaviour>& spoilers) {
  if (!route)
    return wrongVerb ? textReply(HTTP_METHOD_NOT_ALLOWED, "method not allowed")
                     : textReply(HTTP_NOT_FOUND, "not found");
  if (route->firstVersion > version) return textReply(HTTP_NOT_FOUND, "no such service at this server version");
  std::lock_guard lock(state_.mutex);
  Session* session = caller.token.empty() ? nullptr : state_.sessionForToken(caller.token);
  if (route->needsSession && (!session || caller.badToken)) {
    Reply reply = xmlReply(wire::status(RC_FAILED, "unauthorized"));
    reply.status = HTTP_UNAUTHORIZED;
    return reply;
  }
  Call call{request.verb,
            request.path,
            request.query,
            request.parameters(),
            request.body,
            placeholder,
            request.header("Accept"),
            request.header("Authorization"),
            session,
            version};
  Reply reply = route->handle(state_, call);
  // The route may have ended the session (a logoff): a rotation needs it found again.
  session = caller.token.empty() ? nullptr : state_.sessionForToken(caller.token);
  for (const Misbehaviour& spoiler : spoilers)
    if (spoiler.kind == Misbehaviour::Kind::ROTATE_COOKIE && session)
      reply.headers.push_back({"Set-Cookie", setCookieLine(state_.rotateCookie(*session))});
  return reply;
}

// The session a request carries: its token when it has one, else its cookie. Notes the
// user and the cookie's issue in the exchange. Runs with the state locked.
Dispatcher::Caller Dispatcher::identify(const RawRequest& request, Exchange& exchange) {
  Caller caller;
  std::string authorization = request.header("Authorization");
  Session* session = nullptr;
  if (authorization.rfind(TOKEN_SCHEME, 0) == 0) {
    session = state_.sessionForToken(authorization.substr(TOKEN_SCHEME.size()));
    caller.badToken = !session;
  }
  std::string cookie = request.cookie(SESSION_COOKIE);
  int issue = 0;
  Session* byCookie = cookie.empty() ? nullptr : state_.sessionForCookie(cookie, issue);
  if (byCookie && (!session || byCookie == session)) exchange.cookieIssue = issue;
  if (!session && !caller.badToken) session = byCookie;
  if (!session) return caller;
  exchange.user = session->user;
  caller.token = session->token;
  return caller;
}

const Route* Dispatcher::routeFor(const RawRequest& request, std::string& placeholder, bool& wrongVerb) const {
  for (const Route& route : routes_) {
    bool prefix = route.path.back() == '/';
    bool matches = prefix ? request.path.size() > route.path.size() && request.path.rfind(route.path, 0) == 0
                          : request.path == route.path;
    if (!matches) continue;
    if (route.verb != request.verb) {
      wrongVerb = true;
      continue;
    }
    placeholder = prefix ? request.path.substr(route.path.size()) : std::string();
    return &route;
  }
  return nullptr;
}

bool Dispatcher::pause(long milliseconds) {
  std::unique_lock lock(stopMutex_);
  return !stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stopping_; });
}

std::vector<Misbehaviour> Dispatcher::takeMisbehaviours(const std::string& route) {
  std::lock_guard lock(misbehaviourMutex_);
  std::vector<Misbehaviour> taken;
  for (auto& [name, misbehaviour] : misbehaviours_) {
    if ((name != route && name != EVERY_ROUTE) || misbehaviour.times == 0) continue;
    if (misbehaviour.times > 0) --misbehaviour.times;
    taken.push_back(misbehaviour);
  }
  return taken;
}

void Dispatcher::misbehave(const std::string& route, Misbehaviour misbehaviour) {
  std::lock_guard lock(misbehaviourMutex_);
  misbehaviours_.emplace_back(route, std::move(misbehaviour));
}

void Dispatcher::behave(const std::string& route) {
  std::lock_guard lock(misbehaviourMutex_);
  std::erase_if(misbehaviours_, [&](const auto& entry) { return entry.first == route; });
}

void Dispatcher::behaveEverywhere() {
  std::lock_guard lock(misbehaviourMutex_);
  misbehaviours_.clear();
}

void Dispatcher::stopWaiting() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
}

void Dispatcher::resumeWaiting() {
  std::lock_guard lock(stopMutex_);
  stopping_ = false;
}

void Dispatcher::holdRoute(const std::string& route) {
  std::lock_guard lock(stopMutex_);
  gates_[route].shut = true;
}

void Dispatcher::release(const std::string& route) {
  {
    std::lock_guard lock(stopMutex_);
    Gate& gate = gates_[route];
    gate.shut = false;
    ++gate.releases;
    // Those it lets go no longer count as held, even before their threads wake: a test
    // that holds the route again and waits for new arrivals must not count the old ones.
    gate.waiting = 0;
  }
  stopSignal_.notify_all();
}

int Dispatcher::heldAt(const std::string& route) {
  std::lock_guard lock(stopMutex_);
  const auto found = gates_.find(route);
  return found == gates_.end() ? 0 : found->second.waiting;
}

bool Dispatcher::awaitHeld(const std::string& route, int count, std::chrono::milliseconds patience) {
  std::unique_lock lock(stopMutex_);
  Gate& gate = gates_[route];
  return stopSignal_.wait_for(lock, patience, [&] { return gate.waiting >= count; });
}

void Dispatcher::waitAtGate(const std::string& route) {
  std::unique_lock lock(stopMutex_);
  const auto found = gates_.find(route);
  if (found == gates_.end() || !found->second.shut) return;
  Gate& gate = found->second;
  const unsigned long arrivedAfter = gate.releases;
  ++gate.waiting;
  stopSignal_.notify_all();
  stopSignal_.wait(lock, [&] { return stopping_ || gate.releases != arrivedAfter; });
  if (gate.releases == arrivedAfter) --gate.waiting;  // woken by a stop, not by a release
}

}  // namespace sampleserver
