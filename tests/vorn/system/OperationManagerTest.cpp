#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/system/OperationManager.h"

namespace {

using testing::ElementsAre;

/// What the operations of a test did, in order, and a way to wait for it.
struct Journal {
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
    changed.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entries.size() >= count; });
    return entries;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;
};

class Step : public vorn::Operation {
public:
  Step(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  void run() override {
    journal_.add(name_ + (isCancelled() ? " cancelled" : "") + (isExecuting() ? "" : " not executing"));
  }
  void dropped() override { journal_.add(name_ + " dropped"); }

private:
  Journal& journal_;
  std::string name_;
};

/// Holds its queue's thread until the test opens the gate.
class Gate : public vorn::Operation {
public:
  void run() override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(OperationManager, RunsItsOperationsOneAtATimeInOrderCancelledOnesIncluded) {
  Journal journal;
  vorn::OperationManager queue;
  auto gate = std::make_shared<Gate>();
  auto first = std::make_shared<Step>(journal, "first");
  auto second = std::make_shared<Step>(journal, "second");
  queue.addOperation(gate);
  queue.addOperation(first);
  queue.addOperation(second);
  queue.addOperation(nullptr);
  while (!gate->isExecuting()) std::this_thread::yield();
  EXPECT_EQ(queue.getOperationCount(), 3u);  // the gate that runs and the two that wait
  second->cancel();                          // while it waits: it still runs, and sees the mark
  gate->open();
  EXPECT_THAT(journal.waitFor(2), ElementsAre("first", "second cancelled"));

  EXPECT_TRUE(first->isFinished());
  first->reset();
  EXPECT_FALSE(first->isFinished());
  queue.addOperation(first);
  EXPECT_THAT(journal.waitFor(3), ElementsAre("first", "second cancelled", "first"));
}

TEST(OperationManager, EachManagerKeepsItsOwnOrderBesideTheOthers) {
  Journal journal;
  vorn::OperationManager blocked;
  vorn::OperationManager free;
  auto gate = std::make_shared<Gate>();
  blocked.addOperation(gate);
  blocked.addOperation(std::make_shared<Step>(journal, "after the gate"));
  free.addOperation(std::make_shared<Step>(journal, "beside"));
  EXPECT_THAT(journal.waitFor(1), ElementsAre("beside"));
  gate->open();
  EXPECT_THAT(journal.waitFor(2), ElementsAre("beside", "after the gate"));
}

// What waits hears that it will not run, once for each time it was added; the one that
// runs finishes and hears nothing.
TEST(OperationManager, GoingAwayDropsWhatWaitsAndLetsTheRunningOneFinish) {
  Journal journal;
  auto gate = std::make_shared<Gate>();
  auto dropped = std::make_shared<Step>(journal, "waiting");
  std::thread opener;
  {
    vorn::OperationManager queue;
    queue.addOperation(gate);
    queue.addOperation(dropped);
    queue.addOperation(dropped);
    while (!gate->isExecuting()) std::this_thread::yield();
    // Opens the gate once the going manager has let go of what waits, while it waits
    // for the running gate.
    opener = std::thread([&] {
      while (dropped.use_count() > 1) std::this_thread::yield();
      gate->open();
    });
  }
  opener.join();
  EXPECT_TRUE(gate->isFinished());
  EXPECT_FALSE(dropped->isFinished());
  EXPECT_THAT(journal.entries, ElementsAre("waiting dropped", "waiting dropped"));
}

}  // namespace
