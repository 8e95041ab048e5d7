#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "support/FileSizeLimit.h"
#include "support/HeldSyncs.h"
#include "support/RefusingPort.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/DownloadFile.h"
#include "vorn/net/DownloadSealer.h"
#include "vorn/net/HttpClient.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::LoopbackServer;
using testsupport::ScriptedServer;
using testsupport::SelfSignedCertificate;
using testsupport::SilentListener;
namespace HttpFailureCode = vorn::HttpFailureCode;
using vorn::HttpVerb;
using vorn::NetworkDataEvent;

constexpr auto ANSWER_WAIT = 30s;
/// The shortest time-out the client takes.
constexpr auto SHORTEST_TIMEOUT = 1ms;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The names in `folder`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

/// The descriptors of this process whose peer is `port` on an IPv4 address: the client's
/// connections to a loopback server there.
std::vector<int> connectionsTo(int port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::stoi(entry.path().filename());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) found.push_back(descriptor);
  }
  return found;
}

/// A TLS server on 127.0.0.1 that reads one request, answers it with the bytes it is
/// given and closes the connection: with a close_notify first, as a server ends a
/// connection, or without one, as a cut of the connection on the way looks to the client.
/// Over HTTP/2 the bytes are the body of a 200 without a length, which its stream ends,
/// and the server says GOAWAY after it.
class TlsClosingServer {
public:
  TlsClosingServer(const SelfSignedCertificate& tls, std::string answer, bool closeNotify, bool http2 = false)
      : answer_(std::move(answer)),
        closeNotify_(closeNotify),
        http2_(http2),
        context_(SSL_CTX_new(TLS_server_method())) {
    if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, tls.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, tls.key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot set up TLS");
    if (http2_) SSL_CTX_set_alpn_select_cb(context_, &chooseHttp2, nullptr);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }
  ~TlsClosingServer() {
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
  /// How long the server waits for its one client; a test that reaches it has failed.
  static constexpr int CLIENT_WAIT_MS = 30000;
  static constexpr std::size_t HTTP2_PREFACE_LENGTH = 24;
  static constexpr std::size_t FRAME_HEADER_LENGTH = 9;
  enum FrameType : char { DATA = 0, HEADERS = 1, SETTINGS = 4, GOAWAY = 7 };
  static constexpr char END_STREAM = 0x1;
  static constexpr char ACK = 0x1;
  static constexpr char END_HEADERS = 0x4;
  static constexpr char STATUS_200 = static_cast<char>(0x88);  // `:status: 200`, indexed

  static int chooseHttp2(SSL*, const unsigned char** chosen, unsigned char* chosenLength, const unsigned char* offered,
                         unsigned int offeredLength, void*) {
    static const unsigned char http2[] = {2, 'h', '2'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, chosenLength, http2, sizeof http2, offered, offeredLength) !=
        OPENSSL_NPN_NEGOTIATED)
      return SSL_TLSEXT_ERR_ALERT_FATAL;
    *chosen = selected;
    return SSL_TLSEXT_ERR_OK;
  }

  static bool readExactly(SSL* ssl, std::size_t length) {
    char buffer[4096];
    while (length > 0) {
      const int got = SSL_read(ssl, buffer, static_cast<int>(std::min(length, sizeof buffer)));
      if (got <= 0) return false;
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

  static void appendFrame(std::string& to, char type, char flags, unsigned char stream, const std::string& payload) {
    const std::size_t length = payload.size();
    to += {static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length), type, flags};
    to += {0, 0, 0, static_cast<char>(stream)};
    to += payload;
  }

  /// Reads frames up to the request's header block (stream 1) and answers it.
  std::string answerOverHttp2(SSL* ssl) const {
    if (!readExactly(ssl, HTTP2_PREFACE_LENGTH)) return {};
    for (;;) {
      unsigned char header[FRAME_HEADER_LENGTH];
      if (SSL_read(ssl, header, sizeof header) != static_cast<int>(sizeof header)) return {};
      if (!readExactly(ssl, (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2])) return {};
      if (header[3] == HEADERS) break;
    }
    std::string frames;
    appendFrame(frames, SETTINGS, 0, 0, "");
    appendFrame(frames, SETTINGS, ACK, 0, "");
    appendFrame(frames, HEADERS, END_HEADERS, 1, std::string(1, STATUS_200));
    appendFrame(frames, DATA, END_STREAM, 1, answer_);
    appendFrame(frames, GOAWAY, 0, 0, std::string("\0\0\0\1\0\0\0\0", 8));  // last stream 1, no error
    return frames;
  }

  void serveOne() {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, CLIENT_WAIT_MS) <= 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
      std::string answer = answer_;
      if (http2_) {
        answer = answerOverHttp2(ssl);
      } else {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int got = SSL_read(ssl, buffer, sizeof buffer);
          if (got <= 0) break;
          request.append(buffer, static_cast<std::size_t>(got));
        }
      }
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      if (closeNotify_) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(connection);
  }

  std::string answer_;
  bool closeNotify_;
  bool http2_;
  SSL_CTX* context_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

/// Keeps every answer delivered to the requests it listens to.
struct Answers {
  void onResponse(std::shared_ptr<vorn::PortableEvent> event) {
    received.push_back(std::dynamic_pointer_cast<NetworkDataEvent>(event));
  }
  std::vector<std::shared_ptr<NetworkDataEvent>> received;
};

/// A client of the test's own, answering on a loop of the test's own, against loopback
/// servers made in the test.
class Http : public testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("vorn-http-" + std::to_string(::getpid()) + "-" +
                                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  /// "/report.pdf" answers a whole file; "/cut.pdf" promises 1,000 bytes and ends after 7.
  static void serveWholeAndCutFile(LoopbackServer& server) {
    server.onGet("/report.pdf", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("new contents", "application/pdf");
    });
    server.onGet("/cut.pdf", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/pdf", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("partial", 7);
        return false;
      });
    });
  }

  static std::shared_ptr<NetworkDataEvent> request(const std::string& address, HttpVerb verb = HttpVerb::GET,
                                                   std::vector<std::string> headers = {}) {
    auto event = NetworkDataEvent::create(NetworkDataEvent::REQUEST);
    event->setURL(vorn::URL::create(address));
    event->setHttpVerb(verb);
    auto lines = std::make_shared<vorn::HeaderLines>();
    for (auto& line : headers) lines->push_back(vorn::makeText(line));
    event->setHeaders(lines);
    return event;
  }

  void listen(const std::shared_ptr<NetworkDataEvent>& event) {
    event->addEventListener(NetworkDataEvent::RESPONSE,
                            vorn::EventCallback<Answers>::create(answers, &Answers::onResponse));
  }

  /// Sends `event` and waits for its answer.
  std::shared_ptr<NetworkDataEvent> exchange(const std::shared_ptr<NetworkDataEvent>& event) {
    listen(event);
    const std::size_t before = answers->received.size();
    client.send(event);
    EXPECT_TRUE(loop.runUntil([&] { return answers->received.size() > before; }, ANSWER_WAIT));
    return answers->received.size() > before ? answers->received.back() : nullptr;
  }

  int codeOf(const std::shared_ptr<NetworkDataEvent>& event) {
    auto answer = exchange(event);
    return answer ? answer->getResponseCode() : 0;
  }

  void settle(vorn::HttpClientSettings settings) { client.setSettings(settings); }

  /// A server that lives until the client has gone, so that the client closes its
  /// connections before the server waits for them.
  template <class... Tls>
  LoopbackServer& serve(const Tls&... tls) {
    return servers.emplace_back(tls...);
  }

  std::filesystem::path folder;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::list<LoopbackServer> servers;
  vorn::MainLoop loop;
  vorn::HttpClient client{loop};
};

