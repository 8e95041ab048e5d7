#include "server/ReportServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <thread>

#include <pugixml.hpp>

#include "server/HttpListener.h"
#include "server/RawRequest.h"
#include "server/State.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

constexpr int HTTP_FOUND = 302;
constexpr int HTTP_UNAUTHORIZED = 401;
constexpr int HTTP_NOT_FOUND = 404;
constexpr int HTTP_METHOD_NOT_ALLOWED = 405;
constexpr int RC_FAILED = -1;
constexpr unsigned char LOOPBACK_NETWORK = 127;
constexpr const char* EVERY_ROUTE = "*";
constexpr const char* DEFAULT_WRONG_ROOT = "unexpectedResponse";
constexpr size_t DRIP_PIECE = 8;
constexpr size_t OVERSIZE_BLOCK = 64 * 1024;
constexpr std::string_view OVERSIZE_HEAD = "<commonResponse><returnCode>0</returnCode><message>";
constexpr std::string_view OVERSIZE_TAIL = "</message></commonResponse>";
constexpr std::string_view TOKEN_SCHEME = "QOVREST ";
constexpr const char* HTML_PAGE =
    "<!DOCTYPE html><html><head><title>Sign in</title></head>"
    "<body><form action=\"/login\"><p>Please sign in to continue.</p></form></body></html>";

bool isLoopback(const std::string& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return reinterpret_cast<const unsigned char*>(&parsed.s_addr)[0] == LOOPBACK_NETWORK;
}

std::string renamedRoot(const std::string& body, const std::string& name) {
  pugi::xml_document document;
  if (!document.load_string(body.c_str()) || !document.document_element()) return body;
  document.document_element().set_name(name.c_str());
  return wire::text(document);
}

char oversizeByte(size_t index, size_t total) {
  if (index < OVERSIZE_HEAD.size()) return OVERSIZE_HEAD[index];
  size_t fromEnd = total - index;
  if (fromEnd <= OVERSIZE_TAIL.size()) return OVERSIZE_TAIL[OVERSIZE_TAIL.size() - fromEnd];
  return 'x';
}

}  // namespace

struct ReportServer::Impl {
  Options options;
  State state;
  ExchangeLog log;
  std::vector<Route> routes;

  mutable std::mutex misbehaviourMutex;
  std::vector<std::pair<std::string, Misbehaviour>> misbehaviours;

  std::unique_ptr<HttpListener> listener;
  std::thread thread;
  std::atomic<bool> listening{false};
  int port = 0;

  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;

