#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorn/system/MainLoop.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using vorn::MainLoop;

bool isReadable(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

/// A loop of the test's own on a clock that only the test moves.
class Loop : public testing::Test {
protected:
  /// Moves the clock and runs one round, as a host does when its poll() times out.
  void advanceAndRun(vorn::Clock::Duration step) {
    clock.advance(step);
    loop.runPending();
  }

  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  MainLoop loop;
  std::vector<std::string> log;
};

TEST_F(Loop, PostsRunInOrderOnlyWhenTheLoopRuns) {
  for (const char* name : {"one", "two", "three"}) loop.post([this, name] { log.push_back(name); });
  EXPECT_TRUE(log.empty());
  loop.runPending();
  EXPECT_THAT(log, ElementsAre("one", "two", "three"));
}

TEST_F(Loop, APostMadeDuringARoundRunsInTheNextOne) {
  loop.post([this] {
    log.push_back("first");
    loop.post([this] { log.push_back("follow-up"); });
  });
  loop.post([this] { log.push_back("second"); });
  loop.runPending();
  EXPECT_THAT(log, ElementsAre("first", "second"));
  loop.runPending();
  EXPECT_THAT(log, ElementsAre("first", "second", "follow-up"));
}

TEST_F(Loop, WakeDescriptorIsReadableWhileWorkWaits) {
  int wake = loop.wakeDescriptor();
  EXPECT_FALSE(isReadable(wake));
  loop.post([this] { loop.post([] {}); });
  EXPECT_TRUE(isReadable(wake));
  loop.runPending();
  EXPECT_TRUE(isReadable(wake));  // the follow-up waits
  loop.runPending();
  EXPECT_FALSE(isReadable(wake));

  // A zero-delay timer is due at once, and the host may be told of a new earliest timer.
  auto timer = loop.addTimer(0ms, [] {});
  EXPECT_TRUE(isReadable(wake));
  loop.runPending();
  EXPECT_FALSE(isReadable(wake));

  // A timer that comes due while a round runs is not lost to a host's poll(): unless the
  // round ran it, the descriptor is readable after it.
  auto later = loop.addTimer(10ms, [] {});
  loop.runPending();
  loop.post([this] { clock.advance(10ms); });
  loop.runPending();
  EXPECT_TRUE(!later.isScheduled() || isReadable(wake));
  loop.runPending();
  EXPECT_FALSE(later.isScheduled());
  EXPECT_FALSE(isReadable(wake));
}

TEST_F(Loop, TimersRunOnTheMonotonicClock) {
  auto start = clock.monotonicNow();
  auto once = loop.addTimer(100ms, [this] { log.push_back("once"); });
  auto tick = loop.addRepeatingTimer(40ms, [this] { log.push_back("tick"); });
  EXPECT_EQ(loop.nextTimerDeadline(), start + 40ms);

  advanceAndRun(39ms);
  EXPECT_TRUE(log.empty());
  advanceAndRun(1ms);
  EXPECT_THAT(log, ElementsAre("tick"));
  EXPECT_EQ(loop.nextTimerDeadline(), start + 80ms);

  // The wall clock jumping back changes nothing for timers.
  clock.setNow(0);
  advanceAndRun(60ms);  // at 100 ms: the second tick (due at 80) and the one-shot
  EXPECT_THAT(log, ElementsAre("tick", "tick", "once"));
  EXPECT_FALSE(once.isScheduled());
  EXPECT_TRUE(tick.isScheduled());
  EXPECT_EQ(loop.nextTimerDeadline(), start + 120ms);
}

TEST_F(Loop, ARepeatingTimerThatFellBehindRunsOnceAndKeepsItsRhythmFromNow) {
  // Behind by a part of a tick, and by whole ticks, where the next tick would fall on now.
  for (const auto behind : {55ms, 20ms}) {
    int ticks = 0;
    auto tick = loop.addRepeatingTimer(10ms, [&] { ++ticks; });
    advanceAndRun(behind);
    loop.runPending();
    EXPECT_EQ(ticks, 1) << behind.count();
    EXPECT_EQ(loop.nextTimerDeadline(), clock.monotonicNow() + 10ms) << behind.count();
  }
}

TEST_F(Loop, CancelledTimersNeverRun) {
  MainLoop::Timer second;
  auto first = loop.addTimer(10ms, [&] {
    log.push_back("first");
    second.cancel();  // due in the same round, yet it must not run
  });
  second = loop.addTimer(10ms, [this] { log.push_back("second"); });
  {
    auto dropped = loop.addTimer(5ms, [this] { log.push_back("dropped"); });
  }
  auto replaced = loop.addTimer(5ms, [this] { log.push_back("replaced"); });
  replaced = loop.addTimer(10ms, [this] { log.push_back("replacement"); });
  MainLoop::Timer selfCancelling;
  selfCancelling = loop.addRepeatingTimer(10ms, [&] {
    log.push_back("self");
    selfCancelling.cancel();
  });

  // Nor does a timer without a task, nor one further off than the clock can count.
  auto empty = loop.addTimer(0ms, MainLoop::Task());
  EXPECT_FALSE(empty.isScheduled());
  auto never = loop.addRepeatingTimer(vorn::Clock::Duration::max(), [this] { log.push_back("never"); });

  advanceAndRun(10ms);
  advanceAndRun(10ms);
  EXPECT_TRUE(never.isScheduled());
  never.cancel();
  EXPECT_THAT(log, ElementsAre("first", "replacement", "self"));
  EXPECT_FALSE(second.isScheduled());
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt);
}

