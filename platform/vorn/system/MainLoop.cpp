#include "vorn/system/MainLoop.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "vorn/system/WakeEvent.h"

namespace vorn {

namespace {

using MonotonicTime = Clock::MonotonicTime;
using Duration = Clock::Duration;

/// Runs one piece of work; an exception from it ends the process here rather than
/// tearing through the loop and losing the rest of the round.
void runTask(const MainLoop::Task& task) noexcept { task(); }

MonotonicTime saturatingAdd(MonotonicTime start, Duration step) {
  if (step <= Duration::zero()) return start;
  if (MonotonicTime::max() - start < step) return MonotonicTime::max();
  return start + step;
}

}  // namespace

/// Everything the loop holds, shared with its timer handles (weakly) so that a handle
/// outliving its loop is harmless. One mutex guards it all; work runs outside it.
struct MainLoop::State {
  struct TimerEntry {
    MonotonicTime due;
    Duration interval;  // between the runs of a repeating timer
    bool repeating;
    std::shared_ptr<const Task> task;  // shared so that a run survives its cancelling
  };

  std::mutex mutex;
  std::vector<Task> posts;
  // The storage of the last round's batch, handed to `posts` at the next round, so that a
  // busy loop does not grow and free a vector of work every round.
  std::vector<Task> spareBatch;
  std::map<std::uint64_t, TimerEntry> timers;
  std::set<std::pair<MonotonicTime, std::uint64_t>> schedule;  // (due, id), earliest first
  std::uint64_t nextTimerId = 1;
  WakeEvent wake;
  bool signalled = false;

  // The functions below expect the mutex held.

  void signal() {
    if (signalled) return;
    wake.signal();
    signalled = true;
  }

  void clearSignal() {
    if (!signalled) return;
    wake.clear();
    signalled = false;
  }

  bool hasTimerDue(MonotonicTime now) const { return !schedule.empty() && schedule.begin()->first <= now; }

  /// Whether work waits at `now`; when none does, the wake descriptor is made unreadable,
  /// which it may still be after a cancelled timer or a newly earliest one.
  bool settle(MonotonicTime now) {
    bool work = !posts.empty() || hasTimerDue(now);
    if (!work) clearSignal();
    return work;
  }

  Timer addTimer(const std::shared_ptr<State>& self, Duration interval, bool repeating, Task task) {
    if (!task) return Timer();
    interval = std::max(interval, Duration::zero());
    MonotonicTime due = saturatingAdd(Clock::current().monotonicNow(), interval);
    std::lock_guard lock(mutex);
    std::uint64_t id = nextTimerId++;
    bool earliest = schedule.empty() || due < schedule.begin()->first;
    timers.emplace(id, TimerEntry{due, interval, repeating, std::make_shared<const Task>(std::move(task))});
    schedule.emplace(due, id);
    if (earliest) signal();
    return Timer(self, id);
  }

  /// Takes the timer off and hands its task back, to be dropped outside the mutex.
  std::shared_ptr<const Task> removeTimer(std::uint64_t id) {
    auto found = timers.find(id);
    if (found == timers.end()) return nullptr;
    std::shared_ptr<const Task> task = std::move(found->second.task);
    schedule.erase({found->second.due, id});
    timers.erase(found);
    return task;
  }

  /// Claims a timer that was due at the round's start for running: reschedules a
  /// repeating one, removes a one-shot one. Null when it was cancelled in the meantime.
  std::shared_ptr<const Task> claimTimer(std::uint64_t id, MonotonicTime roundStart) {
    auto found = timers.find(id);
    if (found == timers.end()) return nullptr;
    TimerEntry& entry = found->second;
    if (!entry.repeating) return removeTimer(id);
    schedule.erase({entry.due, id});
    entry.due = saturatingAdd(entry.due, entry.interval);
    // Ticks that are long gone are not made up for: the rhythm starts again from now.
    if (entry.due <= roundStart) entry.due = saturatingAdd(roundStart, entry.interval);
    schedule.emplace(entry.due, id);
    return entry.task;
  }

