/*
 * Runs real TCP servers on the loopback address inside a test process, so that a client meets
 * ordinary, silent and misbehaving peers. The kernel picks each port, and tests reach it through
 * port() or url(). Apart from a listener made full, each server works on a background thread,
 * which its destructor must wake and join before the sockets go away. Requests are logged under a
 * mutex before they are answered, so a test that has its answer finds the request in the log.
 * LoopbackServer needs its handlers first and then start(); the other two listen as soon as they
 * are constructed.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int FILLER_CONNECTIONS = 3;  // more than a backlog of 0 admits
constexpr int ACCEPT_POLL_MS = 50;

// Leaves sin_port at 0, so the kernel chooses a free port, which getsockname then reads back into
// `port`. The socket is bound but not yet listening; the caller listens on it and closes it.
int boundSocket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SelfSignedCertificate::SelfSignedCertificate(const std::filesystem::path& folder, const std::string& names)
    : certificate(folder / "server.pem"), key(folder / "server.key") {
  std::filesystem::create_directories(folder);
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=localhost -addext subjectAltName=" +
      names + " -keyout '" + key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
}

// An absent header and an empty one both give an empty string; hasHeader tells them apart.
std::string SeenRequest::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

LoopbackServer::LoopbackServer(const SelfSignedCertificate& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str())), scheme_("https") {}

LoopbackServer::~LoopbackServer() {
  {
    // Set under the mutex, so that a handler in waitUntilReleased cannot check the flag, miss the
    // notification and then sleep for good. Handlers must be let go before the join below, which
    // waits for them.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  // Without start() there is no thread, and the loop below would wait for ever for a server that
  // never runs.
  if (!thread_.joinable()) return;
  // A stop that comes before the thread listens would be lost, and the thread would
  // listen for ever.
  while (!server_->is_running()) std::this_thread::yield();
  server_->stop();
  thread_.join();
}

void LoopbackServer::start() {
  // One connection may carry every request of a test.
  constexpr std::size_t MANY_REQUESTS = 100000;
  server_->set_keep_alive_max_count(MANY_REQUESTS);
  // Headers and body go out in separate writes; without this each answer would wait for
  // the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port(LOOPBACK);
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  // The socket listens from here on, so connections wait in its backlog until the
  // thread accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoopbackServer::Handler LoopbackServer::logged(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    SeenRequest entry{request.method, request.path, {}, request.body, request.remote_port};
    for (const auto& [name, value] : request.headers) entry.headers.emplace(name, value);
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(entry));
    }
    // Runs after the lock is released: a handler may call waitUntilReleased, which takes the same
    // mutex.
    handler(request, response);
  };
}

void LoopbackServer::onGet(const std::string& pattern, Handler handler) {
  server_->Get(pattern, logged(std::move(handler)));
}
void LoopbackServer::onPost(const std::string& pattern, Handler handler) {
  server_->Post(pattern, logged(std::move(handler)));
}
void LoopbackServer::onPut(const std::string& pattern, Handler handler) {
  server_->Put(pattern, logged(std::move(handler)));
}
void LoopbackServer::onDelete(const std::string& pattern, Handler handler) {
  server_->Delete(pattern, logged(std::move(handler)));
}

std::string LoopbackServer::url(const std::string& path) const {
  return scheme_ + "://" + LOOPBACK + ":" + std::to_string(port_) + path;
}

std::vector<SeenRequest> LoopbackServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::waitUntilReleased() {
  std::unique_lock lock(mutex_);
  // The predicate also covers a handler that arrives after the stop has begun: it returns at once.
  released_.wait(lock, [this] { return stopping_; });
}

SilentListener::SilentListener(Kind kind) : kind_(kind) {
  listener_ = boundSocket(port_);
  ::listen(listener_, 0);
  if (kind_ == Kind::FULL) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The sockets do not block, so the constructor gets past the connects that the full backlog
    // leaves unfinished. They stay open until the destructor, and nothing accepts them, so the
    // queue stays full.
    for (int i = 0; i < FILLER_CONNECTIONS; ++i) {
      int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    return;
  }
  acceptor_ = std::thread([this] {
    for (;;) {
      pollfd entry{listener_, POLLIN, 0};
      int ready = ::poll(&entry, 1, ACCEPT_POLL_MS);
      if (ready < 0 || (entry.revents & (POLLNVAL | POLLERR)) != 0) return;
      if (ready == 0) continue;
      // Fails once the destructor has shut the listener down, which ends the thread. The
      // descriptor is closed only after the join, so this loop never polls a number that has been
      // reused.
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      ::close(connection);
    }
  });
}

SilentListener::~SilentListener() {
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  for (int filler : fillers_) ::close(filler);
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = boundSocket(port_);
  ::listen(listener_, SOMAXCONN);
  // The destructor writes one byte to this pipe, and nobody reads it. The pipe therefore stays
  // readable, and stops serve() as well as the accept loop, though both poll without a time limit.
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0 || entries[1].revents != 0) return;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      serve(connection);
      ::close(connection);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string ScriptedServer::url(const std::string& path) const {
  return std::string("http://") + LOOPBACK + ":" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int ScriptedServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Answers the requests of one connection in turn until the client leaves, the script closes or the
// pipe signals the end. Bytes that arrive beyond one request stay in `pending` for the next round,
// so pipelined requests work.
void ScriptedServer::serve(int connection) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    std::size_t headerEnd = pending.find("\r\n\r\n");
    while (headerEnd == std::string::npos) {
      pollfd entries[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0 || entries[1].revents != 0) return;
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      headerEnd = pending.find("\r\n\r\n");
    }
    std::size_t length = 0;
    // A match counts only inside the headers; without one `at` is npos and the length stays 0. The
    // 16 skips the name, the colon and the space.
    if (std::size_t at = pending.find("Content-Length: "); at < headerEnd)
      length = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
    while (pending.size() < headerEnd + 4 + length) {
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd 60 and length 5 the request is 69
    // bytes; if 80 have come, 11 remain pending.
    std::string request = pending.substr(0, headerEnd + 4 + length);
    pending.erase(0, request.size());
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    // Called without the lock, so a script may itself ask for requests() or connections().
    Reply reply = script_(request, index);
    // MSG_NOSIGNAL turns a vanished client into an error here, where SIGPIPE would end the test
    // process. The endless loop below relies on that error to finish.
    if (::send(connection, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL) < 0) return;
    while (!reply.endless.empty())
      if (::send(connection, reply.endless.data(), reply.endless.size(), MSG_NOSIGNAL) < 0) return;
    if (reply.close) return;
  }
}

}  // namespace testsupport
