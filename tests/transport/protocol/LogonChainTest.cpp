#include "transport/protocol/EngineFixture.h"

#include <gmock/gmock.h>

#include "support/RunSteadily.h"

namespace enginetest {
namespace {

using namespace transport;
using testing::ElementsAre;

std::vector<std::string> routesOf(const std::vector<sampleserver::Exchange>& exchanges) {
  std::vector<std::string> routes;
  for (auto& exchange : exchanges) routes.push_back(exchange.route);
  return routes;
}

std::shared_ptr<GetFolderContentRequest> folderRequest(const std::string& location) {
  auto request = GetFolderContentRequest::create();
  request->location = vorn::makeText(location);
  return request;
}

/// Counts the events it hears into a caller's integer.
struct Counter : vorn::EventDispatcher {
  int* count = nullptr;
  void onEvent(std::shared_ptr<vorn::PortableEvent>) { ++*count; }
  unsigned getWrapperTypeId() const override { return 0; }
};

std::shared_ptr<Counter> counterOf(int& count) {
  auto counter = std::make_shared<Counter>();
  counter->count = &count;
  return counter;
}

TEST_F(Engine, AWaitingRequestLogsOnAndGoesOutAfterTheCapabilities) {
  std::shared_ptr<Voucher> first = probe()->sendRequest(folderRequest("/Sales"));
  std::shared_ptr<Voucher> second = probe()->sendRequest(folderRequest("/Retention"));
  ASSERT_TRUE(finishAll({first, second}));

  EXPECT_EQ(first->getType(), Voucher::FULFILLED) << typeOf(first->getWarning());
  EXPECT_EQ(second->getType(), Voucher::FULFILLED) << typeOf(second->getWarning());
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_THAT(routesOf(server->log()),
              ElementsAre("logon", "getUserCapabilities", "getFolderContent", "getFolderContent"));
  // Both go out in one pass, each on a connection of its own, so either may arrive first.
  auto listings = exchangesOf("getFolderContent");
  EXPECT_THAT((std::vector<std::string>{listings[0].query, listings[1].query}),
              testing::UnorderedElementsAre("location=%2FSales", "location=%2FRetention"));
  EXPECT_EQ(listings[0].user, USER);
  auto folder = std::dynamic_pointer_cast<FolderContentResponse>(first->getRequestedResource());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->reportMetadatas.get());
}

TEST_F(Engine, ALogonSendsBasicCredentialsAndLaterRequestsTheSession) {
  logOn();
  std::shared_ptr<Voucher> listing = probe()->sendRequest(folderRequest("/Sales"));
  ASSERT_TRUE(finish(listing));

  auto logon = exchangesOf("logon").at(0);
  EXPECT_EQ(logon.header("Authorization").rfind("Basic [", 0), 0u) << logon.header("Authorization");
  EXPECT_EQ(logon.header("Cookie"), "");
  EXPECT_EQ(logon.header("TVX-AppName"), APP_VERSION);
  EXPECT_EQ(logon.header("TVX-DeviceId"), DEVICE);
  EXPECT_NE(logon.body.find("<logonRequest>"), std::string::npos) << logon.body;
  auto later = exchangesOf("getFolderContent").at(0);
  EXPECT_EQ(later.header("Authorization").rfind("QOVREST [", 0), 0u) << later.header("Authorization");
  EXPECT_EQ(later.cookieIssue, 1);
}

TEST_F(Engine, AGuestLogsOnWithoutCredentials) {
  server->setAllowGuest(true);
  // The connection still holds a user and a password: neither goes as credentials.
  connection->useGuestCredentials = true;
  logOn();
  ASSERT_TRUE(finish(probe()->sendRequest(folderRequest("/Sales"))));

  EXPECT_EQ(exchangesOf("logon").at(0).header("Authorization"), "");
  EXPECT_EQ(exchangesOf("getFolderContent").at(0).user, "guest");
}

TEST_F(Engine, AFailedLogonAnswersEveryWaitingRequestAndLocksTheConnectionOut) {
  connection->password = vorn::makeText("wrong");
  int authenticationFailures = 0;
  struct Counter : vorn::EventDispatcher {
    int* count;
    void onEvent(std::shared_ptr<vorn::PortableEvent>) { ++*count; }
    unsigned getWrapperTypeId() const override { return 0; }
  };
  auto counter = std::make_shared<Counter>();
  counter->count = &authenticationFailures;
  depot->addEventListener(Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED,
                          vorn::EventCallback<Counter>::create(counter, &Counter::onEvent));

  std::vector<std::shared_ptr<Voucher>> waiting;
  for (const char* location : {"/Sales", "/Retention", "/"})
    waiting.push_back(probe()->sendRequest(folderRequest(location)));
  ASSERT_TRUE(finishAll(waiting));

  for (const auto& voucher : waiting) {
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::UNAUTHORIZED);
  }
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  EXPECT_EQ(authenticationFailures, 1);
  EXPECT_TRUE(exchangesOf("getFolderContent").empty());
  // Locked out: a further request is refused at once.
  std::shared_ptr<Voucher> refused = probe()->sendRequest(folderRequest("/Sales"));
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(refused->getWarning()), TransportWarning::UNAUTHORIZED);
}

