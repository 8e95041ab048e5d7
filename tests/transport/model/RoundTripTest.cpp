#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/ModelSamples.h"
#include "transport/model/ModelText.h"
#include "transport/model/OneTransportParser.h"
#include "transport/transport.h"
#include "vorn/xml/ParserContext.h"
#include "vorn/xml/ParserManager.h"

namespace {

using namespace transport;

constexpr int SCHEMA_VERSIONS[] = {0, 1, 2, 3, 5, 7};

/// Reads `document` into `model`, whatever its root is called: how a model of a class
/// that is no document root reads back too.
bool readInto(const std::shared_ptr<vorn::BaseModel>& model, int typeId, int version, const std::string& document) {
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view, const vorn::XmlAttributes&) { return true; },
                                 [&] { return OneTransportParser::create({}, model, typeId, version); }));
  return static_cast<bool>(manager.parse(document));
}

/// Whether a definition puts anything into XML (a request may travel by its route alone).
bool hasXmlForm(const vorn::ModelDefinition& definition) {
  for (const vorn::PropertyDefinition* property : definition.properties)
    if (property->isWritten() && property->placement <= vorn::Placement::SINGLE_MODEL_ELEMENT &&
        property->placement != vorn::Placement::ELEMENT_NAME && !property->isWeakReference())
      return true;
  return false;
}

/// Runs `check` for a new model of every class in every version in which it has a
/// definition, under a trace naming both.
void forEachClassAndVersion(
    const std::function<void(int typeId, int version, const std::shared_ptr<TransportModel>& model)>& check) {
  auto registry = TransportModelDatabase::getSharedInstance();
  for (int typeId : registry->getClassTypeIds()) {
    for (int version : SCHEMA_VERSIONS) {
      if (registry->getModelDefinition(typeId, version).schemaVersion != version) continue;
      auto model = std::dynamic_pointer_cast<TransportModel>(registry->createModel(typeId));
      if (!model) continue;
      SCOPED_TRACE(std::string(registry->getModelDefinition(typeId, version).className) + " version " +
                   std::to_string(version));
      check(typeId, version, model);
    }
  }
}

// Every class in every version in which it has a definition: filled, written, read back
// into a new model of its class and written again gives the very same document.
TEST(RoundTrip, EveryClassReadsBackEqualInEachOfItsVersions) {
  auto registry = TransportModelDatabase::getSharedInstance();
  auto serializer = TransportSerializer::create();
  int checked = 0;
  forEachClassAndVersion([&](int typeId, int version, const std::shared_ptr<TransportModel>& original) {
    const int filled = testing_support::ModelFiller(version).fill(*original);
    const std::string written = serializer->serialize(original, version);

    auto copy = registry->createModel(typeId);
    ASSERT_TRUE(readInto(copy, typeId, version, written)) << written;
    EXPECT_EQ(serializer->serialize(copy, version), written);
    const bool writesSomething = hasXmlForm(registry->getModelDefinition(typeId, version));
    if (writesSomething) {
      EXPECT_GT(filled, 0);
    }
    ++checked;
  });
  EXPECT_EQ(checked, 217);  // every definition but the four of the two classes that nothing creates
}

/// A model's values as lines, less the element names that only reading sets.
std::string valuesOf(const vorn::BaseModel& model, int version) {
  const std::string tree = describeModelTree(dynamic_cast<const TransportModel&>(model), version);
  std::string values;
  std::size_t at = 0;
  while (at < tree.size()) {
    std::size_t end = tree.find('\n', at);
    if (end == std::string::npos) end = tree.size();
    const std::string_view line = std::string_view(tree).substr(at, end - at);
    if (line.find("ElementName: ") == std::string_view::npos) values.append(line).append("\n");
    at = end + 1;
  }
  return values;
}

// Values at the edges of their kinds (texts with the blanks, line ends and characters that
// a reader trims, normalises or must decode; the extreme numbers) read back as they were
// in every class and version. The values are compared as well as the documents: a reader
// that trimmed or normalised a text would write its own document back unchanged.
TEST(RoundTrip, ValuesAtTheEdgesOfTheirKindsReadBackUnchanged) {
  auto registry = TransportModelDatabase::getSharedInstance();
  auto serializer = TransportSerializer::create();
  forEachClassAndVersion([&](int typeId, int version, const std::shared_ptr<TransportModel>& original) {
    testing_support::ModelFiller(version, 2, testing_support::ModelFiller::Values::EDGES).fill(*original);
    const std::string written = serializer->serialize(original, version);
    auto copy = registry->createModel(typeId);
    ASSERT_TRUE(readInto(copy, typeId, version, written)) << written;
    EXPECT_EQ(valuesOf(*copy, version), valuesOf(*original, version)) << written;
  });
}

// In the cache form a logon answer's two embedded models stand in the root element
// together and share the attribute `version`: the answer as read, holding both, writes
// that attribute once, so its document reads back, the shared value going to the first.
TEST(RoundTrip, AnAnswerWhoseEmbeddedModelsShareAnAttributeReadsBack) {
  auto response = SingleEmbeddedPropertyResponse::create();
  auto user = UserInfo::create();
  user->version = 12;
  user->userDisplayName = vorn::makeText("Ann");
  auto config = ServerConfig::create();
  config->version = 3;
  config->title = vorn::makeText("Reports");
  response->userInfo = user;
  response->serverConfig = config;

  const std::string written = TransportSerializer::create()->serialize(response, 0);
  auto back = TransportDeserializer::create()->deserializeDocument(written);
  ASSERT_TRUE(back.model) << back.reason << "\n" << written;
  auto copy = std::dynamic_pointer_cast<SingleEmbeddedPropertyResponse>(back.model);
  ASSERT_TRUE(copy && copy->userInfo.get() && copy->serverConfig.get());
  EXPECT_EQ(copy->userInfo.get()->version.get(), 12);
  EXPECT_EQ(*copy->userInfo.get()->userDisplayName.get(), "Ann");
  EXPECT_EQ(*copy->serverConfig.get()->title.get(), "Reports");
}

// A text that the element holds as its own text stays an empty text, as formats say.
TEST(RoundTrip, AnEmptyOwnTextReadsBackEmpty) {
  auto favorite = Favorite::create();
  auto message = LogMessage::create();
  auto url = ReportAssetURL::create();
  struct Case {
    std::shared_ptr<TransportModel> model;
    int typeId;
    std::function<TextProperty&(vorn::BaseModel&)> text;
  } cases[] = {
      {favorite, typeIdOf<Favorite>,
       [](vorn::BaseModel& m) -> TextProperty& { return static_cast<Favorite&>(m).location; }},
      {message, typeIdOf<LogMessage>,
       [](vorn::BaseModel& m) -> TextProperty& { return static_cast<LogMessage&>(m).message; }},
      {url, typeIdOf<ReportAssetURL>,
       [](vorn::BaseModel& m) -> TextProperty& { return static_cast<ReportAssetURL&>(m).urlString; }},
  };
  auto registry = TransportModelDatabase::getSharedInstance();
  for (const Case& c : cases) {
    for (int version : {0, 2}) {
      c.text(*c.model) = vorn::makeText("");
      const std::string written = TransportSerializer::create()->serialize(c.model, version);
      SCOPED_TRACE(written);
      auto copy = registry->createModel(c.typeId);
      ASSERT_TRUE(readInto(copy, c.typeId, version, written));
      TextProperty& back = c.text(*copy);
      EXPECT_TRUE(back.hasOverride());
      ASSERT_TRUE(back.get());
      EXPECT_EQ(*back.get(), "");
    }
  }
}

}  // namespace
