#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <httplib.h>

namespace sampleserver {

/// The socket side of the sample server: an httplib server that serves each connection
/// itself, over plain TCP or TLS, so that a handler can read the request exactly as it
/// came (header lines in their order, the raw target) and can drop the connection without
/// any answer.
///
/// Owned by `ReportServer`. Handlers run on httplib's worker threads, one connection per
/// thread; `currentConnection` is valid only inside a handler.
class HttpListener : public httplib::Server {
public:
  /// A plain listener when `certificate` is empty, else TLS with that certificate chain
  /// and private key (PEM files). Throws std::runtime_error when they cannot be loaded.
  HttpListener(const std::string& certificate, const std::string& privateKey);
  ~HttpListener() override;

  /// The connection whose request the calling handler serves.
  class Connection {
  public:
    virtual ~Connection() = default;
    /// The request's bytes as they arrived: request line, header lines, blank line, body.
    virtual std::string rawRequest() const = 0;
    /// Closes the connection at once: the client receives nothing more.
    virtual void drop() = 0;
  };
  static Connection* currentConnection();

  /// Whether an answer of `status` ends at the blank line after its head (a 1xx, a 204,
  /// a 304): it goes out with neither body nor Content-Length, as a body sent after it
  /// would be read as the start of the next answer on the connection.
  static bool endsAtItsHead(int status);

private:
  struct TlsContext;
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<TlsContext> tls_;
};

}  // namespace sampleserver
