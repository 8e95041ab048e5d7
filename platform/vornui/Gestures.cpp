/*
 * Each frame's touches update a list of fingers and a mode, and the emit functions build the
 * events from these and pass them to the sink. A move only stores the finger's point and marks it;
 * the marks become an event when a down or up arrives or the frame ends. The list keeps the order
 * in which fingers went down, so a pan reads its first entry and a pinch its first two. Once a
 * gesture has ended, SPENT blocks recognition until the list is empty.
 */
#include "vornui/Gestures.h"

#include <algorithm>
#include <cmath>

namespace vornui {

namespace {

float distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

Point midpoint(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

}  // namespace

void GestureRecognizer::touches(std::span<const TouchEvent> frame) {
  for (const TouchEvent& event : frame) {
    const auto found = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == event.id; });
    const auto index = static_cast<std::size_t>(found - touches_.begin());
    if (event.phase == TouchPhase::MOVE) {
      if (found == touches_.end()) continue;
      found->last = event.point;
      // A third or later finger has its position kept but causes no move event.
      if (index < moved_.size()) moved_[index] = true;
      continue;
    }
    // What moved before a finger went down or up is reported first.
    flushMoves();
    if (event.phase == TouchPhase::DOWN && found == touches_.end()) touchDown(event);
    if (event.phase == TouchPhase::UP && found != touches_.end()) touchUp(event, index);
  }
  flushMoves();
}

void GestureRecognizer::touchDown(const TouchEvent& event) {
  touches_.push_back({event.id, event.point, event.point});
  if (touches_.size() == 1) {
    if (mode_ == Mode::IDLE) mode_ = Mode::POSSIBLE_TAP;
    return;
  }
  // A finger added while others remain down after a gesture starts nothing, yet it is stored and
  // must lift too before IDLE returns.
  if (touches_.size() != 2 || (mode_ != Mode::POSSIBLE_TAP && mode_ != Mode::PANNING)) return;
  if (mode_ == Mode::PANNING) emitPan(GestureState::ENDED, touches_.front().last);
  hasTap_ = false;
  mode_ = Mode::PINCHING;
  // Set here because emitPinch skips a zero distance: two fingers on one point would otherwise
  // leave an earlier pinch's distance as the base for scaling.
  lastPinchDistance_ = distance(touches_[0].last, touches_[1].last);
  emitPinch(GestureState::BEGAN);
}

void GestureRecognizer::flushMoves() {
  const bool first = moved_[0], any = moved_[0] || moved_[1];
  moved_ = {false, false};
  if (!any) return;
  switch (mode_) {
    case Mode::POSSIBLE_TAP:
      // Measured from where the finger went down, not from frame to frame: two moves of 6 units in
      // one direction make 12 and start a pan, while exactly 10 does not.
      if (!first || distance(touches_[0].start, touches_[0].last) <= TAP_SLOP) return;
      hasTap_ = false;
      mode_ = Mode::PANNING;
      // The pan begins where the finger went down, so that a handler asks what lies
      // there, and at once moves by the slop, so that no move is lost.
      lastPanPoint_ = touches_[0].start;
      emitPan(GestureState::BEGAN, touches_[0].start);
      emitPan(GestureState::CHANGED, touches_[0].last);
      return;
    case Mode::PANNING:
      if (first) emitPan(GestureState::CHANGED, touches_[0].last);
      return;
    case Mode::PINCHING:
      emitPinch(GestureState::CHANGED);
      return;
    case Mode::IDLE:
    case Mode::SPENT:
      return;
  }
}

void GestureRecognizer::touchUp(const TouchEvent& event, std::size_t index) {
  touches_[index].last = event.point;
  if (mode_ == Mode::POSSIBLE_TAP && touches_.size() == 1) {
    // Time is counted from lift to lift. As the previous count must be 1, taps lifted at 0, 200
    // and 400 ms in one place count 1, 2 and 1.
    const bool second = hasTap_ && lastTapCount_ == 1 && event.time - lastTapTime_ <= DOUBLE_TAP_INTERVAL &&
                        distance(lastTapPoint_, event.point) <= DOUBLE_TAP_SLOP;
    lastTapCount_ = second ? 2 : 1;
    hasTap_ = true;
    lastTapPoint_ = event.point;
    lastTapTime_ = event.time;
    Gesture tap;
    tap.type = GestureRecognizerType::TAP;
    tap.state = GestureState::ENDED;
    tap.touches = {event.point};
    tap.tapCount = lastTapCount_;
    mode_ = Mode::SPENT;
    sink_(tap);
  } else if (mode_ == Mode::PANNING && index == 0) {
    mode_ = Mode::SPENT;
    emitPan(GestureState::ENDED, event.point);
  } else if (mode_ == Mode::PINCHING && index < 2) {
    mode_ = Mode::SPENT;
    emitPinch(GestureState::ENDED);
  }
  // Erased only after the events above, since pinchEvent reads both touches.
  touches_.erase(touches_.begin() + static_cast<std::ptrdiff_t>(index));
  if (touches_.empty()) mode_ = Mode::IDLE;
}

void GestureRecognizer::emitPan(GestureState state, Point to) {
  Gesture pan;
  pan.type = GestureRecognizerType::PAN;
  pan.state = state;
  pan.touches = {to};
  // Pan translations have y pointing down, against the view's y.
  pan.translation = {to.x - lastPanPoint_.x, lastPanPoint_.y - to.y};
  lastPanPoint_ = to;
  sink_(pan);
}

Gesture GestureRecognizer::pinchEvent(GestureState state) const {
  Gesture pinch;
  pinch.type = GestureRecognizerType::PINCH;
  pinch.state = state;
  pinch.touches = {touches_[0].last, touches_[1].last};
  pinch.focalPoint = midpoint(touches_[0].last, touches_[1].last);
  return pinch;
}

void GestureRecognizer::emitPinch(GestureState state) {
  Gesture pinch = pinchEvent(state);
  const float now = distance(pinch.touches[0], pinch.touches[1]);
  // Distances of 100, 0 and 120 give scales of 1 and then 1.2, because the zero is skipped and 100
  // stays the base.
  if (state == GestureState::CHANGED && lastPinchDistance_ > 0 && now > 0 && std::isfinite(now)) {
    pinch.scale = now / lastPinchDistance_;
  }
  if (now > 0 && std::isfinite(now)) lastPinchDistance_ = now;
  sink_(pinch);
}

}  // namespace vornui
