// The animation driver on the test clock: a frame callback that starts the next animation,
// at the end of its own or in the middle of it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "vorn/system/MainLoop.h"
#include "vornui/Animation.h"

namespace {

using namespace std::chrono_literals;
using vornui::AnimationDriver;
using vornui::CompositeAnimation;
using vornui::Transition;

/// A view transform and an animation that moves it from x = 0 to x = `target`.
struct Move {
  std::shared_ptr<plavex::CVAnimate> view = std::make_shared<plavex::CVAnimate>();
  std::shared_ptr<CompositeAnimation> animation = std::make_shared<CompositeAnimation>();

  explicit Move(float target) {
    view->SetTranslationTo(target, 0, 0);
    animation->addAnimation(vornui::Animation::create(view));
  }
  float x() const { return view->translation[0]; }
};

/// A frame callback that notes whether the driver let go of it while it ran: the callback
/// that runs is the one a driver still holds, until it returns.
struct Frame {
  inline static const Frame* running = nullptr;
  inline static int endedWhileRunning = 0;

  std::function<void()> body;
  ~Frame() {
    if (running == this) ++endedWhileRunning;
  }
  Frame(std::function<void()> b) : body(std::move(b)) {}  // NOLINT: made where a callback is
  Frame(const Frame& other) : body(other.body) {}
  void operator()() const {
    const Frame* outer = std::exchange(running, this);
    body();
    running = outer;
  }
};

struct Driver : testing::Test {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  vorn::MainLoop loop;
  AnimationDriver driver{loop, clock};

  void SetUp() override { Frame::endedWhileRunning = 0; }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      clock.advance(AnimationDriver::FRAME);
      loop.runPending();
    }
  }
};

TEST_F(Driver, AFrameCallbackThatStartsTheNextAnimationAtItsLastFrameRunsItToItsEnd) {
  Move first(100), second(200);
  int firstFrames = 0, secondFrames = 0;
  driver.start(first.animation, Transition::standardView(), Frame([&] {
                 ++firstFrames;
                 if (!driver.isRunning() && first.x() == 100) {
                   driver.start(second.animation, Transition::standardView(), Frame([&] { ++secondFrames; }));
                 }
               }));
  frames(40);
  EXPECT_EQ(first.x(), 100);
  EXPECT_EQ(second.x(), 200);
  EXPECT_GT(secondFrames, 1);
  EXPECT_FALSE(driver.isRunning());
  EXPECT_EQ(Frame::endedWhileRunning, 0);
}

TEST_F(Driver, AFrameCallbackThatReplacesItsOwnAnimationHearsOfItsEndOnce) {
  Move first(100), second(200);
  int firstFrames = 0;
  driver.start(first.animation, Transition::standardView(), Frame([&] {
                 ++firstFrames;
                 if (firstFrames == 3) driver.start(second.animation, Transition::standardView(), Frame([] {}));
               }));
  frames(40);
  // The replaced animation jumped to its end, and its callback heard of it once more.
  EXPECT_EQ(first.x(), 100);
  EXPECT_EQ(firstFrames, 4);
  EXPECT_EQ(second.x(), 200);
  EXPECT_FALSE(driver.isRunning());
  EXPECT_EQ(Frame::endedWhileRunning, 0);
}

TEST_F(Driver, AFrameCallbackKeepsWhatItHoldsFromFrameToFrame) {
  Move move(100);
  std::vector<int> counted;
  driver.start(move.animation, Transition::standardView(),
               [&counted, frame = 0]() mutable { counted.push_back(++frame); });
  frames(40);
  ASSERT_GT(counted.size(), 1u);
  for (std::size_t i = 0; i < counted.size(); ++i) EXPECT_EQ(counted[i], static_cast<int>(i) + 1) << i;
}

}  // namespace
