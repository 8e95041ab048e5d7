// The sample report server through real sockets, as a plain HTTP client sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>

#include "server/ReportServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

namespace {

using sampleserver::Exchange;
using sampleserver::Misbehaviour;
using sampleserver::ReportServer;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr const char* SERVICES = "/QOVTarvenixTransport/velmo/services/";
constexpr const char* LOGON = "/QOVTarvenixTransport/velmo/logon";
constexpr const char* XML = "application/xml; charset=utf-8";
// It has to match the user in the sample root. It is twelve characters long, which is where the
// [12] in the log tests comes from.
constexpr const char* ANN_PASSWORD = "north-star-7";

// Builds the value of a Basic Authorization line. Base64 turns each started group of three bytes
// into four characters: a pair of 16 bytes gives 4 * ((16 + 2) / 3) = 24. The NUL that
// EVP_EncodeBlock adds after them falls on the string's own terminator, so the size needs no extra
// place.
std::string basic(const std::string& user, const std::string& password) {
  std::string pair = user + ":" + password;
  std::string encoded(4 * ((pair.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), reinterpret_cast<const unsigned char*>(pair.data()),
                  static_cast<int>(pair.size()));
  return "Basic " + encoded;
}

ReportServer::Options fixture(const std::string& bindAddress = "127.0.0.1") {
  ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  options.bindAddress = bindAddress;
  return options;
}

// An empty user or password leaves its element out altogether. The values go in unescaped, so a
// caller must write markup characters as entities, as the "b3n&amp;co" case does.
std::string logonBody(const std::string& user, const std::string& password, const std::string& device = "tablet-7") {
  std::string body = R"(<?xml version="1.0" encoding="UTF-8"?><logonRequest>)";
  if (!user.empty()) body += "<userid>" + user + "</userid>";
  if (!password.empty()) body += "<password>" + password + "</password>";
  return body + "<deviceId>" + device + "</deviceId></logonRequest>";
}

// Keeps the name=value part that a client sends back and cuts the attributes from the first
// semicolon on. A line without a semicolon is returned whole, and a missing header gives an empty
// string. The result must hold an answer, since it is dereferenced unchecked.
std::string cookieOf(const httplib::Result& result) {
  std::string line = result->get_header_value("Set-Cookie");
  return line.substr(0, line.find(';'));
}

// Gives each test its own server on a real socket and a plain client for it. A test works from
// both ends: it sends requests through the client and steers or inspects the server by direct
// calls, such as misbehave() and log(). The token and cookie are empty until logOn() fills them,
// and session() reads them anew for each request, so a second logOn() changes what later requests
// carry.
class SampleServer : public testing::Test {
protected:
  void SetUp() override { start(fixture()); }

  // The client is built from origin() only after start(), so that it gets the address the running
  // server really has.
  void start(ReportServer::Options options) {
    server = std::make_unique<ReportServer>(std::move(options));
    server->start();
    client = std::make_unique<httplib::Client>(server->origin());
  }

  // Logs Ann on and keeps her session for the requests that follow.
  void logOn() {
    auto answer =
        client->Post(LOGON, {{"Authorization", basic("ann", ANN_PASSWORD)}}, logonBody("ann", ANN_PASSWORD), XML);
    // ASSERT leaves only this helper, not the test that called it. That is why the tests wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    // The token is kept with its "QOVREST " scheme, so session() can send it unchanged. The logoff
    // path wants it bare, and the tests that log off strip the scheme first.
    token = answer->get_header_value("Authorization");
    cookie = cookieOf(answer);
  }

  httplib::Headers session() const { return {{"Authorization", token}, {"Cookie", cookie}}; }

  // The query must come percent-encoded, and the question mark is added only when there is one.
  // The result may hold no answer, which some tests expect.
  httplib::Result get(const std::string& service, const std::string& query = {}) {
    return client->Get(SERVICES + service + (query.empty() ? "" : "?" + query), session());
  }

  // Returns a copy of the newest entry. The log must not be empty, so call it only after a
  // request.
  Exchange lastExchange() const { return server->log().back(); }

  std::unique_ptr<ReportServer> server;
  std::unique_ptr<httplib::Client> client;
  std::string token;
  std::string cookie;
};

TEST_F(SampleServer, LogonChecksTheBasicLineAgainstTheUserAndTheBody) {
  struct Case {
    const char* what;
    std::string authorization;
    std::string body;
    int status;
  };
  // Most cases change one thing against the first row. The Basic line and the body must agree
  // wherever the body names a user or a password. A body that is no proper logon gets 400 rather
  // than 401, even beside right credentials.
  const Case cases[] = {
      {"right credentials", basic("ann", ANN_PASSWORD), logonBody("ann", ANN_PASSWORD), 200},
      {"a body without user, as from version 2", basic("ann", ANN_PASSWORD), logonBody("", ""), 200},
      {"a password with markup characters", basic("ben", "b3n&co"), logonBody("ben", "b3n&amp;co"), 200},
      {"wrong password", basic("ann", "guess"), logonBody("ann", "guess"), 401},
      {"unknown user", basic("eve", ANN_PASSWORD), logonBody("eve", ANN_PASSWORD), 401},
      {"body names another user", basic("ann", ANN_PASSWORD), logonBody("ben", ANN_PASSWORD), 401},
      {"body has another password", basic("ann", ANN_PASSWORD), logonBody("ann", "other"), 401},
      {"no Basic line, no guest", "", logonBody("ann", ANN_PASSWORD), 401},
      {"a body that is no logon", basic("ann", ANN_PASSWORD), "<logoff/>", 400},
      {"a logon without device", basic("ann", ANN_PASSWORD), "<logonRequest><userid>ann</userid></logonRequest>", 400},
  };
  for (const Case& each : cases) {
    httplib::Headers headers;
    // An empty string stands for no Authorization line at all, not for a line with an empty value.
    if (!each.authorization.empty()) headers.emplace("Authorization", each.authorization);
    auto answer = client->Post(LOGON, headers, each.body, XML);
    ASSERT_TRUE(answer) << each.what;
    EXPECT_EQ(answer->status, each.status) << each.what;
    bool opened = answer->status == 200;
    // The rfind with position 0 tests for a prefix. A refused logon has no such header, so the
    // value is empty, the test is false and equals `opened`. The token and the cookie thus come
    // together with a 200 or not at all.
    EXPECT_EQ(answer->get_header_value("Authorization").rfind("QOVREST ", 0) == 0, opened) << each.what;
    EXPECT_EQ(answer->has_header("Set-Cookie"), opened) << each.what;
  }
}

TEST_F(SampleServer, AGuestLogsOnWithoutCredentialsWhereTheServerAllowsIt) {
  std::string guestBody = R"(<logonRequest><deviceId>kiosk</deviceId><asGuest>true</asGuest></logonRequest>)";
  // The very same body is refused here and accepted after the switch below, so the setting alone
  // makes the difference.
  EXPECT_EQ(client->Post(LOGON, guestBody, XML)->status, 401);
  server->setAllowGuest(true);
  auto answer = client->Post(LOGON, guestBody, XML);
  ASSERT_EQ(answer->status, 200);
  EXPECT_THAT(answer->body, HasSubstr("<allowGuest>true</allowGuest>"));
  // The guest's request carries only the token from the logon's answer.
  auto capabilities = client->Get(std::string(SERVICES) + "getUserCapabilities",
                                  {{"Authorization", answer->get_header_value("Authorization")}});
  EXPECT_THAT(capabilities->body, HasSubstr("<userId>guest</userId>"));
  EXPECT_EQ(lastExchange().user, "guest");
  // A body that does not ask for a guest still needs credentials.
  EXPECT_EQ(client->Post(LOGON, logonBody("", ""), XML)->status, 401);
}

TEST_F(SampleServer, ABarredDeviceLogsOnWithItsReturnCode) {
  auto answer = client->Post(LOGON, {{"Authorization", basic("ann", ANN_PASSWORD)}},
                             logonBody("ann", ANN_PASSWORD, "lost-tablet"), XML);
  ASSERT_TRUE(answer);
  // The refusal is told by the return code alone: the HTTP status is 200 and no token comes with
  // it. A client that looks only at the status would take this for a success.
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(answer->body, HasSubstr("<returnCode>-2</returnCode>"));
  EXPECT_FALSE(answer->has_header("Authorization"));
}

TEST_F(SampleServer, ASessionIsItsTokenOrItsCookieUntilLogoff) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  EXPECT_EQ(get("getUserCapabilities")->status, 200);
  EXPECT_EQ(client->Get(std::string(SERVICES) + "getUserCapabilities", {{"Cookie", cookie}})->status, 200);
  EXPECT_EQ(client->Get(std::string(SERVICES) + "getUserCapabilities", {{"Authorization", token}})->status, 200);
  EXPECT_EQ(client->Get(std::string(SERVICES) + "getUserCapabilities")->status, 401);
  // A token that names no session is refused, even beside a good cookie.
  EXPECT_EQ(client
                ->Get(std::string(SERVICES) + "getUserCapabilities",
                      {{"Authorization", "QOVREST forged"}, {"Cookie", cookie}})
                ->status,
            401);

  // Drops the eight characters of the scheme, since the logoff path takes the token without it.
  std::string bareToken = token.substr(std::string("QOVREST ").size());
  EXPECT_EQ(client->Delete(std::string(SERVICES) + "logoff/" + bareToken, session())->status, 200);
  // The same token and cookie are sent as before the logoff, and now they name no session.
  EXPECT_EQ(get("getUserCapabilities")->status, 401);
}

TEST_F(SampleServer, EachLogonIssuesItsOwnSecrets) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // logOn() overwrites both members, so the first pair has to be copied before the second logon.
  std::string firstToken = token, firstCookie = cookie;
  ASSERT_NO_FATAL_FAILURE(logOn());
  EXPECT_NE(token, firstToken);
  EXPECT_NE(cookie, firstCookie);
  EXPECT_EQ(cookie.rfind("TVXSESSION=", 0), 0u);
}

