#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vorn/geometry/GeometryUtilities.h"
#include "vorn/system/Clock.h"
#include "vornui/Export.h"

/// Gestures from raw touches. A host feeds each touch of a view (down, move, up, with
/// its id, point and time) to a `GestureRecognizer`, which turns them into taps, pans and
/// pinches and hands each gesture event to its sink; a `GestureHandler` is what answers
/// them. Main thread only.
///
/// Coordinates are the view's: origin at its bottom left, x to the right, y up, in view
/// units, the same space as the diagram's screen side (docs/diagram-rendering.md). A pan's
/// translation alone has y pointing down: a finger moving up the view gives a negative y.

namespace vornui {

using Point = vorn::GeometryUtilities::Point;

/// What kind of gesture an event is, as one bit, so that a handler states what it takes
/// as a mask of them. The bits between are left for kinds that no recogniser here makes
/// (long press, mouse wheel, pointer hover).
enum class GestureRecognizerType : std::uint32_t {
  NONE = 0,
  /// A touch that went down and up in place; double taps are taps with a count of 2.
  TAP = 0x2,
  /// One finger moving.
  PAN = 0x4,
  /// Two fingers moving; a two-finger twist is a pinch whose touches circle its focal point.
  PINCH = 0x8,
  /// Touches handed on before a recogniser has decided what they are. Nothing here makes
  /// such events; a handler that sets the bit says it would take them.
  PRERECOGNIZED_TOUCHES = 0x800,
};

constexpr std::uint32_t maskOf(GestureRecognizerType type) { return static_cast<std::uint32_t>(type); }

enum class GestureState : int { POSSIBLE = 0, BEGAN = 1, CHANGED = 2, ENDED = 3 };

/// One event of a gesture. Taps arrive once, ended; pans and pinches arrive began, changed
/// as they move and ended when a finger lifts.
struct VORNUI_EXPORT Gesture {
  GestureRecognizerType type = GestureRecognizerType::NONE;
  GestureState state = GestureState::POSSIBLE;
  /// The touches of the gesture where they are now, first touch first.
  std::vector<Point> touches;
  /// Pan: the finger's move since the previous event of the pan (y down).
  Point translation{0, 0};
  /// Pinch: the midpoint of its two touches.
  Point focalPoint{0, 0};
  /// Pinch: the ratio of the fingers' distance to that of the previous event; 1 when
  /// either distance is zero.
  float scale = 1.0f;
  /// Tap: 1, or 2 for the second tap of a double tap.
  int tapCount = 0;

  /// The first touch, or an undefined point without touches.
  Point location() const { return touches.empty() ? Point::undefined() : touches.front(); }
};

/// Answers gestures; each operation answers whether it handled the gesture. The defaults
/// handle nothing.
class VORNUI_EXPORT GestureHandler {
public:
  virtual ~GestureHandler() = default;
  virtual bool handleTap(const Gesture&) { return false; }
  virtual bool handlePan(const Gesture&) { return false; }
  virtual bool handlePinch(const Gesture&) { return false; }
};

enum class TouchPhase { DOWN, MOVE, UP };

/// One raw touch as a host reports it.
struct VORNUI_EXPORT TouchEvent {
  TouchPhase phase = TouchPhase::DOWN;
  int id = 0;
  Point point{0, 0};
  vorn::Clock::MonotonicTime time{};
};

/// Turns the touches of one view into gestures.
///
/// One finger that goes down and up within `TAP_SLOP` of where it went down is a tap; a
/// second tap within `DOUBLE_TAP_INTERVAL` and `DOUBLE_TAP_SLOP` of the first has a count
/// of 2 (a third starts afresh). Taps are reported at once, so a double tap is a tap of
/// count 1 followed by one of count 2. One finger that moves farther is a pan: it begins
/// where the finger went down, and a change to where it is follows at once. A second
/// finger ends a pan and turns it into a pinch of the first two touches; a pinch ends when
/// either of them lifts. After a pan or pinch, nothing more is recognised until every
/// finger is up. Touches of unknown ids, and a repeated down of a known id, are ignored.
///
/// A host hands in the touches of one frame together (`touches`), as its platform reports
/// them: the moves of a frame make one pan or pinch event, so that a pinch whose two
/// fingers move at once is seen as one move of both.
class VORNUI_EXPORT GestureRecognizer {
public:
  using Sink = std::function<void(const Gesture&)>;

  /// How far (view units) a tap may move and still be a tap.
  static constexpr float TAP_SLOP = 10.0f;
  /// How far apart and how soon after each other the taps of a double tap are.
  static constexpr float DOUBLE_TAP_SLOP = 40.0f;
  static constexpr std::chrono::milliseconds DOUBLE_TAP_INTERVAL{300};

  explicit GestureRecognizer(Sink sink) : sink_(std::move(sink)) {}

  /// One frame of touches, in the order they happened.
  void touches(std::span<const TouchEvent> frame);

private:
  struct Touch {
    int id;
    Point start, last;
  };
  enum class Mode { IDLE, POSSIBLE_TAP, PANNING, PINCHING, SPENT };

  void touchDown(const TouchEvent& event);
  void flushMoves();
  void touchUp(const TouchEvent& event, std::size_t index);
  void emitPan(GestureState state, Point to);
  void emitPinch(GestureState state);
  Gesture pinchEvent(GestureState state) const;

  Sink sink_;
  std::vector<Touch> touches_;  // in the order they went down
  Mode mode_ = Mode::IDLE;
  // Which of the first two touches moved in the frame and wait to be reported.
  std::array<bool, 2> moved_{false, false};
  Point lastPanPoint_{0, 0};
  float lastPinchDistance_ = 0.0f;
  bool hasTap_ = false;
  int lastTapCount_ = 0;
  Point lastTapPoint_{0, 0};
  vorn::Clock::MonotonicTime lastTapTime_{};
};

/// What a pick at a point found: the picked object's bounds on screen, the point a tip
/// about it should point to, and its colour (0: none).
class VORNUI_EXPORT PickResult {
public:
  virtual ~PickResult() = default;
  const vorn::GeometryUtilities::Rect& getDisplayListNodeBounds() const { return bounds_; }
  void setDisplayListNodeBounds(vorn::GeometryUtilities::Rect bounds) { bounds_ = bounds; }
  Point getPreferredTargetLocation() const { return target_; }
  void setPreferredTargetLocation(Point target) { target_ = target; }
  std::uint32_t getColor() const { return color_; }
  void setColor(std::uint32_t color) { color_ = color; }

private:
  vorn::GeometryUtilities::Rect bounds_;
  Point target_ = Point::undefined();
  std::uint32_t color_ = 0;
};

}  // namespace vornui