TEST_F(Loop, RunUntilRunsRoundsUntilThePredicateHolds) {
  int steps = 0;
  std::function<void()> step = [&] {
    if (++steps < 3) loop.post(step);
  };
  loop.post(step);
  EXPECT_TRUE(loop.runUntil([&] { return steps == 3; }, 5s));
  EXPECT_TRUE(loop.runUntil([] { return true; }, 0s));
}

TEST_F(Loop, RunUntilTimesOutWhenTheTestMovesTheClock) {
  int looks = 0;
  EXPECT_FALSE(loop.runUntil(
      [&] {
        ++looks;
        clock.advance(1s);
        return false;
      },
      5s));
  EXPECT_EQ(looks, 5);

  // The same through a task; a timer that came due before the deadline still runs.
  bool fired = false;
  auto timer = loop.addTimer(3s, [&] { fired = true; });
  loop.post([this] { clock.advance(10s); });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, 5s));
}

TEST_F(Loop, RunUntilRunsDueTimersWhileItWaits) {
  int ticks = 0;
  auto tick = loop.addRepeatingTimer(100ms, [&] { ++ticks; });
  EXPECT_TRUE(loop.runUntil(
      [&] {
        clock.advance(50ms);
        return ticks == 3;
      },
      1s));
}

/// A clock whose time passes only while the loop waits: each wait ends at the time the
/// loop asked to be woken, as if it had slept until then.
class SleepingClock final : public vorn::Clock {
public:
  vorn::DateTime now() const override { return time.now(); }
  MonotonicTime monotonicNow() const override { return time.monotonicNow(); }
  void waitForDescriptor(int, MonotonicTime, MonotonicTime deadline) const override {
    time.advance(deadline - time.monotonicNow());
  }
  mutable vorn::TestClock time;
};

TEST(SleepingLoop, AWaitEndsWhenTheEarliestTimerIsDueAndNotLater) {
  SleepingClock clock;
  vorn::ScopedClock scope{clock};
  MainLoop loop;
  const auto start = clock.monotonicNow();
  std::vector<vorn::Clock::Duration> ranAt;
  auto late = loop.addTimer(5s, [&] { ranAt.push_back(clock.monotonicNow() - start); });
  auto early = loop.addTimer(3s, [&] { ranAt.push_back(clock.monotonicNow() - start); });
  EXPECT_TRUE(loop.runUntil([&] { return ranAt.size() == 2; }, 1h));
  EXPECT_THAT(ranAt, ElementsAre(3s, 5s));
}

TEST_F(Loop, DestroyingTheLoopDropsItsWork) {
  auto held = std::make_shared<int>(0);
  auto local = std::make_unique<MainLoop>();
  local->post([held] {});
  auto timer = local->addTimer(1s, [held] {});
  EXPECT_EQ(held.use_count(), 3);
  local.reset();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(timer.isScheduled());
  timer.cancel();  // harmless
}

TEST_F(Loop, PostsFromOtherThreadsKeepEachThreadsOrder) {
  constexpr int THREADS = 4;
  constexpr int POSTS = 500;
  std::vector<std::vector<int>> received(THREADS);
  int total = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < POSTS; ++i)
        loop.post([&, t, i] {
          received[static_cast<std::size_t>(t)].push_back(i);
          ++total;
        });
    });
  EXPECT_TRUE(loop.runUntil([&] { return total == THREADS * POSTS; }, 1h));
  for (auto& poster : posters) poster.join();
  for (const auto& sequence : received) {
    ASSERT_EQ(sequence.size(), static_cast<std::size_t>(POSTS));
    EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end()));
  }
}

TEST_F(Loop, AWaitingLoopWakesForAnotherThread) {
  // Each of these reaches the loop while it waits on the test clock, which no one moves
  // from the loop's side: a post, a new timer that is due, and moving the clock itself.
  bool done = false;
  std::thread poster([&] { loop.post([&] { done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 1h));
  poster.join();

  done = false;
  MainLoop::Timer added;
  std::thread adder([&] { added = loop.addTimer(0ms, [&] { done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 1h));
  adder.join();

  done = false;
  auto timer = loop.addTimer(10min, [&] { done = true; });
  std::thread mover([&] { clock.advance(10min); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 1h));
  mover.join();
}

TEST(RealClockLoop, AHostDrivesItFromItsOwnPoll) {
  MainLoop loop;
  int received = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) loop.post([&] { ++received; });
  });
  while (received < 3) {
    pollfd entry{loop.wakeDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, -1), 1);
    loop.runPending();
  }
  worker.join();
  EXPECT_EQ(received, 3);
}

}  // namespace