  // Waits, unless the server stops first; false when it does.
  bool pause(long milliseconds) {
    std::unique_lock lock(stopMutex);
    return !stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stopping; });
  }

  bool isStopping() {
    std::lock_guard lock(stopMutex);
    return stopping;
  }

  // The misbehaviours that spoil this exchange of `route`, each counted down once.
  std::vector<Misbehaviour> takeMisbehaviours(const std::string& route) {
    std::lock_guard lock(misbehaviourMutex);
    std::vector<Misbehaviour> taken;
    for (auto& [name, misbehaviour] : misbehaviours) {
      if (name != route && name != EVERY_ROUTE) continue;
      if (misbehaviour.times == 0) continue;
      if (misbehaviour.times > 0) --misbehaviour.times;
      taken.push_back(misbehaviour);
    }
    return taken;
  }

  const Route* routeFor(const RawRequest& raw, std::string& placeholder, bool& wrongVerb) const {
    for (const Route& route : routes) {
      bool prefix = route.path.back() == '/';
      bool matches = prefix ? raw.path.size() > route.path.size() && raw.path.rfind(route.path, 0) == 0
                            : raw.path == route.path;
      if (!matches) continue;
      if (route.verb != raw.verb) {
        wrongVerb = true;
        continue;
      }
      placeholder = prefix ? raw.path.substr(route.path.size()) : std::string();
      return &route;
    }
    return nullptr;
  }

  // Finds the session a request carries: its token when it has one, else its cookie.
  Session* sessionOf(const RawRequest& raw, Exchange& exchange, bool& badToken) {
    std::string authorization = raw.header("Authorization");
    Session* session = nullptr;
    if (authorization.rfind(TOKEN_SCHEME, 0) == 0) {
      session = state.sessionForToken(authorization.substr(TOKEN_SCHEME.size()));
      badToken = !session;
    }
    std::string cookie = raw.cookie(SESSION_COOKIE);
    int issue = 0;
    Session* byCookie = cookie.empty() ? nullptr : state.sessionForCookie(cookie, issue);
    if (byCookie && (!session || byCookie == session)) exchange.cookieIssue = issue;
    if (!session && !badToken) session = byCookie;
    if (session) exchange.user = session->user;
    return session;
  }

  Reply serve(const Route& route, const RawRequest& raw, const std::string& placeholder, Session* session,
              bool badToken, int version) {
    if (route.firstVersion > version) {
      Reply reply;
      reply.status = HTTP_NOT_FOUND;
      reply.contentType = "text/plain";
      reply.body = "no such service at this server version";
      return reply;
    }
    if (route.needsSession && (!session || badToken)) {
      Reply reply = xmlReply(wire::status(RC_FAILED, "unauthorized"));
      reply.status = HTTP_UNAUTHORIZED;
      return reply;
    }
    Call call{raw.verb, raw.path, raw.query, raw.parameters(), raw.body, placeholder,
              raw.header("Accept"), raw.header("Authorization"), session, version};
    return route.handle(state, call);
  }

  void handle(const httplib::Request&, httplib::Response& response) {
    HttpListener::Connection* connection = HttpListener::currentConnection();
    RawRequest raw = RawRequest::parse(connection ? connection->rawRequest() : std::string());

    std::string placeholder;
    bool wrongVerb = false;
    const Route* route = routeFor(raw, placeholder, wrongVerb);
    Redacted redacted = redact(raw.headerLines, raw.path, raw.body);
    Exchange exchange;
    exchange.verb = raw.verb;
    exchange.path = redacted.path;
    exchange.query = raw.query;
    exchange.headers = redacted.headers;
    exchange.body = redacted.body;
    exchange.route = route ? route->name : std::string();

    std::unique_lock lock(state.mutex);
    bool badToken = false;
    Session* session = sessionOf(raw, exchange, badToken);
    int version = state.catalog.schemaVersion;
    lock.unlock();
    size_t sequence = log.add(exchange);

    Reply reply;
    std::vector<Misbehaviour> spoilers = takeMisbehaviours(route ? route->name : std::string());
    bool answered = false;
    for (const Misbehaviour& spoiler : spoilers) {
      switch (spoiler.kind) {
        case Misbehaviour::Kind::DELAY:
          pause(spoiler.number(0));
          break;
        case Misbehaviour::Kind::DROP:
          if (connection) connection->drop();
          log.finish(sequence, 0);
          return;
        case Misbehaviour::Kind::STATUS_CODE:
          reply.status = static_cast<int>(spoiler.number(0));
          reply.contentType = "text/plain";
          reply.body = "status " + spoiler.argument;
          answered = true;
          break;
        case Misbehaviour::Kind::REDIRECT:
          reply.status = HTTP_FOUND;
          reply.contentType = "text/plain";
          reply.headers.push_back({"Location", spoiler.argument + raw.path + (raw.query.empty() ? "" : "?") + raw.query});
          answered = true;
          break;
        case Misbehaviour::Kind::HTML:
          reply.contentType = "text/html; charset=utf-8";
          reply.body = HTML_PAGE;
          answered = true;
          break;
        default:
          break;
      }
      if (answered) break;
    }

    if (!answered) {
      if (!route) {
        reply.status = wrongVerb ? HTTP_METHOD_NOT_ALLOWED : HTTP_NOT_FOUND;
        reply.contentType = "text/plain";
        reply.body = wrongVerb ? "method not allowed" : "not found";
      } else {
        lock.lock();
        reply = serve(*route, raw, placeholder, session, badToken, version);
        for (const Misbehaviour& spoiler : spoilers)
          if (spoiler.kind == Misbehaviour::Kind::ROTATE_COOKIE && session)
            reply.headers.push_back({"Set-Cookie", std::string(SESSION_COOKIE) + "=" + state.rotateCookie(*session) +
                                                       "; Path=/; HttpOnly"});
        lock.unlock();
      }
      for (const Misbehaviour& spoiler : spoilers)
        if (spoiler.kind == Misbehaviour::Kind::WRONG_ROOT)
          reply.body = renamedRoot(reply.body, spoiler.argument.empty() ? DEFAULT_WRONG_ROOT : spoiler.argument);
    }

    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    deliver(response, reply, spoilers);
    log.finish(sequence, reply.status);
  }

  // Puts the body on the wire, whole or as the last body misbehaviour says.
  void deliver(httplib::Response& response, Reply& reply, const std::vector<Misbehaviour>& spoilers) {
    for (auto spoiler = spoilers.rbegin(); spoiler != spoilers.rend(); ++spoiler) {
      if (spoiler->kind == Misbehaviour::Kind::OVERSIZE) {
        auto total = static_cast<size_t>(spoiler->number(0));
        response.set_content_provider(total, "application/xml", [total](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string block(std::min(length, OVERSIZE_BLOCK), 'x');
          for (size_t i = 0; i < block.size(); ++i) block[i] = oversizeByte(offset + i, total);
          return sink.write(block.data(), block.size());
        });
        return;
      }
      if (spoiler->kind == Misbehaviour::Kind::CUT) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        auto cutAt = static_cast<size_t>(spoiler->number(static_cast<long>(body->size() / 2)));
        cutAt = std::min(cutAt, body->size());
        response.set_content_provider(body->size(), reply.contentType, [body, cutAt](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset >= cutAt) return false;
          return sink.write(body->data() + offset, cutAt - offset);
        });
        return;
      }
      if (spoiler->kind == Misbehaviour::Kind::DRIP) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        long interval = spoiler->number(0);
        response.set_content_provider(body->size(), reply.contentType,
                                      [this, body, interval](size_t offset, size_t length, httplib::DataSink& sink) {
                                        if (offset > 0 && !pause(interval)) return false;
                                        return sink.write(body->data() + offset, std::min(length, DRIP_PIECE));
                                      });
        return;
      }
    }
    response.set_content(reply.body, reply.contentType);
  }
};

