#include "transport/protocol/TimerCallback.h"

#include <chrono>

#include "vorn/events/Callbacks.h"
#include "vorn/system/Clock.h"

namespace transport {

namespace {

// The seconds since `start`, from the clock's own whole ticks: seconds read as doubles at
// the start and now would round apart, so that a timer could still wait on the tick that
// reaches its interval exactly.
double secondsSince(vorn::Clock::MonotonicTime start) {
  return std::chrono::duration<double>(vorn::Clock::current().monotonicNow() - start).count();
}

// Main thread only, as every timer operation is.
int repetitionCounter = 0;

}  // namespace

std::shared_ptr<TimerCallback> TimerCallback::create(std::shared_ptr<vorn::AbstractCallback> callback, double interval,
                                                     int repetitionId) {
  std::shared_ptr<TimerCallback> timer(new TimerCallback());
  timer->callback_ = std::move(callback);
  timer->startTime_ = vorn::Clock::current().monotonicNow();
  timer->interval_ = interval;
  timer->repetitionId_ = repetitionId;
  return timer;
}

int TimerCallback::getNewRepititionID() {
  ++repetitionCounter;
  if (repetitionCounter == 0) repetitionCounter = 1;
  return repetitionCounter;
}

TimerCallback::~TimerCallback() = default;

bool TimerCallback::isValid() const { return callback_ && callback_->isValid(); }

void TimerCallback::update() {
  if (firing_ || !isValid()) return;
  if (secondsSince(startTime_) < interval_) return;
  // The call may cancel this timer, which empties `callback_`: the copy keeps the bound
  // call alive until it has returned.
  std::shared_ptr<vorn::AbstractCallback> call = callback_;
  if (repetitionId_ == 0) callback_.reset();
  // A call that ticks the depot again would find this timer still due and fire it inside
  // itself, over and over. The mark goes also when a listener's exception leaves the call,
  // or the timer would never fire again.
  struct Firing {
    bool& firing;
    explicit Firing(bool& flag) : firing(flag) { firing = true; }
    Firing(const Firing&) = delete;
    Firing& operator=(const Firing&) = delete;
    ~Firing() { firing = false; }
  };
  {
    const Firing mark(firing_);
    call->invoke();
  }
  startTime_ = vorn::Clock::current().monotonicNow();
}

void TimerCallback::cancel() { callback_.reset(); }

}  // namespace transport
