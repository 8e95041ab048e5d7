/*
 * Keeps the depot's timers and runs them in passes; additions go to the live list while a pass
 * walks its own copy.
 */
#include "transport/depot/TimerList.h"

#include <algorithm>

#include "transport/protocol/TimerCallback.h"

namespace transport {

void TimerList::add(std::shared_ptr<TimerCallback> timer) {
  if (timer) timers_.push_back(std::move(timer));
}

void TimerList::update() {
  const std::vector<std::shared_ptr<TimerCallback>> snapshot = timers_;
  for (const auto& timer : snapshot) timer->update();
  // Tests the live list, so a timer added during this pass and already invalid goes too.
  std::erase_if(timers_, [](const std::shared_ptr<TimerCallback>& timer) { return !timer->isValid(); });
}

}  // namespace transport