TEST_F(SampleServer, RotationSetsANewCookieValueAndKeepsTheOldOneValid) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // parse() returns an optional, and it is dereferenced unchecked, so the text must be a form that
  // parses.
  server->misbehave("getFolderContent", *Misbehaviour::parse("rotatecookie"));
  auto rotated = get("getFolderContent", "location=%2FSales");
  ASSERT_TRUE(rotated);
  std::string newCookie = cookieOf(rotated);
  EXPECT_EQ(newCookie.rfind("TVXSESSION=", 0), 0u);
  EXPECT_NE(newCookie, cookie);

  server->behaveEverywhere();
  EXPECT_EQ(client->Get(std::string(SERVICES) + "getHistory", {{"Cookie", cookie}})->status, 200);
  // The log numbers the cookie values of a session: 1 is the value the logon set, 2 the one from
  // the rotation. The number shows which of the two a request carried, though both lead to the
  // same session.
  EXPECT_EQ(lastExchange().cookieIssue, 1);
  EXPECT_EQ(client->Get(std::string(SERVICES) + "getHistory", {{"Cookie", newCookie}})->status, 200);
  EXPECT_EQ(lastExchange().cookieIssue, 2);
}

TEST_F(SampleServer, ALogoffThatIsToldToRotateTheCookieEndsTheSessionWithoutOne) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // The rule is set on the route's name, without the token that follows it in the path.
  server->misbehave("logoff", *Misbehaviour::parse("rotatecookie"));
  std::string bareToken = token.substr(std::string("QOVREST ").size());
  auto ended = client->Delete(std::string(SERVICES) + "logoff/" + bareToken, session());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 200);
  EXPECT_FALSE(ended->has_header("Set-Cookie"));
  EXPECT_EQ(get("getUserCapabilities")->status, 401);
}

