#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "transport/transport.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/system/Clock.h"
#include "vorn/system/ResourceManager.h"

namespace {

using namespace transport;
namespace Failure = vorn::HttpFailureCode;
constexpr auto SEVERE = vorn::WarningLevel::SEVERE_FAILURE;
constexpr auto REMARK = vorn::WarningLevel::REMARK;

TEST(Warnings, EachTypeHasItsOwnNameAndText) {
  auto certificate = TransportWarning::create(TransportWarning::CERTIFICATE_ERROR, SEVERE);
  auto network = TransportWarning::create(TransportWarning::NETWORK_UNAVAILABLE, SEVERE);
  EXPECT_NE(certificate->getWarningType(), network->getWarningType());
  ASSERT_TRUE(certificate->getMessage());
  ASSERT_TRUE(network->getMessage());
  EXPECT_NE(*certificate->getMessage(), *network->getMessage());
  EXPECT_EQ(vorn::Warning::getWarningTypeName(TransportWarning::TIMEOUT), "TransportWarning::TIMEOUT");
  EXPECT_STREQ(TransportWarning::getResourceName(TransportWarning::PASSWORD_LOOKUP_FAILED),
               "warning.password.lookup.failed.txt");
  // A manager's own type has no text, and that is no failure.
  const int own = vorn::Warning::getWarningTypeForName("ReportManager::GENERATION_FAILED");
  auto custom = TransportWarning::create(own, SEVERE);
  EXPECT_EQ(custom->getWarningType(), own);
  EXPECT_FALSE(custom->getMessage());
}

struct CodeRow {
  int code;
  const int* warning;
};

TEST(Warnings, ResponseCodesMapAsTheTableSays) {
  const std::vector<CodeRow> rows{
      {400, &TransportWarning::INVALID_ARGUMENTS},
      {401, &TransportWarning::UNAUTHORIZED},
      {403, &TransportWarning::SERVICE_FAILURE},
      {404, &TransportWarning::RESOURCE_NOT_FOUND},
      {408, &TransportWarning::TIMEOUT},
      {415, &TransportWarning::UNSUPPORTED_REQUEST},
      {500, &TransportWarning::SERVICE_FAILURE},
      {501, &TransportWarning::UNSUPPORTED_REQUEST},
      {502, &TransportWarning::SERVER_UNAVAILABLE},
      {503, &TransportWarning::SERVER_UNAVAILABLE},
      {504, &TransportWarning::SERVER_UNAVAILABLE},
      {505, &TransportWarning::UNSUPPORTED_REQUEST},
      {201, &TransportWarning::SERVICE_FAILURE},
      {204, &TransportWarning::SERVICE_FAILURE},
      {302, &TransportWarning::SERVICE_FAILURE},
      {399, &TransportWarning::SERVICE_FAILURE},
      {Failure::CANCELLED, &TransportWarning::REQUEST_CANCELLED},
      {Failure::BAD_URL, &TransportWarning::INVALID_ARGUMENTS},
      {Failure::TIMED_OUT, &TransportWarning::TIMEOUT},
      {Failure::UNSUPPORTED_URL, &TransportWarning::UNSUPPORTED_REQUEST},
      {Failure::CANNOT_FIND_HOST, &TransportWarning::SERVER_UNAVAILABLE},
      {Failure::CANNOT_CONNECT_TO_HOST, &TransportWarning::SERVER_UNAVAILABLE},
      {Failure::NETWORK_CONNECTION_LOST, &TransportWarning::NETWORK_UNAVAILABLE},
      {Failure::TOO_MANY_REDIRECTS, &TransportWarning::SERVICE_FAILURE},
      {Failure::NOT_CONNECTED_TO_INTERNET, &TransportWarning::NETWORK_UNAVAILABLE},
      {Failure::SECURE_CONNECTION_FAILED, &TransportWarning::CERTIFICATE_ERROR},
      {Failure::SERVER_CERTIFICATE_UNTRUSTED, &TransportWarning::CERTIFICATE_ERROR},
      {Failure::CLIENT_CERTIFICATE_REJECTED, &TransportWarning::CERTIFICATE_ERROR},
      {-1207, &TransportWarning::SERVICE_FAILURE},
      {Failure::CANNOT_READ_BODY_FILE, &TransportWarning::SERVICE_FAILURE},
      {Failure::CANNOT_WRITE_DOWNLOAD, &TransportWarning::SERVICE_FAILURE},
      {StatusMapping::Code::AUTHENTICATION_REQUIRED, &TransportWarning::UNAUTHORIZED},
      {StatusMapping::Code::RESOURCE_UNAVAILABLE, &TransportWarning::RESOURCE_NOT_FOUND},
      {StatusMapping::Code::NAME_LOOKUP_FAILED, &TransportWarning::SERVER_UNAVAILABLE},
  };
  for (const CodeRow& row : rows)
    EXPECT_EQ(StatusMapping::warningTypeForResponseCode(row.code), *row.warning) << row.code;
}

TEST(Warnings, ReturnCodesAndReasonsMapAsTheTableSays) {
  struct Row {
    int returnCode;
    const char* reason;
    const int* warning;
    vorn::WarningLevel::type level;
  };
  const std::vector<Row> rows{
      {Response::RC_NOTINWHITELIST, "", &TransportWarning::NOT_IN_WHITELIST, SEVERE},
      {Response::RC_BLACKLIST, "", &TransportWarning::BLACKLISTED, SEVERE},
      {Response::RC_FAILED, "", &TransportWarning::SERVICE_FAILURE, SEVERE},
      {Response::RC_FAILED, "folder_not_found", &TransportWarning::RESOURCE_NOT_FOUND, SEVERE},
      {Response::RC_FAILED, "invalid_request", &TransportWarning::INVALID_ARGUMENTS, SEVERE},
      {Response::RC_FAILED, "authentication_error", &TransportWarning::UNAUTHORIZED, SEVERE},
      {Response::RC_FAILED, "unauthorized", &TransportWarning::UNAUTHORIZED, SEVERE},
      {Response::RC_FAILED, "unsupported", &TransportWarning::UNSUPPORTED_REQUEST, SEVERE},
      {Response::RC_FAILED, "unsupported_type", &TransportWarning::UNSUPPORTED_REQUEST, SEVERE},
      {Response::RC_FAILED, "parse_error", &TransportWarning::SERVICE_FAILURE, SEVERE},
      {Response::RC_FAILED, "report_already_exists", &TransportWarning::DUPLICATE_REPORT, SEVERE},
      {Response::RC_FAILED, "folder_already_exists", &TransportWarning::DUPLICATE_FOLDER, SEVERE},
      {Response::RC_FAILED, "no such reason", &TransportWarning::SERVICE_FAILURE, SEVERE},
      {Response::RC_WARNING, "", &TransportWarning::COMPLETE_WITH_WARNINGS, REMARK},
      {Response::RC_NOTFOUND, "", &TransportWarning::RESOURCE_NOT_FOUND, SEVERE},
      {Response::RC_INCOMPLETE, "", &TransportWarning::COMPLETE_WITH_WARNINGS, REMARK},
  };
  for (const Row& row : rows) {
    auto warning = StatusMapping::warningForReturnCode(row.returnCode, row.reason);
    ASSERT_TRUE(warning) << row.returnCode;
    EXPECT_EQ(warning->getWarningType(), *row.warning) << row.returnCode << " " << row.reason;
    EXPECT_EQ(warning->getLevel(), row.level) << row.returnCode;
  }
  for (int unchanged : {Response::RC_SUCCESS, 4, -4, 100})
    EXPECT_FALSE(StatusMapping::warningForReturnCode(unchanged, ""));
}

TEST(Warnings, OnlyTransientFailuresAreRetried) {
  for (int type : {TransportWarning::SYSTEM_QUIESCED, TransportWarning::NETWORK_UNAVAILABLE, TransportWarning::TIMEOUT,
                   TransportWarning::UNAUTHORIZED, TransportWarning::CONFIGURATION_ERROR})
    EXPECT_TRUE(RequestServicer::isRetryableWarning(type));
  for (int type :
       {TransportWarning::INVALID_ARGUMENTS, TransportWarning::SERVICE_FAILURE, TransportWarning::BLACKLISTED, 0})
    EXPECT_FALSE(RequestServicer::isRetryableWarning(type));
}

TEST(Relay, RequestIdsCountDownAndNeverGiveNone) {
  const int first = ConnectionRelay::getNextRequestId();
  EXPECT_EQ(ConnectionRelay::getNextRequestId(), first - 1);
  EXPECT_NE(first, ConnectionRelay::NO_REQUEST_ID);
}

/// The manager of a connection to https://127.0.0.1:8443; its relay holds it weakly, so
/// the caller keeps it.
std::shared_ptr<ConnectionManager> managerOfServerAt8443() {
  auto connection = Connection::create();
  auto server = Server::create();
  server->hostName = vorn::makeText("127.0.0.1");
  server->port = 8443;
  server->useSSL = true;
  connection->server = server;
  return createConnectionManager(connection);
}

/// Answers from the server to requests that `relay` sent, as its session comes only from
/// those. The requests go to an address the HTTP client refuses, so that nothing travels.
class RelayAnswers {
public:
  explicit RelayAnswers(std::shared_ptr<ConnectionRelay> relay) : relay_(std::move(relay)) { relay_->resume(); }
  /// Sends a request, for `answerTo`.
  std::shared_ptr<vorn::NetworkDataEvent> send() {
    auto request = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
    request->setURL(vorn::URL::create("ftp://127.0.0.1/nowhere"));
    relay_->queueRequest(request, ConnectionRelay::NO_REQUEST_ID);
    sent_.push_back(request);
    return request;
  }
  /// An answer to `request` from `url` with the header lines `lines`.
  static std::shared_ptr<vorn::NetworkDataEvent> answerTo(const std::shared_ptr<vorn::NetworkDataEvent>& request,
                                                          const char* url, vorn::HeaderLines lines) {
    auto answer = request->createResponse();
    answer->setURL(vorn::URL::create(url));
    answer->setResponseCode(200);
    answer->setResponseHeaders(std::make_shared<vorn::HeaderLines>(std::move(lines)));
    return answer;
  }
  /// An answer from `url` to a request sent now.
  std::shared_ptr<vorn::NetworkDataEvent> answer(const char* url, vorn::HeaderLines lines) {
    return answerTo(send(), url, std::move(lines));
  }

private:
  std::shared_ptr<ConnectionRelay> relay_;
  std::vector<std::shared_ptr<vorn::NetworkDataEvent>> sent_;
};

TEST(Relay, TakesASessionOnlyFromTheServersOwnOriginAndAnyLogoffAnswerClearsIt) {
  auto manager = managerOfServerAt8443();
  auto relay = manager->getRelay();
  RelayAnswers answers(relay);
  const vorn::HeaderLines planted{vorn::makeText("Set-Cookie: SESSION=planted; Path=/"),
                                  vorn::makeText("Authorization: QOVREST planted-token")};
  auto answerFrom = [&](const char* url) { return answers.answer(url, planted); };
  const int listing = typeIdOf<GetFolderContentRequest>;
  relay->handleResponse(listing, answerFrom("https://127.0.0.1:9443/files/x"));
  relay->handleResponse(listing, answerFrom("http://127.0.0.1:8443/files/x"));
  EXPECT_FALSE(relay->getCookieHeaders());
  EXPECT_FALSE(relay->getSessionToken());
  // Nor does an answer to a request sent before the session was cleared: it belongs to
  // the session that went.
  auto beforeTheClear = answers.send();
  relay->clearSession();
  relay->handleResponse(listing, RelayAnswers::answerTo(beforeTheClear, "https://127.0.0.1:8443/x", planted));
  EXPECT_FALSE(relay->getCookieHeaders());
  EXPECT_FALSE(relay->getSessionToken());

  relay->handleResponse(listing, answerFrom("https://127.0.0.1:8443/QOVTarvenixTransport/velmo/logon"));
  ASSERT_TRUE(relay->getCookieHeaders());
  EXPECT_EQ(*relay->getCookieHeaders()->at(0), "Cookie: SESSION=planted");
  ASSERT_TRUE(relay->getSessionToken());
  EXPECT_EQ(*relay->getSessionToken(), "planted-token");

  relay->handleResponse(typeIdOf<LogoffRequest>, answerFrom("https://elsewhere.example/"));
  EXPECT_FALSE(relay->getCookieHeaders());
  EXPECT_FALSE(relay->getSessionToken());
}

TEST(Relay, ARequestToItsServerCarriesTheSessionsCookiesOnOneLineInNameOrder) {
  auto manager = managerOfServerAt8443();
  auto relay = manager->getRelay();
  RelayAnswers answers(relay);
  vorn::HeaderLines lines;
  for (const char* cookie : {"zeta=3", "alpha=1", "mid=2"})
    lines.push_back(vorn::makeText(std::string("Set-Cookie: ") + cookie + "; Path=/"));
  relay->handleResponse(
      typeIdOf<GetHistoryRequest>,
      answers.answer("https://127.0.0.1:8443/QOVTarvenixTransport/velmo/services/getHistory", std::move(lines)));
  const auto headers = relay->getCookieHeaders();
  ASSERT_TRUE(headers);
  std::vector<std::string> held;
  for (const auto& line : *headers) held.push_back(*line);
  EXPECT_EQ(held, (std::vector<std::string>{"Cookie: alpha=1", "Cookie: mid=2", "Cookie: zeta=3"}));

  // The relay puts its headers on the request as it queues it; the request is cancelled
  // at once, so nothing needs to answer it.
  auto own = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
  own->setURL(vorn::URL::create("https://127.0.0.1:8443/QOVTarvenixTransport/velmo/services/getHistory"));
  relay->queueRequest(own, ConnectionRelay::NO_REQUEST_ID);
  vorn::ResourceManager::getSharedInstance()->cancelAsynchronousRequest(own);
  ASSERT_TRUE(own->getHeaders());
  std::vector<std::string> cookieLines;
  for (const auto& line : *own->getHeaders())
    if (line->starts_with("Cookie: ")) cookieLines.push_back(*line);
  EXPECT_EQ(cookieLines, (std::vector<std::string>{"Cookie: alpha=1; mid=2; zeta=3"}));
}

TEST(Relay, ASessionHoldsAtMostFiftyCookiesHoweverManyTheServerSets) {
  auto manager = managerOfServerAt8443();
  auto relay = manager->getRelay();
  // Each answer plants names the session has not seen; every request would carry all of
  // them back, so a session that took them all would grow with every answer.
  RelayAnswers answers(relay);
  int planted = 0;
  auto flood = [&](int count) {
    vorn::HeaderLines lines;
    for (int at = 0; at < count; ++at, ++planted) {
      char name[16];
      std::snprintf(name, sizeof name, "c%05d", planted);
      lines.push_back(vorn::makeText(std::string("Set-Cookie: ") + name + "=v; Path=/"));
    }
    relay->handleResponse(
        typeIdOf<GetHistoryRequest>,
        answers.answer("https://127.0.0.1:8443/QOVTarvenixTransport/velmo/services/getHistory", std::move(lines)));
  };
  flood(30);
  ASSERT_TRUE(relay->getCookieHeaders());
  EXPECT_EQ(relay->getCookieHeaders()->size(), 30u);
  flood(200);
  flood(200);
  ASSERT_TRUE(relay->getCookieHeaders());
  ASSERT_EQ(relay->getCookieHeaders()->size(), 50u);
  // The cookies held first stay; the later names are not taken in.
  EXPECT_EQ(*relay->getCookieHeaders()->front(), "Cookie: c00000=v");
  EXPECT_EQ(*relay->getCookieHeaders()->back(), "Cookie: c00049=v");

  // Whatever fills the session when a logon's answer comes, that answer brings the new
  // session, whose cookie the others make room for.
  relay->handleResponse(
      typeIdOf<LogonRequest>,
      answers.answer("https://127.0.0.1:8443/QOVTarvenixTransport/velmo/logon",
                     {vorn::makeText("Set-Cookie: c00003=logon; Path=/"), vorn::makeText("Set-Cookie: zsession=s1")}));
  const auto held = relay->getCookieHeaders();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size(), 50u);
  EXPECT_EQ(*held->back(), "Cookie: zsession=s1");
  // A name the logon's answer sets too takes the logon's text, which is the new session's
  // own. One it does not set made the room.
  EXPECT_EQ(*held->front(), "Cookie: c00001=v");
  EXPECT_EQ(*held->at(2), "Cookie: c00003=logon");
}