  void runRound() {
    MonotonicTime now = Clock::current().monotonicNow();
    std::vector<Task> batch;
    std::vector<std::uint64_t> dueTimers;
    {
      std::lock_guard lock(mutex);
      batch.swap(posts);
      posts.swap(spareBatch);
      for (const auto& [due, id] : schedule) {
        if (due > now) break;
        dueTimers.push_back(id);
      }
      clearSignal();
    }
    for (const Task& task : batch) runTask(task);
    for (std::uint64_t id : dueTimers) {
      std::shared_ptr<const Task> task;
      {
        std::lock_guard lock(mutex);
        task = claimTimer(id, now);
      }
      if (task) runTask(*task);
    }
    // The work is dropped here, outside the mutex, since what it holds may post as it goes.
    batch.clear();
    MonotonicTime end = Clock::current().monotonicNow();
    std::lock_guard lock(mutex);
    if (batch.capacity() > spareBatch.capacity()) spareBatch.swap(batch);
    if (hasTimerDue(end)) signal();
  }
};

MainLoop& MainLoop::current() {
  // Never destroyed: what goes at exit may still post or cancel a timer as it goes, and
  // the work left waiting is never run, nor let go after the libraries whose objects it
  // holds have taken their own statics apart.
  static MainLoop* const loop = new MainLoop();
  return *loop;
}

MainLoop::MainLoop() : state_(std::make_shared<State>()) {
  if (!state_->wake.isValid()) throw std::system_error(errno, std::system_category(), "MainLoop wake descriptor");
}

MainLoop::~MainLoop() {
  // The work is dropped after the mutex is released (locals die after the guard), since
  // what it holds may post as it goes.
  std::vector<Task> posts;
  std::map<std::uint64_t, State::TimerEntry> timers;
  std::lock_guard lock(state_->mutex);
  posts.swap(state_->posts);
  timers.swap(state_->timers);
  state_->schedule.clear();
}

void MainLoop::post(Task task) {
  if (!task) return;
  std::lock_guard lock(state_->mutex);
  state_->posts.push_back(std::move(task));
  state_->signal();
}

void MainLoop::runPending() { state_->runRound(); }

bool MainLoop::runUntil(const std::function<bool()>& predicate, Clock::Duration timeout) {
  MonotonicTime deadline = saturatingAdd(Clock::current().monotonicNow(), timeout);
  for (;;) {
    Clock& clock = Clock::current();
    // Read before the predicate, so that a test clock moved by the predicate (or by a task
    // of the last round) counts as a move and the wait below does not begin.
    MonotonicTime seen = clock.monotonicNow();
    if (predicate()) return true;
    MonotonicTime now = clock.monotonicNow();
    MonotonicTime wakeAt = deadline;
    bool work;
    {
      std::lock_guard lock(state_->mutex);
      work = state_->settle(now);
      if (!state_->schedule.empty()) wakeAt = std::min(wakeAt, state_->schedule.begin()->first);
    }
    if (now >= deadline) {
      if (!work) return false;
      runPending();
      return predicate();
    }
    if (work) {
      runPending();
      continue;
    }
    clock.waitForDescriptor(state_->wake.descriptor(), seen, wakeAt);
  }
}

int MainLoop::wakeDescriptor() const { return state_->wake.descriptor(); }

MainLoop::Timer MainLoop::addTimer(Clock::Duration delay, Task task) {
  return state_->addTimer(state_, delay, false, std::move(task));
}

MainLoop::Timer MainLoop::addRepeatingTimer(Clock::Duration interval, Task task) {
  return state_->addTimer(state_, interval, true, std::move(task));
}

std::optional<Clock::MonotonicTime> MainLoop::nextTimerDeadline() const {
  std::lock_guard lock(state_->mutex);
  if (state_->schedule.empty()) return std::nullopt;
  return state_->schedule.begin()->first;
}

MainLoop::Timer::Timer(Timer&& other) noexcept
    : state_(std::exchange(other.state_, {})), id_(std::exchange(other.id_, 0)) {}

MainLoop::Timer& MainLoop::Timer::operator=(Timer&& other) noexcept {
  if (this == &other) return *this;
  cancel();
  state_ = std::exchange(other.state_, {});
  id_ = std::exchange(other.id_, 0);
  return *this;
}

MainLoop::Timer::~Timer() { cancel(); }

void MainLoop::Timer::cancel() {
  std::shared_ptr<State> state = state_.lock();
  state_.reset();
  if (!state) return;
  // The task is dropped after the mutex is released, since what it holds may use the loop.
  std::shared_ptr<const Task> task;
  std::lock_guard lock(state->mutex);
  task = state->removeTimer(id_);
}

bool MainLoop::Timer::isScheduled() const {
  std::shared_ptr<State> state = state_.lock();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->timers.count(id_) != 0;
}

}  // namespace vorn