TEST_F(SampleServer, AGenerationIsReadyAfterTheSetNumberOfChecks) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // With two checks the first one still answers with the token and the second with the finished
  // report.
  server->setGenerationChecks(2);
  auto started =
      client->Post(std::string(SERVICES) +
                       "generateReport?bypassCache=false&dataLevel=interactive&location=%2FSales%2FQ1&timeout=30",
                   session(), "", XML);
  ASSERT_TRUE(started);
  ASSERT_THAT(started->body, HasSubstr("<reportResponse>"));
  // The 7 is the length of "<token>", and the next line cuts at the closing tag. This local hides
  // the fixture's member of the same name, but get() goes through session() and still sends the
  // member.
  std::string token = started->body.substr(started->body.find("<token>") + 7);
  token = token.substr(0, token.find('<'));

  auto first = get("checkReportGeneration/" + token);
  EXPECT_THAT(first->body, HasSubstr("<token>" + token + "</token>"));
  auto second = get("checkReportGeneration/" + token);
  EXPECT_THAT(second->body, HasSubstr("<cachedReportResponse>"));
  EXPECT_THAT(second->body, HasSubstr("<cacheKey>k-sales-q1-interactive</cacheKey>"));
  // A finished generation is no longer known.
  EXPECT_THAT(get("checkReportGeneration/" + token)->body, HasSubstr("<returnCode>2</returnCode>"));

  // With no checks the POST's own answer is the finished report. The data level is part of the
  // cache key, so baseline here gives another key than interactive did above.
  server->setGenerationChecks(0);
  auto atOnce = client->Post(
      std::string(SERVICES) + "generateReport?bypassCache=true&dataLevel=baseline&location=%2FSales%2FQ1&timeout=30",
      session(), "", XML);
  EXPECT_THAT(atOnce->body, HasSubstr("<cacheKey>k-sales-q1-baseline</cacheKey>"));
}

