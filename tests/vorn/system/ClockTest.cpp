/*
 * Covers the system clock, the scoped replacement of the current clock, and the test clock that
 * other tests drive by hand. The test clock keeps a wall time and a monotonic time: advance()
 * moves both, while setNow() changes the wall time alone. Its waits end through a descriptor, a
 * deadline or a move of the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vorn/system/Clock.h"
#include "vorn/system/WakeEvent.h"
#include "vorn/text/TimeUtilities.h"

namespace {

using namespace std::chrono_literals;
using vorn::Clock;
using vorn::TestClock;

TEST(Clock, SystemClockGivesTodayInWholeMicroseconds) {
  Clock& clock = Clock::system();
  vorn::DateTime now = clock.now();
  EXPECT_GT(now, vorn::TimeUtilities::parseTimestamp("2025-01-01T00:00:00Z"));
  EXPECT_LT(now, vorn::TimeUtilities::parseTimestamp("2100-01-01T00:00:00Z"));
  // Comes out equal only if now() has no fraction below a microsecond that the round trip would
  // lose.
  EXPECT_EQ(vorn::TimeUtilities::fromMicroseconds(vorn::TimeUtilities::toMicroseconds(now)), now);
  auto first = clock.monotonicNow();
  EXPECT_LE(first, clock.monotonicNow());
}

TEST(Clock, ScopesInstallTestClocksAndRestoreWhatWasBefore) {
  TestClock outer;
  TestClock inner;
  EXPECT_EQ(&Clock::current(), &Clock::system());
  {
    vorn::ScopedClock outerScope(outer);
    EXPECT_EQ(&Clock::current(), &outer);
    {
      vorn::ScopedClock innerScope(inner);
      EXPECT_EQ(&Clock::current(), &inner);
    }
    EXPECT_EQ(&Clock::current(), &outer);
  }
  EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(TestClock, MovesOnlyWhenTold) {
  TestClock clock;
  auto start = clock.monotonicNow();
  EXPECT_EQ(clock.now(), TestClock::DEFAULT_START);
  EXPECT_EQ(clock.monotonicNow(), start);

  clock.advance(1500ms);
  // DateTime counts seconds, so 1500 ms adds 1.5.
  EXPECT_EQ(clock.now(), TestClock::DEFAULT_START + 1.5);
  EXPECT_EQ(clock.monotonicNow(), start + 1500ms);

  // The user sets the device's clock back a day: timers must not notice.
  clock.setNow(TestClock::DEFAULT_START - 86'400);
  EXPECT_EQ(clock.now(), TestClock::DEFAULT_START - 86'400);
  EXPECT_EQ(clock.monotonicNow(), start + 1500ms);

  // A negative step must not take the monotonic time back.
  clock.advance(-1s);
  EXPECT_EQ(clock.monotonicNow(), start + 1500ms);
}

TEST(TestClock, WaitingEndsOnADescriptorOrAMoveButNeverByItself) {
  TestClock clock;
  vorn::WakeEvent event;
  auto now = clock.monotonicNow();

  // Already moved since the caller looked, or already past the deadline: no wait at all.
  clock.waitForDescriptor(event.descriptor(), now - 1ms, now + 1h);
  clock.waitForDescriptor(event.descriptor(), now, now);
  event.signal();
  clock.waitForDescriptor(event.descriptor(), now, now + 1h);
  event.clear();

  // A waiter on another thread is released when the clock is moved.
  std::atomic<bool> waiting{false};
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    waiting = true;
    // Passing the time seen earlier closes a gap: if the clock is moved after the flag is set but
    // before this call, the wait sees that now is outdated and returns at once.
    clock.waitForDescriptor(event.descriptor(), now, now + 1h);
    released = true;
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_FALSE(released);
  clock.advance(1s);
  waiter.join();
  EXPECT_TRUE(released);
}

}  // namespace
