#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "plavex/DisplayList.h"
#include "vorn/system/Clock.h"
#include "vorn/system/MainLoop.h"
#include "vornui/Export.h"

/// View transitions and their animations. A transition says how long a change of view
/// takes and how its progress is eased; an animation moves one view transform from its
/// start to its target; the driver runs a set of animations on the core's clock, ticked
/// by a timer on the main loop. Main thread only.

namespace vornui {

/// One eased stretch of a transition, over a part (start to end, 0 to 1) of it.
struct VORNUI_EXPORT TransitionPhase {
  /// 2: ease in and out; any other value: linear.
  int type = 2;
  double start = 0.0, end = 1.0;
  /// The eased progress of this phase at a transition progress t (0 to 1).
  double ease(double t) const;
};

struct VORNUI_EXPORT Transition {
  /// 8: the view moves to its new transform over the transition.
  static constexpr int VIEW = 8;
  int type = VIEW;
  double start = 0.0, end = 0.25;  // seconds
  std::vector<TransitionPhase> phases{TransitionPhase{}};

  /// The standard view transition: type 8 over 0.25 s with one phase of type 2.
  static Transition standardView() { return {}; }
  std::chrono::duration<double> duration() const { return std::chrono::duration<double>(end - start); }
  /// The eased progress at a fraction of the duration, through the last phase that has begun.
  double progressAt(double fraction) const;
};

/// Moves one view transform from its start to its target. The transform is held weakly:
/// a display list drawn anew or let go of while the animation runs takes its transform
/// with it, and the animation then moves nothing.
class VORNUI_EXPORT Animation {
public:
  static std::shared_ptr<Animation> create(std::weak_ptr<plavex::CVAnimate> node) {
    return std::make_shared<Animation>(std::move(node));
  }
  explicit Animation(std::weak_ptr<plavex::CVAnimate> node) : node_(std::move(node)) {}
  void setProgress(double progress) {
    if (const auto node = node_.lock()) node->setProgress(static_cast<float>(progress));
  }

private:
  std::weak_ptr<plavex::CVAnimate> node_;
};

/// Animations that run together.
class VORNUI_EXPORT CompositeAnimation {
public:
  void addAnimation(std::shared_ptr<Animation> animation) { animations_.push_back(std::move(animation)); }
  bool isEmpty() const { return animations_.empty(); }
  void setProgress(double progress) {
    for (const auto& animation : animations_) animation->setProgress(progress);
  }

private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

/// Runs one composite animation at a time over a transition: a repeating timer on the
/// loop reads the clock at each frame, so the loop's wake descriptor stays armed while an
/// animation runs and a test moves it with the test clock. `onFrame` runs after each step.
/// The loop and the clock are held by reference: both outlive the driver, and so every
/// renderer that was given it. `onFrame` may start the next animation itself.
class VORNUI_EXPORT AnimationDriver {
public:
  static constexpr std::chrono::milliseconds FRAME{16};

  AnimationDriver(vorn::MainLoop& loop, vorn::Clock& clock) : loop_(loop), clock_(clock) {}
  /// Starts `animation`, replacing one still running (which jumps to its end, and calls
  /// its `onFrame` once more), at its beginning at once: a view that both move stays where
  /// the new one starts it.
  void start(std::shared_ptr<CompositeAnimation> animation, const Transition& transition,
             std::function<void()> onFrame);
  bool isRunning() const { return animation_ != nullptr; }
  /// One frame: moves the animation to the clock's time; ends it at its duration.
  void tick();

private:
  vorn::MainLoop& loop_;
  vorn::Clock& clock_;
  std::shared_ptr<CompositeAnimation> animation_;
  Transition transition_;
  vorn::Clock::MonotonicTime started_{};
  // By handle: a frame that runs it keeps it while a start from within it lets go of it.
  std::shared_ptr<std::function<void()>> onFrame_;
  vorn::MainLoop::Timer timer_;
};

}  // namespace vornui