TEST_F(SampleServer, MisbehavioursAnswerAsTheyAreNamed) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  auto listing = [&] { return get("getFolderContent", "location=%2FSales"); };
  // Taken before anything is set, as the yardstick for the slowed answer further down.
  const std::string normal = listing()->body;

  server->misbehave("getFolderContent", *Misbehaviour::parse("status:503"));
  EXPECT_EQ(listing()->status, 503);
  // Misbehaviours set on one route can act together, as the test of answers without body uses
  // them, so each is cleared before the next is tried.
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("html"));
  auto html = listing();
  EXPECT_EQ(html->status, 200);
  EXPECT_THAT(html->get_header_value("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(html->body, HasSubstr("<html>"));
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("wrongroot:loginPage"));
  auto renamed = listing()->body;
  EXPECT_THAT(renamed, HasSubstr("<loginPage>"));
  // Both the start tag and the end tag must be renamed, for the old name may not occur anywhere in
  // the body.
  EXPECT_THAT(renamed, Not(HasSubstr("folderContentResponse")));
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("redirect:ftp://127.0.0.2:21"));
  auto moved = listing();
  EXPECT_EQ(moved->status, 302);
  // httplib's client hands the Location value on percent-decoded.
  EXPECT_EQ(moved->get_header_value("Location"),
            "ftp://127.0.0.2:21/QOVTarvenixTransport/velmo/services/getFolderContent?location=/Sales");
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("oversize:200000"));
  auto huge = listing();
  EXPECT_EQ(huge->body.size(), 200000u);
  // The size is exact, and the body still begins like an ordinary answer, so a client cannot tell
  // from its start that it is too long.
  EXPECT_EQ(huge->body.rfind("<commonResponse>", 0), 0u);
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("drip:1"));
  // Only the pace differs; the bytes must add up to the normal answer.
  EXPECT_EQ(listing()->body, normal);
  server->behaveEverywhere();

  // A return code may be negative, as a barred device's and a failure's are.
  for (const char* kind : {"returncode:-2", "returncode:3"}) {
    SCOPED_TRACE(kind);
    auto spoiled = Misbehaviour::parse(kind);
    ASSERT_TRUE(spoiled);
    server->misbehave("getFolderContent", *spoiled);
    // The 11 is the length of "returncode:", so "returncode:-2" leaves "-2" to be found in the
    // answer.
    EXPECT_THAT(listing()->body, HasSubstr("<returnCode>" + std::string(kind).substr(11) + "</returnCode>"));
    server->behaveEverywhere();
  }
  // A delay may not be negative, unlike a return code.
  EXPECT_FALSE(Misbehaviour::parse("delay:-5"));
  // A body of the test's own, colons and all, in place of the answer.
  server->misbehave("getFolderContent", *Misbehaviour::parse("body:<commentResponse><a>x:y</a></commentResponse>"));
  // Only the first colon parts the kind from its argument, so the one in "x:y" stays in the body.
  EXPECT_EQ(listing()->body, "<commentResponse><a>x:y</a></commentResponse>");
  server->behaveEverywhere();
  EXPECT_FALSE(Misbehaviour::parse("body"));

  // "*" names every route, known or not, and the command line's form names the same.
  ASSERT_TRUE(server->misbehave("*=status:418"));
  EXPECT_EQ(get("getHistory")->status, 418);
  EXPECT_EQ(get("getEverything")->status, 418);
  // Three forms that must be refused: one without a misbehaviour, a delay without its number, and
  // a cut whose argument is no number.
  EXPECT_FALSE(server->misbehave("getHistory"));
  EXPECT_FALSE(server->misbehave("getHistory=delay"));
  EXPECT_FALSE(server->misbehave("getHistory=cut:half"));
  server->behave("*");
  EXPECT_EQ(get("getHistory")->status, 200);

  // Only the route named misbehaves, and a count lets it recover.
  server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "500", 1});
  // A request to another route neither misbehaves nor uses up the count of one, which the first
  // listing then spends.
  EXPECT_EQ(get("getHistory")->status, 200);
  EXPECT_EQ(listing()->status, 500);
  EXPECT_EQ(listing()->status, 200);
}

// A 204 and a 304 end at their head, also where a misbehaviour would shape a body, and
// carry no length that would speak of one.
TEST_F(SampleServer, AnswersWithoutBodyCarryNeitherBodyNorLength) {
  for (const int status : {204, 304}) {
    SCOPED_TRACE(status);
    // No logon comes first, as the test expects the forced status and not the route's own answer.
    // The two rules act on the same request, one setting the status and the other cutting a body
    // to two bytes, and a count of one limits each to a single request.
    server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, std::to_string(status), 1});
    server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::CUT, "2", 1});
    auto answer = get("getFolderContent", "location=%2FSales");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    EXPECT_FALSE(answer->has_header("Content-Length"));
    EXPECT_EQ(answer->body, "");
  }
}

TEST_F(SampleServer, BrokenAnswersFailAtTheClient) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  auto listing = [&] { return get("getFolderContent", "location=%2FSales"); };

  server->misbehave("getFolderContent", *Misbehaviour::parse("cut:40"));
  auto cut = listing();
  // The result converts to false when the client got no complete answer, so there is no status to
  // compare here.
  EXPECT_FALSE(cut);
  server->behaveEverywhere();

  server->misbehave("getFolderContent", *Misbehaviour::parse("drop"));
  auto dropped = listing();
  EXPECT_FALSE(dropped);
  // The exchange is logged although nothing was answered, with 0 in place of a status.
  EXPECT_EQ(lastExchange().status, 0);
  server->behaveEverywhere();

  // The client gives up first; the delay is the server's, the client only waits.
  client->set_read_timeout(std::chrono::milliseconds(100));
  server->misbehave("getFolderContent", *Misbehaviour::parse("delay:3000"));
  // The client stops after 100 milliseconds, well before the 3000 of the delay.
  EXPECT_FALSE(listing());
  server->behaveEverywhere();
  // The longer limit must be back before the last request, or an ordinary answer on a slow machine
  // could fail it.
  client->set_read_timeout(std::chrono::seconds(5));
  EXPECT_EQ(listing()->status, 200);
}