TEST_F(Engine, ASignInPageInPlaceOfTheLogonAnswerFailsTheLogonAndReleasesTheRelay) {
  server->misbehave("logon", {sampleserver::Misbehaviour::Kind::HTML, "", 1});
  std::shared_ptr<Voucher> waiting = probe()->sendRequest(folderRequest("/Sales"));
  ASSERT_TRUE(finish(waiting));
  EXPECT_EQ(typeOf(waiting->getWarning()), TransportWarning::UNAUTHORIZED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_EQ(connectionManager()->getRelay()->getHeldRequestId(), ConnectionRelay::NO_REQUEST_ID);
  // The next logon is not held back.
  logOn();
}

TEST_F(Engine, ABrokenLogonOrCapabilitiesAnswerEndsTheLogonOnceAndOpensNoSession) {
  using Kind = sampleserver::Misbehaviour::Kind;
  struct Row {
    const char* route;
    Kind kind;
    const char* argument;
  };
  const Row rows[] = {
      {"logon", Kind::WRONG_ROOT, "somethingElse"},
      {"logon", Kind::CUT, ""},
      {"logon", Kind::DROP, ""},
      {"logon", Kind::BODY, "<logonResponse><serverConfig>"},
      {"logon", Kind::STATUS_CODE, "500"},
      {"getUserCapabilities", Kind::HTML, ""},
      {"getUserCapabilities", Kind::WRONG_ROOT, "somethingElse"},
      {"getUserCapabilities", Kind::CUT, ""},
      {"getUserCapabilities", Kind::DROP, ""},
      {"getUserCapabilities", Kind::BODY, "not xml at all"},
      // Well formed, but without anything of the user.
      {"getUserCapabilities", Kind::BODY, "<capabilitiesResponse><returnCode>0</returnCode></capabilitiesResponse>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.route) + " " + std::to_string(static_cast<int>(row.kind)));
    server->clearLog();
    // Every time: a dropped query on a kept connection is sent once more.
    server->misbehave(row.route, {row.kind, row.argument, -1});
    // The logon goes first, so that the request waits for it rather than start its own.
    std::shared_ptr<Voucher> logon = connectionManager()->logon();
    std::shared_ptr<Voucher> waiting = probe()->sendRequest(folderRequest("/Sales"));
    int logonEnds = 0;
    const auto counter = counterOf(logonEnds);
    logon->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<Counter>::create(counter, &Counter::onEvent));
    ASSERT_TRUE(finishAll({waiting, logon}));
    vorn::MainLoop::current().runPending();

    EXPECT_EQ(logon->getType(), Voucher::WARNING);
    EXPECT_EQ(logonEnds, 1);
    EXPECT_EQ(waiting->getType(), Voucher::WARNING);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    EXPECT_TRUE(exchangesOf("getFolderContent").empty());
    EXPECT_EQ(connectionManager()->getRelay()->getHeldRequestId(), ConnectionRelay::NO_REQUEST_ID);
    EXPECT_TRUE(connectionManager()->getRelay()->isSuspended());
    server->behaveEverywhere();
    // Nothing is held back for the next logon, whose session the requests then use.
    logOn();
    std::shared_ptr<Voucher> later = probe()->sendRequest(folderRequest("/Sales"));
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED) << typeOf(later->getWarning());
    ASSERT_TRUE(finish(connectionManager()->logoff()));
  }
}

TEST_F(Engine, ASecondLogonNeitherTakesTheSessionFromWaitingRequestsNorLeavesItsFailureLoggedOn) {
  // A request waits for the logon that the host starts, and the host starts a second
  // one behind it, whose body names another password than its Basic line: the server
  // refuses that one.
  std::shared_ptr<Voucher> listing = probe()->sendRequest(folderRequest("/Sales"));
  std::shared_ptr<Voucher> first = connectionManager()->logon();
  connection->password = vorn::makeText("wrong");
  std::shared_ptr<Voucher> second = connectionManager()->logon();
  connection->password = vorn::makeText(PASSWORD);
  ASSERT_TRUE(finishAll({listing, first, second}));

  EXPECT_EQ(first->getType(), Voucher::FULFILLED) << typeOf(first->getWarning());
  // The waiting request went out with the first logon's session, before the second
  // logon cleared it.
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED) << typeOf(listing->getWarning());
  EXPECT_EQ(exchangesOf("getFolderContent").at(0).user, USER);
  EXPECT_EQ(typeOf(second->getWarning()), TransportWarning::UNAUTHORIZED);
  // The second logon went out after the first one's session was set, and carried none of it.
  auto logons = exchangesOf("logon");
  ASSERT_EQ(logons.size(), 2u);
  EXPECT_EQ(logons[1].header("Cookie"), "");
  EXPECT_EQ(logons[1].cookieIssue, 0);
  for (const std::string& line : logons[1].headers) EXPECT_EQ(line.find("QOVREST"), std::string::npos) << line;
  // The refused logon left no session: the connection is locked out as after any refused
  // logon, and a request made now ends rather than waiting behind a held relay.
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  std::shared_ptr<Voucher> later = probe()->sendRequest(folderRequest("/Sales"));
  ASSERT_TRUE(finish(later));
  EXPECT_EQ(typeOf(later->getWarning()), TransportWarning::UNAUTHORIZED);
}

