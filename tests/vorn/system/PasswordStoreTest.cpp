#include <gtest/gtest.h>

#include <memory>

#include "vorn/system/PasswordStore.h"

namespace {

using vorn::makeText;

/// The same contract for every store: one password per group and key, replaced by a
/// second add, gone after a delete, groups apart.
template <class Store>
class PasswordStoreContract : public testing::Test {
protected:
  std::unique_ptr<vorn::PasswordStore> store = std::make_unique<Store>();
};

using Stores = testing::Types<vorn::MemoryPasswordStore, vorn::SecretServiceStore>;
TYPED_TEST_SUITE(PasswordStoreContract, Stores);

TYPED_TEST(PasswordStoreContract, KeepsOnePasswordPerGroupAndKey) {
  if constexpr (std::is_same_v<TypeParam, vorn::SecretServiceStore>) {
    ASSERT_TRUE(vorn::SecretServiceStore::isAvailable()) << "no Secret Service on the session bus";
  }
  vorn::PasswordStore& store = *this->store;
  const auto group = makeText("viewercore-test-group");
  const auto other = makeText("viewercore-test-other");
  const auto key = makeText("ann@reports.example:443");
  ASSERT_TRUE(store.deletePassword(group, key));
  EXPECT_FALSE(store.getPassword(group, key));
  ASSERT_TRUE(store.addPassword(group, key, makeText("first")));
  ASSERT_TRUE(store.addPassword(group, key, makeText("sec'ond \"pw\" ü")));
  ASSERT_TRUE(store.addPassword(other, key, makeText("elsewhere")));
  ASSERT_TRUE(store.getPassword(group, key));
  EXPECT_EQ(*store.getPassword(group, key), "sec'ond \"pw\" ü");
  EXPECT_EQ(*store.getPassword(other, key), "elsewhere");
  EXPECT_TRUE(store.deletePassword(group, key));
  EXPECT_TRUE(store.deletePassword(group, key));  // nothing there is no failure
  EXPECT_FALSE(store.getPassword(group, key));
  EXPECT_EQ(*store.getPassword(other, key), "elsewhere");
  EXPECT_TRUE(store.deletePassword(other, key));
  // Empty names are refused rather than stored under a shared empty key.
  EXPECT_FALSE(store.addPassword(makeText(""), key, makeText("x")));
  EXPECT_FALSE(store.addPassword(group, nullptr, makeText("x")));
  EXPECT_FALSE(store.getPassword(nullptr, key));
}

}  // namespace
