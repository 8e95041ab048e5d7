/*
 * Checks what a transport model does from its creation on: registering the database, listing its
 * own properties, staying silent until dispatch is switched on, and turning itself into text. The
 * text tests set a few values and compare the output of toString or describeModelTree, with
 * secrets shown only as set. Recorder counts the events that a model sends. The models are built
 * by hand here, and no document is parsed.
 */
#include <gtest/gtest.h>

#include "support/TestModels.h"
#include "transport/transport.h"

namespace {

using testing_support::Recorder;

// The lookup by package id comes before this test's own call of getSharedInstance, so the entry it
// finds cannot have been made by that call.
TEST(TransportModel, TheFirstModelRegistersTheSharedRegistry) {
  auto model = transport::TransportModel::create();
  auto registered = vorn::ModelDatabase::getModelDatabase(transport::TransportModelDatabase::PACKAGE_ID);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered, transport::TransportModelDatabase::getSharedInstance());
  EXPECT_EQ(model->getWrapperTypeId(), 50106u);
  EXPECT_TRUE(model->getProperties().empty());
  EXPECT_EQ(*model->getDescription(0), "\n");
  EXPECT_EQ(*model->getDescription(5), "\n");
}

// The recorder listens before the first assignment, so a count of 0 means that nothing was sent,
// not that nobody heard it. Once dispatch is enabled for asGuest, the next change counts 1; the
// earlier silent changes are not sent afterwards.
TEST(TransportModel, CreateLeavesEveryPropertySilentAndInSchemaOrder) {
  auto logon = transport::LogonRequest::create();
  auto recorder = Recorder::create();
  recorder->listenTo(*logon);
  logon->userId = vorn::makeText("ann");
  logon->asGuest = true;
  EXPECT_EQ(recorder->count(), 0u);
  // The three properties of every request come first.
  ASSERT_EQ(logon->getProperties().size(), 12u);
  EXPECT_EQ(logon->getProperties()[0], &logon->directDownloadPath);
  EXPECT_EQ(logon->getProperties()[2], &logon->acceptType);
  EXPECT_EQ(logon->getProperties()[3], &logon->userId);
  EXPECT_EQ(logon->getProperties()[11], &logon->asGuest);
  logon->asGuest.setDispatchIsEnabled(true);
  logon->asGuest = false;
  EXPECT_EQ(recorder->count(), 1u);
}

// The property list has to hold the addresses of the members of the very model asked. A position
// learnt from one model and used wrongly would show up as a pointer into another one, so both ways
// of creation are mixed and the owner is checked as well.
TEST(TransportModel, EveryModelOfAClassListsItsOwnMembers) {
  // The first models of a class teach the later ones, either way made, where their
  // properties lie.
  vorn::ModelArena arena;
  // Declared after the arena, so the models are destroyed before the arena they were made in.
  const std::vector<std::shared_ptr<transport::LogonRequest>> logons{
      transport::LogonRequest::create(), transport::LogonRequest::create(arena), transport::LogonRequest::create(),
      transport::LogonRequest::create(arena)};
  for (const auto& logon : logons) {
    const vorn::PropertyList properties = logon->getProperties();
    ASSERT_EQ(properties.size(), 12u);
    EXPECT_EQ(properties[0], &logon->directDownloadPath);
    EXPECT_EQ(properties[3], &logon->userId);
    EXPECT_EQ(properties[11], &logon->asGuest);
    for (vorn::AbstractProperty* property : properties) EXPECT_EQ(property->getOwner(), logon.get());
  }
}

TEST(TransportModel, ToStringLeavesOutWhatTheCacheNeverWrites) {
  auto connection = transport::Connection::create();
  connection->userId = vorn::makeText("ann");
  connection->password = vorn::makeText("s3cret-password");
  connection->sessionToken = vorn::makeText("token-4711");
  const std::string text = *connection->toString();
  EXPECT_NE(text.find("<Connection"), std::string::npos);
  EXPECT_NE(text.find("userId=\"ann\""), std::string::npos);
  EXPECT_NE(text.find("password=(set)"), std::string::npos);
  EXPECT_EQ(text.find("s3cret-password"), std::string::npos);
  // Only the value is checked to be missing; the name of the property may still appear.
  EXPECT_EQ(text.find("token-4711"), std::string::npos);
  // The status was never assigned, so the text also shows values that still have their default.
  EXPECT_NE(text.find("logonStatus=loggedoff"), std::string::npos);
  // A vector is named, never listed.
  auto config = transport::ServerConfig::create();
  auto type = transport::SupportedType::create();
  type->name = vorn::makeText("report");
  config->supportedTypes = vorn::MonitoredVector<std::shared_ptr<transport::SupportedType>>::create({type});
  const std::string configText = *config->toString();
  EXPECT_NE(configText.find(" supportedTypes=[...]"), std::string::npos) << configText;
  // The name of the item inside the vector must not leak into the text of its owner.
  EXPECT_EQ(configText.find("report"), std::string::npos) << configText;
}