ReportServer::ReportServer(Options options) : impl_(std::make_unique<Impl>()) {
  if (!isLoopback(options.bindAddress)) throw std::runtime_error("not a loopback address: " + options.bindAddress);
  if (options.certificate.empty() != options.privateKey.empty())
    throw std::runtime_error("https needs both a certificate and its key");
  impl_->state.catalog = Catalog::load(options.root);
  impl_->options = std::move(options);
  for (auto part : {connectionRoutes(), reportRoutes(), libraryRoutes()})
    impl_->routes.insert(impl_->routes.end(), part.begin(), part.end());
}

ReportServer::~ReportServer() { stop(); }

int ReportServer::start() {
  Impl& impl = *impl_;
  if (impl.listener) return impl.port;
  auto listener = std::make_unique<HttpListener>(impl.options.certificate, impl.options.privateKey);
  auto handler = [&impl](const httplib::Request& request, httplib::Response& response) { impl.handle(request, response); };
  listener->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  const std::string& address = impl.options.bindAddress;
  int port = impl.options.port;
  if (port == 0) port = listener->bind_to_any_port(address);
  else if (!listener->bind_to_port(address, port)) port = -1;
  if (port <= 0) throw std::runtime_error("cannot bind " + address + ":" + std::to_string(impl.options.port));
  impl.port = port;
  impl.listener = std::move(listener);
  impl.listening = false;
  impl.thread = std::thread([&impl] {
    impl.listener->listen_after_bind();
    impl.listening = true;
  });
  return port;
}

void ReportServer::stop() {
  Impl& impl = *impl_;
  if (!impl.listener) return;
  {
    std::lock_guard lock(impl.stopMutex);
    impl.stopping = true;
  }
  impl.stopSignal.notify_all();
  // The listening thread may not have reached its accept loop yet; stop only once it has.
  while (!impl.listener->is_running() && !impl.listening) std::this_thread::yield();
  impl.listener->stop();
  impl.thread.join();
  impl.listener.reset();
}

int ReportServer::port() const { return impl_->port; }

std::string ReportServer::origin() const {
  return std::string(impl_->options.certificate.empty() ? "http" : "https") + "://" + impl_->options.bindAddress + ":" +
         std::to_string(impl_->port);
}

void ReportServer::misbehave(const std::string& route, Misbehaviour misbehaviour) {
  std::lock_guard lock(impl_->misbehaviourMutex);
  impl_->misbehaviours.emplace_back(route, std::move(misbehaviour));
}

bool ReportServer::misbehave(const std::string& routeAndKind) {
  size_t equals = routeAndKind.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::optional<Misbehaviour> parsed = Misbehaviour::parse(std::string_view(routeAndKind).substr(equals + 1));
  if (!parsed) return false;
  misbehave(routeAndKind.substr(0, equals), std::move(*parsed));
  return true;
}

void ReportServer::behave(const std::string& route) {
  std::lock_guard lock(impl_->misbehaviourMutex);
  auto& list = impl_->misbehaviours;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == route; }), list.end());
}

void ReportServer::behaveEverywhere() {
  std::lock_guard lock(impl_->misbehaviourMutex);
  impl_->misbehaviours.clear();
}

std::vector<Exchange> ReportServer::log() const { return impl_->log.all(); }
void ReportServer::clearLog() { impl_->log.clear(); }
bool ReportServer::logTo(const std::string& path) { return impl_->log.writeTo(path); }

void ReportServer::setSchemaVersion(int version) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.catalog.schemaVersion = version;
}

int ReportServer::schemaVersion() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.catalog.schemaVersion;
}

void ReportServer::setGenerationChecks(int checks) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.generationChecks = checks;
}

std::string ReportServer::replaceAsset(const std::string& location, const std::string& assetName,
                                       const std::string& content) {
  std::lock_guard lock(impl_->state.mutex);
  Asset* asset = impl_->state.catalog.findAsset(location, assetName);
  if (!asset) return {};
  asset->content = content;
  asset->contentKey = assetName + "-" + std::to_string(++impl_->state.nextGeneration);
  impl_->state.catalog.findReport(location)->version += 1;
  return asset->contentKey;
}

std::string ReportServer::contentKey(const std::string& location, const std::string& assetName) const {
  std::lock_guard lock(impl_->state.mutex);
  Asset* asset = impl_->state.catalog.findAsset(location, assetName);
  return asset ? asset->contentKey : std::string();
}

void ReportServer::endSessions() {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.sessions.clear();
}

std::vector<std::string> ReportServer::serverLog() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.serverLog;
}

}  // namespace sampleserver
