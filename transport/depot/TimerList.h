#pragma once

#include <memory>
#include <vector>

namespace transport {

class TimerCallback;

/// The depot's timers, in the order they were added. Main thread only.
class TimerList {
public:
  void add(std::shared_ptr<TimerCallback> timer);
  /// Fires every due timer of a snapshot of the list, then drops the spent ones. The
  /// snapshot holds each timer while it runs, so a timer may cancel itself or others, add
  /// new ones (they wait for the next pass).
  void update();
  std::size_t size() const { return timers_.size(); }

private:
  std::vector<std::shared_ptr<TimerCallback>> timers_;
};

}  // namespace transport