TEST(Vouchers, AnEventTellsTheStateItWasMadeInAndReadsTheVoucherAsItIsNow) {
  auto voucher = Voucher::create();
  EXPECT_FALSE(voucher->isCompleted());
  voucher->setType(Voucher::WARNING);
  auto event = VoucherEvent::create(voucher);
  EXPECT_EQ(event->getType(), Voucher::WARNING);
  auto warning = TransportWarning::create(TransportWarning::TIMEOUT, SEVERE);
  voucher->setWarning(warning);
  EXPECT_EQ(event->getWarning(), warning);
  EXPECT_TRUE(voucher->isCompleted());

  auto empty = VoucherEvent::create(nullptr);
  EXPECT_EQ(empty->getType(), Voucher::ISSUED);
  EXPECT_FALSE(empty->getWarning());
  EXPECT_FALSE(empty->getRequestedResource());
  empty->setWarning(warning);  // nothing to set it on, and no crash
}

TEST(Vouchers, CancelWithoutAManagerChangesNothing) {
  auto voucher = Voucher::create();
  voucher->cancel();
  EXPECT_EQ(voucher->getType(), Voucher::ISSUED);
}

/// Counts the events a voucher dispatches and keeps the last.
struct Listener : vorn::EventDispatcher {
  std::vector<int> types;
  void onEvent(std::shared_ptr<vorn::PortableEvent> event) { types.push_back(event->getType()); }
  unsigned getWrapperTypeId() const override { return 0; }
  void listenTo(const std::shared_ptr<Voucher>& voucher, const std::shared_ptr<Listener>& self) {
    voucher->addEventListener(vorn::EventDispatcher::ALL,
                              vorn::EventCallback<Listener>::create(self, &Listener::onEvent));
  }
};

