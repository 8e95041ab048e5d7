#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "vorn/Export.h"

namespace vorn {

/// One shared object per library package (its schema registry, its serializer), looked up
/// by package id. Safe from any thread at any time; a registry made as a function-local
/// static is usable during static initialisation.
template <class T>
class VORN_EXPORT PackageRegistry {
public:
  /// Keeps `value` for the package, in place of the one before, which dies, if it does,
  /// outside the lock.
  void put(int packageId, std::shared_ptr<T> value) {
    std::shared_ptr<T> replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(byPackage_[packageId], std::move(value));
    }
  }

  /// The object kept for the package, or an empty handle.
  std::shared_ptr<T> get(int packageId) const {
    std::lock_guard lock(mutex_);
    auto found = byPackage_.find(packageId);
    return found == byPackage_.end() ? nullptr : found->second;
  }

  /// One object kept for which `test` holds, or an empty handle; `test` runs under the
  /// registry's lock and must not call back into it.
  template <class Test>
  std::shared_ptr<T> findIf(Test&& test) const {
    std::lock_guard lock(mutex_);
    for (const auto& [packageId, value] : byPackage_)
      if (value && test(*value)) return value;
    return nullptr;
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<int, std::shared_ptr<T>> byPackage_;
};

}  // namespace vorn