TEST_F(Engine, ANewServerVersionRebuildsTheWaitingRequestsInIt) {
  // The connection believes it speaks version 3; the server announces 8 at logon.
  connection->server.get()->versionId = 3;
  auto search = SearchRequest::create();
  search->query = vorn::makeText("sales");
  search->num = 5;
  search->acceptType = vorn::makeText("application/xml");
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(search);
  ASSERT_TRUE(finish(voucher));

  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED) << typeOf(voucher->getWarning());
  EXPECT_EQ(connection->server.get()->versionId.get(), server->schemaVersion());
  auto searches = exchangesOf("search");
  ASSERT_EQ(searches.size(), 1u);
  // Built again at version 8, where "Accept" is a header.
  EXPECT_EQ(searches[0].header("Accept"), "application/xml");
}

TEST_F(Engine, LoggingOffClearsTheSessionEvenOnAnError) {
  logOn();
  server->misbehave("logoff", {sampleserver::Misbehaviour::Kind::STATUS_CODE, "500", 1});
  std::shared_ptr<Voucher> voucher = connectionManager()->logoff();
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_FALSE(connectionManager()->getRelay()->getSessionToken());
  EXPECT_FALSE(connectionManager()->getCookieHeaders());
  // The token travels in the path and is logged by its length only.
  EXPECT_NE(exchangesOf("logoff").at(0).path.find("/logoff/["), std::string::npos) << exchangesOf("logoff").at(0).path;
}

TEST_F(Engine, AnAnswerWithWarningsTakesAChainOnToItsNextRequest) {
  logOn();
  // The first listing is answered with return code 1: done, with warnings.
  server->misbehave("getFolderContent", {sampleserver::Misbehaviour::Kind::RETURN_CODE, "1", 1});
  std::shared_ptr<Voucher> voucher = probe()->sendChain({folderRequest("/Sales"), folderRequest("/Retention")});
  ASSERT_TRUE(finish(voucher));

  EXPECT_EQ(voucher->getType(), Voucher::FULFILLED) << typeOf(voucher->getWarning());
  auto listings = exchangesOf("getFolderContent");
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[1].query, "location=%2FRetention");
  EXPECT_TRUE(std::dynamic_pointer_cast<FolderContentResponse>(voucher->getRequestedResource()));
}

// A server that announces a version the library does not speak leaves the connection at
// version 0: what waited is built again in it and refused here, unsent, and so is every
// logon, until a configuration query (which goes in the newest form) finds a version the
// library speaks.
TEST_F(Engine, AServerAnnouncingNoVersionTheLibrarySpeaksGetsNothingUntilAQueryFindsOne) {
  logOn();
  server->setSchemaVersion(6);  // a version without a form, announced as no known version
  server->holdRoute("getServerConfig");
  std::shared_ptr<Voucher> configuration = connectionManager()->getServerConfig();
  ASSERT_TRUE(testsupport::runSteadily([&] { return server->heldAt("getServerConfig") == 1; }, PATIENCE));
  std::shared_ptr<Voucher> waiting = probe()->sendRequest(folderRequest("/Sales"));
  ASSERT_TRUE(runUntil([&] { return connectionManager()->getRelay()->getOrdinaryQueueLength() == 1; }));
  server->release("getServerConfig");
  ASSERT_TRUE(finish(configuration));
  ASSERT_TRUE(finish(waiting));
  EXPECT_EQ(configuration->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->server.get()->versionId.get(), 0);
  EXPECT_EQ(typeOf(waiting->getWarning()), TransportWarning::SERVER_VERSION_NOT_SUPPORTED);

  server->setSchemaVersion(8);
  std::shared_ptr<Voucher> refused = connectionManager()->logon();
  ASSERT_TRUE(finish(refused));
  EXPECT_EQ(typeOf(refused->getWarning()), TransportWarning::SERVER_VERSION_NOT_SUPPORTED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_EQ(exchangesOf("logon").size(), 1u);
  EXPECT_TRUE(exchangesOf("getFolderContent").empty());

  ASSERT_TRUE(finish(connectionManager()->getServerConfig()));
  EXPECT_EQ(connection->server.get()->versionId.get(), 8);
  logOn();
  std::shared_ptr<Voucher> listing = probe()->sendRequest(folderRequest("/Sales"));
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
}

}  // namespace
}  // namespace enginetest