void end(const std::shared_ptr<Voucher>& child, int type, std::shared_ptr<TransportModel> resource = nullptr,
         std::shared_ptr<TransportWarning> warning = nullptr) {
  child->setType(type);
  child->setRequestedResource(std::move(resource));
  child->setWarning(std::move(warning));
  child->dispatchEvent(VoucherEvent::create(child));
}

TEST(MuxVouchers, TakeEachLegAsItEndsAndCompleteWithTheLast) {
  auto mux = MuxVoucher::create();
  auto listener = std::make_shared<Listener>();
  listener->listenTo(mux, listener);
  auto first = Voucher::create();
  auto second = Voucher::create();
  auto connectionA = Connection::create();
  auto connectionB = Connection::create();
  mux->addVoucher(first, connectionA, connectionA);
  mux->addVoucher(second, connectionB, connectionB);
  mux->addVoucher(first, connectionB, connectionB);  // kept with its first entry

  end(first, Voucher::WARNING, nullptr, TransportWarning::create(TransportWarning::TIMEOUT, SEVERE));
  EXPECT_FALSE(mux->isCompleted());
  auto folder = Folder::create();
  end(second, Voucher::FULFILLED, folder);
  EXPECT_TRUE(mux->isCompleted());

  EXPECT_EQ(listener->types, (std::vector<int>{Voucher::WARNING, Voucher::FULFILLED}));
  EXPECT_EQ(mux->getType(), Voucher::FULFILLED);
  auto warning = std::dynamic_pointer_cast<MuxWarning>(mux->getWarning());
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->getWarningType(), TransportWarning::TIMEOUT);
  EXPECT_EQ(warning->getConnection(), connectionA);
  auto update = std::dynamic_pointer_cast<MuxUpdate>(mux->getRequestedResource());
  ASSERT_TRUE(update);
  EXPECT_EQ(update->model.get(), folder);
  EXPECT_EQ(update->connection.get(), connectionB);
}

