/*
 * Pins down how addresses are read, completed, written and compared, and what a network event
 * makes of response headers. The address tests read text with URL::create(), fill in parts with
 * the setters and check toString() and isSameOrigin(); some read the written text back in, so that
 * writing and reading have to agree. The event tests take cookies and the authorization value from
 * header lines, then send a response through its request to a listener.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorn/net/NetworkDataEvent.h"
#include "vorn/net/URL.h"

namespace {

using testing::ElementsAre;
using testing::Pair;
using vorn::makeText;
using vorn::NetworkDataEvent;
using vorn::URL;

// Turns an absent part into a marker, so that a row can expect "no such part" and no null text is
// dereferenced.
std::string part(const vorn::Text& text) { return text ? *text : "<none>"; }

TEST(Url, ReadsWholeAndPartialAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  };
  // Parts are expected as written: the capital in "Host", the brackets of an IPv6 host and the %20
  // in a query all stay. The fragment shows up in neither path nor query, and a port that is not
  // given reads as NO_PORT, not as the default of the scheme.
  for (const auto& c : {
           Case{"https://reports.example:8443/a/b?x=1&y=%20#frag", "https", "reports.example", 8443, "/a/b",
                "x=1&y=%20"},
           Case{"http://Host", "http", "Host", URL::NO_PORT, "<none>", "<none>"},
           Case{"/QOVTarvenixTransport/velmo/services/getReport?id=:token", "<none>", "<none>", URL::NO_PORT,
                "/QOVTarvenixTransport/velmo/services/getReport", "id=:token"},
           Case{"?only=query", "<none>", "<none>", URL::NO_PORT, "<none>", "only=query"},
           Case{"file:/etc/passwd", "file", "<none>", URL::NO_PORT, "/etc/passwd", "<none>"},
           Case{"http://[::1]:80/v6", "http", "[::1]", 80, "/v6", "<none>"},
       }) {
    auto url = URL::create(c.text);
    // Text that cannot be read gives null, so the test has to stop here before the parts are asked
    // for.
    ASSERT_NE(url, nullptr) << c.text;
    EXPECT_EQ(part(url->getScheme()), c.scheme) << c.text;
    EXPECT_EQ(part(url->getHostname()), c.host) << c.text;
    EXPECT_EQ(url->getPort(), c.port) << c.text;
    EXPECT_EQ(part(url->getPath()), c.path) << c.text;
    EXPECT_EQ(part(url->getQuery()), c.query) << c.text;
  }
  // 65535 is the highest port that fits into 16 bits; 65536 is refused below.
  EXPECT_EQ(URL::create("http://host:65535/")->getPort(), 65535);
  // A colon without digits counts as no port, not as an error.
  EXPECT_EQ(URL::create("http://host:/")->getPort(), URL::NO_PORT);
  // These give null rather than an address with some parts left out: empty text, ports out of
  // range or not made of digits alone, user information before the host, and brackets that are
  // left open, followed by more text or holding an "@".
  for (const char* unreadable :
       {"", "http://host:65536/", "http://host:99999/", "http://host:8x/", "http://host:-1/", "http://user:pw@host/",
        "http://u@h:80/", "http://[::1/", "http://[::1]evil/", "http://[::1]@evil/", "http://[u@::1]/"})
    EXPECT_EQ(URL::create(unreadable), nullptr) << unreadable;
}

TEST(Url, IsCompletedPartByPartAndComparedByOrigin) {
  auto url = URL::create("/services/logon?v=7");
  EXPECT_EQ(url->toString(), "/services/logon?v=7");
  url->setScheme(makeText("https"));
  url->setHostname(makeText("reports.example"));
  url->setPort(443);
  // Replaces the query read at the start, rather than adding to it.
  url->setQuery(makeText("v=7&x=1"));
  EXPECT_EQ(url->toString(), "https://reports.example:443/services/logon?v=7&x=1");

  // Scheme and host are compared without regard to case, and the path plays no part.
  EXPECT_TRUE(url->isSameOrigin(*URL::create("HTTPS://Reports.Example/other")));  // 443 by default
  EXPECT_FALSE(url->isSameOrigin(*URL::create("https://reports.example:8443/")));
  EXPECT_FALSE(url->isSameOrigin(*URL::create("http://reports.example:443/")));
  EXPECT_FALSE(url->isSameOrigin(*URL::create("https://other.example/")));
  // Without a host there is no origin, so even two equal addresses do not match.
  EXPECT_FALSE(URL::create("/path")->isSameOrigin(*URL::create("/path")));
  EXPECT_FALSE(URL::create("//reports.example/")->isSameOrigin(*URL::create("//reports.example/")));  // no scheme
  EXPECT_TRUE(URL::create("http://reports.example/a")->isSameOrigin(*URL::create("http://reports.example:80/b")));
  EXPECT_FALSE(URL::create("http://reports.example/")->isSameOrigin(*URL::create("http://reports.example:8080/")));
  // Both use port 80, so the scheme alone tells them apart.
  EXPECT_FALSE(URL::create("http://reports.example/")->isSameOrigin(*URL::create("https://reports.example:80/")));
}

// A path given by a server (a file's address) that lacks its leading "/" must not run
// into the host it is completed with: the address would then name another host (or user
// information and another host) while its parts still name the own origin.
TEST(Url, APathCompletedWithAHostStaysBelowThatHost) {
  for (const char* path : {"@elsewhere.example/x", ".elsewhere.example/x", "elsewhere/x"}) {
    auto url = URL::create(path);
    ASSERT_NE(url, nullptr) << path;
    url->setScheme(makeText("https"));
    url->setHostname(makeText("reports.example"));
    EXPECT_EQ(url->toString(), std::string("https://reports.example/") + path);
    EXPECT_TRUE(URL::create(url->toString())->isSameOrigin(*url)) << path;
  }
  // A query needs no "/" before it, since "?" already ends the host.
  auto queryOnly = URL::create("?v=7");
  queryOnly->setScheme(makeText("http"));
  queryOnly->setHostname(makeText("reports.example"));
  EXPECT_EQ(queryOnly->toString(), "http://reports.example?v=7");
  // With no host to run into, a relative path is written as it was read.
  EXPECT_EQ(URL::create("relative/x")->toString(), "relative/x");
}

// A host name given by a server or a setting that holds what ends a host, or what makes
// the text before it user information, must not let the address name another server.
TEST(Url, AHostNeverSpillsIntoAnotherHost) {
  // Characters that would end the host or turn it into user information are percent-encoded, as
  // "/" into %2F. The colons and brackets of an IPv6 address stay, because they belong to the
  // host.
  const std::pair<const char*, const char*> cases[] = {
      {"own.example@other.example", "https://own.example%40other.example:8443/x"},
      {"other.example/own.example", "https://other.example%2Fown.example:8443/x"},
      {"other.example?own.example", "https://other.example%3Fown.example:8443/x"},
      {"other.example#own.example", "https://other.example%23own.example:8443/x"},
      {"other.example\\own.example", "https://other.example%5Cown.example:8443/x"},
      {"[::1]", "https://[::1]:8443/x"},
  };
  for (const auto& [host, text] : cases) {
    auto url = URL::create(makeText("https"), makeText(host), 8443, makeText("/x"));
    EXPECT_EQ(url->toString(), text) << host;
    auto read = URL::create(url->toString());
    // Reading may refuse the encoded text, which is just as good here; if it does give an address,
    // its host must not be the foreign one.
    if (read) {
      EXPECT_NE(part(read->getHostname()), "other.example") << host;
    }
  }
}

TEST(NetworkDataEvent, ReadsCookiesAndTheSessionTokenOfAnAnswer) {
  auto answer = NetworkDataEvent::create(NetworkDataEvent::RESPONSE);
  EXPECT_TRUE(answer->getCookies().empty());
  EXPECT_EQ(answer->getAuthorization(), nullptr);
  answer->setResponseHeaders(std::make_shared<vorn::HeaderLines>(
      vorn::HeaderLines{makeText("set-cookie: SID=first; Path=/; HttpOnly"), makeText("Set-Cookie: SID=second"),
                        makeText("Set-Cookie: LB=node2"), makeText("Set-Cookie: broken"),
                        makeText("Set-Cookie: =nameless"), makeText("authorization:  QOVREST abc123 ")}));
  // The cookies come sorted by name, each with its "name=value" text and without attributes such
  // as Path. Of two cookies with the same name the first is kept, and lines without "=" or without
  // a name are passed over.
  EXPECT_THAT(answer->getCookies(), ElementsAre(Pair("LB", testing::Pointee(std::string("LB=node2"))),
                                                Pair("SID", testing::Pointee(std::string("SID=first")))));
  // The header name matches in any case; the word QOVREST and the blanks around the value are
  // taken off.
  EXPECT_EQ(*answer->getAuthorization(), "abc123");
  answer->setResponseHeaders(
      std::make_shared<vorn::HeaderLines>(vorn::HeaderLines{makeText("Authorization: Bearer other")}));
  // A value with another leading word is handed out whole.
  EXPECT_EQ(*answer->getAuthorization(), "Bearer other");
}

TEST(NetworkDataEvent, AResponseIsDeliveredToTheListenersOfItsRequest) {
  struct Listener {
    void on(std::shared_ptr<vorn::PortableEvent> event) { seen.push_back(event); }
    std::vector<std::shared_ptr<vorn::PortableEvent>> seen;
  };
  auto listener = std::make_shared<Listener>();
  auto request = NetworkDataEvent::create(NetworkDataEvent::REQUEST);
  request->addEventListener(NetworkDataEvent::RESPONSE, vorn::EventCallback<Listener>::create(listener, &Listener::on));
  auto response = request->createResponse();
  EXPECT_EQ(response->getType(), NetworkDataEvent::RESPONSE);
  EXPECT_EQ(response->getOriginalSource(), request.get());
  // The listener was added to the request, for the type RESPONSE, so delivery has to go through
  // the request and not through the response itself.
  request->deliverResponse(response);
  EXPECT_THAT(listener->seen, ElementsAre(response));
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(NetworkDataEvent::REQUEST), "NetworkDataEvent::REQUEST");
}

}  // namespace
