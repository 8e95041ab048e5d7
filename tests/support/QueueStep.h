#pragma once

#include <chrono>
#include <future>

#include "vorn/system/Operation.h"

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

}  // namespace testsupport