TEST(MuxVouchers, AChildAddedAgainAfterItsLegEndedIsReportedOnceWithItsFirstEntry) {
  auto mux = MuxVoucher::create();
  auto listener = std::make_shared<Listener>();
  listener->listenTo(mux, listener);
  auto connectionA = Connection::create();
  auto connectionB = Connection::create();
  auto done = Voucher::create();
  done->setType(Voucher::FULFILLED);
  mux->addVoucher(done, connectionA, connectionA);
  mux->addVoucher(done, connectionB, connectionB);
  auto later = Voucher::create();
  mux->addVoucher(later, connectionA, connectionA);
  end(later, Voucher::WARNING, nullptr, TransportWarning::create(TransportWarning::TIMEOUT, SEVERE));
  mux->addVoucher(later, connectionB, connectionB);

  EXPECT_EQ(listener->types, (std::vector<int>{Voucher::FULFILLED, Voucher::WARNING}));
  EXPECT_TRUE(mux->isCompleted());
  auto update = std::dynamic_pointer_cast<MuxUpdate>(mux->getRequestedResource());
  ASSERT_TRUE(update);
  EXPECT_EQ(update->connection.get(), connectionA);
  auto warning = std::dynamic_pointer_cast<MuxWarning>(mux->getWarning());
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->getConnection(), connectionA);
}

