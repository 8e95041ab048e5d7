// The sample server's answers, read by the library's own reader: each parses into the
// response class its root names and passes validation at the server's schema version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>

#include "server/ReportServer.h"
#include "transport/model/OneTransportParser.h"
#include "transport/transport.h"
#include "vorn/xml/ParserContext.h"
#include "vorn/xml/ParserManager.h"

namespace {

using namespace transport;
using sampleserver::ReportServer;

constexpr const char* SERVICES = "/QOVTarvenixTransport/velmo/services/";
constexpr const char* XML = "application/xml; charset=utf-8";
constexpr const char* ANN_BASIC = "Basic YW5uOm5vcnRoLXN0YXItNw==";  // ann:north-star-7
// The body names only the device, so the user's identity rests on the Authorization line alone.
// The same text is sent at each tested schema version.
constexpr const char* LOGON_BODY =
    R"(<?xml version="1.0" encoding="UTF-8"?><logonRequest><deviceId>tablet-7</deviceId></logonRequest>)";

// Each run gets its own server, with the test parameter as the schema version for the server, the
// parser and the validator alike. The work is split in two: call() fetches a document over HTTP
// and checks only its status, and read() turns that document into a typed response without
// touching the network. A test chains the two and then looks at single fields.
class AnswersRead : public testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ReportServer::Options options;
    options.root = SAMPLE_SERVER_ROOT;
    server = std::make_unique<ReportServer>(std::move(options));
    // This comes before the logon below, so that the logon's own answer, kept in logonBody for
    // ConnectionAnswers, already has the form of the version under test.
    server->setSchemaVersion(GetParam());
    // With one check, the first checkReportGeneration request already gets the finished report.
    // ReportAnswers polls exactly once and then requires the manifest, so a larger number here
    // would break it.
    server->setGenerationChecks(1);
    server->start();
    client = std::make_unique<httplib::Client>(server->origin());
    auto logon = client->Post("/QOVTarvenixTransport/velmo/logon", {{"Authorization", ANN_BASIC}}, LOGON_BODY, XML);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may rely on a
    // filled session and logonBody.
    ASSERT_TRUE(logon);
    ASSERT_EQ(logon->status, 200);
    logonBody = logon->body;
    // Only the token is kept, not the cookie. The value goes back as it came, with its scheme in
    // front.
    session = {{"Authorization", logon->get_header_value("Authorization")}};
  }

  // Sends one request inside the session and returns the body. The service text may carry a query,
  // which must be percent-encoded already. A verb other than GET, PUT or POST is sent as DELETE,
  // and a body given with GET or DELETE is dropped. Failures are recorded with EXPECT because
  // ASSERT needs a function that returns void: with no answer the result is empty, while a status
  // other than 200 still hands its body on.
  std::string call(const std::string& verb, const std::string& service, const std::string& body = {}) {
    std::string path = SERVICES + service;
    httplib::Result answer = verb == "GET"    ? client->Get(path, session)
                             : verb == "PUT"  ? client->Put(path, session, body, XML)
                             : verb == "POST" ? client->Post(path, session, body, XML)
                                              : client->Delete(path, session);
    EXPECT_TRUE(answer) << service;
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << service;
    return answer->body;
  }

  // The answer as the library reads it at the server's version, validated there.
  template <class Response>
  std::shared_ptr<Response> read(const std::string& document) {
    // Each step that fails records a non-fatal failure and returns null, so a caller must ASSERT
    // on the pointer before it looks inside.
    vorn::ParserManager manager;
    manager.addRootElementParserLoader(TransportParserLoader::create(GetParam()));
    auto result = manager.parse(document);
    EXPECT_TRUE(result) << result.reason << "\n" << document;
    if (!result) return nullptr;
    auto context = result.contexts->getContext<vorn::OneParserContext>(OneTransportParser::contextName);
    // The cast gives null when the context is missing or when the document's root produced another
    // class. Being dynamic, it also accepts a class derived from Response.
    auto response = std::dynamic_pointer_cast<Response>(context ? context->getModel() : nullptr);
    EXPECT_TRUE(response) << document;
    if (!response) return nullptr;
    auto validator = TransportModelValidator::create(static_cast<unsigned>(GetParam()));
    // The validator returns the number of errors, zero for a valid document. An invalid one fails
    // the test, yet the response is still returned so that the field checks run as well.
    EXPECT_EQ(validator->validate(response), 0u) << testing::PrintToString(validator->getErrorPaths()) << "\n"
                                                 << document;
    return response;
  }

  int version() const { return GetParam(); }

  std::unique_ptr<ReportServer> server;
  std::unique_ptr<httplib::Client> client;
  httplib::Headers session;
  std::string logonBody;
};

