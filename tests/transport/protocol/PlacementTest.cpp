/*
 * Sends requests through the engine and compares the query, path, headers and body that the sample
 * server logged with the expected wire form, once at schema version 3 and once at 8. SetUp puts
 * the server and the connection on the same version, logs on and then clears the log, so that a
 * test finds just its own exchanges there. Simple cases go through sendAndLog, which waits for the
 * voucher and returns the logged exchange. The logon and body-file tests handle their vouchers
 * themselves, because they need a priority servicer, two requests at once or a request that fails
 * before it is sent.
 */
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "support/FileSizeLimit.h"
#include "transport/protocol/EngineFixture.h"

namespace enginetest {
namespace {

using namespace transport;

/// A comment request whose body is written to a file of its own before it is sent.
std::shared_ptr<AddCommentRequest> commentToABodyFile(const std::string& text) {
  auto request = AddCommentRequest::create();
  auto comment = Comment::create();
  comment->text = vorn::makeText(text);
  comment->author = vorn::makeText(USER);
  comment->commentId = 0;
  comment->subject = vorn::makeText("note");
  request->comment = comment;
  request->guid = vorn::makeText("guid-sales-q1");
  request->duid = vorn::makeText("revenue");
  // This flag asks for the body to travel by way of a file; the body-file tests below depend on
  // it.
  request->serializeToFile = true;
  return request;
}

/// Each way a property travels, as the server logged it, at an older and the newest
/// schema version.
class Placements : public Engine, public testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    Engine::SetUp();
    server->setSchemaVersion(GetParam());
    // Both sides must agree before the logon: a different version announced there would make the
    // engine change its own and rebuild waiting requests in it.
    connection->server.get()->versionId = GetParam();
    logOn();
    // Drops the logon made above, so that the logon body test can count exactly one "logon"
    // exchange of its own.
    server->clearLog();
  }

  // Expects exactly one logged exchange for the route. The checks are EXPECT because gtest's fatal
  // ASSERT macros need a function that returns void. With nothing logged it returns an empty
  // Exchange, so the caller's comparisons fail instead of back() being called on an empty vector.
  sampleserver::Exchange sendAndLog(std::shared_ptr<Request> request, const std::string& route) {
    std::shared_ptr<Voucher> voucher = probe()->sendRequest(std::move(request));
    EXPECT_TRUE(finish(voucher));
    auto exchanges = exchangesOf(route);
    EXPECT_EQ(exchanges.size(), 1u) << route;
    return exchanges.empty() ? sampleserver::Exchange{} : exchanges.back();
  }

  int version() const { return GetParam(); }
};

TEST_P(Placements, QueryValuesAreEncodedNamesAreNotAndOptionalEmptiesStayOut) {
  auto request = GenerateReportRequest::create();
  request->location = vorn::makeText("/Sales/Q1 & more");
  request->bypassCache = true;
  request->dataLevel = ReportDataLevel::INTERACTIVE;
  // An optional value that is set but empty: no "type=" may show up in the query below.
  request->type = vorn::makeText("");
  request->timeout = 30;
  auto exchange = sendAndLog(request, "generateReport");
  // The value "/Sales/Q1 & more" turns into %2FSales%2FQ1%20%26%20more, so its "&" cannot start a
  // new parameter. Both tested versions reach 3, so the timeout is expected in both runs.
  const std::string expected = "bypassCache=true&dataLevel=interactive&location=%2FSales%2FQ1%20%26%20more" +
                               std::string(version() >= 3 ? "&timeout=30" : "");
  EXPECT_EQ(exchange.query, expected);
  EXPECT_EQ(exchange.verb, "POST");
}

TEST_P(Placements, ARequiredEmptyValueIsSentAsItsNameAndEquals) {
  auto request = AddToHistoryRequest::create();
  // Unlike the optional type in the test above, location is required, so its empty value still
  // appears in the query.
  request->location = vorn::makeText("");
  EXPECT_EQ(sendAndLog(request, "addToHistory").query, "location=");
}