TEST_F(Http, AnAnswerArrivesOnTheLoopWithItsCodeHeadersCookiesAndBody) {
  LoopbackServer& server = serve();
  server.onGet("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("Authorization", "QOVREST token-1");
    response.set_header("Set-Cookie", "SID=abc; Path=/; HttpOnly");
    response.set_content("<ok/>", "application/xml");
  });
  server.start();

  auto event = request(server.url("/hello"));
  listen(event);
  client.send(event);
  EXPECT_TRUE(answers->received.empty());  // answers are posted, never delivered in `send`
  ASSERT_TRUE(loop.runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  auto answer = answers->received.front();
  EXPECT_EQ(answer->getType(), NetworkDataEvent::RESPONSE);
  EXPECT_EQ(answer->getResponseCode(), 201);
  EXPECT_EQ(*answer->getContent(), "<ok/>");
  EXPECT_EQ(*answer->getAuthorization(), "token-1");
  EXPECT_EQ(*answer->getCookies().at("SID"), "SID=abc");
  EXPECT_EQ(answer->getURL()->toString(), server.url("/hello"));
  loop.runPending();
  EXPECT_EQ(answers->received.size(), 1u);
  EXPECT_EQ(client.getExchangesInFlight(), 0u);
}

TEST_F(Http, TheRequestGoesOutAsBuiltWithoutHeadersOfTheClientsOwn) {
  LoopbackServer& server = serve();
  server.onPost("/post", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  server.onPut("/put", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  server.onDelete("/delete", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  server.onGet("/get", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "SID=kept-by-nobody");
  });
  server.start();

  const std::string large(2 << 20, 'x');  // libcurl would ask to "Expect: 100-continue" for this
  auto withBody = request(server.url("/post"), HttpVerb::POST,
                          {"Content-Type: application/xml; charset=utf-8", "TVX-AppName: 7.1"});
  withBody->setContent(vorn::makeText(large));
  EXPECT_EQ(codeOf(withBody), 200);
  EXPECT_EQ(codeOf(request(server.url("/post"), HttpVerb::POST)), 200);
  EXPECT_EQ(codeOf(request(server.url("/put"), HttpVerb::PUT)), 200);
  EXPECT_EQ(codeOf(request(server.url("/delete"), HttpVerb::DELETE)), 200);
  EXPECT_EQ(codeOf(request(server.url("/get"))), 200);
  EXPECT_EQ(codeOf(request(server.url("/get"), HttpVerb::GET, {"Accept: application/xml"})), 200);

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].body.size(), large.size());
  EXPECT_EQ(seen[0].header("TVX-AppName"), "7.1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_FALSE(seen[0].hasHeader("Expect"));
  for (std::size_t at : {1u, 2u}) {
    EXPECT_EQ(seen[at].header("Content-Length"), "0") << seen[at].method;
    EXPECT_FALSE(seen[at].hasHeader("Content-Type")) << seen[at].method;
  }
  EXPECT_THAT((std::vector<std::string>{seen[1].method, seen[2].method, seen[3].method}),
              ElementsAre("POST", "PUT", "DELETE"));
  for (const auto& one : seen) {
    EXPECT_NE(one.header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_FALSE(one.hasHeader("Cookie")) << "the client keeps no cookies";
  }
  EXPECT_FALSE(seen[4].hasHeader("Accept"));
  EXPECT_EQ(seen[5].header("Accept"), "application/xml");
  // One connection served them all.
  EXPECT_EQ(seen.front().remotePort, seen.back().remotePort);
}

// A header line with nothing after its colon (an application without a version) is sent
// as an empty header, where it could be taken for an order to leave the header out.
TEST_F(Http, AHeaderLineWithNothingAfterItsColonGoesOutEmpty) {
  ScriptedServer server(
      [](const std::string&, int) { return ScriptedServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}; });
  auto answer = exchange(request(server.url("/get"), HttpVerb::GET, {"TVX-AppName: ", "TVX-DeviceId: d1"}));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getResponseCode(), 200);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], HasSubstr("\r\nTVX-AppName:\r\nTVX-DeviceId: d1\r\n"));
}

TEST_F(Http, AGzippedAnswerIsDecodedAndABodyFileIsStreamed) {
  LoopbackServer& server = serve();
  server.onPost("/echo", [](const httplib::Request& in, httplib::Response& response) {
    response.set_content(in.body, "text/plain");  // compressed, since the client accepts gzip
  });
  server.start();

  const std::string text(64 << 10, 'a');
  std::ofstream(folder / "body.xml", std::ios::binary) << text;
  auto event = request(server.url("/echo"), HttpVerb::POST);
  event->setBodyFilePath(vorn::makeText((folder / "body.xml").string()));
  event->setContent(vorn::makeText("file:/etc/passwd"));  // the file wins; text is never a path
  auto answer = exchange(event);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getResponseCode(), 200);
  EXPECT_EQ(*answer->getResponseHeader("Content-Encoding"), "gzip");
  EXPECT_EQ(vorn::textView(answer->getContent()), text);
}

TEST_F(Http, ClientSideFailuresHaveTheirOwnCodes) {
  auto missingFile = request("http://127.0.0.1:1/x", HttpVerb::POST);
  missingFile->setBodyFilePath(vorn::makeText((folder / "gone.xml").string()));
  auto noUrl = NetworkDataEvent::create(NetworkDataEvent::REQUEST);
  const testsupport::RefusingPort refusing;
  // A name with a label longer than the 63 bytes a name server takes: the system's
  // resolver refuses it without asking one, so no lookup leaves the machine or waits on it.
  const std::string unresolvable = "http://" + std::string(64, 'n') + ".invalid/";

  struct Case {
    std::shared_ptr<NetworkDataEvent> event;
    int code;
  };
  for (const auto& [event, code] : std::vector<Case>{
           {request("/services/getReport?id=1"), HttpFailureCode::BAD_URL},  // never completed
           {noUrl, HttpFailureCode::BAD_URL},
           {request("ftp://127.0.0.1/file"), HttpFailureCode::UNSUPPORTED_URL},
           {request("file:///etc/passwd"), HttpFailureCode::UNSUPPORTED_URL},
           {request(unresolvable), HttpFailureCode::CANNOT_FIND_HOST},
           {request("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"),
            HttpFailureCode::CANNOT_CONNECT_TO_HOST},
           {missingFile, HttpFailureCode::CANNOT_READ_BODY_FILE},
       }) {
    EXPECT_EQ(codeOf(event), code) << (event->getURL() ? event->getURL()->toString() : "no URL");
  }
}

TEST_F(Http, ServerSideFailuresHaveTheirOwnCodes) {
  LoopbackServer& server = serve();
  server.onGet("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("half", 4);
      return false;  // drops the connection mid-way
    });
  });
  server.onGet("/large", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(4096, 'x'), "application/octet-stream");
  });
  server.onGet("/headers", [](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 64; ++i) response.set_header("X-Padding-" + std::to_string(i), std::string(100, 'p'));
  });
  server.onGet("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
  server.onGet("/to-file", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/passwd");
  });
  server.onGet("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("ftp://127.0.0.1/pub");
  });
  server.start();
  SilentListener closing(SilentListener::Kind::CLOSES_AT_ONCE);
  vorn::HttpClientSettings settings;
  settings.maxInMemoryAnswerBytes = 1024;
  settle(settings);

  struct Case {
    std::string address;
    int code;
  };
  for (const auto& [address, code] : std::vector<Case>{
           {server.url("/cut"), HttpFailureCode::NETWORK_CONNECTION_LOST},
           {server.url("/large"), HttpFailureCode::NETWORK_CONNECTION_LOST},    // over the cap
           {server.url("/headers"), HttpFailureCode::NETWORK_CONNECTION_LOST},  // so are the header lines
           {"http://127.0.0.1:" + std::to_string(closing.port()) + "/", HttpFailureCode::NETWORK_CONNECTION_LOST},
           {server.url("/loop"), HttpFailureCode::TOO_MANY_REDIRECTS},
           {server.url("/to-file"), HttpFailureCode::UNSUPPORTED_URL},
           {server.url("/to-ftp"), HttpFailureCode::UNSUPPORTED_URL},
       }) {
    auto answer = exchange(request(address));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getResponseCode(), code) << address;
    EXPECT_EQ(answer->getContent(), nullptr) << "a failure carries no partial body: " << address;
  }
  auto redirects = server.seen();
  EXPECT_EQ(std::count_if(redirects.begin(), redirects.end(), [](auto& one) { return one.path == "/loop"; }),
            vorn::HttpClientSettings::MAX_REDIRECTS + 1);
}