TEST_F(SampleServer, TheLogKeepsTheRequestButOnlyTheLengthsOfItsSecrets) {
  const testsupport::TemporaryFolder folder("report-server-log");
  const std::filesystem::path file = folder.path() / "exchanges.log";
  // The file is opened before the logon, so that it holds the exchange whose body carries the
  // password.
  ASSERT_TRUE(server->logTo(file.string()));
  ASSERT_NO_FATAL_FAILURE(logOn());
  get("getFolderContent", "location=%2FSales%2FArchive&x=a%20b");
  std::string bareToken = token.substr(std::string("QOVREST ").size());
  client->Delete(std::string(SERVICES) + "logoff/" + bareToken, session());
  // Credentials of other forms are secrets too.
  client->Get(std::string(SERVICES) + "getHistory", {{"Authorization", "Bearer other-secret"}});
  client->Get(std::string(SERVICES) + "getHistory", {{"Authorization", "bare-secret"}});

  std::vector<Exchange> log = server->log();
  // The logon, the listing, the logoff and the two requests for the history, in this order. The
  // indexes below depend on it.
  ASSERT_EQ(log.size(), 5u);
  // A value with a space keeps the word before it and gives the length of the rest, 12 for
  // "other-secret". The next one has no space, so its whole 11 characters are counted.
  EXPECT_EQ(log[3].header("Authorization"), "Bearer [12]");
  EXPECT_EQ(log[4].header("Authorization"), "[11]");
  const Exchange& logon = log[0];
  EXPECT_EQ(logon.verb, "POST");
  EXPECT_EQ(logon.route, "logon");
  // The 6 takes off "Basic ", which stays readable. For Ann the rest is 24 characters, so the line
  // reads "Basic [24]".
  EXPECT_EQ(logon.header("Authorization"), "Basic [" + std::to_string(basic("ann", ANN_PASSWORD).size() - 6) + "]");
  EXPECT_THAT(logon.body, HasSubstr("<userid>ann</userid><password>[12]</password>"));

  const Exchange& listing = log[1];
  EXPECT_EQ(listing.path, "/QOVTarvenixTransport/velmo/services/getFolderContent");
  // The query is kept as it was sent, with its percent escapes.
  EXPECT_EQ(listing.query, "location=%2FSales%2FArchive&x=a%20b");
  EXPECT_EQ(listing.user, "ann");
  EXPECT_EQ(listing.status, 200);
  EXPECT_THAT(listing.headers, Contains("Authorization: QOVREST [32]"));
  // The count covers the whole pair of name and value, not the value alone.
  EXPECT_THAT(listing.headers, Contains("Cookie: [" + std::to_string(cookie.size()) + "]"));

  // The logoff carries the token in its path, so the path is masked as well.
  EXPECT_EQ(log[2].path, "/QOVTarvenixTransport/velmo/services/logoff/[32]");
  // Goes through all entries, so that a secret showing up in a place not named above fails the
  // test too.
  for (const Exchange& exchange : log) {
    for (const std::string& line : exchange.headers) {
      EXPECT_THAT(line, Not(HasSubstr(ANN_PASSWORD)));
      EXPECT_THAT(line, Not(HasSubstr(bareToken)));
      EXPECT_THAT(line, Not(HasSubstr(cookie.substr(cookie.find('=') + 1))));
    }
    EXPECT_THAT(exchange.body, Not(HasSubstr(ANN_PASSWORD)));
    EXPECT_THAT(exchange.path, Not(HasSubstr(bareToken)));
  }

  std::ifstream written(file);
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, HasSubstr("> POST /QOVTarvenixTransport/velmo/logon\n"));
  EXPECT_THAT(text, HasSubstr("<password>[12]</password>"));
  EXPECT_THAT(text, HasSubstr("< 200 getFolderContent user ann cookie 1\n"));
  EXPECT_THAT(text, Not(HasSubstr(ANN_PASSWORD)));
  EXPECT_THAT(text, Not(HasSubstr(bareToken)));
  // Both made-up credentials contain this word, so one search covers the two.
  EXPECT_THAT(text, Not(HasSubstr("secret")));
}

