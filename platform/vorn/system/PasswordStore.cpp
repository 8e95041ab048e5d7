/*
 * Picks the process's password store once, the Secret Service if it answers or else memory, and
 * implements the memory one, whose map is guarded by one mutex.
 */
#include "vorn/system/PasswordStore.h"

#include "vorn/system/OutputSink.h"

namespace vorn {

template class Replaceable<PasswordStore>;

namespace {

bool usable(const Text& text) { return text && !text->empty(); }

PasswordStore& chooseSystemStore() {
  if (SecretServiceStore::isAvailable()) {
    static SecretServiceStore secretService;
    return secretService;
  }
  static MemoryPasswordStore memory;
  OutputSink::current().write(
      "No Secret Service answers: passwords are kept in memory only and are forgotten when the process ends.\n");
  return memory;
}

}  // namespace

PasswordStore& PasswordStore::system() {
  // The static makes the probe and its notice happen once, so a service that appears later is not
  // picked up.
  static PasswordStore& store = chooseSystemStore();
  return store;
}

Text MemoryPasswordStore::getPassword(const Text& group, const Text& key) {
  if (!usable(group) || !usable(key)) return nullptr;
  std::lock_guard lock(mutex_);
  const auto found = passwords_.find({*group, *key});
  return found == passwords_.end() ? nullptr : found->second;
}

bool MemoryPasswordStore::addPassword(const Text& group, const Text& key, const Text& password) {
  // Only a null password is refused; an empty one is stored.
  if (!usable(group) || !usable(key) || !password) return false;
  std::lock_guard lock(mutex_);
  passwords_[{*group, *key}] = password;
  return true;
}

bool MemoryPasswordStore::deletePassword(const Text& group, const Text& key) {
  if (!usable(group) || !usable(key)) return false;
  std::lock_guard lock(mutex_);
  // Erasing an absent pair does nothing, which still counts as success.
  passwords_.erase({*group, *key});
  return true;
}

}  // namespace vorn