TEST(MuxVouchers, ALegThatEndsWithoutAWarningStillSaysWhy) {
  for (int type : {Voucher::WARNING, Voucher::CANCELLED}) {
    auto mux = MuxVoucher::create();
    auto child = Voucher::create();
    mux->addVoucher(child, nullptr, nullptr);
    end(child, type);
    ASSERT_TRUE(mux->getWarning());
    const bool cancelled = type == Voucher::CANCELLED;
    EXPECT_EQ(mux->getWarning()->getWarningType(),
              cancelled ? TransportWarning::REQUEST_CANCELLED : TransportWarning::SERVICE_FAILURE);
    EXPECT_EQ(mux->getWarning()->getLevel(), cancelled ? REMARK : SEVERE);
  }
}

std::shared_ptr<TransportModel> toFolder(std::shared_ptr<TransportModel>) { return Folder::create(); }

TEST(MuxVouchers, AFinishedChildCountsAtOnceAndCancelDispatchesNothing) {
  auto mux = MuxVoucher::create(&toFolder);
  auto done = Voucher::create();
  done->setType(Voucher::FULFILLED);
  mux->addVoucher(done, nullptr, nullptr);
  EXPECT_TRUE(mux->isCompleted());
  auto update = std::dynamic_pointer_cast<MuxUpdate>(mux->getRequestedResource());
  ASSERT_TRUE(update);
  EXPECT_TRUE(std::dynamic_pointer_cast<Folder>(update->model.get()));

  auto open = Voucher::create();
  mux->addVoucher(open, nullptr, nullptr);
  auto listener = std::make_shared<Listener>();
  listener->listenTo(mux, listener);
  mux->cancel();
  EXPECT_TRUE(mux->isCompleted());
  end(open, Voucher::CANCELLED);
  EXPECT_TRUE(listener->types.empty());
  EXPECT_EQ(mux->getType(), Voucher::FULFILLED);
}

