#pragma once

// Small helpers that the report manager's files share; not part of the public interface.

#include <memory>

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

}  // namespace transport::reports