// The cap holds the header lines (status line and blank line included) and the body
// together: an answer of exactly the cap is read, one byte more fails.
TEST_F(Http, TheCapOnAnAnswerInMemoryCountsItsHeaderLinesAndBodyToTheByte) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  ScriptedServer server([&](const std::string&, int) { return ScriptedServer::Reply{answer}; });
  for (const auto& [cap, code] : std::vector<std::pair<std::size_t, int>>{
           {answer.size(), 200}, {answer.size() - 1, HttpFailureCode::NETWORK_CONNECTION_LOST}}) {
    vorn::HttpClientSettings settings;
    settings.maxInMemoryAnswerBytes = cap;
    settle(settings);
    auto received = exchange(request(server.url("/answer")));
    ASSERT_NE(received, nullptr) << cap;
    EXPECT_EQ(received->getResponseCode(), code) << cap;
    EXPECT_EQ(vorn::textView(received->getContent()), code == 200 ? "hello" : "") << cap;
  }
}

// Answers written byte by byte, as no well-behaved server would send them: each is read
// whole, or fails without a body, and the next request on the same connection never
// takes what was left over as its own answer.
TEST_F(Http, HostileAnswersOnTheWireAreReadWholeOrFail) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string next = ok + "Content-Length: 4\r\n\r\nnext";
  const testsupport::RefusingPort refusing;
  const std::string closed = "127.0.0.1:" + std::to_string(refusing.port());
  struct Case {
    std::string name;
    ScriptedServer::Reply reply;
    int code;
    std::string body;
  };
  const std::vector<Case> cases{
      {"chunk extension and trailer", {chunked + "5;name=value\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n"}, 200, "hello"},
      {"chunk size not a number", {chunked + "zz\r\nhello\r\n0\r\n\r\n"}, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"chunk size past 2^63",
       {chunked + "8000000000000000\r\nhello\r\n0\r\n\r\n"},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      {"chunk size past 2^64",
       {chunked + "10000000000000000\r\nhello\r\n0\r\n\r\n"},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      {"chunk cut short", {chunked + "a\r\nhel", true}, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"no last chunk", {chunked + "5\r\nhello\r\n", true}, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"length and chunked: the chunks count",
       {ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
       200,
       "hello"},
      {"negative length", {ok + "Content-Length: -1\r\n\r\nhello", true}, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"body longer than its length",
       {ok + "Content-Length: 2\r\n\r\nok" + ok + "Content-Length: 4\r\n\r\nevil"},
       200,
       "ok"},
      {"interim answers first",
       {"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok +
        "Content-Length: 2\r\n\r\nok"},
       200,
       "ok"},
      {"an interim answer alone",
       {"HTTP/1.1 100 Continue\r\n\r\n", true},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      {"HTTP/1.0 to the close", {"HTTP/1.0 200 OK\r\n\r\nto the close", true}, 200, "to the close"},
      // Whatever their head says, these end at its blank line.
      {"a 204 with a length", {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"}, 204, ""},
      {"a 304 with a length", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n"}, 304, ""},
      {"a 204 with chunks", {"HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n"}, 204, ""},
      {"a header line of a megabyte",
       {ok + "X-Large: " + std::string(1 << 20, 'x') + "\r\nContent-Length: 2\r\n\r\nok"},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      {"header lines without end", {ok, false, "X-More: more\r\n"}, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"a NUL in a header line",
       {ok + std::string("X-Nul: a\0b\r\nContent-Length: 2\r\n\r\nok", 34)},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      // libcurl would keep the token whole, and follow the Location only up to the return.
      {"a carriage return inside a header line",
       {ok + "Authorization: QOVREST ab\rX-Evil: 1\r\nContent-Length: 2\r\n\r\nok"},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
      {"a carriage return inside a Location",
       {"HTTP/1.1 302 Found\r\nLocation: http://user:pass@" + closed + "\rx\r\nContent-Length: 0\r\n\r\n"},
       HttpFailureCode::NETWORK_CONNECTION_LOST,
       ""},
  };
  vorn::HttpClientSettings settings;
  settings.maxInMemoryAnswerBytes = 4 << 20;
  settle(settings);
  for (const Case& one : cases) {
    const auto& [name, reply, code, body] = one;
    ScriptedServer server(
        [&](const std::string&, int index) { return index == 0 ? one.reply : ScriptedServer::Reply{next}; });
    auto answer = exchange(request(server.url("/first")));
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_EQ(answer->getResponseCode(), code) << name;
    EXPECT_EQ(vorn::textView(answer->getContent()), body) << name;
    if (code > 0) {
      EXPECT_EQ(answer->getResponseHeader("X-Interim"), nullptr) << name;
      auto second = exchange(request(server.url("/next")));
      ASSERT_NE(second, nullptr) << name;
      EXPECT_EQ(vorn::textView(second->getContent()), "next") << name;
      if (code != 200) {
        EXPECT_EQ(server.connections(), 1) << name << ": the connection is kept";
      }
    }
  }
}

// A host speaks to more than one server, one exchange at a time: the connection to each
// stays kept for its next request, also once more servers than four have been spoken to.
TEST_F(Http, TheConnectionToEachOfSeveralServersIsKeptForItsNextRequest) {
  constexpr int SERVERS = 8;
  std::list<ScriptedServer> servers;
  for (int at = 0; at < SERVERS; ++at)
    servers.emplace_back([](const std::string&, int) {
      return ScriptedServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    });
  for (int round = 0; round < 2; ++round)
    for (ScriptedServer& server : servers) EXPECT_EQ(codeOf(request(server.url("/kept"))), 200) << round;
  int at = 0;
  for (ScriptedServer& server : servers) {
    EXPECT_EQ(server.requests().size(), 2u) << "server " << at;
    EXPECT_EQ(server.connections(), 1) << "server " << at << ": its connection is kept";
    ++at;
  }
}

TEST_F(Http, AServerThatNeitherAcceptsNorAnswersTimesOut) {
  LoopbackServer& server = serve();
  server.onGet("/silent", [&server](const httplib::Request&, httplib::Response&) { server.waitUntilReleased(); });
  server.onGet("/drip", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "text/plain", [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("first bytes", 11);
      server.waitUntilReleased();
      return false;
    });
  });
  server.start();
  SilentListener full(SilentListener::Kind::FULL);
  vorn::HttpClientSettings settings;
  settings.stallTimeout = SHORTEST_TIMEOUT;
  settle(settings);
  EXPECT_EQ(codeOf(request(server.url("/silent"))), HttpFailureCode::TIMED_OUT);
  EXPECT_EQ(codeOf(request(server.url("/drip"))), HttpFailureCode::TIMED_OUT);

  settings.connectTimeout = SHORTEST_TIMEOUT;
  settle(settings);
  EXPECT_EQ(codeOf(request("http://127.0.0.1:" + std::to_string(full.port()) + "/")), HttpFailureCode::TIMED_OUT);
}

TEST_F(Http, ASelfSignedServerIsRefusedUntilItsAuthorityIsNamed) {
  SelfSignedCertificate tls(folder / "tls");
  LoopbackServer& secure = serve(tls);
  secure.onGet("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<secure/>", "application/xml");
  });
  secure.start();
  LoopbackServer& plain = serve();
  plain.onGet("/", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  plain.start();

  EXPECT_EQ(codeOf(request(secure.url("/"))), HttpFailureCode::SERVER_CERTIFICATE_UNTRUSTED);
  vorn::HttpClientSettings settings;
  settings.caFile = tls.certificate.string();
  settle(settings);
  EXPECT_EQ(codeOf(request(secure.url("/"))), 200);
  // A trusted certificate made out for another name is refused as well.
  SelfSignedCertificate elsewhere(folder / "elsewhere", "DNS:elsewhere.invalid");
  LoopbackServer& misnamed = serve(elsewhere);
  misnamed.onGet("/", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  misnamed.start();
  settings.caFile = elsewhere.certificate.string();
  settle(settings);
  EXPECT_EQ(codeOf(request(misnamed.url("/"))), HttpFailureCode::SERVER_CERTIFICATE_UNTRUSTED);
  EXPECT_TRUE(misnamed.seen().empty());
  // TLS spoken to a server that speaks none.
  EXPECT_EQ(codeOf(request("https://127.0.0.1:" + std::to_string(plain.port()) + "/")),
            HttpFailureCode::SECURE_CONNECTION_FAILED);
}

// Over TLS a close that the server did not announce (close_notify) may be a cut made on
// the way: an answer that runs to the close is whole only when the server announced it;
// one whose length or chunks say where it ends is whole by that, and an HTTP/2 one by its
// stream's end.
TEST_F(Http, AnAnswerToTheCloseOverTlsIsWholeOnlyWhenTheServerAnnouncedTheClose) {
  SelfSignedCertificate tls(folder / "tls");
  vorn::HttpClientSettings settings;
  settings.caFile = tls.certificate.string();
  settle(settings);
  const std::string toTheClose = "HTTP/1.0 200 OK\r\n\r\nto the close";
  const std::string withLength = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsent";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nsent\r\n0\r\n\r\n";
  const std::string sent = "sent";
  struct Case {
    const char* name;
    const std::string& answer;
    bool closeNotify;
    int code;
    std::string body;
    bool http2 = false;
  };
  const std::vector<Case> cases{
      {"to the close, announced", toTheClose, true, 200, "to the close"},
      {"to the close, cut", toTheClose, false, HttpFailureCode::NETWORK_CONNECTION_LOST, ""},
      {"with a length, unannounced close", withLength, false, 200, "sent"},
      {"chunked, unannounced close", chunked, false, 200, "sent"},
      {"http/2 without a length, goaway, unannounced close", sent, false, 200, "sent", true},
  };
  for (const Case& one : cases) {
    TlsClosingServer server(tls, one.answer, one.closeNotify, one.http2);
    auto answer = exchange(request(server.url("/")));
    ASSERT_NE(answer, nullptr) << one.name;
    EXPECT_EQ(answer->getResponseCode(), one.code) << one.name;
    EXPECT_EQ(vorn::textView(answer->getContent()), one.body) << one.name;
  }
  // A redirect cut that way says nothing of the whole answer it leads to.
  LoopbackServer& whole = serve(tls);
  whole.onGet("/whole", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("whole", "text/plain");
  });
  whole.start();
  TlsClosingServer redirecting(tls, "HTTP/1.1 302 Found\r\nLocation: " + whole.url("/whole") + "\r\n\r\n", false);
  auto answer = exchange(request(redirecting.url("/")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getResponseCode(), 200);
  EXPECT_EQ(vorn::textView(answer->getContent()), "whole");
}

TEST_F(Http, ARedirectCarriesTheSessionOnlyWithinItsOriginAndNeverDownToHttp) {
  LoopbackServer& other = serve();
  other.onGet("/landing", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "FOREIGN=1");
    response.set_content("<other/>", "application/xml");
  });
  other.start();
  SelfSignedCertificate tls(folder / "tls");
  LoopbackServer& secure = serve(tls);
  secure.onGet("/down", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.url("/landing"));
  });
  secure.start();
  LoopbackServer& own = serve();
  own.onGet("/away", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "OWN=1");
    response.set_redirect(other.url("/landing"));
  });
  own.onGet("/up", [&secure](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(secure.url("/down"));
  });
  own.onGet("/here", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/landing"); });
  own.onGet("/landing", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  // Redirects after which the body goes again (307, 308) or stays behind (302).
  own.onPost("/logon", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.url("/landing"), 307);
  });
  own.onPost("/logon-moved", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.url("/landing"), 308);
  });
  own.onPost("/logon-here",
             [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/landing", 307); });
  own.onPost("/landing", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  own.onPost("/posted", [&other](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other.url("/landing"), 302);
  });
  own.start();
  vorn::HttpClientSettings settings;
  settings.caFile = tls.certificate.string();
  settle(settings);

  const std::vector<std::string> session{"Authorization: QOVREST secret-token", "Cookie: SID=secret",
                                         "TVX-AppName: 7.1"};
  auto away = exchange(request(own.url("/away"), HttpVerb::GET, session));
  ASSERT_NE(away, nullptr);
  EXPECT_EQ(away->getResponseCode(), 200);
  EXPECT_EQ(away->getURL()->toString(), other.url("/landing"));
  EXPECT_THAT(away->getCookies(), testing::ElementsAre(testing::Key("FOREIGN")))
      << "only the final answer's header lines are kept";
  ASSERT_EQ(other.seen().size(), 1u);
  EXPECT_FALSE(other.seen()[0].hasHeader("Authorization"));
  EXPECT_FALSE(other.seen()[0].hasHeader("Cookie"));
  EXPECT_EQ(other.seen()[0].header("TVX-AppName"), "7.1");

  EXPECT_EQ(codeOf(request(own.url("/here"), HttpVerb::GET, session)), 200);
  ASSERT_EQ(own.seen().size(), 3u);
  EXPECT_EQ(own.seen()[2].path, "/landing");
  EXPECT_EQ(own.seen()[2].header("Authorization"), "QOVREST secret-token");
  EXPECT_EQ(own.seen()[2].header("Cookie"), "SID=secret");

  EXPECT_EQ(codeOf(request(secure.url("/down"), HttpVerb::GET, session)), HttpFailureCode::UNSUPPORTED_URL);
  // Nor after a chain that went from http up to https.
  EXPECT_EQ(codeOf(request(own.url("/up"), HttpVerb::GET, session)), HttpFailureCode::UNSUPPORTED_URL);
  EXPECT_EQ(other.seen().size(), 1u);

  // A body that holds a password goes again only to its own origin.
  const std::string logon = "<logonRequest><password>secret-password</password></logonRequest>";
  auto withBody = [&](const std::string& path) {
    auto event = request(own.url(path), HttpVerb::POST);
    event->setContent(vorn::makeText(logon));
    return codeOf(event);
  };
  EXPECT_EQ(withBody("/logon"), HttpFailureCode::UNSUPPORTED_URL);
  EXPECT_EQ(withBody("/logon-moved"), HttpFailureCode::UNSUPPORTED_URL);
  EXPECT_EQ(other.seen().size(), 1u);
  EXPECT_EQ(withBody("/logon-here"), 200);
  EXPECT_EQ(own.seen().back().path, "/landing");
  EXPECT_EQ(own.seen().back().body, logon);
  // A body streamed from a file goes again from its start, and likewise only to its origin.
  const std::string fileBody(96 << 10, 'b');
  std::ofstream(folder / "redirected.xml", std::ios::binary) << fileBody;
  auto fromFile = [&](const std::string& path) {
    auto event = request(own.url(path), HttpVerb::POST);
    event->setBodyFilePath(vorn::makeText((folder / "redirected.xml").string()));
    return codeOf(event);
  };
  EXPECT_EQ(fromFile("/logon-here"), 200);
  EXPECT_EQ(own.seen().back().path, "/landing");
  EXPECT_EQ(own.seen().back().body, fileBody);
  EXPECT_EQ(fromFile("/logon-moved"), HttpFailureCode::UNSUPPORTED_URL);
  EXPECT_EQ(other.seen().size(), 1u);
  EXPECT_EQ(withBody("/posted"), 200);
  ASSERT_EQ(other.seen().size(), 2u);
  EXPECT_EQ(other.seen().back().method, "GET");
  EXPECT_EQ(other.seen().back().body, "");
}

// An address with credentials in it is refused as a request's, and so as a redirect's:
// its answer would come back under the request's own address, so that what another host
// set (a cookie, a session token) would pass for the own server's. The address is
// refused before anything connects there: at a port nobody listens on too, in every form
// of Location that libcurl follows.
TEST_F(Http, ARedirectToAnAddressWithCredentialsIsRefused) {
  LoopbackServer& other = serve();
  other.onGet("/landing", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "FOREIGN=1");
    response.status = 200;
  });
  other.start();
  const testsupport::RefusingPort refusing;
  const std::string listening = "127.0.0.1:" + std::to_string(other.port());
  const std::string closed = "127.0.0.1:" + std::to_string(refusing.port());
  struct Row {
    int status;
    std::vector<std::string> locations;
  };
  const std::vector<Row> rows = {
      {302, {"http://user:pass@" + listening + "/landing"}},
      {302, {"http://user:pass@" + closed + "/landing"}},
      {307, {"//user@" + closed + "/landing"}},
      {302, {"http://:pass@" + closed + "/landing"}},
      {302, {"http://%75ser@" + closed + "/landing"}},
      {302, {"http://user@[::1]:" + std::to_string(refusing.port()) + "/landing"}},
      {302, {"http://user:pass@" + closed + "/a landing"}},
      {302, {"", "http://user:pass@" + closed + "/landing"}},
      {304, {"http://user:pass@" + closed + "/landing"}},
  };
  LoopbackServer& own = serve();
  for (std::size_t index = 0; index < rows.size(); ++index)
    own.onGet("/away" + std::to_string(index),
              [row = rows[index]](const httplib::Request&, httplib::Response& response) {
                for (const std::string& location : row.locations) response.set_header("Location", location);
                response.status = row.status;
              });
  own.start();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(std::to_string(rows[index].status) + " " + rows[index].locations.back());
    auto answer = exchange(request(own.url("/away" + std::to_string(index)), HttpVerb::GET, {"Cookie: SID=secret"}));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getResponseCode(), HttpFailureCode::BAD_URL);
    EXPECT_TRUE(answer->getCookies().empty());
  }
  EXPECT_TRUE(other.seen().empty());
}