// The logon reads the password element's text whatever its start tag holds; the log keeps
// only its length all the same, and an element that merely begins with the name is left.
TEST_F(SampleServer, TheLogKeepsOnlyTheLengthOfAPasswordWhateverItsStartTag) {
  for (const std::string tag : {"<password type=\"text\">", "<password\n>"}) {
    SCOPED_TRACE(tag);
    // Without this the second round would find two entries, and log[0] would be the first round's.
    server->clearLog();
    const std::string body = std::string(R"(<?xml version="1.0" encoding="UTF-8"?><logonRequest>)") +
                             "<userid>ann</userid>" + tag + ANN_PASSWORD +
                             "</password><passwordHint>kept</passwordHint><deviceId>tablet-7</deviceId></logonRequest>";
    auto answer = client->Post(LOGON, {{"Authorization", basic("ann", ANN_PASSWORD)}}, body, XML);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const std::vector<Exchange> log = server->log();
    ASSERT_EQ(log.size(), 1u);
    // The start tag must be logged just as it was sent, with its attribute or line break, and the
    // hint's text must survive.
    EXPECT_THAT(log[0].body, HasSubstr(tag + "[12]</password><passwordHint>kept</passwordHint>"));
    EXPECT_THAT(log[0].body, Not(HasSubstr(ANN_PASSWORD)));
  }
}

TEST_F(SampleServer, AChunkedBodyReachesTheRouteWhole) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  std::string body =
      R"(<?xml version="1.0" encoding="UTF-8"?><logMessageRequestArray>)"
      R"(<logMessageRequest>MOD,a &lt; b</logMessageRequest><logMessageRequest>DEL,x</logMessageRequest>)"
      R"(</logMessageRequestArray>)";
  size_t half = body.size() / 2;
  // A provider without a length makes httplib send the body in chunks. It is called again after
  // each write with the number of bytes sent so far: 0 sends the first half, `half` sends the
  // rest, and the full size ends the body.
  auto answer = client->Post(
      std::string(SERVICES) + "logMessages", session(),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
          sink.write(body.data(), half);
        else if (offset == half)
          sink.write(body.data() + half, body.size() - half);
        else
          sink.done();
        // A false here would abort the request.
        return true;
      },
      XML);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // One entry for each message element, with the entity already turned back into its character.
  EXPECT_THAT(server->serverLog(), testing::ElementsAre("MOD,a < b", "DEL,x"));
  // The log holds the joined body, without the chunk sizes that framed it on the wire.
  EXPECT_EQ(lastExchange().body, body);
  EXPECT_EQ(lastExchange().header("Transfer-Encoding"), "chunked");
}

TEST_F(SampleServer, TheLogKeepsHeaderLinesInTheOrderSent) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  client->Get(std::string(SERVICES) + "getHistory",
              {{"Content-Type", XML}, {"Accept", "application/xml"}, {"TVX-AppName", "3.2"}, {"Cookie", cookie}});
  // Only the names are compared, each line being cut at its first colon.
  std::vector<std::string> names;
  for (const std::string& line : lastExchange().headers) names.push_back(line.substr(0, line.find(':')));
  // httplib orders its own lines by name; ours keep their order among themselves.
  auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("Accept"), at("Content-Type"));
  EXPECT_LT(at("Content-Type"), at("Cookie"));
  EXPECT_LT(at("Cookie"), at("TVX-AppName"));
  // A name that is not found yields names.size(). As the positions above must rise strictly, this
  // last bound proves that all four names were logged.
  EXPECT_LT(at("TVX-AppName"), static_cast<long>(names.size()));
}

TEST_F(SampleServer, RoutesAndFormsFollowTheSchemaVersion) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // The version changes while the session goes on: the token from the earlier logon still serves
  // for the requests below.
  server->setSchemaVersion(1);
  auto old = get("getFolderContent", "location=%2FSales")->body;
  EXPECT_THAT(old, HasSubstr("<author>Ann</author>"));
  EXPECT_THAT(old, Not(HasSubstr("<type>Folder</type>")));
  EXPECT_THAT(old, Not(HasSubstr("<cachedReports>")));
  // At this version the route itself does not exist, hence a 404. Where it exists, an unknown
  // token gets a 200-style body with a return code instead.
  EXPECT_EQ(get("checkReportGeneration/any")->status, 404);
  EXPECT_EQ(get("getCollections")->status, 404);
  EXPECT_THAT(client->Get("/QOVTarvenixTransport/velmo/getServerConfig")->body,
              HasSubstr("<transportServicesVersion>6.1</transportServicesVersion>"));

  server->setSchemaVersion(8);
  auto current = get("getFolderContent", "location=%2FSales")->body;
  EXPECT_THAT(current, HasSubstr("<modifiedBy>Ann</modifiedBy>"));
  EXPECT_THAT(current, HasSubstr("<type>Folder</type>"));
  EXPECT_EQ(get("getCollections")->status, 200);
  // A known path with the wrong verb, and an unknown one.
  EXPECT_EQ(client->Post(std::string(SERVICES) + "getHistory", session(), "", XML)->status, 405);
  EXPECT_EQ(get("getEverything")->status, 404);
}

