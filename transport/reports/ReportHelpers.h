#pragma once

// Small helpers that the report manager's files share; not part of the public interface.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "transport/model/ClassList.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/messages/Request.h"

namespace transport::reports {

template <class R>
bool isA(const std::shared_ptr<Request>& request) {
  return request && request->getTypeId() == typeIdOf<R>;
}

/// The request as its own class; empty when it is another.
template <class R>
std::shared_ptr<R> as(const std::shared_ptr<Request>& request) {
  return isA<R>(request) ? std::static_pointer_cast<R>(request) : nullptr;
}

inline std::shared_ptr<TransportWarning> warningOf(int type, vorn::WarningLevel::type level) {
  return TransportWarning::create(type, level);
}

inline std::shared_ptr<TransportWarning> severe(int type) {
  return warningOf(type, vorn::WarningLevel::SEVERE_FAILURE);
}

/// Removes the folders of `file` from its own up to `top`, each only while it is empty,
/// and never one outside `top`: what an answer that came after a removal made again.
inline void removeEmptyFoldersUpTo(const std::filesystem::path& file, const std::filesystem::path& top) {
  const std::filesystem::path last = top.lexically_normal();
  for (std::filesystem::path folder = file.lexically_normal().parent_path();; folder = folder.parent_path()) {
    if (std::mismatch(last.begin(), last.end(), folder.begin(), folder.end()).first != last.end()) return;
    std::error_code error;
    if (!std::filesystem::remove(folder, error) || folder == last) return;
  }
}

}  // namespace transport::reports