// A redirect's header lines belong to the redirect: when the hop it leads to fails, the
// failure carries none of them, or what a host on the way set (a cookie, a session token)
// would pass for an answer of the address the exchange ended at.
TEST_F(Http, AFailedHopCarriesNoHeaderLinesOfTheRedirectBeforeIt) {
  const testsupport::RefusingPort refusing;
  const std::string closed = "127.0.0.1:" + std::to_string(refusing.port()) + "/landing";
  struct Row {
    std::string location;
    int code;
  };
  const std::vector<Row> rows{{"http://" + closed, HttpFailureCode::CANNOT_CONNECT_TO_HOST},
                              {"ftp://" + closed, HttpFailureCode::UNSUPPORTED_URL}};
  LoopbackServer& way = serve();
  for (std::size_t index = 0; index < rows.size(); ++index)
    way.onGet("/away" + std::to_string(index),
              [location = rows[index].location](const httplib::Request&, httplib::Response& response) {
                response.set_header("Set-Cookie", "PLANTED=1");
                response.set_header("Authorization", "QOVREST planted");
                response.set_redirect(location);
              });
  way.start();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(rows[index].location);
    auto answer = exchange(request(way.url("/away" + std::to_string(index))));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getResponseCode(), rows[index].code);
    ASSERT_NE(answer->getURL(), nullptr);
    EXPECT_EQ(answer->getURL()->toString(), rows[index].location);
    EXPECT_TRUE(answer->getCookies().empty());
    EXPECT_FALSE(answer->getAuthorization());
  }
}

