#include "server/ReportServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "server/Dispatcher.h"
#include "server/HttpListener.h"

namespace sampleserver {
namespace {

constexpr unsigned char LOOPBACK_NETWORK = 127;

bool isLoopback(const std::string& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return reinterpret_cast<const unsigned char*>(&parsed.s_addr)[0] == LOOPBACK_NETWORK;
}

constexpr const char* TIMESTAMP_FORMAT = "%Y-%m-%dT%H:%M:%SZ";
constexpr std::size_t TIMESTAMP_CAPACITY = 32;

/// The time stamp one second after `date` ("2026-03-01T08:00:00Z"); `date` itself when it
/// does not read as one.
std::string secondLater(const std::string& date) {
  std::tm parts{};
  const char* end = ::strptime(date.c_str(), TIMESTAMP_FORMAT, &parts);
  if (end == nullptr) return date;
  const std::time_t later = ::timegm(&parts) + 1;
  std::tm written{};
  ::gmtime_r(&later, &written);
  char text[TIMESTAMP_CAPACITY];
  return std::string(text, std::strftime(text, sizeof text, TIMESTAMP_FORMAT, &written));
}

}  // namespace

struct ReportServer::Impl {
  Options options;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<HttpListener> listener;
  std::thread thread;
  std::atomic<bool> listening{false};
  int port = 0;
};

ReportServer::ReportServer(Options options) : impl_(std::make_unique<Impl>()) {
  if (!isLoopback(options.bindAddress)) throw std::runtime_error("not a loopback address: " + options.bindAddress);
  if (options.certificate.empty() != options.privateKey.empty())
    throw std::runtime_error("https needs both a certificate and its key");
  impl_->dispatcher = std::make_unique<Dispatcher>(Catalog::load(options.root));
  impl_->options = std::move(options);
}

ReportServer::~ReportServer() { stop(); }

int ReportServer::start() {
  Impl& impl = *impl_;
  if (impl.listener) return impl.port;
  auto listener = std::make_unique<HttpListener>(impl.options.certificate, impl.options.privateKey);
  Dispatcher& dispatcher = *impl.dispatcher;
  auto handler = [&dispatcher](const httplib::Request& request, httplib::Response& response) {
    dispatcher.handle(request, response);
  };
  listener->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  // httplib's own socket options share the port (SO_REUSEPORT): a second server named to
  // a port in use would listen on it too and take some of its clients. Reusing the address
  // alone still lets a server take a port whose old connections linger after a stop.
  listener->set_socket_options([](socket_t socket) {
    int yes = 1;
    (void)setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const std::string& address = impl.options.bindAddress;
  int port = impl.options.port;
  if (port == 0)
    port = listener->bind_to_any_port(address);
  else if (!listener->bind_to_port(address, port))
    port = -1;
  if (port <= 0) throw std::runtime_error("cannot bind " + address + ":" + std::to_string(impl.options.port));
  impl.port = port;
  // A server started again after a stop lets its misbehaviours wait once more.
  impl.dispatcher->resumeWaiting();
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
  impl.dispatcher->stopWaiting();
  // The listening thread may not have reached its accept loop yet; stop only once it has.
  while (!impl.listener->is_running() && !impl.listening) std::this_thread::yield();
  impl.listener->stop();
  impl.thread.join();
  impl.listener.reset();
}

int ReportServer::port() const { return impl_->port; }

State& ReportServer::state() const { return impl_->dispatcher->state(); }

std::string ReportServer::origin() const {
  return std::string(impl_->options.certificate.empty() ? "http" : "https") + "://" + impl_->options.bindAddress + ":" +
         std::to_string(impl_->port);
}

void ReportServer::misbehave(const std::string& route, Misbehaviour misbehaviour) {
  impl_->dispatcher->misbehave(route, std::move(misbehaviour));
}

bool ReportServer::misbehave(const std::string& routeAndKind) {
  size_t equals = routeAndKind.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  std::optional<Misbehaviour> parsed = Misbehaviour::parse(std::string_view(routeAndKind).substr(equals + 1));
  if (!parsed) return false;
  misbehave(routeAndKind.substr(0, equals), std::move(*parsed));
  return true;
}

void ReportServer::behave(const std::string& route) { impl_->dispatcher->behave(route); }
void ReportServer::behaveEverywhere() { impl_->dispatcher->behaveEverywhere(); }
void ReportServer::holdRoute(const std::string& route) { impl_->dispatcher->holdRoute(route); }
void ReportServer::release(const std::string& route) { impl_->dispatcher->release(route); }
int ReportServer::heldAt(const std::string& route) const { return impl_->dispatcher->heldAt(route); }
bool ReportServer::awaitHeld(const std::string& route, int count, std::chrono::milliseconds patience) const {
  return impl_->dispatcher->awaitHeld(route, count, patience);
}

std::vector<Exchange> ReportServer::log() const { return impl_->dispatcher->log().all(); }
void ReportServer::clearLog() { impl_->dispatcher->log().clear(); }
bool ReportServer::logTo(const std::string& path) { return impl_->dispatcher->log().writeTo(path); }

void ReportServer::setSchemaVersion(int version) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().catalog.schemaVersion = version;
}

int ReportServer::schemaVersion() const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  return impl_->dispatcher->state().catalog.schemaVersion;
}

void ReportServer::setGenerationChecks(int checks) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().generationChecks = checks;
}