TEST_P(Placements, HeadersFollowTheContentTypeInSchemaOrderAndAcceptOnlyFromSeven) {
  auto request = GenerateReportRequest::create();
  request->location = vorn::makeText("/Sales/Q1");
  request->bypassCache = false;
  request->dataLevel = ReportDataLevel::BASELINE;
  request->timeout = 5;
  request->debug = true;
  request->acceptType = vorn::makeText("application/xml");
  auto exchange = sendAndLog(request, "generateReport");
  ASSERT_FALSE(exchange.headers.empty());
  // Keeps the lines of interest in the order they arrived, so other headers do not disturb the
  // comparison while the order is still checked. The colon in "Accept:" keeps out headers such as
  // Accept-Encoding.
  std::vector<std::string> ours;
  for (const auto& line : exchange.headers)
    if (line.starts_with("Content-Type") || line.starts_with("Accept:") || line.starts_with("TVX-"))
      ours.push_back(line);
  std::vector<std::string> expected{"Content-Type: application/xml; charset=utf-8"};
  // At version 8 this gives five expected lines with Accept second, at version 3 four lines
  // without it.
  if (version() >= 7) expected.push_back("Accept: application/xml");
  expected.push_back("TVX-Debug: true");
  expected.push_back(std::string("TVX-AppName: ") + APP_VERSION);
  expected.push_back(std::string("TVX-DeviceId: ") + DEVICE);
  EXPECT_EQ(ours, expected);
}

TEST_P(Placements, APathTokenArrivesAsOneEncodedSegment) {
  // The token is the server's: its "/", ".." and "%" stay inside the one segment.
  auto request = CheckReportGenerationRequest::create();
  // Each "/" becomes %2F and the "%" becomes %25, so the token's own "%2F" arrives as %252F and
  // decodes back to the same text. The ".." may stay as it is, since it is part of a longer
  // segment.
  request->token = vorn::makeText("gen-1/../a%2F");
  request->timeout = 2;
  auto exchange = sendAndLog(request, "checkReportGeneration");
  EXPECT_EQ(exchange.path, "/QOVTarvenixTransport/velmo/services/checkReportGeneration/gen-1%2F..%2Fa%252F");
  EXPECT_EQ(exchange.query, "timeout=2");
  EXPECT_EQ(exchange.verb, "GET");
}

TEST_P(Placements, TheBodyIsTheBodyPropertyOrTheRequestsOwnDocument) {
  auto request = GenerateReportRequest::create();
  request->location = vorn::makeText("/Sales/Q1");
  request->bypassCache = false;
  request->dataLevel = ReportDataLevel::INTERACTIVE;
  request->timeout = 5;
  request->reportState = vorn::makeText("<state><filter a=\"1\"/></state>");
  auto generation = sendAndLog(request, "generateReport");
  // Below 7 the state is no property of the wire form, and nothing else makes a body.
  EXPECT_EQ(generation.body, version() >= 7 ? "<state><filter a=\"1\"/></state>" : "");

  // A request with nothing set has no body, yet the Content-Type line is still sent.
  auto history = ClearHistoryRequest::create();
  auto cleared = sendAndLog(history, "clearHistory");
  EXPECT_EQ(cleared.verb, "DELETE");
  EXPECT_EQ(cleared.body, "");
  EXPECT_EQ(cleared.header("Content-Type"), "application/xml; charset=utf-8");
}

