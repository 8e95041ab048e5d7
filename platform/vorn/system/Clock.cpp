#include "vorn/system/Clock.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "vorn/system/WakeEvent.h"

namespace vorn {

namespace {

/// The system's clocks, and waiting on them with poll().
class SystemClock final : public Clock {
public:
  DateTime now() const override {
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return TimeUtilities::fromMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
  }

  MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }

  void waitForDescriptor(int descriptor, MonotonicTime, MonotonicTime deadline) const override {
    pollfd entry{descriptor, POLLIN, 0};
    ::poll(&entry, 1, timeoutMilliseconds(deadline));
  }

private:
  /// The poll() time-out until `deadline`, rounded up so that the wait never ends before
  /// it; -1 for no deadline.
  static int timeoutMilliseconds(MonotonicTime deadline) {
    if (deadline == MonotonicTime::max()) return -1;
    auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= Duration::zero()) return 0;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

template class Replaceable<Clock>;

TestClock::TestClock(DateTime start)
    : wallMicroseconds_(TimeUtilities::toMicroseconds(start)),
      // Starting at the real monotonic time keeps the deadlines of timers that were set
      // on the real clock meaningful when a test installs this one.
      monotonicTicks_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

DateTime TestClock::now() const { return TimeUtilities::fromMicroseconds(wallMicroseconds_.load()); }

Clock::MonotonicTime TestClock::monotonicNow() const { return MonotonicTime(Duration(monotonicTicks_.load())); }

void TestClock::advance(Duration step) {
  if (step <= Duration::zero()) return;
  monotonicTicks_ += step.count();
  wallMicroseconds_ += std::chrono::duration_cast<std::chrono::microseconds>(step).count();
  wakeWaiters();
}

void TestClock::setNow(DateTime wallTime) {
  wallMicroseconds_ = TimeUtilities::toMicroseconds(wallTime);
  wakeWaiters();
}

void TestClock::wakeWaiters() const {
  std::lock_guard lock(waitersMutex_);
  for (WakeEvent* waiter : waiters_) waiter->signal();
}

void TestClock::waitForDescriptor(int descriptor, MonotonicTime seen, MonotonicTime deadline) const {
  auto hasMoved = [&] {
    MonotonicTime now = monotonicNow();
    return now != seen || now >= deadline;
  };
  if (hasMoved()) return;
  WakeEvent moved;
  if (!moved.isValid()) return;
  {
    std::lock_guard lock(waitersMutex_);
    waiters_.push_back(&moved);
  }
  // A move between the first look and the registration would wake nobody, so look again
  // now that every later move will reach us.
  if (!hasMoved()) {
    std::array<pollfd, 2> entries{pollfd{descriptor, POLLIN, 0}, pollfd{moved.descriptor(), POLLIN, 0}};
    ::poll(entries.data(), entries.size(), -1);
  }
  std::lock_guard lock(waitersMutex_);
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &moved));
}

}  // namespace vorn
