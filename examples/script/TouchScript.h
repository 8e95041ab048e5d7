#pragma once

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "kro/render/AbstractRenderer.h"
#include "vorn/system/Clock.h"
#include "vornui/Gestures.h"

/// Gestures played as raw touches into a renderer, through the entry a host uses
/// (`kro::AbstractRenderer::handleTouches`), stamped with the time of a test clock that
/// moves one frame between touch frames. After each frame the renderer is validated, as
/// a host does before it draws. Points are view coordinates (y up). For tests, benches
/// and the viewer's scripts; main thread only.
namespace touch_script {

using vornui::Point;

class TouchScript {
public:
  /// The time between two frames of touches.
  static constexpr std::chrono::milliseconds FRAME{16};
  /// Before each gesture the clock moves this long, longer than a double tap's interval,
  /// so that a gesture never joins the one before it.
  static constexpr std::chrono::milliseconds PAUSE{400};
  /// How far from the centre a pinch's or a twist's fingers go down.
  static constexpr float FINGER_RADIUS = 60.0f;
  static constexpr int DEFAULT_STEPS = 8;

  TouchScript(kro::AbstractRenderer& renderer, vorn::TestClock& clock) : renderer_(renderer), clock_(clock) {}

  void tap(Point p) {
    pause();
    press(p);
  }
  void doubleTap(Point p) {
    pause();
    press(p);
    clock_.advance(FRAME);
    press(p);
  }
  /// One finger from `from` to `to`, in `steps` moves.
  void drag(Point from, Point to, int steps = DEFAULT_STEPS) {
    pause();
    steps = std::max(steps, 1);
    frame({{vornui::TouchPhase::DOWN, FIRST, from}});
    Point at = from;
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      at = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
      frame({{vornui::TouchPhase::MOVE, FIRST, at}});
    }
    frame({{vornui::TouchPhase::UP, FIRST, at}});
  }
  /// Two fingers on a level line through `centre`, their distance multiplied by `factor`.
  void pinch(Point centre, float factor, int steps = DEFAULT_STEPS) {
    twoFingers(centre, steps, [&](float t) { return std::pair{FINGER_RADIUS * (1 + (factor - 1) * t), 0.0f}; });
  }
  /// Two fingers on opposite sides of `centre`, turned about it by `degrees`
  /// (counter-clockwise positive).
  void twist(Point centre, float degrees, int steps = DEFAULT_STEPS) {
    const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
    twoFingers(centre, steps, [&](float t) { return std::pair{FINGER_RADIUS, radians * t}; });
  }

  /// One frame of raw touches as given, a frame after the one before; their times are
  /// set here.
  void frame(std::vector<vornui::TouchEvent> events) {
    clock_.advance(FRAME);
    for (auto& event : events) event.time = clock_.monotonicNow();
    renderer_.handleTouches(events);
    renderer_.validateNow();
  }

  /// The touch ids the gestures above use.
  static constexpr int FIRST = 1, SECOND = 2;

private:
  void pause() { clock_.advance(PAUSE); }
  void press(Point p) {
    frame({{vornui::TouchPhase::DOWN, FIRST, p}});
    frame({{vornui::TouchPhase::UP, FIRST, p}});
  }
  // `place` (t from 0 to 1) gives the fingers' distance from the centre and their turn.
  template <class Place>
  void twoFingers(Point centre, int steps, Place place) {
    pause();
    steps = std::max(steps, 1);
    const auto fingers = [&](float t) {
      const auto [radius, angle] = place(t);
      const float dx = radius * std::cos(angle), dy = radius * std::sin(angle);
      return std::pair{Point{centre.x - dx, centre.y - dy}, Point{centre.x + dx, centre.y + dy}};
    };
    auto [a, b] = fingers(0);
    frame({{vornui::TouchPhase::DOWN, FIRST, a}});
    frame({{vornui::TouchPhase::DOWN, SECOND, b}});
    for (int i = 1; i <= steps; ++i) {
      std::tie(a, b) = fingers(static_cast<float>(i) / static_cast<float>(steps));
      frame({{vornui::TouchPhase::MOVE, FIRST, a}, {vornui::TouchPhase::MOVE, SECOND, b}});
    }
    frame({{vornui::TouchPhase::UP, FIRST, a}, {vornui::TouchPhase::UP, SECOND, b}});
  }
  kro::AbstractRenderer& renderer_;
  vorn::TestClock& clock_;
};

}  // namespace touch_script