TEST_P(Placements, ALogonBodyIsItsXmlDocumentAndNeverAFile) {
  auto request = LogonRequest::create();
  request->userId = vorn::makeText(USER);
  request->password = vorn::makeText(PASSWORD);
  request->deviceId = vorn::makeText(DEVICE);
  request->serializeToFile = true;
  // The servicer is made by hand instead of through sendRequest, because it has to be marked as a
  // priority request before it starts.
  auto servicer = probe()->makeServicer(request);
  servicer->setIsPriorityRequest(true);
  std::shared_ptr<Voucher> voucher = probe()->start(servicer);
  ASSERT_TRUE(finish(voucher));
  // The priority was set by hand above, so its id is given back by hand too, once the answer is
  // in.
  servicer->releasePriorityRequestId();
  auto logons = exchangesOf("logon");
  ASSERT_EQ(logons.size(), 1u);
  EXPECT_EQ(logons[0].body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << logons[0].body;
  EXPECT_NE(logons[0].body.find("<logonRequest>"), std::string::npos);
  // The log shows a bracketed number where the password stood, so this checks that the element was
  // sent without expecting the password's text.
  EXPECT_NE(logons[0].body.find("<password>[12]</password>"), std::string::npos) << logons[0].body;
  EXPECT_TRUE(bodyFiles().empty());
}

TEST_P(Placements, ABodyToAFileTravelsFromItsOwnFileWhichIsGoneAfterTheAnswer) {
  std::vector<std::shared_ptr<Voucher>> vouchers;
  // Both requests are issued before either is awaited, so a shared body file would let one
  // overwrite the other.
  for (const char* text : {"first", "second"}) {
    vouchers.push_back(probe()->sendRequest(commentToABodyFile(text)));
  }
  ASSERT_TRUE(finishAll(vouchers));
  auto comments = exchangesOf("addComment");
  ASSERT_EQ(comments.size(), 2u);
  // The two go out at once on connections of their own, so the server may log either first;
  // each must carry its own body, not the other's or a shared file's.
  const bool inOrder = comments[0].body.find("first") != std::string::npos;
  // If the server logged "second" first, inOrder is false and the indices swap: "first" is looked
  // for at 1 and "second" at 0. Were "first" in neither body, this check would fail.
  EXPECT_NE(comments[inOrder ? 0 : 1].body.find("<text>first</text>"), std::string::npos) << comments[0].body;
  EXPECT_NE(comments[inOrder ? 1 : 0].body.find("<text>second</text>"), std::string::npos) << comments[1].body;
  EXPECT_TRUE(bodyFiles().empty());
}

TEST_P(Placements, ABodyWithNoFileToGoToIsNeverSentAndFailsLocally) {
  // Something else holds the name of the body-file folder, so no body file can be made.
  std::filesystem::create_directories(cacheFolder);
  // The temporary stream closes at the end of this statement, so the blocking file is in place
  // before the request is built.
  std::ofstream(cacheFolder / "serialization") << "not a folder";
  auto request = commentToABodyFile("kept back");
  std::shared_ptr<Voucher> voucher = probe()->sendRequest(request);
  ASSERT_TRUE(finish(voucher));
  // The failure reaches the caller as an ordinary voucher that ends with a warning, and the empty
  // server log shows that the request was not sent without its body.
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::LOCAL_OPERATION_FAILED);
  EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  EXPECT_TRUE(exchangesOf("addComment").empty());
}

TEST_P(Placements, ABodyTheDiskCannotTakeWholeIsNeverSentAndLeavesNoFile) {
  // A file size limit stands for a disk that fills half-way through the body file.
  constexpr rlim_t FULL_AT = 64 * 1024;
  // The text is 16 times the limit, 1 MiB against 64 KiB, so the write must break off part of the
  // way through.
  auto request = commentToABodyFile(std::string(16 * FULL_AT, 'x'));
  std::shared_ptr<Voucher> voucher;
  {
    // The limit's scope covers both sending and waiting, and ends before the remaining checks. The
    // voucher is declared outside the block so that it can still be read afterwards.
    const testsupport::FileSizeLimit full(FULL_AT);
    voucher = probe()->sendRequest(request);
    ASSERT_TRUE(finish(voucher));
  }
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::LOCAL_OPERATION_FAILED);
  EXPECT_TRUE(exchangesOf("addComment").empty());
  // The part written before the limit was reached must be removed as well.
  EXPECT_TRUE(bodyFiles().empty());
}

// The two versions lie on either side of 7, where Accept and the report state gain their place on
// the wire, so both outcomes of those version checks are run.
INSTANTIATE_TEST_SUITE_P(OldAndNew, Placements, testing::Values(3, 8));

}  // namespace
}  // namespace enginetest
