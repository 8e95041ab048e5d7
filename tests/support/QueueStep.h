#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "support/RunSteadily.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/Operation.h"
#include "vorn/system/OperationManager.h"

namespace testsupport {

/// A step on a connection's queue: it tells when the queue reached it, then waits until
/// it is opened, so that a test knows what the queue has run before it.
class QueueStep : public vorn::Operation {
public:
  void run() override {
    reached_.set_value();
    opened_.wait();
  }
  void open() { open_.set_value(); }
  bool reached(std::chrono::seconds patience = std::chrono::seconds(20)) {
    return reached_.get_future().wait_for(patience) == std::future_status::ready;
  }

private:
  std::promise<void> reached_;
  std::promise<void> open_;
  std::shared_future<void> opened_{open_.get_future().share()};
};

/// Has the connection's `queue` read the answer that `release` lets go at the server, while
/// the main loop has not yet handed it to its manager: the test acts in between.
inline void readWithoutHandling(vorn::OperationManager& queue, const std::function<void()>& release,
                                std::chrono::seconds patience = std::chrono::seconds(20)) {
  auto hold = std::make_shared<QueueStep>();
  queue.addOperation(hold);
  ASSERT_TRUE(hold->reached(patience));
  release();
  // The answer's reading waits behind the held step.
  ASSERT_TRUE(runSteadily([&] { return queue.getOperationCount() >= 2; }, patience));
  auto after = std::make_shared<QueueStep>();
  after->open();
  queue.addOperation(after);
  hold->open();
  ASSERT_TRUE(after->reached(patience));
}

/// Has the connection's `queue` run every operation it holds, and the main loop every task
/// they handed over, until neither holds any more work. The queue's thread does not wake
/// the main loop as it empties, so a wait for its count alone could wait for good; and one
/// round of the loop may post the next step of a chain, or add an operation.
///
/// A round puts a step of its own on the queue, waits until the queue reaches it (all
/// that came before has run), then runs the main loop's waiting tasks. A round is quiet
/// when no task waits after it and the queue holds nothing but, perhaps, that step on its
/// way out; two quiet rounds in a row settle it. Gives up after `patience`.
inline void settle(vorn::OperationManager& queue, std::chrono::seconds patience = std::chrono::seconds(20)) {
  vorn::MainLoop& loop = vorn::MainLoop::current();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int quietRounds = 0;
  while (quietRounds < 2) {
    if (std::chrono::steady_clock::now() > deadline) FAIL() << "the connection's queue did not settle";
    auto mark = std::make_shared<QueueStep>();
    mark->open();
    queue.addOperation(mark);
    ASSERT_TRUE(mark->reached(patience));
    loop.runPending();
    // The loop's descriptor is readable while a task waits for it.
    pollfd waiting{loop.wakeDescriptor(), POLLIN, 0};
    const bool quiet = queue.getOperationCount() <= 1 && ::poll(&waiting, 1, 0) == 0;
    quietRounds = quiet ? quietRounds + 1 : 0;
  }
}

}  // namespace testsupport
