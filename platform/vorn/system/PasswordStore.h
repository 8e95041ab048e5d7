#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vorn/Export.h"
#include "vorn/system/Replaceable.h"
#include "vorn/text/Text.h"

namespace vorn {

/// The secure password store: one password under each pair of a group (the
/// application's name for its passwords) and a key (the account). Never a file of ours.
///
/// `PasswordStore::current()` is the store the core uses: `system()` unless a
/// `ScopedPasswordStore` has put another in its place. `system()` is the desktop's Secret
/// Service (the default keyring), found on first use; when no Secret Service answers it
/// is a store in memory, which forgets everything with the process, and one line says so
/// through `OutputSink::current()`. Any thread may use a store.
class VORN_EXPORT PasswordStore {
public:
  virtual ~PasswordStore() = default;

  /// The password under (`group`, `key`); empty when there is none, the store cannot be
  /// reached, or an argument is empty.
  virtual Text getPassword(const Text& group, const Text& key) = 0;
  /// Stores `password` under (`group`, `key`), replacing what was there; false when the
  /// store refuses or an argument is empty.
  virtual bool addPassword(const Text& group, const Text& key, const Text& password) = 0;
  /// Removes the password under (`group`, `key`); true when none is there afterwards
  /// (also when none was), false when the store cannot be reached or an argument is empty.
  virtual bool deletePassword(const Text& group, const Text& key) = 0;
  /// Whether what is stored outlives the process.
  virtual bool isPersistent() const = 0;

  static PasswordStore& current();
  static PasswordStore& system();
};

extern template class Replaceable<PasswordStore>;

inline PasswordStore& PasswordStore::current() { return Replaceable<PasswordStore>::current(); }

using ScopedPasswordStore = Replaceable<PasswordStore>::Scope;

/// Passwords in memory only, for the life of the object.
class VORN_EXPORT MemoryPasswordStore : public PasswordStore {
public:
  Text getPassword(const Text& group, const Text& key) override;
  bool addPassword(const Text& group, const Text& key, const Text& password) override;
  bool deletePassword(const Text& group, const Text& key) override;
  bool isPersistent() const override { return false; }

private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Text> passwords_;
};

/// The desktop's Secret Service, through libsecret, under a schema of ours whose two
/// attributes are the group and the key. Each call is one synchronous exchange on the
/// session bus. A password, group or key that holds a NUL is refused: the service would
/// keep it cut short at the NUL.
class VORN_EXPORT SecretServiceStore : public PasswordStore {
public:
  /// The schema's name, as the keyring shows it.
  static constexpr const char* SCHEMA_NAME = "org.viewercore.Password";

  Text getPassword(const Text& group, const Text& key) override;
  bool addPassword(const Text& group, const Text& key, const Text& password) override;
  bool deletePassword(const Text& group, const Text& key) override;
  bool isPersistent() const override { return true; }

  /// Whether a Secret Service answers a lookup now.
  static bool isAvailable();
};

}  // namespace vorn
