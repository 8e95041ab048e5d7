#include <gtest/gtest.h>

#include <string>

#include "transport/transport.h"

namespace {

using namespace transport;

constexpr int WIRE_VERSION = 7;
constexpr int CACHE_VERSION = 0;

/// A folder listing of `count` reports, each written as `report`.
std::string listing(std::size_t count, std::string_view report) {
  std::string document = "<folderContentResponse><returnCode>0</returnCode><reportMetadatas>";
  document.reserve(document.size() + count * report.size() + 64);
  for (std::size_t i = 0; i < count; ++i) document += report;
  return document + "</reportMetadatas></folderContentResponse>";
}

std::size_t reportCount(const vorn::DeserializeResult& result) {
  auto folder = std::dynamic_pointer_cast<FolderContentResponse>(result.model);
  return folder && folder->reportMetadatas.get() ? folder->reportMetadatas.get()->size() : 0;
}

constexpr std::string_view EMPTY_REPORT = "<reportMetadata/>";
constexpr std::string_view FULL_REPORT =
    "<reportMetadata><displayName>Margins and revenue of region 4711</displayName>"
    "<shortName>Margins 4711</shortName><storageLocation>/Sales/Regions/Margins 4711</storageLocation>"
    "<lastModified>2026-03-01T08:00:00Z</lastModified><author>Ann</author>"
    "<description>Margins and revenue by quarter, with the plan beside them</description></reportMetadata>";

TEST(AnswerLimits, AnAnswerOfEmptyModelsIsRefusedOnceItsBudgetIsSpent) {
  // Each empty element makes a whole model, far more than 20 times its 17 bytes.
  const std::string flood = listing(20'000, EMPTY_REPORT);
  auto refused = TransportDeserializer::create(WIRE_VERSION)->deserializeDocument(flood);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.reason.find("its models would take more than"), std::string::npos) << refused.reason;
  EXPECT_NE(refused.reason.find("20 times its size"), std::string::npos) << refused.reason;

  // The same answer is the library's own when it is a cache file, and a host may widen the
  // budget of an answer.
  EXPECT_EQ(reportCount(TransportDeserializer::create(CACHE_VERSION)->deserializeDocument(flood)), 20'000u);
  const AnswerLimits generous{.budgetTimesAnswer = 1000};
  EXPECT_EQ(reportCount(TransportDeserializer::create(WIRE_VERSION, generous)->deserializeDocument(flood)), 20'000u);
}

TEST(AnswerLimits, OrdinaryAnswersAndSmallFloodsFitTheirBudget) {
  // A real listing holds its texts, well within the budget; a small answer of empty
  // models fits the floor.
  EXPECT_EQ(reportCount(TransportDeserializer::create(WIRE_VERSION)->deserializeDocument(listing(20'000, FULL_REPORT))),
            20'000u);
  EXPECT_EQ(reportCount(TransportDeserializer::create(WIRE_VERSION)->deserializeDocument(listing(500, EMPTY_REPORT))),
            500u);
}

TEST(AnswerLimits, TheSizeCapHoldsForAnswersAndCanBeSet) {
  const std::string answer = listing(100, FULL_REPORT);
  const AnswerLimits tight{.maxAnswerBytes = answer.size() - 1};
  auto refused = TransportDeserializer::create(WIRE_VERSION, tight)->deserializeDocument(answer);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason, "larger than " + std::to_string(answer.size() - 1) + " bytes");
  // The limits are for what a server sends: the cache form ignores them.
  EXPECT_EQ(reportCount(TransportDeserializer::create(CACHE_VERSION, tight)->deserializeDocument(answer)), 100u);
  EXPECT_EQ(reportCount(TransportDeserializer::create(WIRE_VERSION)->deserializeDocument(answer)), 100u);
}

}  // namespace