TEST(MuxVouchers, ACopyOrAnAssignedVoucherSharesTheLegsAndTakesTheResult) {
  auto mux = MuxVoucher::create();
  mux->setDescription(vorn::makeText("history"));
  auto done = Voucher::create();
  done->setType(Voucher::FULFILLED);
  auto connection = Connection::create();
  mux->addVoucher(done, connection, connection);
  auto open = Voucher::create();
  mux->addVoucher(open, connection, connection);

  const MuxVoucher copy(*mux);
  auto assigned = MuxVoucher::create(&toFolder);
  *assigned = *mux;
  for (const MuxVoucher* other : std::initializer_list<const MuxVoucher*>{&copy, assigned.get()}) {
    EXPECT_EQ(other->getVoucherCache(), mux->getVoucherCache());
    EXPECT_FALSE(other->isCompleted());
    EXPECT_EQ(other->getType(), Voucher::FULFILLED);
    EXPECT_EQ(other->getRequestedResource(), mux->getRequestedResource());
    ASSERT_TRUE(other->getDescription());
    EXPECT_EQ(*other->getDescription(), "history");
  }
  // Cancelling through the copy gives up the legs they share: the original hears no more.
  auto listener = std::make_shared<Listener>();
  listener->listenTo(mux, listener);
  assigned->cancel();
  EXPECT_TRUE(mux->isCompleted());
  EXPECT_TRUE(copy.isCompleted());
  end(open, Voucher::CANCELLED);
  EXPECT_TRUE(listener->types.empty());
}

