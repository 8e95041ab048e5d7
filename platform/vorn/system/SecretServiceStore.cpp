#include <libsecret/secret.h>

#include "vorn/system/PasswordStore.h"

namespace vorn {

namespace {

constexpr const char* GROUP_ATTRIBUTE = "group";
constexpr const char* KEY_ATTRIBUTE = "key";
/// Looked up to learn whether a Secret Service answers; nothing is ever stored under it.
constexpr const char* PROBE_GROUP = "org.viewercore.probe";

const SecretSchema* schema() {
  static const SecretSchema made = {SecretServiceStore::SCHEMA_NAME,
                                    SECRET_SCHEMA_NONE,
                                    {{GROUP_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {KEY_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};
  return &made;
}

/// libsecret takes each text up to its first NUL: a text holding one would be kept cut
/// short, a name as another account's, so it is refused.
bool isWhole(const Text& text) { return text && text->find('\0') == std::string::npos; }

bool isUsable(const Text& text) { return isWhole(text) && !text->empty(); }

/// Takes a GError from a libsecret call: true when there was one.
bool failed(GError* error) {
  if (error == nullptr) return false;
  g_error_free(error);
  return true;
}

}  // namespace

bool SecretServiceStore::isAvailable() {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, GROUP_ATTRIBUTE, PROBE_GROUP, KEY_ATTRIBUTE,
                                             PROBE_GROUP, nullptr);
  if (found != nullptr) secret_password_free(found);
  return !failed(error);
}

Text SecretServiceStore::getPassword(const Text& group, const Text& key) {
  if (!isUsable(group) || !isUsable(key)) return nullptr;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, GROUP_ATTRIBUTE, group->c_str(), KEY_ATTRIBUTE,
                                             key->c_str(), nullptr);
  if (failed(error) || found == nullptr) {
    if (found != nullptr) secret_password_free(found);
    return nullptr;
  }
  Text password = makeText(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return password;
}

bool SecretServiceStore::addPassword(const Text& group, const Text& key, const Text& password) {
  if (!isUsable(group) || !isUsable(key) || !isWhole(password)) return false;
  const std::string label = *group + " " + *key;
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password->c_str(), nullptr, &error,
                                 GROUP_ATTRIBUTE, group->c_str(), KEY_ATTRIBUTE, key->c_str(), nullptr);
  return !failed(error) && stored;
}

bool SecretServiceStore::deletePassword(const Text& group, const Text& key) {
  if (!isUsable(group) || !isUsable(key)) return false;
  GError* error = nullptr;
  // False without error means that nothing was stored: the store holds none, as asked.
  (void)secret_password_clear_sync(schema(), nullptr, &error, GROUP_ATTRIBUTE, group->c_str(), KEY_ATTRIBUTE,
                                   key->c_str(), nullptr);
  return !failed(error);
}

}  // namespace vorn
