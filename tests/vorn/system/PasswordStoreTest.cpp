#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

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

// What the keyring holds and shows of a password: it lies in the default keyring, which
// lasts, under a label that names its account and never the password itself; and the
// system's store is this one whenever a Secret Service answers.
TEST(SecretServiceStore, KeepsAPasswordInTheDefaultKeyringUnderALabelThatDoesNotShowIt) {
  ASSERT_TRUE(vorn::SecretServiceStore::isAvailable()) << "no Secret Service on the session bus";
  EXPECT_TRUE(vorn::PasswordStore::system().isPersistent());
  vorn::SecretServiceStore store;
  const auto group = makeText("viewercore-test-group");
  const auto key = makeText("label@reports.example:443");
  ASSERT_TRUE(store.addPassword(group, key, makeText("shown-nowhere")));

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* keyring =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(keyring, nullptr);
  const std::string keyringPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(keyring));
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("group"), const_cast<char*>(group->c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key->c_str()));
  GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  ASSERT_EQ(g_list_length(items), 1u);
  SecretItem* item = SECRET_ITEM(items->data);
  const std::string itemPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  EXPECT_EQ(itemPath.rfind(keyringPath + "/", 0), 0u) << itemPath << " lies outside " << keyringPath;
  gchar* label = secret_item_get_label(item);
  EXPECT_NE(std::string(label).find(*key), std::string::npos) << label;
  EXPECT_EQ(std::string(label).find("shown-nowhere"), std::string::npos) << label;
  g_free(label);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(keyring);
  g_object_unref(service);
  EXPECT_TRUE(store.deletePassword(group, key));
}

}  // namespace
