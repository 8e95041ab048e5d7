/*
 * Runs the validator over hand-built requests and checks how many required values it finds missing
 * and which paths it reports. The version given to create decides what is required, so the same
 * model can fail in one version and pass in another. A call of validate returns the count and
 * leaves the paths in the validator, where pathsOf picks them up; the next call replaces them.
 * Count and paths can differ, because an empty vector item is counted without a path and recording
 * can be switched off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/transport.h"

namespace {

using namespace transport;
using vorn::makeText;

// Copies the names out of their handles into plain strings, so that the matchers compare text and
// not pointers. The outermost name of a path is the class of the model validated.
std::vector<std::vector<std::string>> pathsOf(const TransportModelValidator& validator) {
  std::vector<std::vector<std::string>> paths;
  for (const auto& path : validator.getErrorPaths()) {
    auto& names = paths.emplace_back();
    for (const auto& name : path) names.push_back(*name);
  }
  return paths;
}

// Holds the three values that version 1 requires; with one of them missing, validate would no
// longer return 0.
std::shared_ptr<LogonRequest> logon() {
  auto request = LogonRequest::create();
  request->userId = makeText("ann");
  request->password = makeText("pw");
  request->deviceId = makeText("device-1");
  return request;
}

// No model counts as no errors, so a caller that needs one has to check for null itself.
TEST(Validator, ACompleteRequestOrNoModelHasNoErrors) {
  auto validator = TransportModelValidator::create(1);
  EXPECT_EQ(validator->validate(logon()), 0u);
  EXPECT_EQ(validator->validate(nullptr), 0u);
  EXPECT_TRUE(validator->getErrorPaths().empty());
}

// The request has only its device id, which leaves userId and password missing: 2 without a limit,
// 1 when the limit is 1.
TEST(Validator, CountsEveryMissingValueUpToTheLimit) {
  auto request = LogonRequest::create();
  request->deviceId = makeText("device-1");
  auto validator = TransportModelValidator::create(1);
  EXPECT_EQ(validator->validate(request), 2u);
  EXPECT_THAT(pathsOf(*validator), testing::ElementsAre(testing::ElementsAre("LogonRequest", "userId"),
                                                        testing::ElementsAre("LogonRequest", "password")));
  EXPECT_EQ(validator->validate(request, 1, true), 1u);
  EXPECT_EQ(validator->getErrorPaths().size(), 1u);
  // With false as the third argument the errors are still counted, but no paths are kept, and
  // those of the call before are gone.
  EXPECT_EQ(validator->validate(request, TransportModelValidator::UNLIMITED, false), 2u);
  EXPECT_TRUE(validator->getErrorPaths().empty());
  // From version 2 only the device is required.
  EXPECT_EQ(TransportModelValidator::create(2)->validate(request), 0u);
  EXPECT_EQ(TransportModelValidator::create(8)->validate(LogonRequest::create()), 1u);
}

TEST(Validator, WalksOwnedModelsWithTheirOwnClassesDefinitions) {
  auto check = CheckForReportUpdatesRequest::create();
  auto validator = TransportModelValidator::create(7);
  // A missing vector is one error, whatever its items would have needed.
  EXPECT_EQ(validator->validate(check), 1u);  // the vector itself is missing

  auto complete = ReportCheckRequest::create();
  complete->location = makeText("/Sales/Q1");
  complete->clientDate = makeText("2026-03-01T08:00:00Z");
  auto undated = ReportCheckRequest::create();
  undated->location = makeText("/Sales/Q2");
  check->reportCheckRequests.setFromVector(std::make_shared<std::vector<std::shared_ptr<ReportCheckRequest>>>(
      std::vector<std::shared_ptr<ReportCheckRequest>>{complete, undated, nullptr}));
  // Two errors but one path: the null item is counted, yet adds nothing to getErrorPaths.
  EXPECT_EQ(validator->validate(check), 2u);  // the undated item and the empty one
  EXPECT_THAT(pathsOf(*validator), testing::ElementsAre(testing::ElementsAre("CheckForReportUpdatesRequest",
                                                                             "reportCheckRequests", "clientDate")));
  // The cache form requires nothing.
  EXPECT_EQ(TransportModelValidator::create(0)->validate(check), 0u);
}

TEST(Validator, AModelHeldTwiceIsWalkedTwice) {
  auto check = CheckForReportUpdatesRequest::create();
  auto undated = ReportCheckRequest::create();
  undated->location = makeText("/Sales/Q2");
  check->reportCheckRequests.setFromVector(std::make_shared<std::vector<std::shared_ptr<ReportCheckRequest>>>(
      std::vector<std::shared_ptr<ReportCheckRequest>>{undated, undated}));
  auto validator = TransportModelValidator::create(1);
  // Only a model already on the path down is skipped; siblings count as a tree's would.
  EXPECT_EQ(validator->validate(check), 2u);
  EXPECT_EQ(validator->getErrorPaths().size(), 2u);
}

// The limit ends each model's own loop and not the whole walk, so the result may be above it: the
// comment stops at author with 1, then the request goes on to its guid and stops with 2. Without a
// limit it is 4 + 1 = 5.
TEST(Validator, TheLimitEndsTheLoopOfTheModelWhereItIsReached) {
  auto add = AddCommentRequest::create();
  add->comment = Comment::create();
  auto validator = TransportModelValidator::create(1);
  // The comment lacks four values and the request its GUID; with the limit 1 the
  // comment's loop ends at its first gap and the request's at its own.
  EXPECT_EQ(validator->validate(add, 1, true), 2u);
  EXPECT_THAT(pathsOf(*validator), testing::ElementsAre(testing::ElementsAre("AddCommentRequest", "comment", "author"),
                                                        testing::ElementsAre("AddCommentRequest", "guid")));
  EXPECT_EQ(validator->validate(add), 5u);
}

TEST(Validator, AFurtherOwnedModelIsWalkedOnlyWhileTheCountHasNotPassedTheLimit) {
  auto check = CheckForReportUpdatesRequest::create();
  std::vector<std::shared_ptr<ReportCheckRequest>> items;
  for (const char* location : {"/Sales/Q1", "/Sales/Q2", "/Sales/Q3"}) {
    // The reference is used only until the next emplace_back, which may move the vector's storage.
    auto& undated = items.emplace_back(ReportCheckRequest::create());
    undated->location = makeText(location);
  }
  items.push_back(nullptr);
  check->reportCheckRequests.setFromVector(
      std::make_shared<std::vector<std::shared_ptr<ReportCheckRequest>>>(std::move(items)));
  auto validator = TransportModelValidator::create(7);
  // The first item brings the count to the limit, the second is still walked and passes
  // it, the third is not walked; the empty item counts all the same.
  EXPECT_EQ(validator->validate(check, 1, true), 3u);
  EXPECT_EQ(validator->getErrorPaths().size(), 2u);
  EXPECT_EQ(validator->validate(check, 2, true), 4u);
  EXPECT_EQ(validator->validate(check), 4u);
}

// What counts is that a value was assigned, not what it is: the id is missing until 0 is set, and
// then it is present. A check that compared with the default would report it as missing.
TEST(Validator, AValueGivenAsTheTypesDefaultCounts) {
  auto remove = RemoveCommentRequest::create();
  auto validator = TransportModelValidator::create(3);
  EXPECT_EQ(validator->validate(remove), 1u);
  remove->id = 0;
  EXPECT_EQ(validator->validate(remove), 0u);

  auto folder = FolderMetadata::create();
  folder->displayName = makeText("Sales");
  folder->shortName = makeText("Sales");
  folder->resourceId = makeText("/Sales");
  EXPECT_EQ(TransportModelValidator::create(1)->validate(folder), 0u);
  EXPECT_EQ(TransportModelValidator::create(2)->validate(folder), 1u);  // its type enters in version 2
}

}  // namespace