/// A timer's target: counts its calls and can be told to cancel the timer it runs in.
struct Ticker {
  int calls = 0;
  std::weak_ptr<TimerCallback> own;
  bool cancelOwn = false;
  vorn::TestClock* clock = nullptr;
  std::chrono::seconds work{0};
  /// Runs inside each call (a few times at most, so a timer that fires inside its own call
  /// shows as extra calls rather than without end).
  std::function<void()> inside;
  void tick() {
    ++calls;
    if (auto timer = own.lock(); cancelOwn && timer) timer->cancel();
    if (clock) clock->advance(work);
    if (inside && calls < 4) inside();
  }
};

class Timers : public testing::Test {
protected:
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
};

TEST_F(Timers, AOneShotFiresOnceWhenDue) {
  auto ticker = std::make_shared<Ticker>();
  auto timer = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 10, 0);
  timer->update();
  EXPECT_EQ(ticker->calls, 0);
  clock.advance(std::chrono::seconds(10));
  timer->update();
  timer->update();
  EXPECT_EQ(ticker->calls, 1);
  EXPECT_FALSE(timer->isValid());

  auto immediate = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 0, 0);
  immediate->update();
  EXPECT_EQ(ticker->calls, 2);
}

TEST_F(Timers, ATimerFiresOnTheTickThatReachesItsIntervalWhateverTheClockReads) {
  // Seconds held as a double lose a binary digit at each power of two, so two readings a
  // quarter of an hour apart round apart when a power of two lies between them. Each
  // start lies just below the first power of two of seconds past the clock's reading, a
  // thousand and one nanoseconds after the last, so that the timer's first interval spans
  // one whatever the machine's uptime.
  constexpr std::chrono::minutes interval{15};
  for (int start = 0; start < 200; ++start) {
    vorn::TestClock moved;
    const auto reading = moved.monotonicNow().time_since_epoch();
    std::chrono::seconds boundary{1};
    while (boundary < reading + interval) boundary *= 2;
    moved.advance(boundary - interval + start * std::chrono::nanoseconds(1001) - reading);
    vorn::ScopedClock scope{moved};
    auto ticker = std::make_shared<Ticker>();
    auto timer = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick),
                                       std::chrono::seconds(interval).count(), TimerCallback::getNewRepititionID());
    moved.advance(interval);
    timer->update();
    moved.advance(interval);
    timer->update();
    ASSERT_EQ(ticker->calls, 2) << "clock started at "
                                << (moved.monotonicNow() - 2 * interval).time_since_epoch().count();
  }
}

