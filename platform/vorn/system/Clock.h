#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vorn/Export.h"
#include "vorn/system/Replaceable.h"
#include "vorn/text/TimeUtilities.h"

namespace vorn {

class WakeEvent;

/// Where the core reads the time, so that a test can move it by hand.
///
/// A clock tells two times: the wall time, a `DateTime` for time stamps and ages, which
/// may jump when the device's time is set; and the monotonic time, which never goes
/// back, for timers and time-outs. It also knows how a thread waits on it, which is how
/// the main loop sleeps until its next piece of work.
///
/// `Clock::current()` is the one instance the whole core uses, the real `Clock::system()`
/// unless a `ScopedClock` has put another in its place. Every clock may be read from any
/// thread.
class VORN_EXPORT Clock {
public:
  using Duration = std::chrono::steady_clock::duration;
  using MonotonicTime = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  /// The wall time, in whole microseconds.
  virtual DateTime now() const = 0;
  /// The monotonic time; only differences between two readings mean anything.
  virtual MonotonicTime monotonicNow() const = 0;

  /// Blocks the calling thread until `descriptor` is readable or this clock's monotonic
  /// time has reached `deadline` (`MonotonicTime::max()` for no deadline). `seen` is the
  /// monotonic time the caller read last: a clock that moves only when told to returns
  /// at once when it has moved since, so that the caller can look again. May also return
  /// early (on a signal, say); callers check their condition again either way.
  virtual void waitForDescriptor(int descriptor, MonotonicTime seen, MonotonicTime deadline) const = 0;

  /// The clock the core reads now.
  static Clock& current();
  /// The real clock: the system's wall time and its monotonic clock.
  static Clock& system();
};

extern template class Replaceable<Clock>;

inline Clock& Clock::current() { return Replaceable<Clock>::current(); }

/// Makes a clock the current one for as long as the scope lives (see `Replaceable`).
using ScopedClock = Replaceable<Clock>::Scope;

/// A clock that stands still until a test moves it.
///
/// `advance` moves the wall and the monotonic time together; `setNow` sets the wall time
/// alone, as when the user changes the device's clock. Moving it wakes every thread that
/// waits on it, so a main loop looks again at its timers and its deadline. Any thread may
/// read or move it.
class VORN_EXPORT TestClock final : public Clock {
public:
  /// 2026-01-01T00:00:00Z, a readable start for test logs.
  static constexpr DateTime DEFAULT_START = 1'767'225'600;

  explicit TestClock(DateTime start = DEFAULT_START);

  DateTime now() const override;
  MonotonicTime monotonicNow() const override;

  /// Waits, without any time passing on its own, until `descriptor` is readable, or the
  /// clock has moved past `seen` or reached `deadline`.
  void waitForDescriptor(int descriptor, MonotonicTime seen, MonotonicTime deadline) const override;

  /// Moves both times forward by `step`; a negative step is ignored, since monotonic
  /// time never goes back.
  void advance(Duration step);
  /// Sets the wall time (to whole microseconds) and leaves the monotonic time alone.
  void setNow(DateTime wallTime);

private:
  void wakeWaiters() const;

  std::atomic<std::int64_t> wallMicroseconds_;
  std::atomic<Duration::rep> monotonicTicks_;
  mutable std::mutex waitersMutex_;
  mutable std::vector<WakeEvent*> waiters_;  // one per waiting thread
};

}  // namespace vorn
