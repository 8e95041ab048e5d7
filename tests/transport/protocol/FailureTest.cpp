#include "transport/protocol/EngineFixture.h"

#include "support/RefusingPort.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace enginetest {
namespace {

using namespace transport;
using Kind = sampleserver::Misbehaviour::Kind;

std::shared_ptr<GetFolderContentRequest> salesFolderRequest() {
  auto request = GetFolderContentRequest::create();
  request->location = vorn::makeText("/Sales");
  return request;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

/// An HTTP server on 127.0.0.2, another host, that answers every GET with the handler's
/// answer: one the sample server never gives. It listens before the test goes on, or the
/// test fails: a stop that came before the listening would be lost. It stops as it goes
/// out of scope, also when a test ends early.
class BareServer {
public:
  explicit BareServer(httplib::Server::Handler handler) {
    server_.Get(".*", std::move(handler));
    port_ = server_.bind_to_any_port(ADDRESS);
    if (port_ <= 0) throw std::runtime_error("cannot bind the bare server");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      listenEnded_ = true;
    });
    // The wait ends either way: the server runs, or its listening has ended without a
    // stop, which is a failure to listen.
    while (!server_.is_running() && !listenEnded_) std::this_thread::yield();
    if (!server_.is_running()) {
      thread_.join();
      throw std::runtime_error("the bare server cannot listen");
    }
  }
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return std::string("http://") + ADDRESS + ":" + std::to_string(port_); }

private:
  static constexpr const char* ADDRESS = "127.0.0.2";
  httplib::Server server_;
  int port_ = 0;
  std::atomic<bool> listenEnded_ = false;
  std::thread thread_;
};

/// One row of the failure table: what the server does to the folder listing, and the
/// warning that the voucher ends with.
struct Row {
  const char* name;
  Kind kind;
  const char* argument;
  const int* warning;
  /// The client limit that the row pushes against.
  enum Limit { NONE, STALL, CAP } limit = NONE;
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

/// The shortest stall time-out there is, and a cap far below the oversized answer.
constexpr std::chrono::milliseconds SHORTEST_STALL{1};
constexpr std::size_t SMALL_CAP = 4096;

class FailureTable : public Engine, public testing::WithParamInterface<Row> {};

TEST_P(FailureTable, EndsTheVoucherWithTheMappedWarning) {
  const Row& row = GetParam();
  logOn();
  vorn::HttpClientSettings settings = savedSettings;
  if (row.limit == Row::STALL) settings.stallTimeout = SHORTEST_STALL;
  if (row.limit == Row::CAP) settings.maxInMemoryAnswerBytes = SMALL_CAP;
  vorn::ResourceManager::getSharedInstance()->setHttpClientSettings(settings);
  std::string argument = row.argument;
  if (argument == "SELF") argument = server->origin();
  server->misbehave("getFolderContent", {row.kind, argument, -1});

  std::shared_ptr<Voucher> voucher = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(voucher->getWarning()), *row.warning)
      << vorn::Warning::getWarningTypeName(typeOf(voucher->getWarning()));
  EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  EXPECT_TRUE(voucher->getWarning()->getMessage());
}

