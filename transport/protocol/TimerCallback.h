#pragma once

#include <chrono>
#include <memory>

#include "transport/Export.h"

namespace vorn {
class AbstractCallback;
}

namespace transport {

/// A bound call that fires once, or again and again, after an interval in seconds.
///
/// Nothing ticks by itself: the depot keeps its timers in a list and calls `update` on
/// each when the host ticks it. Time is the monotonic time of `vorn::Clock::current()`,
/// so a test moves it by hand. The timer holds its callback, and the callback holds its
/// object weakly: a timer whose object is gone is no longer valid and never fires.
///
/// Main thread only. Made by `create`, held by shared handle (by the depot's list and by
/// whoever may cancel it).
class TRANSPORT_EXPORT TimerCallback {
public:
  /// A timer that fires `interval` seconds from now; once for `repetitionId` 0, otherwise
  /// every `interval` seconds, each interval counted from the end of the previous call.
  static std::shared_ptr<TimerCallback> create(std::shared_ptr<vorn::AbstractCallback> callback, double interval,
                                               int repetitionId);

  /// A fresh non-zero id for a repeating timer: 1, 2, ..., skipping 0 when it wraps.
  static int getNewRepititionID();

  virtual ~TimerCallback();

  /// Whether it may still fire: not cancelled, not spent, and its object alive.
  bool isValid() const;

  /// Fires when valid and due. The caller holds a handle to the timer for the length of
  /// the call (the depot walks a snapshot of its list), so the bound call may cancel this
  /// timer or drop every other handle to it and still runs to its end; a repeating timer
  /// that was cancelled during its call stays cancelled. A tick inside the call (a
  /// listener that ticks the depot) leaves this timer alone: its next interval begins
  /// when the call returns. A call that an exception ends leaves the timer due.
  void update();

  /// Stops the timer for good.
  void cancel();

  double getInterval() const { return interval_; }
  int getRepetitionId() const { return repetitionId_; }

private:
  TimerCallback() = default;

  std::shared_ptr<vorn::AbstractCallback> callback_;
  std::chrono::steady_clock::time_point startTime_{};
  double interval_ = 0;
  int repetitionId_ = 0;
  bool firing_ = false;
};

}  // namespace transport
