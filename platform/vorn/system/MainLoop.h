#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vorn/Export.h"
#include "vorn/system/Clock.h"

namespace vorn {

/// The queue of work for one thread, normally the host's main thread, where all models,
/// properties and managers live.
///
/// Any thread may `post` a task; the loop's thread runs it later, in posting order. A post
/// is always deferred, also when made on the loop's own thread: the loop works in rounds,
/// and a round runs only the tasks that were waiting when it began, so a task posted
/// during a round runs in the next one. Timers (one-shot and repeating, on the monotonic
/// time of `Clock::current()`) run on the loop's thread too.
///
/// A host drives the loop in one of two ways:
/// - it puts `wakeDescriptor()` into its own poll(), with a time-out until
///   `nextTimerDeadline()`, and calls `runPending()` when either fires; or
/// - it calls `runUntil`, which waits by itself.
///
/// `MainLoop::current()` is the loop of the host's main thread; a test may make loops of
/// its own. `post`, `addTimer`, `addRepeatingTimer`, `nextTimerDeadline` and cancelling a
/// timer are thread-safe; `runPending` and `runUntil` are for one thread at a time (the
/// loop's). A task or timer that throws ends the process, as a thread's function does.
///
/// Destroying the loop drops the work still waiting without running it; its timer handles
/// then do nothing.
class VORN_EXPORT MainLoop {
public:
  using Task = std::function<void()>;
  class Timer;

  /// The loop of the host's main thread, made on first use and never destroyed: at exit
  /// the work that still waits stays unrun.
  static MainLoop& current();

  /// Throws std::system_error when the system gives no descriptor for waking.
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  /// Queues `task` to run on the loop's thread in a later round. An empty task is ignored.
  void post(Task task);

  /// Runs one round: the tasks that wait, in order, then the timers that are due, earliest
  /// first (each at most once). Never blocks.
  void runPending();

  /// Runs rounds until `predicate` holds (true) or `timeout` has passed on the monotonic
  /// time of `Clock::current()` (false). The predicate is asked before the first round
  /// and after each. Between rounds, with nothing to do, it waits on the clock
  /// (`Clock::waitForDescriptor`) for a post, the next timer or the deadline. When it
  /// finds the deadline passed but work due, it runs one last round and returns what the
  /// predicate then says.
  ///
  /// On a `TestClock` no time passes by itself: the wait lasts until a post arrives or
  /// someone moves the clock, and a test that wants the time-out moves the clock (from the
  /// predicate, a task, or another thread). The loop returns false as soon as nothing is
  /// waiting, no timer is due and the clock reads past the deadline.
  bool runUntil(const std::function<bool()>& predicate, Clock::Duration timeout);

  /// A descriptor that is readable while a task waits or a timer was found due, for a
  /// host's own poll(). It is also made readable when a timer is added that is due before
  /// any other, so that a host waiting on it asks `nextTimerDeadline()` again. Owned by
  /// the loop; never read from or close it.
  int wakeDescriptor() const;

  /// Runs `task` once, `delay` from now. Dropping the returned handle cancels it.
  [[nodiscard]] Timer addTimer(Clock::Duration delay, Task task);
  /// Runs `task` every `interval` from now on until cancelled. When the loop falls behind
  /// it runs the task once for all the ticks it missed and keeps the rhythm from then.
  [[nodiscard]] Timer addRepeatingTimer(Clock::Duration interval, Task task);

  /// When the earliest timer is due (possibly already past); none without timers.
  std::optional<Clock::MonotonicTime> nextTimerDeadline() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

/// The handle of one timer on a loop: cancels it when dropped or told to. Moves, never
/// copies. Used by one thread at a time, which need not be the loop's; cancelling from
/// another thread does not wait for a run that has already begun.
class VORN_EXPORT MainLoop::Timer {
public:
  Timer() = default;
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

  /// Stops the timer: it runs no more, not even when it was due in the current round.
  void cancel();
  /// Whether it will still run: not cancelled, not a one-shot that has run, loop alive.
  bool isScheduled() const;

private:
  friend class MainLoop;
  Timer(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

  std::weak_ptr<State> state_;
  std::uint64_t id_ = 0;
};

}  // namespace vorn