TEST_F(SampleServer, ChangesChangeWhatLaterAnswersSay) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  auto put = [&](const std::string& service) {
    return client->Put(std::string(SERVICES) + service, session(), "", XML);
  };
  auto del = [&](const std::string& service) { return client->Delete(std::string(SERVICES) + service, session()); };

  EXPECT_EQ(put("createFavoritesGroup?name=Weekly&location=")->status, 200);
  // Repeating the request is refused by name in the body; the first one, just above, had created
  // the group.
  EXPECT_THAT(put("createFavoritesGroup?name=Weekly&location=")->body, HasSubstr("folder_already_exists"));
  EXPECT_EQ(put("addToFavorites?location=%2FRetention%2FChurn&targetLocation=%2FFavorites%2FWeekly")->status, 200);
  auto weekly = get("getFavorites", "location=%2FFavorites%2FWeekly")->body;
  EXPECT_THAT(weekly, HasSubstr("<storageLocation>/Retention/Churn</storageLocation>"));
  EXPECT_THAT(get("getFavorites")->body, HasSubstr("<displayName>Weekly</displayName>"));
  // The request names only the report, not the group that holds it. The check below shows it gone
  // from Weekly.
  EXPECT_EQ(del("findAndRemoveFromFavorites?location=%2FRetention%2FChurn")->status, 200);
  EXPECT_THAT(get("getFavorites", "location=%2FFavorites%2FWeekly")->body, Not(HasSubstr("/Retention/Churn")));

  EXPECT_EQ(put("addToHistory?location=%2FSales%2FQ2")->status, 200);
  auto history = get("getHistory")->body;
  // The newest entry stands first. Were Q2 missing, find() would give npos, the largest value, and
  // the comparison would fail.
  EXPECT_LT(history.find("/Sales/Q2"), history.find("/Retention/Churn"));
  EXPECT_EQ(del("clearHistory")->status, 200);
  EXPECT_THAT(get("getHistory")->body, Not(HasSubstr("storageLocation")));

  // The parentId 1 makes this a reply to an existing comment. The text holds an entity, to show
  // that an ampersand is escaped again when the tree is read back.
  std::string comment =
      R"(<?xml version="1.0" encoding="UTF-8"?><addCommentRequest><comment><author>ann</author>)"
      R"(<id>0</id><parentId>1</parentId><subject>Re</subject><text>Thanks &amp; noted</text></comment>)"
      R"(<GUID>guid-sales-q1</GUID><DUID>revenue</DUID></addCommentRequest>)";
  auto added = client->Put(std::string(SERVICES) + "addComment", session(), comment, XML);
  EXPECT_THAT(added->body, HasSubstr("<commentResponse>"));
  auto tree = put("getComments?GUID=guid-sales-q1&DUID=revenue")->body;
  EXPECT_THAT(tree, HasSubstr("<text>Thanks &amp; noted</text>"));
  EXPECT_THAT(tree, HasSubstr("<URL>/files/attachments/1/notes.txt</URL>"));

  // The key must be fetched before the asset is replaced, as replaceAsset() returns only the new
  // one.
  std::string oldKey = server->contentKey("/Sales/Q1", "data.xml");
  std::string newKey = server->replaceAsset("/Sales/Q1", "data.xml", "<data/>");
  EXPECT_NE(newKey, oldKey);
  // The report's answer must no longer mention the old key, so a client that compares keys sees
  // that its copy is out of date.
  EXPECT_EQ(get("getReport", "location=%2FSales%2FQ1")->body.find(oldKey), std::string::npos);
  EXPECT_EQ(client->Get("/files/sales-q1/data.xml?v=" + newKey, session())->body, "<data/>");
}

TEST_F(SampleServer, AShareLinkIsTheReportsOwnElseOneOfItsLocation) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  // The first report has a link of its own, and a section is added to it as a fragment. The second
  // has none, so its link is made from its location: /Sales/Q2 gives /share/Sales/Q2.
  const struct {
    const char* query;
    const char* url;
  } cases[] = {
      {"location=%2FSales%2FQ1", "<URL>/share/sales-q1</URL>"},
      {"location=%2FSales%2FQ1&section=revenue", "<URL>/share/sales-q1#revenue</URL>"},
      {"location=%2FSales%2FQ2", "<URL>/share/Sales/Q2</URL>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto answer = get("getSharedUrl", c.query);
    ASSERT_TRUE(answer);
    EXPECT_THAT(answer->body, HasSubstr("<urlResponse><returnCode>0</returnCode>"));
    EXPECT_THAT(answer->body, HasSubstr(c.url));
  }
  auto unknown = get("getSharedUrl", "location=%2FSales%2FQ9");
  ASSERT_TRUE(unknown);
  EXPECT_THAT(unknown->body, HasSubstr("<returnCode>2</returnCode><message>no such report</message>"));
}

