#include "vornui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vornui {

double TransitionPhase::ease(double t) const {
  const double span = end - start;
  const double local = span > 0 ? std::clamp((t - start) / span, 0.0, 1.0) : 1.0;
  if (type != 2) return local;
  return 0.5 - 0.5 * std::cos(local * std::numbers::pi);
}

double Transition::progressAt(double fraction) const {
  fraction = std::clamp(fraction, 0.0, 1.0);
  const TransitionPhase* current = nullptr;
  for (const auto& phase : phases) {
    if (phase.start <= fraction) current = &phase;
  }
  return current != nullptr ? current->ease(fraction) : fraction;
}

void AnimationDriver::start(std::shared_ptr<CompositeAnimation> animation, const Transition& transition,
                            std::function<void()> onFrame) {
  // The replaced animation ends at its target, a last step that its own callback hears of
  // once the new one has started.
  std::shared_ptr<std::function<void()>> replacedFrame;
  if (animation_) {
    animation_->setProgress(1.0);
    replacedFrame = std::move(onFrame_);
  }
  animation_ = std::move(animation);
  transition_ = transition;
  onFrame_ = onFrame ? std::make_shared<std::function<void()>>(std::move(onFrame)) : nullptr;
  // A view that the replaced animation moves too took its new start before that one
  // jumped to its end, which now shows the new target: it goes back to where it began.
  if (animation_) animation_->setProgress(transition_.progressAt(0.0));
  started_ = clock_.monotonicNow();
  timer_ = loop_.addRepeatingTimer(FRAME, [this] { tick(); });
  if (replacedFrame) (*replacedFrame)();
}

void AnimationDriver::tick() {
  if (!animation_) return;
  const std::chrono::duration<double> elapsed = clock_.monotonicNow() - started_;
  const double total = transition_.duration().count();
  const double fraction = total > 0 ? elapsed.count() / total : 1.0;
  animation_->setProgress(transition_.progressAt(fraction));
  if (fraction >= 1.0) {
    animation_.reset();
    timer_.cancel();
  }
  // The callback may start the next animation, which replaces it: the driver lets go of
  // it then, and this handle keeps it until it returns. The callback itself runs, not a
  // copy, so that what it holds carries from frame to frame.
  if (onFrame_) {
    const auto frame = onFrame_;
    (*frame)();
  }
}

}  // namespace vornui
