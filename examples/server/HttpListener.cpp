#include "server/HttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace sampleserver {
namespace {

constexpr int HTTP_FIRST_FINAL = 200;
constexpr int HTTP_NO_CONTENT = 204;
constexpr int HTTP_NOT_MODIFIED = 304;
constexpr int READ_TIMEOUT_SECONDS = 5;
constexpr int WRITE_TIMEOUT_SECONDS = 5;
constexpr int KEEP_ALIVE_MILLISECONDS = 5000;
// How often a connection waiting for its next request looks whether the server stops.
constexpr int IDLE_SLICE_MILLISECONDS = 50;
constexpr int KEEP_ALIVE_REQUESTS = 100;
constexpr size_t READ_AHEAD = 4096;
// Each connection holds a worker while it is kept alive, so the pool is wide enough for a
// client that opens many connections at once.
constexpr size_t WORKER_THREADS = 64;

thread_local HttpListener::Connection* current = nullptr;

bool waitFor(int fd, short events, int milliseconds) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, milliseconds) > 0 && (entry.revents & (events | POLLHUP | POLLERR));
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                    : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0 || address.ss_family != AF_INET) return;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(v4->sin_port);
}

// One accepted connection as httplib's request reader sees it. Reads ahead in blocks, and
// records each byte that it hands on, so that the bytes of one request can be told apart
// from those of the next on a kept-alive connection.
class RecordingStream final : public httplib::Stream, public HttpListener::Connection {
public:
  RecordingStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  bool is_readable() const override {
    if (dropped_) return false;
    if (!pending_.empty() || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    return waitFor(fd_, POLLIN, READ_TIMEOUT_SECONDS * 1000);
  }
  bool is_writable() const override { return !dropped_ && waitFor(fd_, POLLOUT, WRITE_TIMEOUT_SECONDS * 1000); }

  ssize_t read(char* ptr, size_t size) override {
    if (pending_.empty() && !fill()) return -1;
    size_t count = std::min(size, pending_.size());
    std::copy_n(pending_.begin(), count, ptr);
    received_.append(pending_, 0, count);
    pending_.erase(0, count);
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (dropped_) return -1;
    if (ssl_) {
      int written = SSL_write(ssl_, ptr, static_cast<int>(size));
      return written > 0 ? written : -1;
    }
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  std::string rawRequest() const override { return received_; }
  void drop() override {
    dropped_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }

  bool dropped() const { return dropped_; }
  bool hasPending() const { return !pending_.empty() || (ssl_ && SSL_pending(ssl_) > 0); }
  void startNextRequest() { received_.clear(); }

private:
  bool fill() {
    if (dropped_) return false;
    char block[READ_AHEAD];
    ssize_t count = ssl_ ? SSL_read(ssl_, block, sizeof(block)) : ::recv(fd_, block, sizeof(block), 0);
    if (count <= 0) return false;
    pending_.append(block, static_cast<size_t>(count));
    return true;
  }

  int fd_;
  SSL* ssl_;
  std::string pending_;
  std::string received_;
  bool dropped_ = false;
};

void setSocketOptions(int fd) {
  timeval read{READ_TIMEOUT_SECONDS, 0};
  timeval write{WRITE_TIMEOUT_SECONDS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof(read));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof(write));
  // An answer goes out as a head and a body; without this the body would wait for the
  // client's delayed acknowledgement of the head.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

}  // namespace

struct HttpListener::TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() { SSL_CTX_free(context); }
};

HttpListener::HttpListener(const std::string& certificate, const std::string& privateKey) {
  set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
  // httplib gives every answer without a body a length of 0; one that has no body by its
  // status takes none, as a length would speak of one (a 304's of the body it spares).
  set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    if (endsAtItsHead(response.status)) response.headers.erase("Content-Length");
  });
  // httplib owns the queue it is handed and deletes it when it stops.
  new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
  if (certificate.empty()) return;
  tls_ = std::make_unique<TlsContext>();
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (!tls_->context || SSL_CTX_use_certificate_chain_file(tls_->context, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, privateKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(tls_->context) != 1)
    throw std::runtime_error("cannot load the TLS certificate " + certificate + " with its key " + privateKey);
}

HttpListener::~HttpListener() = default;

HttpListener::Connection* HttpListener::currentConnection() { return current; }

bool HttpListener::endsAtItsHead(int status) {
  return status < HTTP_FIRST_FINAL || status == HTTP_NO_CONTENT || status == HTTP_NOT_MODIFIED;
}

bool HttpListener::process_and_close_socket(socket_t sock) {
  setSocketOptions(sock);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    if (!ssl || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ERR_clear_error();
      ::close(sock);
      return false;
    }
  }
  RecordingStream stream(sock, ssl);
  bool served = true;
  for (int count = 0; count < KEEP_ALIVE_REQUESTS && served; ++count) {
    // Wait for the next request in slices, so that a stopping server does not wait out
    // every idle connection's keep-alive time.
    int waited = 0;
    while (!stream.hasPending() && svr_sock_ != INVALID_SOCKET && waited < KEEP_ALIVE_MILLISECONDS &&
           !waitFor(sock, POLLIN, IDLE_SLICE_MILLISECONDS))
      waited += IDLE_SLICE_MILLISECONDS;
    if (svr_sock_ == INVALID_SOCKET || waited >= KEEP_ALIVE_MILLISECONDS) break;

    stream.startNextRequest();
    bool closed = false;
    current = &stream;
    served = process_request(stream, count + 1 == KEEP_ALIVE_REQUESTS, closed, [](httplib::Request&) {});
    current = nullptr;
    if (closed || stream.dropped()) break;
  }
  if (ssl) {
    if (!stream.dropped()) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace sampleserver
