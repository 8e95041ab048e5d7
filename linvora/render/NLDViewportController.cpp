#include "linvora/render/NLDViewportController.h"

#include <cmath>
#include <numbers>

#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

using vornui::GestureState;
using vornui::Point;

namespace {

// A finger's move counts as across its radius when the cosine of the angle between the
// two lies within this of zero (60 to 120 degrees).
constexpr float ACROSS_RADIUS = 0.5f;
constexpr float FULL_TURN = 2.0f * std::numbers::pi_v<float>;

Point unit(Point from, Point to) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return {0, 0};
  return {dx / length, dy / length};
}

float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// The direction of p seen from c, in [0, 2π).
float directionOf(Point c, Point p) {
  const float angle = std::atan2(p.y - c.y, p.x - c.x);
  return angle < 0 ? angle + FULL_TURN : angle;
}

// The turn from direction a to direction b, taken the short way: in (-π, π].
float shortTurn(float from, float to) {
  float turn = to - from;
  if (turn > std::numbers::pi_v<float>) turn -= FULL_TURN;
  if (turn <= -std::numbers::pi_v<float>) turn += FULL_TURN;
  return turn;
}

}  // namespace

std::shared_ptr<NLDViewportController> NLDViewportController::create(std::shared_ptr<RendererModel> model) {
  auto controller = std::make_shared<NLDViewportController>();
  controller->setRendererModel(std::move(model));
  return controller;
}

void NLDViewportController::setControllerOperations(const std::shared_ptr<ControllerOperations>& operations) {
  renderer_ = std::dynamic_pointer_cast<NodeLinkDiagramRenderer>(operations);
}

bool NLDViewportController::handleTap(const vornui::Gesture& tap) {
  if (!isEnabled() || tap.tapCount != 2) return false;
  const auto renderer = renderer_.lock();
  if (!renderer) return false;
  renderer->fitToView();
  return true;
}

bool NLDViewportController::handlePan(const vornui::Gesture& pan) {
  const auto renderer = renderer_.lock();
  if (!renderer) return false;
  return renderer->panBy(-pan.translation.x, pan.translation.y, pan.state == GestureState::ENDED);
}

bool NLDViewportController::handlePinch(const vornui::Gesture& pinch) {
  const auto renderer = renderer_.lock();
  if (!renderer) return false;
  if (!isEnabled()) {
    // Disabled while its pinch was under way: the end still reaches this controller alone,
    // and without it the view would stay zoomed beyond its range and a twist open.
    if (pinch.state == GestureState::ENDED) endPinch(*renderer);
    return false;
  }
  const bool twoTouches = pinch.touches.size() > 1;
  const bool active = pinch.state != GestureState::ENDED && twoTouches;
  if (active && pinch.state == GestureState::BEGAN) {
    // A twist whose end never came is over once the next pinch begins, lest its turn
    // outlast it: the next commit would turn the nodes again.
    if (rotating_) {
      rotating_ = false;
      renderer->endRotation();
    }
    pinchCentre_ = pinch.focalPoint;
    rotationDecided_ = !rotationEnabled_;
    if (!rotationEnabled_) rotating_ = false;
  } else if (!rotationDecided_ && twoTouches) {
    // Deciding needs both fingers' moves; an event without them leaves it open.
    rotating_ = isRotationGesture(pinchCentre_, previousTouch1_, pinch.touches[0], previousTouch2_, pinch.touches[1]);
    rotationDecided_ = true;
    if (rotating_) renderer->beginRotation({pinchCentre_.x, pinchCentre_.y});
  }
  if (rotationDecided_) {
    if (!rotating_) {
      renderer->pinchZoom(pinch.scale, pinchCentre_, !active);
    } else if (twoTouches) {
      renderer->rotateBy(
          rotationAngle(pinchCentre_, previousTouch1_, pinch.touches[0], previousTouch2_, pinch.touches[1]));
    }
  }
  if (active) {
    previousTouch1_ = pinch.touches[0];
    previousTouch2_ = pinch.touches[1];
  } else if (rotating_) {
    renderer->endRotation();
    rotating_ = false;
  }
  return true;
}

void NLDViewportController::gestureAbandoned(vornui::GestureRecognizerType type) {
  // No end will come, and no controller is left to give one: the renderer would keep a
  // twist's starts, turning the nodes again at every later commit, and an elastic pan or
  // zoom would stay beyond the view's range. Each ends as at a lift, with no further move.
  const auto renderer = renderer_.lock();
  if (!renderer) return;
  if (type == vornui::GestureRecognizerType::PAN) {
    renderer->panBy(0.0f, 0.0f, true);
  } else if (type == vornui::GestureRecognizerType::PINCH) {
    endPinch(*renderer);
  }
}

void NLDViewportController::endPinch(NodeLinkDiagramRenderer& renderer) {
  if (rotating_) {
    rotating_ = false;
    renderer.endRotation();
  } else {
    renderer.pinchZoom(1.0f, pinchCentre_, true);
  }
}

bool NLDViewportController::isRotationGesture(Point centre, Point p1, Point q1, Point p2, Point q2) {
  const Point a = unit(centre, p1), b = unit(p1, q1), d = unit(centre, p2), e = unit(p2, q2);
  // A finger at the centre has no radius to move across.
  if ((a.x == 0 && a.y == 0) || (d.x == 0 && d.y == 0)) return false;
  if (std::abs(dot(a, b)) > ACROSS_RADIUS || std::abs(dot(d, e)) > ACROSS_RADIUS) return false;
  return dot(b, e) < 0;
}

float NLDViewportController::rotationAngle(Point centre, Point p1, Point q1, Point p2, Point q2) {
  const float d1 = shortTurn(directionOf(centre, p1), directionOf(centre, q1));
  const float d2 = shortTurn(directionOf(centre, p2), directionOf(centre, q2));
  return d1 > 0 ? std::max(d1, d2) : std::min(d1, d2);
}

}  // namespace kro
