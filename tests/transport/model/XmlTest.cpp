/*
 * Reads transport documents into models and writes models back as XML, in the versions where the
 * forms differ. Reading goes from the root's name to a class and then, child by child, to the
 * properties of the definition for that version; what does not fit is skipped, while a document
 * that is broken or has no usable root gives no model and a reason. Writing takes the opposite way
 * and names the root by the model's class or contents. Version 0 writes plain values as
 * attributes, the wire versions mainly as elements. Further tests cover shared texts and the
 * lifetime of models kept after their document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "transport/model/OneTransportParser.h"
#include "transport/transport.h"
#include "vorn/model/DocumentTexts.h"
#include "vorn/xml/ParserContext.h"
#include "vorn/xml/ParserManager.h"

namespace {

using namespace transport;
using vorn::makeText;

// The checks here are not fatal, so after a failure the caller gets null back. That is why the
// tests assert on the result before they look inside it.
template <class M>
std::shared_ptr<M> read(std::string_view document, int version) {
  auto result = TransportDeserializer::create(version)->deserializeDocument(document);
  EXPECT_TRUE(result) << result.reason;
  auto model = std::dynamic_pointer_cast<M>(result.model);
  EXPECT_TRUE(model) << "another class was made";
  return model;
}

// Leaves the XML declaration out unless it is asked for, so that the expected texts below hold the
// root element alone.
std::string write(const std::shared_ptr<TransportModel>& model, int version, bool declaration = false) {
  auto serializer = TransportSerializer::create();
  serializer->setXmlDeclaration(declaration);
  return serializer->serialize(model, version);
}

// The children of the root stand flat side by side, yet they end up in two models: returnCode goes
// to the response status, the others to the server configuration, which is made because the root
// is named logonResponse.
TEST(XmlReading, TheLogonAnswerMakesTheServerConfiguration) {
  auto response = read<SingleEmbeddedPropertyResponse>(R"(<logonResponse>
  <returnCode>0</returnCode>
  <transportServicesVersion>7.3</transportServicesVersion>
  <supportedTypes><type name="report" supportsPrinting="true"/></supportedTypes>
</logonResponse>)",
                                                       7);
  ASSERT_TRUE(response);
  EXPECT_EQ(*response->rootElementName.get(), "logonResponse");
  ASSERT_TRUE(response->responseStatus.get());
  EXPECT_EQ(response->responseStatus.get()->returnCode.get(), Response::RC_SUCCESS);
  // A code of 0 alone would not prove that it was read; the override shows that the reader set it
  // and that it is not just a default that happens to match.
  EXPECT_TRUE(response->responseStatus.get()->returnCode.hasOverride());
  EXPECT_EQ(response->userInfo.get(), nullptr);  // the root's name calls for the configuration only
  auto config = response->serverConfig.get();
  ASSERT_TRUE(config);
  EXPECT_EQ(*config->transportServicesVersion.get(), "7.3");
  ASSERT_TRUE(config->supportedTypes.get());
  ASSERT_EQ(config->supportedTypes.get()->size(), 1u);
  const auto& type = (*config->supportedTypes.get())[0];
  EXPECT_EQ(*type->name.get(), "report");
  EXPECT_TRUE(type->supportsPrinting.get());
}

// The same response class as for the logon answer, but this root's name calls for the user, so the
// flat children land in userInfo. The second capability has blanks around it and is still
// recognised, because enumerated values are trimmed before they are matched.
TEST(XmlReading, TheCapabilitiesAnswerMakesTheUser) {
  auto response = read<SingleEmbeddedPropertyResponse>(R"(<capabilitiesResponse>
  <returnCode>0</returnCode>
  <capabilities><capability>ViewReport</capability><capability> Comments </capability></capabilities>
  <userDisplayName>Ann</userDisplayName>
</capabilitiesResponse>)",
                                                       7);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->serverConfig.get(), nullptr);
  auto user = response->userInfo.get();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->capabilities.get()->elements(),
            (std::vector<Capability::type>{Capability::VIEW_REPORT, Capability::COMMENTS}));
  EXPECT_EQ(*user->userDisplayName.get(), "Ann");
}

// The element named as the other embedded model makes nothing, so that what is read is
// what writing the answer gives back under its root's name.
TEST(XmlReading, OnlyTheModelThatTheRootsNameCallsForIsMade) {
  // The two flags tell which embedded model must exist after reading; the other one has to stay
  // null and not merely empty.
  struct Case {
    const char* document;
    bool user;
    bool config;
  };
  // In the first case userInfo is skipped with Eve inside it, and allowGuest under the root makes
  // the configuration. In the second nothing is left that belongs to the configuration, so neither
  // model is made: the root's name alone does not create one.
  const Case cases[] = {
      {"<logonResponse><userInfo><userDisplayName>Eve</userDisplayName></userInfo>"
       "<allowGuest>true</allowGuest></logonResponse>",
       false, true},
      {"<serverConfigResponse><userInfo><userDisplayName>Eve</userDisplayName></userInfo></serverConfigResponse>",
       false, false},
      {"<capabilitiesResponse><serverConfig><allowGuest>true</allowGuest></serverConfig>"
       "<userDisplayName>Ann</userDisplayName></capabilitiesResponse>",
       true, false},
      // The model that the root calls for is still read from an element of its own.
      {"<logonResponse><serverConfig><allowGuest>true</allowGuest></serverConfig></logonResponse>", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto response = read<SingleEmbeddedPropertyResponse>(c.document, 7);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->userInfo.get() != nullptr, c.user);
    EXPECT_EQ(response->serverConfig.get() != nullptr, c.config);
    if (c.user) {
      EXPECT_EQ(*response->userInfo.get()->userDisplayName.get(), "Ann");
    }
    if (c.config) {
      EXPECT_TRUE(response->serverConfig.get()->allowGuest.get());
    }
  }
}

// The status may be started by the flat returnCode or by the element responseStatus. Whichever
// comes second has to add to the model that is there; replacing it would lose the code in one
// order and the message in the other.
TEST(XmlReading, AStatusPartlyUnderTheRootAndPartlyInItsElementIsOneStatus) {
  for (const char* document : {"<commonResponse><returnCode>3</returnCode><responseStatus><message>m</message></"
                               "responseStatus></commonResponse>",
                               "<commonResponse><responseStatus><message>m</message></responseStatus><returnCode>3</"
                               "returnCode></commonResponse>"}) {
    SCOPED_TRACE(document);
    auto response = read<Response>(document, 7);
    ASSERT_TRUE(response && response->responseStatus.get());
    EXPECT_EQ(response->responseStatus.get()->returnCode.get(), Response::RC_INCOMPLETE);
    EXPECT_EQ(vorn::textView(response->responseStatus.get()->message.get()), "m");
  }
}

// The url element shows both sources of a value: its attributes fill type and contentKey, and its
// own text fills urlString. The manifest also remembers the name of the element it was read from.
TEST(XmlReading, TheCachedReportAnswerMakesTheManifestWithItsAddresses) {
  auto response = read<SinglePropertyResponse>(R"(<cachedReportResponse>
  <returnCode>0</returnCode>
  <cachedReport>
    <cacheKey>k1</cacheKey><date>2026-03-01T08:00:00Z</date>
    <dataLevel>interactive</dataLevel><totalSize>512</totalSize>
    <urls><url name="report.xml" type="report" contentKey="c1">/files/1?v=1</url></urls>
  </cachedReport>
</cachedReportResponse>)",
                                               3);
  ASSERT_TRUE(response);
  auto manifest = response->reportManifest.get();
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest->xmlElementName.get(), "cachedReport");
  EXPECT_EQ(*manifest->cacheKey.get(), "k1");
  EXPECT_EQ(manifest->dataLevel.get(), ReportDataLevel::INTERACTIVE);
  EXPECT_EQ(manifest->totalSize.get(), 512);
  ASSERT_EQ(manifest->urls.get()->size(), 1u);
  const auto& url = (*manifest->urls.get())[0];
  EXPECT_EQ(*url->urlString.get(), "/files/1?v=1");
  EXPECT_EQ(url->type.get(), ReportAssetURLType::REPORT);
  EXPECT_EQ(*url->contentKey.get(), "c1");
  // Validated in the version it was read in: what the document gives is enough for a complete
  // answer.
  EXPECT_EQ(TransportModelValidator::create(3)->validate(response), 0u);
}

// The number 2 and the version 3 are read although blanks and line breaks surround them, while the
// author keeps both of its blanks because it is a text. The short name arrives in pieces, an
// entity and a CDATA section among them, and is joined to "a & <b> c". In version 2, location is
// read from storageLocation and modifiedBy from author.
TEST(XmlReading, ValuesAreGatheredPerElementAndTrimmedUnlessTexts) {
  auto metadata = read<FolderContentResponse>(R"(<folderContentResponse>
  <responseStatus><returnCode> 2 </returnCode><message>gone</message></responseStatus>
  <reportMetadatas>
    <reportMetadata><shortName>a &amp; <![CDATA[<b>]]> c</shortName><storageLocation>/Sales</storageLocation>
      <version>
        3
      </version><author> Ann </author><unknown>skipped</unknown></reportMetadata>
  </reportMetadatas>
  <folderMetadatas/>
</folderContentResponse>)",
                                              2);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->responseStatus.get()->returnCode.get(), Response::RC_NOTFOUND);  // also inside <responseStatus>
  EXPECT_EQ(*metadata->responseStatus.get()->message.get(), "gone");
  ASSERT_TRUE(metadata->folderMetadatas.get());  // an empty container is an empty vector
  EXPECT_TRUE(metadata->folderMetadatas.get()->empty());
  const auto& report = (*metadata->reportMetadatas.get())[0];
  EXPECT_EQ(*report->shortName.get(), "a & <b> c");
  EXPECT_EQ(*report->location.get(), "/Sales");
  EXPECT_EQ(report->version.get(), 3);
  EXPECT_EQ(*report->modifiedBy.get(), " Ann ");
}

// The reader guesses each child's entry from the order of the model before: every order,
// and a child that the class does not know, still reads each value into its own property.
TEST(XmlReading, ChildrenInAnotherOrderFromOneModelToTheNextReadAlike) {
  auto response = read<FolderContentResponse>(R"(<folderContentResponse><reportMetadatas>
    <reportMetadata><GUID>g0</GUID><shortName>s0</shortName><storageLocation>/l0</storageLocation></reportMetadata>
    <reportMetadata><shortName>s1</shortName><GUID>g1</GUID><storageLocation>/l1</storageLocation></reportMetadata>
    <reportMetadata><storageLocation>/l2</storageLocation><odd>x</odd><shortName>s2</shortName><GUID>g2</GUID></reportMetadata>
    <reportMetadata><GUID>g3</GUID><GUID>g3b</GUID><shortName>s3</shortName><storageLocation>/l3</storageLocation></reportMetadata>
    <reportMetadata><shortName>s4</shortName><storageLocation>/l4</storageLocation></reportMetadata>
  </reportMetadatas></folderContentResponse>)",
                                              2);
  ASSERT_TRUE(response);
  const auto& reports = *response->reportMetadatas.get();
  ASSERT_EQ(reports.size(), 5u);
  // The later of two equal children wins, hence g3b; a report without the child keeps a null text
  // and does not inherit the one before it.
  const char* guids[] = {"g0", "g1", "g2", "g3b", nullptr};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(*reports[i]->shortName.get(), "s" + std::to_string(i));
    EXPECT_EQ(*reports[i]->location.get(), "/l" + std::to_string(i));
    if (guids[i] != nullptr)
      EXPECT_EQ(*reports[i]->GUID.get(), guids[i]);
    else
      EXPECT_FALSE(reports[i]->GUID.get());
  }
}

// The comparisons without a star are between handles, so they tell whether two values share one
// text; those with a star compare the characters.
TEST(XmlReading, EqualShortTextsOfADocumentShareOneHandle) {
  // One character above the length up to which texts are shared, the smallest text that must be
  // made anew.
  const std::string longText(vorn::DocumentTexts::MAX_SHARED_LENGTH + 1, 'x');
  auto response = read<FolderContentResponse>(
      "<folderContentResponse><reportMetadatas>"
      "<reportMetadata><type>report</type><modifiedBy>Ann</modifiedBy><GUID>" +
          longText +
          "</GUID><shortName>Ann</shortName><lastModified>2026-03-01T08:00:00Z</lastModified></reportMetadata>"
          "<reportMetadata><type>report</type><modifiedBy>Ben</modifiedBy><GUID>" +
          longText +
          "</GUID><shortName></shortName><lastModified>2026-03-01T08:00:00Z</lastModified>"
          "<keywords><keyword>Ann</keyword><keyword>report</keyword></keywords></reportMetadata>"
          "</reportMetadatas></folderContentResponse>",
      3);
  ASSERT_TRUE(response);
  const auto& first = *(*response->reportMetadatas.get())[0];
  const auto& second = *(*response->reportMetadatas.get())[1];
  // Shared across models and across properties, each value still its own.
  EXPECT_EQ(first.type.get(), second.type.get());
  EXPECT_EQ(first.modifiedBy.get(), first.shortName.get());
  EXPECT_EQ(*second.modifiedBy.get(), "Ben");
  // An empty element gives an empty text, not a null one.
  EXPECT_EQ(*second.shortName.get(), "");
  // A derived value is still derived from a shared time stamp.
  EXPECT_EQ(first.lastModified.get(), second.lastModified.get());
  EXPECT_EQ(first.lastModifiedDatetime.get(), second.lastModifiedDatetime.get());
  EXPECT_GT(second.lastModifiedDatetime.get(), 0);
  // Items of a text vector share as values do.
  ASSERT_TRUE(second.keywords.get());
  EXPECT_THAT(second.keywords.get()->elements(), testing::ElementsAre(first.modifiedBy.get(), first.type.get()));
  // Long texts are made anew.
  EXPECT_EQ(*first.GUID.get(), longText);
  // Equal characters, different handles: above the limit the reader does not share.
  EXPECT_NE(first.GUID.get(), second.GUID.get());

  // A text kept outlives the document and the models it came from.
  const vorn::Text kept = second.GUID.get();
  response.reset();
  EXPECT_EQ(*kept, longText);
}

// The element name is held by each manifest, so sharing it saves one text per model. The first
// report has two manifests, and the second has one whose cache key is spelled like the element
// itself.
TEST(XmlReading, TheModelsOfOneElementNameShareItsText) {
  auto response = read<FolderContentResponse>(
      "<folderContentResponse><reportMetadatas>"
      "<reportMetadata><cachedReports><cachedReport><cacheKey>k1</cacheKey></cachedReport>"
      "<cachedReport><cacheKey>k2</cacheKey></cachedReport></cachedReports></reportMetadata>"
      "<reportMetadata><cachedReports><cachedReport><cacheKey>cachedReport</cacheKey></cachedReport>"
      "</cachedReports></reportMetadata>"
      "</reportMetadatas></folderContentResponse>",
      3);
  ASSERT_TRUE(response);
  const auto& first = *(*response->reportMetadatas.get())[0]->cachedReports.get();
  const auto& second = *(*response->reportMetadatas.get())[1]->cachedReports.get();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(*first[0]->xmlElementName.get(), "cachedReport");
  EXPECT_EQ(first[0]->xmlElementName.get(), first[1]->xmlElementName.get());
  // A name is a text of the document like any other value.
  EXPECT_EQ(second[0]->xmlElementName.get(), second[0]->cacheKey.get());
  EXPECT_EQ(*first[1]->cacheKey.get(), "k2");
}

// A listing of `reports` reports, enough of them that their models fill several blocks of
// the reader's.
std::string listingOf(int reports) {
  std::string document = "<folderContentResponse><reportMetadatas>";
  for (int i = 0; i < reports; ++i) {
    const std::string n = std::to_string(i);
    // Values before and after the nested models land in the report that holds them.
    document += "<reportMetadata><GUID>guid-" + n + "</GUID><cachedReports><cachedReport><cacheKey>k" + n +
                "</cacheKey><urls><url name=\"a.xml\" type=\"report\">/files/" + n +
                "/a.xml</url></urls></cachedReport></cachedReports><shortName>report " + n +
                "</shortName></reportMetadata>";
  }
  return document + "</reportMetadatas></folderContentResponse>";
}

// Models read from one document share blocks of memory, so a model that is kept must keep its
// block alive while the others go. First a whole report is held, and after that only one url deep
// inside another report.
TEST(XmlReading, AModelKeptOutlivesItsDocumentAndTheModelsMadeBesideIt) {
  constexpr int REPORTS = 200;
  auto response = read<FolderContentResponse>(listingOf(REPORTS), 3);
  ASSERT_TRUE(response);
  ASSERT_EQ(response->reportMetadatas.get()->size(), static_cast<std::size_t>(REPORTS));

  std::shared_ptr<ReportMetadata> report = (*response->reportMetadatas.get())[7];
  // The first url of the first cached report of report 150, held without any of its owners.
  std::shared_ptr<ReportAssetURL> url =
      (*(*(*response->reportMetadatas.get())[150]->cachedReports.get())[0]->urls.get())[0];
  response.reset();
  EXPECT_EQ(*report->GUID.get(), "guid-7");
  EXPECT_EQ(*report->shortName.get(), "report 7");
  EXPECT_EQ(*(*report->cachedReports.get())[0]->cacheKey.get(), "k7");
  report.reset();
  EXPECT_EQ(*url->urlString.get(), "/files/150/a.xml");
  EXPECT_EQ(url->type.get(), ReportAssetURLType::REPORT);
}

// Letting go of models gives back uses of shared blocks, and that count must hold when two threads
// do it together.
TEST(XmlReading, TheModelsOfOneDocumentMayBeReleasedOnTwoThreadsAtOnce) {
  auto response = read<FolderContentResponse>(listingOf(200), 3);
  ASSERT_TRUE(response);
  // Neighbours in the reader's blocks go to different threads, so that both give uses of
  // the same blocks back at the same time.
  std::vector<std::shared_ptr<ReportMetadata>> mine, theirs;
  // Even places go to this thread and odd ones to the other. With 200 reports the last one, 199,
  // is odd, so theirs.back() is report 199.
  for (std::size_t i = 0; i < response->reportMetadatas.get()->size(); ++i)
    (i % 2 ? theirs : mine).push_back((*response->reportMetadatas.get())[i]);
  std::shared_ptr<ReportAssetURL> kept = (*(*theirs.back()->cachedReports.get())[0]->urls.get())[0];
  // Drops the response's own hold first; otherwise the two clear() calls would only lower the
  // reference counts and release nothing.
  response.reset();
  // Counts both threads, so neither starts to clear before the other is ready and the releases
  // overlap as far as possible.
  std::latch start(2);
  std::thread other([&] {
    start.arrive_and_wait();
    theirs.clear();
  });
  start.arrive_and_wait();
  mine.clear();
  // Waits for the other thread before looking at the url that was kept, so both halves have been
  // released by then.
  other.join();
  EXPECT_EQ(*kept->urlString.get(), "/files/199/a.xml");
}

// An attribute belongs to its element: one on a value child or on a container's item is
// no value of the model around it.
TEST(XmlReading, AnAttributeOfAChildSetsNothingOfItsModel) {
  auto response = read<VectorPropertyResponse>(
      "<searchResponse><reportMetadatas><reportMetadata><keywords modifiedBy=\"x\">"
      "<keyword modifiedBy=\"y\">k</keyword></keywords></reportMetadata></reportMetadatas></searchResponse>",
      0);
  ASSERT_TRUE(response && response->reportMetadatas.get());
  const auto& metadata = (*response->reportMetadatas.get())[0];
  EXPECT_FALSE(metadata->modifiedBy.hasOverride());
  ASSERT_TRUE(metadata->keywords.get());
  ASSERT_EQ(metadata->keywords.get()->size(), 1u);
  EXPECT_EQ(*(*metadata->keywords.get())[0], "k");
}

// In this version name is an attribute of the type, so the child element of that name is passed
// over and does not overwrite "report". The reader also has to find its place again: the second
// type and the version after the container still arrive.
TEST(XmlReading, AChildNamedAsAnAttributeIsSkippedAndTheRestRead) {
  auto response = read<SingleEmbeddedPropertyResponse>(
      "<logonResponse><supportedTypes><type name=\"report\"><name>other</name></type>"
      "<type name=\"folder\"/></supportedTypes><transportServicesVersion>7.3</transportServicesVersion>"
      "</logonResponse>",
      7);
  ASSERT_TRUE(response && response->serverConfig.get());
  const auto config = response->serverConfig.get();
  ASSERT_TRUE(config->supportedTypes.get());
  ASSERT_EQ(config->supportedTypes.get()->size(), 2u);
  EXPECT_EQ(*(*config->supportedTypes.get())[0]->name.get(), "report");
  EXPECT_EQ(*(*config->supportedTypes.get())[1]->name.get(), "folder");
  EXPECT_EQ(*config->transportServicesVersion.get(), "7.3");
}

// A container takes only items of its own class: a model of another class named in it
// (a known element, a class the library alone makes, an unknown one) is skipped whole,
// its values landing nowhere, and the items around it are read.
TEST(XmlReading, AnItemOfAnotherClassIsSkippedWithWhatItHolds) {
  for (std::string_view stranger : {"serverConfig", "Folder", "FileData", "ReportManifest", "unknown"}) {
    SCOPED_TRACE(stranger);
    const std::string other = "<" + std::string(stranger) + " id=\"x\"><shortName>evil</shortName><displayName>" +
                              "evil</displayName></" + std::string(stranger) + ">";
    auto response = read<FolderContentResponse>(
        "<folderContentResponse><reportMetadatas><reportMetadata><shortName>a</shortName></reportMetadata>" + other +
            "<reportMetadata><shortName>b</shortName></reportMetadata></reportMetadatas></folderContentResponse>",
        7);
    ASSERT_TRUE(response && response->reportMetadatas.get());
    const auto& items = *response->reportMetadatas.get();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(*items[0]->shortName.get(), "a");
    EXPECT_EQ(*items[1]->shortName.get(), "b");
    // The override is checked because neither report has a display name of its own; a value here
    // could only have come from the skipped element.
    EXPECT_FALSE(items[0]->displayName.hasOverride());
    EXPECT_FALSE(items[1]->displayName.hasOverride());
  }
}

// A value has no children, nor has a container's item: what nests in one is skipped, and
// the value keeps its own text, whether it stands before or after the child.
TEST(XmlReading, ChildrenOfAValueOrOfAnItemAreSkippedAndItsTextKept) {
  for (std::string_view code :
       {"<returnCode>4<b>7</b></returnCode>", "<returnCode><returnCode>7</returnCode>4</returnCode>"}) {
    auto response =
        read<FolderContentResponse>("<folderContentResponse>" + std::string(code) + "</folderContentResponse>", 7);
    ASSERT_TRUE(response && response->responseStatus.get());
    EXPECT_EQ(response->responseStatus.get()->returnCode.get(), 4) << code;
  }
  for (std::string_view keyword : {"<keyword>a<keyword>b</keyword></keyword>", "<keyword><x>b</x>a</keyword>"}) {
    auto response = read<FolderContentResponse>(
        "<folderContentResponse><reportMetadatas><reportMetadata><keywords>" + std::string(keyword) +
            "</keywords></reportMetadata></reportMetadatas></folderContentResponse>",
        7);
    ASSERT_TRUE(response && response->reportMetadatas.get());
    const auto& keywords = (*response->reportMetadatas.get())[0]->keywords.get();
    ASSERT_TRUE(keywords) << keyword;
    ASSERT_EQ(keywords->size(), 1u) << keyword;
    EXPECT_EQ(*(*keywords)[0], "a") << keyword;
  }
}

// The counterpart to the empty <folderMetadatas/> read above, which gives an empty vector. Here
// the element is missing, and the property must be left as it was, so that "none" and "not told"
// stay apart.
TEST(XmlReading, AnAbsentContainerLeavesTheVectorUnset) {
  auto response =
      read<FolderContentResponse>("<folderContentResponse><returnCode>0</returnCode></folderContentResponse>", 1);
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->folderMetadatas.hasOverride());
}

// The documents fail for different reasons: broken syntax, an entity, an unknown root, a root
// whose class cannot be created (50089 for Request) and too much nesting. Each gives a false
// result with a reason and not an exception.
TEST(XmlReading, ADocumentThatIsNoModelGivesNone) {
  auto deserializer = TransportDeserializer::create(7);
  std::string deep;
  // Opening and closing tags balance, so the text is well formed and its depth is what makes the
  // reader give up.
  for (int i = 0; i < 513; ++i) deep += "<commonResponse>";
  for (int i = 0; i < 513; ++i) deep += "</commonResponse>";
  for (const std::string& document :
       {std::string("<commonResponse><returnCode>0</returnCode>"),                // truncated
        std::string("<commonResponse><returnCode>0</message></commonResponse>"),  // malformed
        std::string("<!DOCTYPE commonResponse [<!ENTITY x \"y\">]><commonResponse>&x;</commonResponse>"),
        std::string("<commonResponse>&x;</commonResponse>"),  // an entity without a definition
        std::string("<SomethingElse/>"), std::string("<Request/>"), std::string(""),
        std::string("<VectorPropertyResponse/>"),  // a class known by its root aliases only
        std::string("<FileData path=\"/etc/passwd\"/>"), deep}) {
    auto result = deserializer->deserializeDocument(document);
    EXPECT_FALSE(result) << document.substr(0, 80);
    EXPECT_FALSE(result.reason.empty());
  }
}

// Writing an attachment loads the file that its data names. A path taken from a document would
// therefore put a local file into the next document written, so data is left unset for plain
// base64 content as well as for a nested path, while the name is read as usual.
TEST(XmlReading, AnAttachmentReadFromADocumentNamesNoLocalFile) {
  auto comment = read<SinglePropertyResponse>(R"(<commentResponse><comment>
  <attachments><name>a.png</name><data>aGVsbG8=</data></attachments>
  <attachments><name>b.png</name><data><path>/home/ann/.ssh/id_rsa</path></data></attachments>
</comment></commentResponse>)",
                                              1);
  ASSERT_TRUE(comment && comment->comment.get());
  const auto& attachments = comment->comment.get()->attachments.get();
  ASSERT_TRUE(attachments);
  ASSERT_EQ(attachments->size(), 2u);
  for (const auto& attachment : *attachments) EXPECT_FALSE(attachment->data.hasOverride());
  EXPECT_EQ(*(*attachments)[1]->name.get(), "b.png");
}

TEST(XmlReading, RootsByTheirElementNames) {
  EXPECT_TRUE(OneTransportParser::isParserForElementName("CacheRoot", {}));
  EXPECT_TRUE(OneTransportParser::isParserForElementName("DepotData", {}));
  EXPECT_FALSE(OneTransportParser::isParserForElementName("Report", {}));
  // The loader keeps the number as given; that 9 is read like version 0 shows only when it parses,
  // as in the next test.
  EXPECT_EQ(TransportParserLoader::create(9)->version, 9);
  // "addCommentRequest" reads as the edit request, the class listed last for that name.
  auto edit = TransportDeserializer::create(0)->deserializeDocument(R"(<addCommentRequest guid="g"/>)");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit.model->getWrapperTypeId(), 50039u);
  auto tree =
      read<CommentTree>(R"(<commentTreeProxy><GUID>g1</GUID><userAdmin>true</userAdmin></commentTreeProxy>)", 1);
  ASSERT_TRUE(tree);
  // The tree was read under one of its two names and keeps the one the document used.
  EXPECT_EQ(*tree->xmlElementName.get(), "commentTreeProxy");
}

TEST(XmlReading, ALoaderMakesParsersOfItsVersion) {
  {
    // Metadata is no document root of its own.
    vorn::ParserManager manager;
    manager.addRootElementParserLoader(TransportParserLoader::create(1));
    auto result = manager.parse("<reportMetadata/>");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason, "no parser for the root element <reportMetadata>");
  }
  // The document offers the same property twice, as the attribute modifiedBy with "a" and as the
  // element author with "e", so the value that arrives tells which form the loader's version
  // reads.
  auto parseSearch = [](int loaderVersion) {
    vorn::ParserManager manager;
    manager.addRootElementParserLoader(TransportParserLoader::create(loaderVersion));
    auto result = manager.parse(
        "<searchResponse><reportMetadatas><reportMetadata modifiedBy=\"a\"><author>e</author>"
        "</reportMetadata></reportMetadatas></searchResponse>");
    // The parser leaves its model in a context of the parse result, found by the parser's context
    // name; the cast gives null if another class was read.
    auto context = result.contexts->getContext<vorn::OneParserContext>(OneTransportParser::contextName);
    auto response = std::dynamic_pointer_cast<VectorPropertyResponse>(context->getModel());
    return response ? (*response->reportMetadatas.get())[0] : nullptr;
  };
  EXPECT_EQ(*parseSearch(2)->modifiedBy.get(), "e");  // version 2 reads "author" elements
  // The newest wire version reads it under its own name only, neither attribute nor "author".
  EXPECT_FALSE(parseSearch(8)->modifiedBy.hasOverride());
  EXPECT_EQ(*parseSearch(9)->modifiedBy.get(), "a");  // version 9 reads as 0: attributes
  EXPECT_EQ(*parseSearch(-1)->modifiedBy.get(), "a");
}

// The same model in two forms. Version 7 writes elements, spells the user as userid and leaves out
// directDownloadPath. Version 0 writes attributes, includes the path and also serializeToFile,
// which was never set here. The value false for asGuest appears in both because it was assigned.
TEST(XmlWriting, ARequestBodyHasTheDeclarationAndItsEscapedElements) {
  auto logon = LogonRequest::create();
  logon->userId = makeText("ann & bob");
  logon->password = makeText("p<w>\"'");
  logon->deviceId = makeText("d1");
  logon->directDownloadPath = makeText("/tmp/x");
  logon->asGuest = false;
  EXPECT_EQ(
      write(logon, 7, true),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><logonRequest><userid>ann &amp; bob</userid>"
      "<password>p&lt;w&gt;&quot;&apos;</password><deviceId>d1</deviceId><asGuest>false</asGuest></logonRequest>");
  // The cache form writes attributes, never the password.
  EXPECT_EQ(write(logon, 0),
            "<logonRequest directDownloadPath=\"/tmp/x\" serializeToFile=\"false\" userId=\"ann &amp; bob\" "
            "deviceId=\"d1\" asGuest=\"false\"/>");
}

// A folder whose sub-folders were never fetched comes back so, not as one without any.
TEST(XmlWriting, AVectorNeverSetWritesNoContainerAndReadsBackUnset) {
  auto root = CacheRoot::create();
  root->folder = Folder::create();
  const std::string unset = write(root, 0);
  EXPECT_EQ(unset.find("<Folders"), std::string::npos) << unset;
  auto back = read<CacheRoot>(unset, 0);
  ASSERT_TRUE(back && back->folder.get());
  EXPECT_FALSE(back->folder.get()->folders.hasOverride());

  root->folder.get()->folders.setFromVector(std::make_shared<std::vector<std::shared_ptr<Folder>>>());
  back = read<CacheRoot>(write(root, 0), 0);
  ASSERT_TRUE(back && back->folder.get() && back->folder.get()->folders.get());
  EXPECT_TRUE(back->folder.get()->folders.get()->empty());
}

// The root is named by the embedded model that the answer holds.
TEST(XmlWriting, AnAnswerIsNamedByTheModelItHolds) {
  auto response = SingleEmbeddedPropertyResponse::create();
  response->serverConfig = ServerConfig::create();
  EXPECT_TRUE(write(response, 1).starts_with("<serverConfigResponse")) << write(response, 1);
  // The configuration is taken away before the user is set, so that the answer holds just one
  // embedded model when it is written again.
  response->serverConfig = nullptr;
  response->userInfo = UserInfo::create();
  EXPECT_TRUE(write(response, 1).starts_with("<capabilitiesResponse")) << write(response, 1);
}

// An XML reader turns a literal tab or line break in an attribute into a blank, and a literal
// carriage return in text into a line feed. Written as character references they survive, which is
// why the text after the attributes needs it only for \r.
TEST(XmlWriting, AttributesEscapeWhatAReaderWouldNormalise) {
  auto url = ReportAssetURL::create();
  url->name = makeText("a\tb\nc\rd");
  url->urlString = makeText("/f?a=1&b=2\r");
  EXPECT_EQ(write(url, 1), "<url name=\"a&#9;b&#10;c&#13;d\" type=\"report\">/f?a=1&amp;b=2&#13;</url>");
  // The way back: the reference is read as a real carriage return.
  auto back = read<SinglePropertyResponse>("<urlResponse><URL>/x&#13;y</URL></urlResponse>", 1);
  EXPECT_EQ(*back->url.get(), "/x\ry");
}

// The output is the same in the three versions tried, the cache form included, where other
// requests would use attributes. The accept type is set below and still does not appear.
TEST(XmlWriting, LogMessagesHaveAFixedFormInEveryVersion) {
  auto request = LogMessagesRequest::create();
  EXPECT_EQ(write(request, 0), "");  // no list, nothing at all
  request->messages.setFromVector(std::make_shared<std::vector<std::shared_ptr<LogMessage>>>());
  EXPECT_EQ(write(request, 7), "<logMessageRequestArray/>");
  auto first = LogMessage::create();
  first->message = makeText("a<b");
  auto second = LogMessage::create();
  second->message = makeText("ok");
  request->messages.get()->push_back(first);
  request->messages.get()->push_back(second);
  // A message without a text keeps its place as an empty element with separate tags, while an
  // empty list is written as one closed tag.
  request->messages.get()->push_back(LogMessage::create());
  request->acceptType = makeText("application/xml");
  for (int version : {0, 2, 7})
    EXPECT_EQ(write(request, version),
              "<logMessageRequestArray><logMessageRequest>a&lt;b</logMessageRequest><logMessageRequest>ok"
              "</logMessageRequest><logMessageRequest></logMessageRequest></logMessageRequestArray>");
}

TEST(XmlWriting, AnAttachmentCarriesItsFileAsBase64) {
  // The process id keeps test processes that run at the same time from sharing a file. The stream
  // on the next line lives in a block of its own, so the file is closed and complete before the
  // serializer opens it.
  const auto path = std::filesystem::temp_directory_path() / ("attachment-" + std::to_string(::getpid()));
  { std::ofstream(path, std::ios::binary) << "hello"; }
  auto attachment = CommentAttachment::create();
  attachment->data = FileData::create();
  attachment->data.get()->path = makeText(path.string());
  // The five bytes of "hello" become the eight characters aGVsbG8=. The file is read while
  // writing, not when the path is assigned.
  EXPECT_EQ(write(attachment, 1),
            "<attachments xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"attachmentHolder\">"
            "<id>0</id><objectType>0</objectType><size>0</size><data>aGVsbG8=</data></attachments>");
  // With the file gone the same model is still written, but its data element is empty. Only a
  // model without any data leaves the element out, as the last check shows.
  std::filesystem::remove(path);
  EXPECT_NE(write(attachment, 1).find("<data></data>"), std::string::npos);
  attachment->data = nullptr;
  EXPECT_EQ(write(attachment, 1).find("<data"), std::string::npos);
}

}  // namespace
