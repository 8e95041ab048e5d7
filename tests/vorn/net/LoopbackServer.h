#pragma once

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// A certificate for "localhost" and 127.0.0.1 (or for the names given, in openssl's
/// subjectAltName form), signed by itself, made with the openssl tool in a folder of the
/// test's own. The certificate is its own authority, so naming it as the client's CA file
/// makes the client trust it.
struct SelfSignedCertificate {
  explicit SelfSignedCertificate(const std::filesystem::path& folder,
                                 const std::string& names = "DNS:localhost,IP:127.0.0.1");
  std::filesystem::path certificate;
  std::filesystem::path key;
};

/// What the server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;
  int remotePort = 0;

  bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const;
};

/// An HTTP or HTTPS server on 127.0.0.1 inside the test process, on a port of its own,
/// with the handlers a test gives it (`onGet`, ...). It logs every request as its handler
/// begins, so a request is in the log before its answer leaves.
///
/// A handler that must hold its answer back (to let the client time out) waits with
/// `waitUntilReleased`; the server releases every such wait before it stops, so a test
/// never ends on a blocked thread.
class LoopbackServer {
public:
  LoopbackServer();
  explicit LoopbackServer(const SelfSignedCertificate& tls);
  ~LoopbackServer();

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void onGet(const std::string& pattern, Handler handler);
  void onPost(const std::string& pattern, Handler handler);
  void onPut(const std::string& pattern, Handler handler);
  void onDelete(const std::string& pattern, Handler handler);
  /// Starts serving; call after the handlers are set.
  void start();
  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" (or https) followed by `path`.
  std::string url(const std::string& path) const;

  std::vector<SeenRequest> seen() const;

  /// Blocks a handler thread until the server stops.
  void waitUntilReleased();

private:
  Handler logged(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<SeenRequest> seen_;
};

/// A bare TCP listener on 127.0.0.1 that answers nothing. Made `full`, its backlog is
/// taken up by connections of its own, so a further connect hangs in the handshake (a
/// connect time-out); otherwise it accepts each connection and closes it at once (an
/// empty reply).
class SilentListener {
public:
  enum class Kind { CLOSES_AT_ONCE, FULL };
  explicit SilentListener(Kind kind);
  ~SilentListener();
  int port() const { return port_; }

private:
  int listener_ = -1;
  int port_ = 0;
  Kind kind_;
  std::vector<int> fillers_;
  std::thread acceptor_;
};

/// A bare TCP server on 127.0.0.1 that answers each request with the bytes a test
/// scripts, so that a test may send what no well-behaved server would. A request is read
/// up to its blank line and the body its Content-Length names; the script then gives the
/// bytes to write, and whether to close the connection after them. It serves one
/// connection at a time, in the order they come.
class ScriptedServer {
public:
  struct Reply {
    Reply(std::string bytes = {}, bool close = false, std::string endless = {})
        : bytes(std::move(bytes)), close(close), endless(std::move(endless)) {}
    std::string bytes;
    bool close;
    /// Written again and again after `bytes` until the client goes away.
    std::string endless;
  };
  /// `index` counts the requests over every connection, from 0.
  using Script = std::function<Reply(const std::string& request, int index)>;
  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  /// The requests read so far, and on how many connections they came.
  std::vector<std::string> requests() const;
  int connections() const;

private:
  void serve(int connection);

  Script script_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