INSTANTIATE_TEST_SUITE_P(
    ServerCaused, FailureTable,
    testing::Values(Row{"BadRequest", Kind::STATUS_CODE, "400", &TransportWarning::INVALID_ARGUMENTS},
                    Row{"Unauthorized", Kind::STATUS_CODE, "401", &TransportWarning::UNAUTHORIZED},
                    Row{"Forbidden", Kind::STATUS_CODE, "403", &TransportWarning::SERVICE_FAILURE},
                    Row{"NotFound", Kind::STATUS_CODE, "404", &TransportWarning::RESOURCE_NOT_FOUND},
                    Row{"RequestTimeout", Kind::STATUS_CODE, "408", &TransportWarning::TIMEOUT},
                    Row{"UnsupportedMedia", Kind::STATUS_CODE, "415", &TransportWarning::UNSUPPORTED_REQUEST},
                    Row{"InternalError", Kind::STATUS_CODE, "500", &TransportWarning::SERVICE_FAILURE},
                    Row{"Unavailable", Kind::STATUS_CODE, "503", &TransportWarning::SERVER_UNAVAILABLE},
                    Row{"Created", Kind::STATUS_CODE, "201", &TransportWarning::SERVICE_FAILURE},
                    Row{"NoContent", Kind::STATUS_CODE, "204", &TransportWarning::SERVICE_FAILURE},
                    Row{"HtmlPageAt200", Kind::HTML, "", &TransportWarning::INVALID_MEDIA},
                    Row{"WrongRoot", Kind::WRONG_ROOT, "", &TransportWarning::INVALID_MEDIA},
                    Row{"BodyCutShort", Kind::CUT, "", &TransportWarning::NETWORK_UNAVAILABLE},
                    Row{"DroppedConnection", Kind::DROP, "", &TransportWarning::NETWORK_UNAVAILABLE},
                    Row{"OverTheCap", Kind::OVERSIZE, "65536", &TransportWarning::NETWORK_UNAVAILABLE, Row::CAP},
                    Row{"Stalled", Kind::DELAY, "400", &TransportWarning::TIMEOUT, Row::STALL},
                    Row{"SlowDrip", Kind::DRIP, "400", &TransportWarning::TIMEOUT, Row::STALL},
                    Row{"RedirectToFile", Kind::REDIRECT, "file:///etc", &TransportWarning::UNSUPPORTED_REQUEST},
                    Row{"RedirectToFtp", Kind::REDIRECT, "ftp://127.0.0.1:21", &TransportWarning::UNSUPPORTED_REQUEST},
                    Row{"RedirectLoop", Kind::REDIRECT, "SELF", &TransportWarning::SERVICE_FAILURE}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A 204 or a 304 ends at its blank line: the request after it, on the connection kept
// for reuse, reads an answer of its own. Were a body sent, the drip would let its last
// bytes arrive after the head, ahead of that next answer.
TEST_F(Engine, TheRequestAfterAnAnswerWithoutBodyReadsItsOwnAnswer) {
  logOn();
  for (const char* status : {"204", "304"}) {
    SCOPED_TRACE(status);
    server->misbehave("getFolderContent", {Kind::STATUS_CODE, status, 1});
    server->misbehave("getFolderContent", {Kind::DRIP, "500", 1});
    std::shared_ptr<Voucher> refused = probe()->sendRequest(salesFolderRequest());
    ASSERT_TRUE(finish(refused));
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    EXPECT_EQ(typeOf(refused->getWarning()), TransportWarning::SERVICE_FAILURE);
    std::shared_ptr<Voucher> next = probe()->sendRequest(salesFolderRequest());
    ASSERT_TRUE(finish(next));
    EXPECT_EQ(next->getType(), Voucher::FULFILLED) << vorn::Warning::getWarningTypeName(typeOf(next->getWarning()));
  }
}

// A kept-alive connection that dies as the next request goes out, with no byte of answer:
// the server may or may not have done what the request asked. A read is sent again on a
// new connection; a change is not, as the server might do it twice, and fails instead.
TEST_F(Engine, AChangeIsNotSentAgainWhenItsKeptConnectionDiesBeforeTheAnswer) {
  struct Case {
    const char* route;
    std::function<std::shared_ptr<Request>()> make;
    std::size_t sent;
    int type;
  };
  auto favorite = [] {
    auto request = AddToFavoritesRequest::create();
    request->location = vorn::makeText("/Sales/Q1");
    return request;
  };
  auto unfavorite = [] {
    auto request = RemoveFromFavoritesRequest::create();
    request->location = vorn::makeText("/Sales/Q1");
    return request;
  };
  const std::vector<Case> cases{
      {"getFolderContent", salesFolderRequest, 2, Voucher::FULFILLED},
      {"addToFavorites", favorite, 1, Voucher::WARNING},
      {"removeFromFavorites", unfavorite, 1, Voucher::WARNING},
  };
  logOn();
  for (const Case& one : cases) {
    // An exchange first, so that the connection the request goes on is a kept one.
    ASSERT_TRUE(finish(probe()->sendRequest(salesFolderRequest()))) << one.route;
    server->clearLog();
    server->misbehave(one.route, {Kind::DROP, "", 1});
    std::shared_ptr<Voucher> voucher = probe()->sendRequest(one.make());
    ASSERT_TRUE(finish(voucher)) << one.route;
    EXPECT_EQ(exchangesOf(one.route).size(), one.sent) << one.route;
    EXPECT_EQ(voucher->getType(), one.type) << one.route;
    if (one.type == Voucher::WARNING) {
      EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::NETWORK_UNAVAILABLE) << one.route;
    }
  }
}

TEST_F(Engine, AnAnswerTheClientWasSetToTakeInIsNotRefusedWhileItIsRead) {
  // The host raised the client's cap past the default: the servicer reads the answer
  // under that cap too, instead of refusing it as a page of no known form.
  constexpr std::size_t RAISED_CAP = 2 * AnswerLimits::DEFAULT_MAX_ANSWER_BYTES;
  constexpr std::size_t ANSWER_BYTES = AnswerLimits::DEFAULT_MAX_ANSWER_BYTES + 1024;
  logOn();
  vorn::HttpClientSettings settings = savedSettings;
  settings.maxInMemoryAnswerBytes = RAISED_CAP;
  vorn::ResourceManager::getSharedInstance()->setHttpClientSettings(settings);
  server->misbehave("getFolderContent", {Kind::OVERSIZE, std::to_string(ANSWER_BYTES), 1});

  std::shared_ptr<Voucher> voucher = probe()->sendRequest(salesFolderRequest());
  // Over 64 MiB to send, check and read: under a sanitizer on a loaded machine that takes
  // longer than the usual guard against a hang allows (still inside the test's time-out).
  constexpr auto BIG_ANSWER_PATIENCE = std::chrono::seconds(100);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, BIG_ANSWER_PATIENCE));
  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED) << vorn::Warning::getWarningTypeName(typeOf(voucher->getWarning()));
}