// A test that takes the server away and brings it back finds its sessions, and its
// misbehaviours wait as they did before the stop.
TEST_F(SampleServer, ServesAgainAfterAStop) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  auto listing = [&] { return get("getFolderContent", "location=%2FSales"); };
  const std::string normal = listing()->body;
  server->stop();
  EXPECT_FALSE(listing());
  server->start();
  // The address is asked for again after the restart, and the new client holds no connection from
  // before the stop.
  client = std::make_unique<httplib::Client>(server->origin());

  server->misbehave("getFolderContent", *Misbehaviour::parse("drip:1"));
  auto dripped = listing();
  ASSERT_TRUE(dripped) << "a drip after the restart cut its answer short";
  EXPECT_EQ(dripped->status, 200);
  // Equality with the listing from before the stop also shows that the old token and cookie are
  // still accepted.
  EXPECT_EQ(dripped->body, normal);
}

TEST_F(SampleServer, ServesManyKeptAliveClientsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(logOn());
  constexpr int CLIENTS = 24;
  constexpr int REQUESTS = 5;
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < CLIENTS; ++i)
    threads.emplace_back([&] {
      // Each thread has its own client and hence its own connection, which keep-alive holds open
      // over its five requests. The threads share only the counter, which is atomic, and the
      // fixture's token and cookie, which nobody changes meanwhile.
      httplib::Client own(server->origin());
      own.set_keep_alive(true);
      for (int n = 0; n < REQUESTS; ++n)
        if (auto answer = own.Get(std::string(SERVICES) + "getHistory", session()); answer && answer->status == 200)
          ++answered;
    });
  // All threads must be done before the counter is read, and before the locals they hold by
  // reference go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered, CLIENTS * REQUESTS);
  // The logon plus 24 * 5 requests make 121 entries; a lost or doubled one would show here even if
  // the clients were content.
  EXPECT_EQ(server->log().size(), 1u + CLIENTS * REQUESTS);
}

TEST(SampleServerSetup, ServesOnlyOnLoopback) {
  // The constructor itself refuses the address, before start() could open a socket.
  EXPECT_THROW(ReportServer(fixture("0.0.0.0")), std::runtime_error);
  EXPECT_THROW(ReportServer(fixture("192.168.1.1")), std::runtime_error);
  // Another address of the loopback range is accepted, and origin() must name it rather than the
  // usual 127.0.0.1.
  ReportServer second(fixture("127.0.0.2"));
  second.start();
  EXPECT_EQ(second.origin(), "http://127.0.0.2:" + std::to_string(second.port()));
  httplib::Client client(second.origin());
  EXPECT_EQ(client.Get("/QOVTarvenixTransport/velmo/getServerConfig")->status, 200);
}

// A port that another server listens on is refused, not shared with it (which would deal
// the clients' connections out between the two); once it is free again, after answers
// that leave their connections lingering, a server named to it takes it.
TEST(SampleServerSetup, TakesANamedPortOnlyWhenItIsFree) {
  ReportServer first(fixture());
  const int port = first.start();
  ReportServer::Options options = fixture();
  options.port = port;
  ReportServer second(options);
  // Naming a taken port is no error at construction; only start() tries to bind it.
  EXPECT_THROW(second.start(), std::runtime_error);

  httplib::Client client(first.origin());
  EXPECT_EQ(client.Get("/QOVTarvenixTransport/velmo/getServerConfig")->status, 200);
  first.stop();
  // The same object whose start failed above is started again, so a failed start must leave it
  // usable.
  EXPECT_EQ(second.start(), port);
  httplib::Client again(second.origin());
  EXPECT_EQ(again.Get("/QOVTarvenixTransport/velmo/getServerConfig")->status, 200);
}

TEST(SampleServerSetup, ServesHttpsWithTheGivenCertificate) {
  const testsupport::TemporaryFolder folder("report-server-tls");
  auto certificates = testsupport::TestCertificates::make(folder.path());
  ReportServer::Options options = fixture();
  // The certificate and key given here turn the origin to https; the other tests give neither and
  // get http.
  options.certificate = certificates.certificate.string();
  options.privateKey = certificates.privateKey.string();
  ReportServer server(std::move(options));
  server.start();
  ASSERT_EQ(server.origin().rfind("https://", 0), 0u);

  httplib::SSLClient trusting("127.0.0.1", server.port());
  // The authority made for this test is named as the trusted one, so the check of the server's
  // certificate can succeed.
  trusting.set_ca_cert_path(certificates.authority.c_str());
  trusting.enable_server_certificate_verification(true);
  auto answer = trusting.Get("/QOVTarvenixTransport/velmo/getServerConfig");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  // This client checks the certificate too but is not told of the test's authority, so the
  // handshake fails and no answer comes.
  httplib::SSLClient doubting("127.0.0.1", server.port());
  doubting.enable_server_certificate_verification(true);
  EXPECT_FALSE(doubting.Get("/QOVTarvenixTransport/velmo/getServerConfig"));
}

}  // namespace