TEST_F(Timers, ARepeatingTimerCountsItsIntervalFromTheEndOfItsCall) {
  auto ticker = std::make_shared<Ticker>();
  ticker->clock = &clock;
  ticker->work = std::chrono::seconds(7);
  auto timer = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 5,
                                     TimerCallback::getNewRepititionID());
  clock.advance(std::chrono::seconds(5));
  timer->update();  // runs 7 s, past the next interval
  EXPECT_EQ(ticker->calls, 1);
  clock.advance(std::chrono::seconds(4));
  timer->update();
  EXPECT_EQ(ticker->calls, 1);
  clock.advance(std::chrono::seconds(1));
  timer->update();
  EXPECT_EQ(ticker->calls, 2);
}

TEST_F(Timers, ATimerWhoseObjectIsGoneOrThatIsCancelledNeverFires) {
  auto ticker = std::make_shared<Ticker>();
  auto orphan = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 0, 1);
  auto stopped = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 0, 1);
  stopped->cancel();
  stopped->update();
  EXPECT_EQ(ticker->calls, 0);
  ticker.reset();
  EXPECT_FALSE(orphan->isValid());
  orphan->update();
}

TEST_F(Timers, ATimerThatCancelsItselfInTheDepotsListRunsToItsEndAndIsDropped) {
  auto configuration = DepotConfiguration::create();
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  auto depot = Depot::create(configuration);
  auto ticker = std::make_shared<Ticker>();
  ticker->cancelOwn = true;
  auto timer = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 1,
                                     TimerCallback::getNewRepititionID());
  ticker->own = timer;
  depot->addTimerCallback(std::move(timer));  // the depot's list holds the only handle now
  clock.advance(std::chrono::seconds(1));
  depot->updateTimers();
  EXPECT_EQ(ticker->calls, 1);
  EXPECT_EQ(depot->getTimerCount(), 0u);
  clock.advance(std::chrono::seconds(5));
  depot->updateTimers();
  EXPECT_EQ(ticker->calls, 1);
}

TEST_F(Timers, ATickInsideATimersCallLeavesThatTimerAlone) {
  auto configuration = DepotConfiguration::create();
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  auto depot = Depot::create(configuration);
  auto ticker = std::make_shared<Ticker>();
  // As a host's listener does that ticks the depot when a periodic job makes it busy.
  ticker->inside = [&] { depot->updateTimers(); };
  depot->addTimerCallback(TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 5,
                                                TimerCallback::getNewRepititionID()));
  clock.advance(std::chrono::seconds(5));
  depot->updateTimers();
  EXPECT_EQ(ticker->calls, 1);
  clock.advance(std::chrono::seconds(5));
  depot->updateTimers();
  EXPECT_EQ(ticker->calls, 2);
}

TEST_F(Timers, ARepeatingTimerWhoseCallThrewFiresAgain) {
  auto ticker = std::make_shared<Ticker>();
  // As a host's listener that throws out of the dispatch a periodic job makes.
  ticker->inside = [&] {
    if (ticker->calls == 1) throw std::runtime_error("listener");
  };
  auto timer = TimerCallback::create(vorn::Callback<Ticker>::create(ticker, &Ticker::tick), 5,
                                     TimerCallback::getNewRepititionID());
  clock.advance(std::chrono::seconds(5));
  EXPECT_THROW(timer->update(), std::runtime_error);
  EXPECT_TRUE(timer->isValid());
  timer->update();
  EXPECT_EQ(ticker->calls, 2);
  clock.advance(std::chrono::seconds(5));
  timer->update();
  EXPECT_EQ(ticker->calls, 3);
}

TEST(RepetitionIds, StartAboveZero) { EXPECT_GT(TimerCallback::getNewRepititionID(), 0); }

}  // namespace