TEST_P(AnswersRead, ConnectionAnswers) {
  auto logon = read<SingleEmbeddedPropertyResponse>(logonBody);
  ASSERT_TRUE(logon && logon->serverConfig.get());
  // The last branch takes in whatever is neither 1 nor 3, which for the versions instantiated
  // below means 8. Another version added there would be expected to report 7.3 too.
  EXPECT_EQ(*logon->serverConfig.get()->transportServicesVersion.get(), version() == 1   ? "6.1"
                                                                        : version() == 3 ? "6.3"
                                                                                         : "7.3");
  EXPECT_EQ(*logon->serverConfig.get()->logoUrl.get(), "/files/logo.png");

  auto capabilities = read<SingleEmbeddedPropertyResponse>(call("GET", "getUserCapabilities"));
  ASSERT_TRUE(capabilities && capabilities->userInfo.get());
  EXPECT_THAT(*capabilities->userInfo.get()->capabilities.get(), testing::Contains(Capability::COMMENTS));

  // This path lies outside the services prefix and is asked without session headers, so the
  // request bypasses call().
  auto configuration =
      read<SingleEmbeddedPropertyResponse>(client->Get("/QOVTarvenixTransport/velmo/getServerConfig")->body);
  ASSERT_TRUE(configuration && configuration->serverConfig.get());

  auto status = read<Response>(call("PUT", "addToHistory?location=%2FSales%2FQ2"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->responseStatus.get()->returnCode.get(), 0);
}

TEST_P(AnswersRead, ReportAnswers) {
  auto fetched = read<SinglePropertyResponse>(call("GET", "getReport?location=%2FSales%2FQ1"));
  ASSERT_TRUE(fetched && fetched->reportMetadata.get());
  const auto& metadata = *fetched->reportMetadata.get();
  EXPECT_EQ(*metadata.location.get(), "/Sales/Q1");
  EXPECT_EQ(*metadata.modifiedBy.get(), "Ann");
  // Compares presence with the version in both directions: the element must be missing at version
  // 1 and present at 3 and 8.
  EXPECT_EQ(metadata.cachedReports.get() != nullptr, version() >= 2);

  std::string generation =
      call("POST", "generateReport?bypassCache=false&dataLevel=interactive&location=%2FSales%2FQ1&timeout=9");
  auto generated = read<SinglePropertyResponse>(generation);
  ASSERT_TRUE(generated);
  // From version 3 the POST answers with a token, and the report comes from the check that
  // follows. At version 1 the POST's answer is the report itself. Both ways leave it in
  // `generated`, so the manifest checks below are shared.
  if (version() >= 3) {
    ASSERT_TRUE(generated->reportToken.get());
    generated = read<SinglePropertyResponse>(call("GET", "checkReportGeneration/" + *generated->reportToken.get()));
  }
  ASSERT_TRUE(generated && generated->reportManifest.get());
  const auto& manifest = *generated->reportManifest.get();
  EXPECT_EQ(manifest.dataLevel.get(), ReportDataLevel::INTERACTIVE);
  ASSERT_EQ(manifest.urls.get()->size(), 2u);
  EXPECT_EQ(*(*manifest.urls.get())[1]->urlString.get(), "/files/sales-q1/data.xml?v=data-1");

  // Two requests with different fates: /Sales/Q1 with a client date of 1970 counts as updated, and
  // /Gone, which the server does not know, lands among the reports in question with its own return
  // code. One bad entry thus does not spoil the whole answer.
  auto updates = read<ReportsUpdatedResponse>(
      call("POST", "checkForReportUpdates",
           R"(<?xml version="1.0" encoding="UTF-8"?><reportCheckRequests><reportCheckRequest><version>3</version>)"
           R"(<location>/Sales/Q1</location><clientDate>1970-01-01T00:00:00Z</clientDate></reportCheckRequest>)"
           R"(<reportCheckRequest><version>0</version><location>/Gone</location><clientDate>x</clientDate>)"
           R"(</reportCheckRequest></reportCheckRequests>)"));
  ASSERT_TRUE(updates);
  EXPECT_EQ(updates->reportsUpdated.get()->size(), 1u);
  ASSERT_EQ(updates->reportsInQuestion.get()->size(), 1u);
  EXPECT_EQ((*updates->reportsInQuestion.get())[0]->returnCode.get(), Response::RC_NOTFOUND);

  if (version() >= 2) {
    auto found = read<VectorPropertyResponse>(call("GET", "search?query=churn&num=5"));
    ASSERT_TRUE(found && found->searchMetadatas.get());
    ASSERT_EQ(found->searchMetadatas.get()->size(), 1u);
  }
  if (version() >= 3) {
    auto labels = read<VectorPropertyResponse>(call("GET", "getDuidLabels?location=%2FSales%2FQ1"));
    ASSERT_TRUE(labels && labels->duids.get());
    EXPECT_EQ(labels->duids.get()->size(), 2u);
    auto alerts = read<VectorPropertyResponse>(call("GET", "getAlertableItems?location=%2FSales%2FQ1"));
    ASSERT_TRUE(alerts && alerts->alertableItems.get());
    ASSERT_EQ(alerts->alertableItems.get()->size(), 1u);
    EXPECT_TRUE((*alerts->alertableItems.get())[0]->subscribed.get());
  }
}

TEST_P(AnswersRead, LibraryAnswers) {
  auto folder = read<FolderContentResponse>(call("GET", "getFolderContent?location=%2F"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->folderMetadatas.get()->size(), 2u);

  auto favorites = read<FolderContentResponse>(call("GET", "getFavorites"));
  ASSERT_TRUE(favorites);
  EXPECT_EQ(favorites->folderMetadatas.get()->size(), 1u);
  EXPECT_EQ(favorites->reportMetadatas.get()->size(), 1u);

  auto flat = read<VectorPropertyResponse>(call("GET", "getFlatListOfFavorites"));
  ASSERT_TRUE(flat && flat->favoriteList.get());
  EXPECT_EQ(flat->favoriteList.get()->size(), 2u);

  auto history = read<VectorPropertyResponse>(call("GET", "getHistory"));
  ASSERT_TRUE(history && history->reportMetadatas.get());
  EXPECT_EQ(history->reportMetadatas.get()->size(), 2u);

  // The read is a PUT without a body; the GUID and DUID in the query select the report and the
  // item whose threads come back.
  auto comments = read<SinglePropertyResponse>(call("PUT", "getComments?GUID=guid-sales-q1&DUID=revenue"));
  ASSERT_TRUE(comments && comments->commentTree.get());
  const auto& threads = *comments->commentTree.get()->threads.get();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0]->comments.get()->size(), 2u);

  // The comment is sent with id 0 and no parentId, so it opens a thread. The answer must carry an
  // id above 0, which the server assigned.
  auto added = read<SinglePropertyResponse>(call(
      "PUT", "addComment",
      R"(<?xml version="1.0" encoding="UTF-8"?><addCommentRequest><comment><author>ann</author><id>0</id>)"
      R"(<subject>New</subject><text>A new thread</text></comment><GUID>guid-sales-q2</GUID><DUID>d</DUID></addCommentRequest>)"));
  ASSERT_TRUE(added && added->comment.get());
  EXPECT_GT(added->comment.get()->commentId.get(), 0);

  // Of the versions instantiated below, only 8 reaches this block.
  if (version() >= 7) {
    auto collections = read<FolderContentResponse>(call("GET", "getCollections"));
    ASSERT_TRUE(collections);
    EXPECT_EQ(collections->folderMetadatas.get()->size(), 1u);
  }
}

// The oldest form, the generation token's first version and the newest.
INSTANTIATE_TEST_SUITE_P(SchemaVersions, AnswersRead, testing::Values(1, 3, 8));

}  // namespace
