/*
 * Calls RequestBuilder::build directly, with no server or connection, and checks the target, verb,
 * headers and body it makes for a given schema version. The body ends up either in memory or in a
 * file under the folder passed in, and the tests check which. A result that tests false means the
 * request could not be built, so the tests assert on it before they look inside. The last test
 * leaves the builder and checks the text that TransportSerializer makes of a logoff.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "transport/protocol/RequestBuilder.h"
#include "transport/transport.h"

namespace {

using namespace transport;

class Building : public testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    // The random parent name keeps test runs apart. The folder is only named here, not created,
    // which lets a test tell from its existence whether build made it.
    folder = std::filesystem::temp_directory_path() / ("builder-test-" + std::to_string(random())) / "serialization";
  }
  void TearDown() override {
    std::error_code ignored;
    // Removes the random parent along with the folder. The error_code overload does not throw, and
    // a test that created no folder is no error.
    std::filesystem::remove_all(folder.parent_path(), ignored);
  }
  static std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder;
};

// A report request whose location holds a space and a non-ASCII letter, to exercise the encoding.
// The accept type and report state stay unset, so tests can add them one at a time.
std::shared_ptr<GenerateReportRequest> generation() {
  auto request = GenerateReportRequest::create();
  request->location = vorn::makeText("/a b/ü");
  request->bypassCache = true;
  request->dataLevel = ReportDataLevel::INTERACTIVE;
  request->timeout = 9;
  return request;
}

TEST_F(Building, AQueryHoldsOnlyGivenValuesEncoded) {
  auto built = RequestBuilder::build(generation(), 7, folder);
  ASSERT_TRUE(built);
  // The "ü" is encoded byte by byte from its UTF-8 form, C3 BC, giving %C3%BC. The properties left
  // unset leave no trace in the query.
  EXPECT_EQ(built->target,
            "/QOVTarvenixTransport/velmo/services/generateReport?bypassCache=true&dataLevel=interactive&location="
            "%2Fa%20b%2F%C3%BC&timeout=9");
  EXPECT_EQ(built->verb, 1);
}

TEST_F(Building, AWholeAddressPlaceholderIsTheURL) {
  auto request = FileDownloadRequest::create();
  request->url = vorn::makeText("https://cdn.example:8443/x/y?z=1");
  auto built = RequestBuilder::build(request, 7, folder);
  ASSERT_TRUE(built);
  // The address replaces the whole target: no service path goes before it, and its own "?" and "="
  // are not encoded.
  EXPECT_EQ(built->target, "https://cdn.example:8443/x/y?z=1");
  EXPECT_FALSE(built->body);
}

TEST_F(Building, APathTokenIsOneEncodedSegment) {
  // A token comes from the server: nothing in it may lead the request to another path or
  // add a query.
  struct Row {
    const char* token;
    const char* logoff;
  };
  const Row rows[] = {
      {"3f9a", "/QOVTarvenixTransport/velmo/services/logoff/3f9a"},
      {"x/../../logon", "/QOVTarvenixTransport/velmo/services/logoff/x%2F..%2F..%2Flogon"},
      {"..", "/QOVTarvenixTransport/velmo/services/logoff/%2E%2E"},
      {".", "/QOVTarvenixTransport/velmo/services/logoff/%2E"},
      {"...", "/QOVTarvenixTransport/velmo/services/logoff/..."},
      {"a?b=1&c#d", "/QOVTarvenixTransport/velmo/services/logoff/a%3Fb%3D1%26c%23d"},
      {"t k+%2F", "/QOVTarvenixTransport/velmo/services/logoff/t%20k%2B%252F"},
  };
  // A token of just "." or ".." has its dots encoded, since as a bare segment it would be resolved
  // as a step within the path. "..." has no such meaning and stays as it is.
  for (const Row& row : rows) {
    auto logoff = LogoffRequest::create();
    logoff->token = vorn::makeText(row.token);
    auto built = RequestBuilder::build(logoff, 7, folder);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->target, row.logoff) << row.token;
  }

  // The token's "?timeout=0" is encoded into the segment, so the one real query is the timeout
  // property's 30.
  auto check = CheckReportGenerationRequest::create();
  check->token = vorn::makeText("g?timeout=0");
  check->timeout = 30;
  auto built = RequestBuilder::build(check, 7, folder);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->target, "/QOVTarvenixTransport/velmo/services/checkReportGeneration/g%3Ftimeout%3D0?timeout=30");
}

TEST_F(Building, AcceptIsAHeaderFromSevenOnly) {
  auto request = generation();
  request->acceptType = vorn::makeText("text/xml");
  // The same request object is built at both versions, so the version alone accounts for the
  // missing header.
  auto seven = RequestBuilder::build(request, 7, folder);
  auto three = RequestBuilder::build(request, 3, folder);
  ASSERT_TRUE(seven && three);
  ASSERT_EQ(seven->headers.size(), 2u);
  EXPECT_EQ(*seven->headers[0], RequestBuilder::CONTENT_TYPE_LINE);
  EXPECT_EQ(*seven->headers[1], "Accept: text/xml");
  ASSERT_EQ(three->headers.size(), 1u);
  EXPECT_EQ(*three->headers[0], RequestBuilder::CONTENT_TYPE_LINE);
}

TEST_F(Building, ABodyPropertyIsSentAsItStandsEvenWhenItLooksLikeAFileName) {
  auto request = generation();
  // The value looks like a reference to a file, but must be sent as plain text and not be opened
  // or taken for a body file.
  request->reportState = vorn::makeText("file:/etc/passwd");
  auto built = RequestBuilder::build(request, 7, folder);
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->body);
  EXPECT_EQ(*built->body, "file:/etc/passwd");
  EXPECT_TRUE(built->bodyFile.empty());
}

TEST_F(Building, APrintRequestSendsItsSetupAsTheDocument) {
  auto request = PrintReportRequest::create();
  request->cacheKey = vorn::makeText("k1");
  request->printSetup = PrintSetup::create();
  auto built = RequestBuilder::build(request, 7, folder);
  ASSERT_TRUE(built && built->body);
  EXPECT_EQ(built->body->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // The document must be the print setup itself, not a wrapper named after the request class.
  EXPECT_EQ(built->body->find("PrintReportRequest"), std::string::npos) << *built->body;
}

TEST_F(Building, EachBodyToAFileGetsAFileOfItsOwn) {
  auto make = [](const char* text) {
    auto request = AddCommentRequest::create();
    auto comment = Comment::create();
    comment->text = vorn::makeText(text);
    request->comment = comment;
    request->serializeToFile = true;
    return request;
  };
  auto first = RequestBuilder::build(make("one"), 7, folder);
  auto second = RequestBuilder::build(make("two"), 7, folder);
  ASSERT_TRUE(first && second);
  // A body that went to a file is not also held in memory: the body is empty and bodyFile names
  // the file.
  EXPECT_FALSE(first->body);
  EXPECT_NE(first->bodyFile, second->bodyFile);
  // The fixture does not create this folder, so build has to make it when the first body file is
  // written.
  EXPECT_EQ(first->bodyFile.parent_path(), folder);
  EXPECT_NE(contentsOf(first->bodyFile).find("one"), std::string::npos);
  EXPECT_NE(contentsOf(second->bodyFile).find("two"), std::string::npos);

  // Without a folder the request cannot be built: it is never sent without its body.
  EXPECT_FALSE(RequestBuilder::build(make("three"), 7, {}));
}

TEST_F(Building, ALogonBodyNeverGoesToAFile) {
  auto request = LogonRequest::create();
  request->userId = vorn::makeText("ann");
  request->password = vorn::makeText("secret");
  // The flag is set on purpose, to show that a logon, which carries a password, ignores it.
  request->serializeToFile = true;
  auto built = RequestBuilder::build(request, 1, folder);
  ASSERT_TRUE(built && built->body);
  EXPECT_TRUE(built->bodyFile.empty());
  EXPECT_NE(built->body->find("<logonRequest>"), std::string::npos);
  // As the fixture only names the folder, its absence shows that build did not even prepare a
  // place for a file.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Building, ABodyCarriesAnUntouchedFlagAsFalse) {
  // Headers and the query carry only given values; the document always carries its
  // flags, numbers and enumerations, so a server reads an untouched flag as false.
  auto request = LogonRequest::create();
  request->userId = vorn::makeText("ann");
  request->deviceId = vorn::makeText("device");
  // The request above leaves asGuest untouched, and the body must still spell it out.
  auto built = RequestBuilder::build(request, 2, folder);
  ASSERT_TRUE(built && built->body);
  EXPECT_NE(built->body->find("<asGuest>false</asGuest>"), std::string::npos) << *built->body;
}

TEST(CacheForm, ALogoffKeepsNoTokenInThePendingRequestsFile) {
  auto request = LogoffRequest::create();
  request->token = vorn::makeText("session-secret");
  // The token is needed in the logoff's path when it is built, but a copy in a file could outlive
  // the request, so this form has to leave it out.
  const std::string cached = TransportSerializer::create()->serialize(request, 0);
  EXPECT_EQ(cached.find("session-secret"), std::string::npos) << cached;
}

}  // namespace