TEST_F(Http, ADirectDownloadReplacesItsTargetOnlyWhenComplete) {
  LoopbackServer& server = serve();
  serveWholeAndCutFile(server);
  const std::string notes(20000, 'n');
  server.onGet("/notes.txt", [&notes](const httplib::Request&, httplib::Response& response) {
    response.set_content(notes, "text/plain");  // sent compressed
  });
  server.onGet("/moved.pdf", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/report.pdf");
    response.set_content(std::string(300, 'm'), "text/html");
  });
  server.onGet("/missing.pdf", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("<error/>", "application/xml");
  });
  server.start();
  const auto reports = folder / "reports" / "r1";
  const auto target = reports / "report.pdf";
  auto download = [&](const std::string& path, const std::filesystem::path& to) {
    auto event = request(server.url(path));
    event->setDirectDownloadPath(vorn::makeText(to.string()));
    return exchange(event);
  };

  auto fresh = download("/report.pdf", target);  // the folders are made
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->getResponseCode(), 200);
  EXPECT_EQ(fresh->getContent(), nullptr);
  EXPECT_EQ(*fresh->getDirectDownloadPath(), target.string());
  EXPECT_EQ(readFile(target), "new contents");

  auto moved = download("/moved.pdf", reports / "moved.pdf");
  EXPECT_EQ(moved->getResponseCode(), 200);
  EXPECT_EQ(readFile(reports / "moved.pdf"), "new contents");
  std::filesystem::remove(reports / "moved.pdf");

  auto compressed = download("/notes.txt", reports / "notes.txt");
  EXPECT_EQ(compressed->getResponseCode(), 200);
  EXPECT_EQ(*compressed->getResponseHeader("Content-Encoding"), "gzip");
  EXPECT_EQ(readFile(reports / "notes.txt"), notes);
  std::filesystem::remove(reports / "notes.txt");

  std::ofstream(target, std::ios::trunc) << "old contents";
  EXPECT_EQ(download("/cut.pdf", target)->getResponseCode(), HttpFailureCode::NETWORK_CONNECTION_LOST);
  EXPECT_EQ(readFile(target), "old contents");
  auto missing = download("/missing.pdf", reports / "absent.pdf");
  EXPECT_EQ(missing->getResponseCode(), 404);
  EXPECT_EQ(*missing->getContent(), "<error/>");
  EXPECT_THAT(filesIn(reports), ElementsAre("report.pdf")) << "no temporary file stays, no target for a 404";

  std::ofstream(folder / "not-a-folder") << "x";
  EXPECT_EQ(download("/report.pdf", folder / "not-a-folder" / "report.pdf")->getResponseCode(),
            HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  // A whole body that cannot take its target's place (a folder that is not empty) fails
  // too, and leaves the folder as it was.
  const auto taken = folder / "taken";
  std::filesystem::create_directories(taken / "inside");
  EXPECT_EQ(download("/report.pdf", taken)->getResponseCode(), HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  EXPECT_THAT(filesIn(taken), ElementsAre("inside"));
  for (const std::string& name : filesIn(folder)) EXPECT_FALSE(name.starts_with(".taken")) << "no temporary file stays";
}

TEST_F(Http, ADirectDownloadArrivesWholeAtAnySizeAndACutOneLeavesNoFile) {
  LoopbackServer& server = serve();
  // Small bodies wait in memory for their file, larger ones go to it as they come: the
  // sizes lie on both sides, with bytes that show any of them out of place.
  auto bodyOf = [](std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t at = 0; at < size; ++at) body[at] = static_cast<char>('a' + (at * 7 + at / 4093) % 26);
    return body;
  };
  const std::vector<std::size_t> sizes{0, 10, 300 * 1024, 1024 * 1024 + 7};
  for (const std::size_t size : sizes)
    server.onGet("/size-" + std::to_string(size),
                 [body = bodyOf(size)](const httplib::Request&, httplib::Response& response) {
                   response.set_content(body, "application/octet-stream");
                 });
  const std::size_t cutAt = 600 * 1024;
  server.onGet("/cut-large", [cut = bodyOf(cutAt)](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(2 * cutAt, "application/octet-stream",
                                  [&cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset >= cut.size()) return false;
                                    return sink.write(cut.data() + offset, cut.size() - offset);
                                  });
  });
  server.start();
  const auto target = folder / "data.bin";
  auto download = [&](const std::string& path) {
    auto event = request(server.url(path));
    event->setDirectDownloadPath(vorn::makeText(target.string()));
    event->setSyncsDirectDownload(false);
    return codeOf(event);
  };
  std::ofstream(target) << "old contents";
  for (const std::size_t size : sizes) {
    EXPECT_EQ(download("/size-" + std::to_string(size)), 200) << size;
    EXPECT_EQ(readFile(target), bodyOf(size)) << size;
  }
  EXPECT_EQ(download("/cut-large"), HttpFailureCode::NETWORK_CONNECTION_LOST);
  EXPECT_EQ(readFile(target), bodyOf(sizes.back()));
  EXPECT_THAT(filesIn(folder), ElementsAre("data.bin"));

  // A disk that fills half-way through a large body (here a file size limit, which
  // refuses the write past it) fails the download and keeps the old file.
  std::ofstream(target, std::ios::trunc) << "old contents";
  {
    const testsupport::FileSizeLimit full(512 * 1024);
    EXPECT_EQ(download("/size-" + std::to_string(sizes.back())), HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  }
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_THAT(filesIn(folder), ElementsAre("data.bin"));

  // A large body whose folder cannot be made fails as it comes, as a small one does.
  std::ofstream(folder / "not-a-folder") << "x";
  auto blocked = request(server.url("/size-" + std::to_string(sizes.back())));
  blocked->setDirectDownloadPath(vorn::makeText((folder / "not-a-folder" / "data.bin").string()));
  EXPECT_EQ(codeOf(blocked), HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  EXPECT_EQ(readFile(folder / "not-a-folder"), "x");
}

// A length that no body can have (past 2^63) is no length: libcurl reads on to the close,
// and a body cut short there must not pass for the whole file.
TEST_F(Http, ADownloadWithALengthPastAnyBodyIsNotTakenAsWhole) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  ScriptedServer server([&](const std::string& request, int) {
    if (request.starts_with("GET /whole")) return ScriptedServer::Reply{ok + "Content-Length: 5\r\n\r\nwhole"};
    if (request.starts_with("GET /unsized")) return ScriptedServer::Reply{ok + "\r\nto the close", true};
    return ScriptedServer::Reply{ok + "Content-Length: 9223372036854775808\r\n\r\ncut", true};
  });
  const auto target = folder / "data.bin";
  auto download = [&](const std::string& path) {
    auto event = request(server.url(path));
    event->setDirectDownloadPath(vorn::makeText(target.string()));
    return codeOf(event);
  };
  EXPECT_EQ(download("/whole"), 200);
  EXPECT_EQ(download("/past"), HttpFailureCode::NETWORK_CONNECTION_LOST);
  EXPECT_EQ(readFile(target), "whole");
  EXPECT_EQ(download("/unsized"), 200);  // without a length, the close ends the body
  EXPECT_EQ(readFile(target), "to the close");
  EXPECT_THAT(filesIn(folder), ElementsAre("data.bin"));
}