TEST_F(Engine, ARefusedConnectionMeansTheServerIsUnavailable) {
  const testsupport::RefusingPort refusing;
  connection = makeConnection(refusing.port(), server->schemaVersion());
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::SERVER_UNAVAILABLE);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
}

TEST_F(Engine, TheSessionGoesOnlyToTheServersOwnOrigin) {
  logOn();
  auto elsewhere = startServer("127.0.0.2");
  auto download = FileDownloadRequest::create();
  download->url = vorn::makeText(elsewhere->origin() + "/files/logo.png");
  download->directDownloadPath = vorn::makeText((cacheFolder / "logo.png").string());
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(download);
  ASSERT_TRUE(finish(voucher));

  auto seen = elsewhere->log();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "");
  EXPECT_EQ(seen[0].header("Cookie"), "");
  EXPECT_EQ(seen[0].header("TVX-DeviceId"), DEVICE);
  elsewhere->stop();
}

// An address a server gives that the client cannot read as one (credentials in it, an
// unclosed bracket) is sent nowhere: the download fails locally and writes no file.
TEST_F(Engine, ADownloadAddressThatIsNoReadableAddressIsSentNowhere) {
  logOn();
  auto elsewhere = startServer("127.0.0.2");
  const std::string hostAndPort = elsewhere->origin().substr(std::string("http://").size());
  const std::filesystem::path target = cacheFolder / "logo.png";
  for (const std::string& address :
       {"http://" + std::string(USER) + ":" + PASSWORD + "@" + hostAndPort + "/files/logo.png",
        "http://" + std::string(USER) + "@" + hostAndPort + "/files/logo.png",
        "http://[" + hostAndPort + "/files/logo.png"}) {
    SCOPED_TRACE(address);
    auto download = FileDownloadRequest::create();
    download->url = vorn::makeText(address);
    download->directDownloadPath = vorn::makeText(target.string());
    std::shared_ptr<Voucher> voucher = probe()->sendRequest(download);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::LOCAL_OPERATION_FAILED);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  EXPECT_TRUE(elsewhere->log().empty());
  elsewhere->stop();
}

TEST_F(Engine, ARedirectToAnotherPortCarriesNoSession) {
  logOn();
  auto elsewhere = startServer();
  server->misbehave("getFolderContent", {Kind::REDIRECT, elsewhere->origin(), 1});
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(voucher));

  auto seen = elsewhere->log();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].route, "getFolderContent");
  EXPECT_EQ(seen[0].header("Authorization"), "");
  EXPECT_EQ(seen[0].header("Cookie"), "");
  // The other server knows no session, so the listing is refused there.
  EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::UNAUTHORIZED);
  elsewhere->stop();
}

