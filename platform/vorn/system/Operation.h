#pragma once

#include <atomic>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"

namespace vorn {

/// One piece of work that an `OperationManager` runs on its thread.
///
/// A subclass puts its work in `run`. The operation is handed to a queue with
/// `OperationManager::addOperation` and run there once per time it was added, cancelled
/// or not: an operation decides in `run` what a cancel means (usually: report that it was
/// cancelled and stop), so that whoever waits on it always hears back. A queue that goes
/// before running it calls `dropped` instead.
///
/// The marks (cancelled, executing, finished) are atomic: the thread that owns the
/// operation may cancel it and read them while the queue's thread runs it. Everything
/// else of a subclass is the subclass's to guard; a queue hands its results to the main
/// thread by posting (`ResourceManager::dispatchEventOnMain`), which orders what `run`
/// wrote before what the main thread reads.
class VORN_EXPORT Operation : public virtual EventDispatcher {
public:
  ~Operation() override = default;

  /// The work, on the queue's thread.
  virtual void run() = 0;

  /// Clears the finished mark, so that the operation reads as not yet run when it is
  /// added to a queue again; the cancel mark stays. A subclass that overrides it calls
  /// this one.
  virtual void reset();

  /// Called in place of `run` when the queue goes with the operation still waiting on
  /// it, on the thread that lets the queue go: the operation's last chance to tell
  /// whoever waits on it that it will not run. Whatever was to add the operation again
  /// and goes before it does (a timer) calls it too. Does nothing unless overridden.
  virtual void dropped();

  /// Marks the operation cancelled. It does not stop a `run` in progress nor take the
  /// operation off its queue; `run` reads the mark.
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  /// True while the queue runs it.
  bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
  /// True once a `run` has returned, until `reset`.
  bool isFinished() const { return finished_.load(std::memory_order_acquire); }

protected:
  Operation() = default;

private:
  friend class OperationManager;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace vorn