// In version 7 the password is a written property, so this dump cannot rely on the version to
// leave it out. It has to mask the value itself.
TEST(TransportModel, TheTreeDumpShowsOnlyThatASecretIsSet) {
  auto logon = transport::LogonRequest::create();
  logon->userId = vorn::makeText("ann");
  logon->password = vorn::makeText("s3cret-password");
  const std::string tree = transport::describeModelTree(*logon, 7);
  EXPECT_NE(tree.find("userId: \"ann\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("password: (set)"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("s3cret-password"), std::string::npos);
}

// What a server sent is shown with its controls spelled out, owned models below their
// owners in property order, items by their place and a weak reference by its target's class.
TEST(TransportModel, TheTreeDumpShowsOwnedModelsInOrderAndSpellsOutControls) {
  auto report = transport::Report::create();
  auto first = transport::ReportAsset::create();
  first->url = transport::ReportAssetURL::create();
  // Holds a line break and the byte 0x1b. In the dump they become the two characters \n and the
  // four characters \x1b, so a value cannot break the layout or steer a terminal.
  first->url.get()->name = vorn::makeText("a\nb\x1b[2J");
  first->numberOfDownloadAttempts = 2;
  // A weak reference, printed as an arrow and the class of its target; the local variable keeps
  // the target alive until the dump is made.
  first->report = report;
  auto second = transport::ReportAsset::create();
  second->localPath = vorn::makeText("files/b.png");
  auto status = transport::DownloadStatus::create();
  status->assets.setFromVector(std::make_shared<std::vector<std::shared_ptr<transport::ReportAsset>>>(
      std::vector<std::shared_ptr<transport::ReportAsset>>{first, second}));
  status->isPaused = true;
  // Each level indents by two blanks, and an owned item takes two levels, one for the vector and
  // one for its index. An attempt count that was never set is left out, as in the second asset,
  // while the unset lastAttemptTime is printed as NaN.
  EXPECT_EQ(transport::describeModelTree(*status, 0),
            "DownloadStatus\n"
            "  assets: [2]\n"
            "    0: ReportAsset\n"
            "      url: ReportAssetURL\n"
            "        name: \"a\\nb\\x1b[2J\"\n"
            "      numberOfDownloadAttempts: 2\n"
            "      lastAttemptTime: NaN\n"
            "      report: -> Report\n"
            "    1: ReportAsset\n"
            "      localPath: \"files/b.png\"\n"
            "      lastAttemptTime: NaN\n"
            "  isPaused: true\n");

  auto metadata = transport::ReportMetadata::create();
  metadata->keywords.setFromVector(
      std::make_shared<std::vector<vorn::Text>>(std::vector<vorn::Text>{vorn::makeText("q1"), vorn::makeText("x\ny")}));
  EXPECT_NE(transport::describeModelTree(*metadata, 0).find("  keywords: [q1, x\\ny]\n"), std::string::npos);

  // A folder that holds itself is shown down to the depth of a model tree, then cut.
  auto folder = transport::Folder::create();
  folder->folders.setFromVector(std::make_shared<std::vector<std::shared_ptr<transport::Folder>>>(
      std::vector<std::shared_ptr<transport::Folder>>{folder}));
  const std::string deep = transport::describeModelTree(*folder, 0);
  // Cuts the cycle of shared pointers; otherwise the folder would keep itself alive for good. The
  // text was taken before this.
  folder->folders = nullptr;
  std::size_t shown = 0;
  for (std::size_t at = deep.find("0: Folder"); at != std::string::npos; at = deep.find("0: Folder", at + 1)) ++shown;
  // Each nested folder uses up two levels, its vector and its index, so half the maximum depth is
  // shown. The deepest item is indented by MAX_TREE_DEPTH * 2 blanks, and the line that marks the
  // cut stands two further in.
  EXPECT_EQ(shown, std::size_t{vorn::PropertyOwner::MAX_TREE_DEPTH / 2});
  EXPECT_TRUE(deep.ends_with(std::string(vorn::PropertyOwner::MAX_TREE_DEPTH * 2 + 2, ' ') + "...\n"));
}

}  // namespace