// A host that a redirect leads to may send the exchange back to the server with a session
// of its own choosing in its answer; should that last hop fail, the session the connection
// holds stays its own.
TEST_F(Engine, AHostOnTheWayPlantsNoSessionWhenTheHopBackFails) {
  logOn();
  std::shared_ptr<ConnectionRelay> relay = connectionManager()->getRelay();
  const vorn::Text token = relay->getSessionToken();
  ASSERT_TRUE(token);
  const std::string back = server->origin() + "/QOVTarvenixTransport/velmo/services/getHistory";
  const BareServer way([&back](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "PLANTED=1");
    response.set_header("Authorization", "QOVREST planted");
    response.set_header("Connection", "close");
    response.set_redirect(back);
  });
  server->misbehave("getFolderContent", {Kind::REDIRECT, way.origin(), 1});
  server->misbehave("getHistory", {Kind::DROP, ""});
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::NETWORK_UNAVAILABLE);
  EXPECT_EQ(vorn::textView(relay->getSessionToken()), vorn::textView(token));
  std::shared_ptr<vorn::HeaderLines> cookies = relay->getCookieHeaders();
  ASSERT_TRUE(cookies);
  for (const vorn::Text& cookie : *cookies) EXPECT_EQ(vorn::textView(cookie).find("PLANTED"), std::string_view::npos);
  server->behaveEverywhere();
  std::shared_ptr<Voucher> next = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(next));
  EXPECT_EQ(next->getType(), Voucher::FULFILLED) << typeOf(next->getWarning());
}

TEST_F(Engine, ACookieAlreadyHeldKeepsItsFirstValueUntilTheNextLogon) {
  logOn();
  server->misbehave("getFolderContent", {Kind::ROTATE_COOKIE, "", 1});
  ASSERT_TRUE(finish(probe()->sendRequest(salesFolderRequest())));
  ASSERT_TRUE(finish(probe()->sendRequest(salesFolderRequest())));
  auto listings = exchangesOf("getFolderContent");
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[1].cookieIssue, 1);
}

TEST_F(Engine, ADownloadCutShortLeavesTheOldFileAsItWas) {
  logOn();
  const std::filesystem::path target = cacheFolder / "reports" / "q1" / "report.xml";
  writeFile(target, "old");
  auto download = [&] {
    auto request = FileDownloadRequest::create();
    request->url = vorn::makeText(server->origin() + "/files/sales-q1/report.xml");
    request->directDownloadPath = vorn::makeText(target.string());
    return connectionManager()->getRelay() ? probe()->sendRequest(request) : nullptr;
  };
  server->misbehave("files", {Kind::CUT, "", 1});
  std::shared_ptr<Voucher> cut = download();
  ASSERT_TRUE(finish(cut));
  EXPECT_EQ(cut->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(cut->getWarning()), TransportWarning::NETWORK_UNAVAILABLE);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(filesIn(target.parent_path()), std::vector<std::string>{"report.xml"});

  std::shared_ptr<Voucher> whole = download();
  ASSERT_TRUE(finish(whole));
  EXPECT_EQ(whole->getType(), Voucher::FULFILLED) << typeOf(whole->getWarning());
  EXPECT_EQ(readFile(target), readFile(std::filesystem::path(SAMPLE_SERVER_ROOT) / "files/sales-q1/report.xml"));
}

/// An https server whose certificate a private authority, made for the test, signed.
class Tls : public Engine {
protected:
  void SetUp() override {
    Engine::SetUp();
    certificates = testsupport::TestCertificates::make(cacheFolder);
    sampleserver::ReportServer::Options options;
    options.root = SAMPLE_SERVER_ROOT;
    options.certificate = certificates.certificate.string();
    options.privateKey = certificates.privateKey.string();
    secure = std::make_shared<sampleserver::ReportServer>(options);
    secure->start();
    connection = makeConnection(secure->port(), secure->schemaVersion());
    connection->server.get()->useSSL = true;
  }
  void TearDown() override {
    if (secure) secure->stop();
    Engine::TearDown();
  }
  testsupport::TestCertificates certificates;
  std::shared_ptr<sampleserver::ReportServer> secure;
};

TEST_F(Tls, ASelfSignedServerIsRefusedUntilItsCertificateIsNamed) {
  std::shared_ptr<Voucher> refused = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(refused));
  EXPECT_EQ(typeOf(refused->getWarning()), TransportWarning::CERTIFICATE_ERROR);
  EXPECT_TRUE(secure->log().empty());

  vorn::HttpClientSettings settings = savedSettings;
  settings.caFile = certificates.authority.string();
  vorn::ResourceManager::getSharedInstance()->setHttpClientSettings(settings);
  std::shared_ptr<Voucher> trusted = probe()->sendRequest(salesFolderRequest());
  ASSERT_TRUE(finish(trusted));
  EXPECT_EQ(trusted->getType(), Voucher::FULFILLED) << typeOf(trusted->getWarning());
  EXPECT_EQ(secure->log().back().route, "getFolderContent");
}

}  // namespace
}  // namespace enginetest