// The hidden file of a cut transfer is found again by its name alone, as a restart removes
// it; no other name may pass for one, as that file would be removed in its place.
TEST_F(Http, AHiddenDownloadFileLeadsBackToItsTargetAndNoOtherNameDoes) {
  for (const std::string& target :
       std::vector<std::string>{"report.pdf", "a", std::string(300, 'n'), std::string(300, '\x80')}) {
    vorn::DownloadFile file;
    ASSERT_TRUE(file.open(folder / target, vorn::FileOperations::system())) << target.size();
    const std::vector<std::string> hidden = filesIn(folder);
    ASSERT_EQ(hidden.size(), 1u) << target.size();
    EXPECT_FALSE(vorn::DownloadFile::carriedNameOf(target).empty()) << target.size();
    EXPECT_EQ(vorn::DownloadFile::targetNameOf(hidden[0]), vorn::DownloadFile::carriedNameOf(target)) << target.size();
    file.discard();
    EXPECT_TRUE(filesIn(folder).empty()) << target.size();
  }
  for (const char* other : {"report.pdf", "xreport.pdf.a1B2c3.partial", ".report.pdf-a1B2c3.partial",
                            "..a1B2c3.partial", ".report.pdf.a1B2c3.part", ".report.pdf.a1B2c3"})
    EXPECT_EQ(vorn::DownloadFile::targetNameOf(other), "") << other;
}

/// Real files, except that no folder can be made.
struct NoFolders : vorn::SystemFileOperations {
  std::error_code createDirectories(const std::filesystem::path&) override {
    return std::make_error_code(std::errc::permission_denied);
  }
};

TEST_F(Http, ADownloadWritesWithTheFileOperationsOfItsSendAndMayLeaveTheSyncToItsCaller) {
  LoopbackServer& server = serve();
  serveWholeAndCutFile(server);
  server.start();
  const auto target = folder / "r1" / "report.pdf";
  auto download = [&](const std::string& path, bool syncs) {
    auto event = request(server.url(path));
    event->setDirectDownloadPath(vorn::makeText(target.string()));
    event->setSyncsDirectDownload(syncs);
    return event;
  };

  // The replacement ends with the send, before the I/O thread may have taken the request
  // up; it still covers the request.
  NoFolders refusing;
  auto refused = download("/report.pdf", true);
  listen(refused);
  {
    vorn::ScopedFileOperations scope(refusing);
    client.send(refused);
  }
  ASSERT_TRUE(loop.runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  EXPECT_EQ(answers->received.back()->getResponseCode(), HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  EXPECT_FALSE(std::filesystem::exists(target));

  // Unsynced, a download still replaces its target only when it is whole.
  EXPECT_EQ(codeOf(download("/report.pdf", false)), 200);
  EXPECT_EQ(readFile(target), "new contents");
  EXPECT_EQ(codeOf(download("/cut.pdf", false)), HttpFailureCode::NETWORK_CONNECTION_LOST);
  EXPECT_EQ(readFile(target), "new contents");
  EXPECT_THAT(filesIn(target.parent_path()), ElementsAre("report.pdf"));
}

/// Real files, except that making a folder on a thread other than the test's (a sealing
/// thread making the file of a whole download) waits until the test lets it go. It counts
/// the folders made once the test has said that the seal was withdrawn.
struct HeldFolders : vorn::SystemFileOperations {
  std::error_code createDirectories(const std::filesystem::path& path) override {
    if (hold()) ++madeAfterWithdraw;
    return vorn::SystemFileOperations::createDirectories(path);
  }
  /// On a thread other than the test's, waits until the test lets it go; whether the
  /// test had said meanwhile that the seal was withdrawn.
  bool hold() {
    if (std::this_thread::get_id() == test) return false;
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
    return withdrawn;
  }
  bool waitUntilEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, ANSWER_WAIT, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  void sayWithdrawn() {
    std::lock_guard lock(mutex);
    withdrawn = true;
  }
  int foldersMadeAfterWithdraw() {
    std::lock_guard lock(mutex);
    return madeAfterWithdraw;
  }
  const std::thread::id test = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  bool withdrawn = false;
  int madeAfterWithdraw = 0;
};

using testsupport::HeldSyncs;

// A small download's file is made by its seal. A withdraw (what a settling cancel does
// for an owner that goes) that comes while the seal makes it waits until it is in place,
// so that nothing of it appears below the folder once the withdraw has returned, not even
// after the owner removed the folder.
TEST_F(Http, AWithdrawnSealMakesNoFileOrFolderOnceTheWithdrawHasReturned) {
  const auto reportFolder = folder / "r1";
  std::filesystem::create_directories(reportFolder);
  const auto target = reportFolder / "pages" / "report.pdf";
  HeldFolders held;
  auto gate = std::make_shared<vorn::SealGate>();
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> sealed;
  {
    vorn::DownloadSealer sealer;
    const struct Releasing {
      HeldFolders& held;
      ~Releasing() { held.release(); }  // before the sealer waits for its threads
    } releasing{held};
    sealer.seal(
        vorn::DownloadFile::deferred(target, held, "new contents"), false,
        [&](bool result) {
          std::lock_guard lock(mutex);
          sealed = result;
          changed.notify_all();
        },
        gate);
    ASSERT_TRUE(held.waitUntilEntered());
    {
      // A withdraw that finds the gate taken waits for the seal, which the test lets go
      // then; one that does not is over before the seal goes on.
      std::unique_lock withdrawing(gate->mutex, std::try_to_lock);
      if (!withdrawing.owns_lock()) {
        held.release();
        withdrawing.lock();
      }
      gate->withdrawn = true;
    }
    held.sayWithdrawn();
    std::filesystem::remove_all(reportFolder);  // as a depot removes a removed report's folder
    held.release();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, ANSWER_WAIT, [&] { return sealed.has_value(); }));
  }
  EXPECT_TRUE(*sealed) << "the seal under way when withdrawn is put in place first";
  EXPECT_EQ(held.foldersMadeAfterWithdraw(), 0);
  EXPECT_FALSE(std::filesystem::exists(reportFolder)) << "the removed folder came back";
}

