#include "vorn/system/OperationManager.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorn {

/// Shared with the thread, so that a thread left to end by itself (the manager was
/// destroyed from inside one of its operations) still finds it.
struct OperationManager::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Operation>> queue;
  bool running = false;  // an operation is in `run`
  bool stopping = false;
  std::thread thread;

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      std::shared_ptr<Operation> operation = std::move(queue.front());
      queue.pop_front();
      running = true;
      lock.unlock();
      runOne(*operation);
      // The last handle may go here, and with it whatever the operation held; that must
      // not happen under the lock, since it may add operations again.
      operation.reset();
      lock.lock();
      running = false;
    }
  }

  static void runOne(Operation& operation) {
    operation.executing_.store(true, std::memory_order_release);
    operation.run();
    operation.executing_.store(false, std::memory_order_release);
    operation.finished_.store(true, std::memory_order_release);
  }
};

OperationManager::OperationManager() : state_(std::make_shared<State>()) {}

OperationManager::~OperationManager() {
  std::deque<std::shared_ptr<Operation>> dropped;
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  // What waits goes now, outside the lock, while the running operation may still finish;
  // each hears that it will not run, so that nothing waits on it for ever.
  for (const auto& operation : dropped) operation->dropped();
  dropped.clear();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

void OperationManager::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(operation));
    if (!state_->thread.joinable()) state_->thread = std::thread([state = state_] { state->serve(); });
  }
  state_->wake.notify_one();
}

std::size_t OperationManager::getOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + (state_->running ? 1 : 0);
}

}  // namespace vorn
