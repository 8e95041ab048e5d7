#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"

namespace vorn {

/// Gives out integer ids for names: the same name always the same id, a new name the
/// next free one from 1 up; 0 is never given out. The event types and the warning types
/// each keep one. Thread-safe.
class VORN_EXPORT NameRegistry {
public:
  int idForName(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = ids_.try_emplace(std::string(name), static_cast<int>(names_.size()));
    if (inserted) names_.emplace_back(name);
    return it->second;
  }

  /// An empty string for an id never given out.
  std::string nameForId(int id) const {
    std::lock_guard lock(mutex_);
    if (id <= 0 || static_cast<std::size_t>(id) >= names_.size()) return {};
    return names_[static_cast<std::size_t>(id)];
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> names_{std::string()};  // id 0 stands for none
};

}  // namespace vorn