// An owner that goes settles its requests: a small download whose file is being made then
// is waited for, and is in place by the time the settling cancel returns.
TEST_F(Http, ASettlingCancelWaitsForADownloadWhoseFileIsBeingMade) {
  LoopbackServer& server = serve();
  serveWholeAndCutFile(server);
  server.start();
  const auto target = folder / "r1" / "pages" / "report.pdf";
  auto event = request(server.url("/report.pdf"));
  event->setDirectDownloadPath(vorn::makeText(target.string()));
  listen(event);
  HeldFolders held;
  {
    vorn::ScopedFileOperations scope(held);
    client.send(event);
  }
  ASSERT_TRUE(held.waitUntilEntered());
  const std::vector<std::shared_ptr<NetworkDataEvent>> requests{event};
  bool inPlaceOnReturn = false;
  std::thread settling([&] {
    client.cancelAndSettle(requests);
    inPlaceOnReturn = std::filesystem::exists(target);
  });
  held.release();
  settling.join();
  EXPECT_TRUE(inPlaceOnReturn);
  ASSERT_TRUE(loop.runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  EXPECT_EQ(answers->received.back()->getResponseCode(), 200);
  EXPECT_EQ(readFile(target), "new contents");
  EXPECT_THAT(filesIn(target.parent_path()), ElementsAre("report.pdf"));
  EXPECT_EQ(client.getExchangesInFlight(), 0U);
  client.cancelAndSettle(requests);  // answered: nothing of it is left to settle
  EXPECT_EQ(answers->received.size(), 1U);
}

// A large download is on the disk, in its hidden file, before its seal begins, and its
// sync holds up no settling cancel. A cancel that comes while the seal syncs it removes the
// hidden file and the folders it made itself: nothing of it is below the report's folder
// once the cancel has returned, and the seal, going on afterwards, takes nothing away that
// the report's next download made there meanwhile.
TEST_F(Http, ASettlingCancelDuringALargeDownloadsSyncRemovesItsFileBeforeReturning) {
  LoopbackServer& server = serve();
  server.onGet("/large.pdf", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(300 * 1024, 'x'), "application/pdf");  // past what waits in memory
  });
  server.start();
  const auto reportFolder = folder / "r1";
  std::filesystem::create_directories(reportFolder);
  const auto target = reportFolder / "pages" / "report.pdf";
  auto event = request(server.url("/large.pdf"));
  event->setDirectDownloadPath(vorn::makeText(target.string()));
  event->setSyncsDirectDownload(true);
  listen(event);
  HeldSyncs held;
  {
    vorn::ScopedFileOperations scope(held);
    client.send(event);
  }
  ASSERT_TRUE(held.waitUntilEntered(ANSWER_WAIT));
  const struct Releasing {
    HeldSyncs& held;
    ~Releasing() { held.release(); }  // also when the test stops early
  } releasing{held};
  const std::vector<std::shared_ptr<NetworkDataEvent>> requests{event};
  client.cancelAndSettle(requests);
  EXPECT_THAT(filesIn(reportFolder), IsEmpty()) << "the large file or its folder outlived the settling cancel";

  std::filesystem::create_directories(target.parent_path());  // as the report's next download makes it
  held.release();
  ASSERT_TRUE(loop.runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  EXPECT_EQ(answers->received.back()->getResponseCode(), HttpFailureCode::CANCELLED);
  EXPECT_TRUE(std::filesystem::exists(target.parent_path())) << "the seal removed a folder made after the cancel";
  EXPECT_THAT(filesIn(reportFolder), ElementsAre("pages"));
  EXPECT_EQ(client.getExchangesInFlight(), 0U);
}

// A seal withdrawn before it begins (a settling cancel that came first) fails and leaves
// nothing of its file: a small body's file and folders are never made, and a file written
// as its body came goes with the folders that it made, by the withdraw itself when it was
// entrusted to the gate. The folder that was there stays.
TEST_F(Http, ASealWithdrawnBeforeItBeginsLeavesNothingOfItsFile) {
  const auto reportFolder = folder / "r1";
  const auto target = reportFolder / "pages" / "report.pdf";
  const std::string body = "new contents";
  enum class Kind { DEFERRED, WRITTEN, ENTRUSTED };
  for (const Kind kind : {Kind::DEFERRED, Kind::WRITTEN, Kind::ENTRUSTED}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::filesystem::create_directories(reportFolder);
    vorn::DownloadFile file;
    vorn::SealGate gate;
    if (kind == Kind::DEFERRED) {
      file = vorn::DownloadFile::deferred(target, vorn::FileOperations::system(), body);
    } else {
      ASSERT_TRUE(file.open(target, vorn::FileOperations::system()));
      ASSERT_TRUE(file.write(body.data(), body.size()));
      if (kind == Kind::ENTRUSTED) file.entrustTo(gate);
    }
    gate.withdraw();
    if (kind == Kind::ENTRUSTED) {
      EXPECT_THAT(filesIn(reportFolder), IsEmpty()) << "left for the seal";
    }
    EXPECT_FALSE(file.seal(false, nullptr, &gate));
    EXPECT_THAT(filesIn(reportFolder), IsEmpty());
    std::filesystem::remove_all(reportFolder);
  }
}

/// Real files, except that a sync of an open file fails as a disk that refuses it.
struct RefusedSyncs : vorn::SystemFileOperations {
  std::error_code syncOpenFile(int, bool) override { return std::make_error_code(std::errc::io_error); }
};

// A seal that fails, be it a small body's file that cannot be written or a large one's
// sync, leaves neither its hidden file nor the folders that it made.
TEST_F(Http, AFailedSealLeavesNoFileOrFolderOfIt) {
  const auto reportFolder = folder / "r1";
  const auto target = reportFolder / "pages" / "report.pdf";
  const std::string body = "new contents";
  std::filesystem::create_directories(reportFolder);
  {
    const testsupport::FileSizeLimit full(4);
    vorn::SealGate gate;
    auto file = vorn::DownloadFile::deferred(target, vorn::FileOperations::system(), body);
    EXPECT_FALSE(file.seal(false, nullptr, &gate));
  }
  EXPECT_THAT(filesIn(reportFolder), IsEmpty()) << "kept in memory";
  RefusedSyncs refusing;
  for (const bool entrusted : {false, true}) {
    vorn::SealGate gate;
    vorn::DownloadFile file;
    ASSERT_TRUE(file.open(target, refusing));
    ASSERT_TRUE(file.write(body.data(), body.size()));
    if (entrusted) file.entrustTo(gate);
    EXPECT_FALSE(file.seal(true, nullptr, &gate));
    EXPECT_THAT(filesIn(reportFolder), IsEmpty()) << (entrusted ? "entrusted" : "written as it came");
    // A settling cancel that comes afterwards removes nothing made there since.
    std::filesystem::create_directories(target.parent_path());
    gate.withdraw();
    EXPECT_TRUE(std::filesystem::exists(target.parent_path()));
    std::filesystem::remove(target.parent_path());
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

/// How many descriptors of this process hold a file below `folder` that no name reaches.
int unnamedFilesHeldIn(const std::filesystem::path& folder) {
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(folder.string()) && target.ends_with(" (deleted)")) ++held;
  }
  return held;
}