std::string ReportServer::replaceAsset(const std::string& location, const std::string& assetName,
                                       const std::string& content) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  Asset* asset = impl_->dispatcher->state().catalog.findAsset(location, assetName);
  if (!asset) return {};
  asset->content = content;
  asset->contentKey = assetName + "-" + std::to_string(++impl_->dispatcher->state().nextGeneration);
  Report* report = impl_->dispatcher->state().catalog.findReport(location);
  report->version += 1;
  // A package whose file changed is a newer package: its date moves on, as a status
  // check of the client expects.
  for (Package& package : report->packages)
    for (const Asset& held : package.assets)
      if (held.name == assetName) package.date = secondLater(package.date);
  return asset->contentKey;
}

std::string ReportServer::assetPath(const std::string& location, const std::string& assetName) const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  Asset* asset = impl_->dispatcher->state().catalog.findAsset(location, assetName);
  return asset ? asset->urlPath : std::string();
}

std::string ReportServer::changeAsset(const std::string& location, const std::string& assetName) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  return impl_->dispatcher->state().changeAsset(location, assetName);
}

void ReportServer::addReport(const std::string& location,
                             const std::vector<std::pair<std::string, std::string>>& assets) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().catalog.addReport(location, assets);
}

void ReportServer::addGeneratedReport(const std::string& location, int count, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> assets;
  for (int at = 1; at <= count; ++at) {
    std::string name = "asset-" + std::to_string(at) + ".csv";
    assets.emplace_back(name, generatedContent(location + "/" + name, size));
  }
  addReport(location, assets);
}

std::vector<std::string> ReportServer::assetsFetched(const std::string& location) const {
  return impl_->dispatcher->fetches().fetched(location);
}

std::vector<std::string> ReportServer::assetsFetchedEverywhere() const {
  return impl_->dispatcher->fetches().fetchedEverywhere();
}

int ReportServer::peakAssetFetchesPerReport() const { return impl_->dispatcher->fetches().peakPerReport(); }
int ReportServer::peakReportsFetching() const { return impl_->dispatcher->fetches().peakReports(); }
void ReportServer::clearFetches() { impl_->dispatcher->fetches().clear(); }

void ReportServer::setControlEnabled(bool enabled) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().controlEnabled = enabled;
}

std::string ReportServer::contentKey(const std::string& location, const std::string& assetName) const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  Asset* asset = impl_->dispatcher->state().catalog.findAsset(location, assetName);
  return asset ? asset->contentKey : std::string();
}

void ReportServer::remarkOnUpdates(const std::string& location, const std::string& reason) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  if (Report* report = impl_->dispatcher->state().catalog.findReport(location)) report->updateRemark = reason;
}

void ReportServer::leaveUnnamedInUpdates(const std::string& location, bool unnamed) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  if (Report* report = impl_->dispatcher->state().catalog.findReport(location)) report->unnamedInUpdates = unnamed;
}

void ReportServer::setAllowGuest(bool allow) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().catalog.facts.allowGuest = allow;
}

void ReportServer::endSessions() {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  impl_->dispatcher->state().sessions.clear();
}

void ReportServer::putCollection(const std::string& location, const std::string& name,
                                 const std::vector<std::string>& reports, const std::string& parent) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  Catalog& catalog = impl_->dispatcher->state().catalog;
  catalog.collections[location] = Folder{location, name, "", "FavoritesFolder", {}, reports};
  auto& listing = parent.empty() ? catalog.collectionRoots : catalog.collections[parent].folders;
  if (std::find(listing.begin(), listing.end(), location) == listing.end()) listing.push_back(location);
}

bool ReportServer::removeCollection(const std::string& location) {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  Catalog& catalog = impl_->dispatcher->state().catalog;
  if (catalog.collections.erase(location) == 0) return false;
  auto drop = [&](std::vector<std::string>& list) {
    list.erase(std::remove(list.begin(), list.end(), location), list.end());
  };
  drop(catalog.collectionRoots);
  for (auto& [key, collection] : catalog.collections) drop(collection.folders);
  return true;
}

namespace {

const Folder* favoriteGroupOf(const Catalog& catalog, const std::string& user, const std::string& group) {
  const auto favorites = catalog.favorites.find(user);
  if (favorites == catalog.favorites.end()) return nullptr;
  const auto found = favorites->second.find(group);
  return found == favorites->second.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<std::string> ReportServer::favoritesOf(const std::string& user, const std::string& group) const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  const Folder* found = favoriteGroupOf(impl_->dispatcher->state().catalog, user, group);
  return found ? found->reports : std::vector<std::string>{};
}

std::vector<std::string> ReportServer::favoriteGroupsOf(const std::string& user, const std::string& group) const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  const Folder* found = favoriteGroupOf(impl_->dispatcher->state().catalog, user, group);
  return found ? found->folders : std::vector<std::string>{};
}

std::vector<std::string> ReportServer::serverLog() const {
  std::lock_guard lock(impl_->dispatcher->state().mutex);
  return impl_->dispatcher->state().serverLog;
}

}  // namespace sampleserver
