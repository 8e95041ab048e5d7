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
  void SetUp() override {
    if constexpr (std::is_same_v<Store, vorn::SecretServiceStore>) {
      ASSERT_TRUE(vorn::SecretServiceStore::isAvailable()) << "no Secret Service on the session bus";
    }
  }
  std::unique_ptr<vorn::PasswordStore> store = std::make_unique<Store>();
};

using Stores = testing::Types<vorn::MemoryPasswordStore, vorn::SecretServiceStore>;
TYPED_TEST_SUITE(PasswordStoreContract, Stores);

TYPED_TEST(PasswordStoreContract, KeepsOnePasswordPerGroupAndKey) {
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
  EXPECT_FALSE(store.addPassword(group, key, nullptr));
  EXPECT_FALSE(store.getPassword(group, key));
  EXPECT_FALSE(store.getPassword(nullptr, key));
}

// What a store keeps comes back exactly as it was given, whatever bytes it holds; a
// password or a name that the store cannot keep whole is refused, never cut short.
TYPED_TEST(PasswordStoreContract, KeepsAPasswordWholeOrRefusesIt) {
  vorn::PasswordStore& store = *this->store;
  const auto group = makeText("viewercore-test-group");
  const auto key = makeText("odd@reports.example:443");
  const std::string nul("pass\0word", 9);
  for (const std::string& password : {std::string(), std::string(100000, 'p'), std::string("\xff\xfe\xc3\x28"), nul}) {
    ASSERT_TRUE(store.addPassword(group, key, makeText("before")));
    if (store.addPassword(group, key, makeText(password))) {
      ASSERT_TRUE(store.getPassword(group, key)) << password.size();
      EXPECT_EQ(*store.getPassword(group, key), password) << password.size();
    } else {
      EXPECT_EQ(*store.getPassword(group, key), "before") << password.size();
    }
  }
  // A name cut at its NUL would be another account's.
  ASSERT_TRUE(store.addPassword(group, key, makeText("own")));
  const auto longer = makeText(*key + std::string("\0other", 6));
  if (store.addPassword(group, longer, makeText("other's"))) {
    EXPECT_EQ(*store.getPassword(group, longer), "other's");
  }
  EXPECT_EQ(*store.getPassword(group, key), "own");
  EXPECT_TRUE(store.deletePassword(group, key));
  (void)store.deletePassword(group, longer);
}

}  // namespace