TEST_F(Http, AFileThatADownloadReplacedIsLetGoByTheTimeItsClientHasGone) {
  LoopbackServer& server = serve();
  serveWholeAndCutFile(server);
  server.start();
  const auto target = folder / "report.pdf";
  {
    // The old file is freed after the answer, off the threads that seal; the client's
    // end waits for that.
    vorn::HttpClient own{loop};
    for (const bool syncs : {false, true, false}) {
      std::ofstream(target, std::ios::trunc) << "old contents";
      auto event = request(server.url("/report.pdf"));
      event->setDirectDownloadPath(vorn::makeText(target.string()));
      event->setSyncsDirectDownload(syncs);
      listen(event);
      const std::size_t before = answers->received.size();
      own.send(event);
      ASSERT_TRUE(loop.runUntil([&] { return answers->received.size() > before; }, ANSWER_WAIT));
      EXPECT_EQ(answers->received.back()->getResponseCode(), 200);
      EXPECT_EQ(readFile(target), "new contents");
    }
  }
  EXPECT_EQ(unnamedFilesHeldIn(folder), 0);
  EXPECT_THAT(filesIn(folder), ElementsAre("report.pdf"));
}

TEST_F(Http, ACancelledExchangeIsAnsweredOnceAndShutdownAnswersTheRest) {
  LoopbackServer& server = serve();
  server.onGet("/slow", [&server](const httplib::Request&, httplib::Response&) { server.waitUntilReleased(); });
  server.onGet("/quick", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  server.start();

  client.send(nullptr);  // nothing to send or cancel, and no harm
  client.cancel(nullptr);

  // A cancel made before the send touches nothing, also when both reach the I/O thread at
  // once (here they do: its thread starts with the send).
  auto sentLater = request(server.url("/quick"));
  client.cancel(sentLater);
  EXPECT_EQ(codeOf(sentLater), 200);
  answers->received.clear();

  auto cancelled = request(server.url("/slow"));
  listen(cancelled);
  client.send(cancelled);
  client.cancel(cancelled);
  ASSERT_TRUE(loop.runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  EXPECT_EQ(answers->received[0]->getResponseCode(), HttpFailureCode::CANCELLED);
  client.cancel(cancelled);  // nothing left to cancel
  loop.runPending();
  EXPECT_EQ(answers->received.size(), 1u);

  auto pending = std::make_shared<Answers>();
  {
    vorn::HttpClient leaving(loop);
    auto inFlight = request(server.url("/slow"));
    inFlight->addEventListener(NetworkDataEvent::RESPONSE,
                               vorn::EventCallback<Answers>::create(pending, &Answers::onResponse));
    leaving.send(inFlight);
  }
  loop.runPending();
  ASSERT_EQ(pending->received.size(), 1u);
  EXPECT_EQ(pending->received[0]->getResponseCode(), HttpFailureCode::CANCELLED);
}

// A host that starts a program of its own, from any thread, hands it none of the
// connections that the client keeps open for reuse.
TEST_F(Http, TheConnectionsKeptForReuseAreClosedOnExec) {
  LoopbackServer& server = serve();
  server.onGet("/kept", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  server.start();
  ASSERT_EQ(codeOf(request(server.url("/kept"))), 200);

  const std::vector<int> kept = connectionsTo(server.port());
  ASSERT_FALSE(kept.empty());
  for (int descriptor : kept) EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << descriptor;
}

// The same for the body file that an exchange on its way reads from.
TEST_F(Http, TheBodyFileOfAnExchangeOnItsWayIsClosedOnExec) {
  LoopbackServer& server = serve();
  std::atomic<bool> arrived{false};
  server.onPost("/upload", [&](const httplib::Request&, httplib::Response&) {
    arrived = true;
    loop.post([] {});
    server.waitUntilReleased();
  });
  server.start();
  const std::filesystem::path body = folder / "body.xml";
  std::ofstream(body) << "<upload/>";
  auto event = request(server.url("/upload"), HttpVerb::POST);
  event->setBodyFilePath(vorn::makeText(body.string()));
  client.send(event);
  ASSERT_TRUE(loop.runUntil([&] { return arrived.load(); }, ANSWER_WAIT));

  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) != body) continue;
    ++held;
    EXPECT_NE(::fcntl(std::stoi(entry.path().filename()), F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(held, 1);
}

// At the end of the process the client stops in place, as objects that go after it may
// still send or cancel as they go: what ran is answered as given up, and so is what comes
// after, each once.
TEST_F(Http, AStoppedClientAnswersWhatRanAndWhatCameAfterAsGivenUp) {
  LoopbackServer& server = serve();
  server.onGet("/slow", [&server](const httplib::Request&, httplib::Response&) { server.waitUntilReleased(); });
  server.start();

  auto running = request(server.url("/slow"));
  listen(running);
  client.send(running);
  client.stop();
  auto afterwards = request(server.url("/slow"));
  listen(afterwards);
  client.send(afterwards);
  client.cancel(afterwards);
  client.stop();
  ASSERT_TRUE(loop.runUntil([&] { return answers->received.size() == 2; }, ANSWER_WAIT));
  loop.runPending();
  ASSERT_EQ(answers->received.size(), 2u);
  EXPECT_EQ(answers->received[0]->getResponseCode(), HttpFailureCode::CANCELLED);
  EXPECT_EQ(answers->received[1]->getResponseCode(), HttpFailureCode::CANCELLED);
  EXPECT_EQ(client.getExchangesInFlight(), 0u);
  std::weak_ptr<NetworkDataEvent> cancelledAfterStop = afterwards;
  afterwards.reset();
  EXPECT_TRUE(cancelledAfterStop.expired()) << "a stopped client holds no request";
}

// The process's client, behind the resource manager, answers on the host's main loop; it
// is still running when the process ends, which must end cleanly.
TEST_F(Http, TheResourceManagerSendsThroughTheProcesssClient) {
  LoopbackServer& server = serve();
  server.onGet("/front", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Connection", "close");  // the process's client outlives the server
    response.set_content("<front/>", "application/xml");
  });
  server.onGet("/never", [&server](const httplib::Request&, httplib::Response&) { server.waitUntilReleased(); });
  server.start();
  auto resources = vorn::ResourceManager::getSharedInstance();
  vorn::HttpClientSettings settings = resources->getHttpClientSettings();
  EXPECT_EQ(settings.maxInMemoryAnswerBytes, std::size_t{64} << 20);
  settings.stallTimeout = 10s;
  resources->setHttpClientSettings(settings);
  EXPECT_EQ(resources->getHttpClientSettings().stallTimeout, 10s);

  auto event = request(server.url("/front"));
  listen(event);
  resources->processAsynchronousRequest(event);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return !answers->received.empty(); }, ANSWER_WAIT));
  EXPECT_EQ(*answers->received[0]->getContent(), "<front/>");

  auto slow = request(server.url("/never"));
  listen(slow);
  resources->processAsynchronousRequest(slow);
  resources->cancelAsynchronousRequest(slow);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return answers->received.size() == 2; }, ANSWER_WAIT));
  EXPECT_EQ(answers->received[1]->getResponseCode(), HttpFailureCode::CANCELLED);
}

}  // namespace
