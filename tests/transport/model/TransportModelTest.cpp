#include <gtest/gtest.h>

#include "support/TestModels.h"
#include "transport/transport.h"

namespace {

using testing_support::Recorder;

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

TEST(TransportModel, EveryModelOfAClassListsItsOwnMembers) {
  // The first models of a class teach the later ones, either way made, where their
  // properties lie.
  vorn::ModelArena arena;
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
  EXPECT_EQ(text.find("token-4711"), std::string::npos);
  EXPECT_NE(text.find("logonStatus=loggedoff"), std::string::npos);
}

TEST(TransportModel, TheTreeDumpShowsOnlyThatASecretIsSet) {
  auto logon = transport::LogonRequest::create();
  logon->userId = vorn::makeText("ann");
  logon->password = vorn::makeText("s3cret-password");
  const std::string tree = transport::describeModelTree(*logon, 7);
  EXPECT_NE(tree.find("userId: \"ann\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("password: (set)"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("s3cret-password"), std::string::npos);
}

}  // namespace
