// Gesture recognition from raw touches: taps and double taps by time and distance, pans
// and pinches as increments since their previous event.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "vornui/Gestures.h"

namespace {

using namespace std::chrono_literals;
using vornui::Gesture;
using vornui::GestureRecognizerType;
using vornui::GestureState;
using vornui::TouchPhase;

/// A recogniser whose gestures are kept, fed touches at a time that moves by hand.
struct Touches {
  std::vector<Gesture> gestures;
  vornui::GestureRecognizer recognizer{[this](const Gesture& g) { gestures.push_back(g); }};
  vorn::Clock::MonotonicTime now{};

  void send(std::vector<std::tuple<TouchPhase, int, vornui::Point>> frame) {
    now += 16ms;
    std::vector<vornui::TouchEvent> events;
    for (const auto& [phase, id, point] : frame) events.push_back({phase, id, point, now});
    recognizer.touches(events);
  }
  void tap(vornui::Point p) {
    send({{TouchPhase::DOWN, 1, p}});
    send({{TouchPhase::UP, 1, p}});
  }
  std::vector<GestureState> states(GestureRecognizerType type) const {
    std::vector<GestureState> result;
    for (const auto& g : gestures) {
      if (g.type == type) result.push_back(g.state);
    }
    return result;
  }
};

TEST(Taps, CountTwoOnlyCloseInTimeAndPlace) {
  struct Case {
    std::chrono::milliseconds gap;
    float distance;
    int secondCount;
  };
  // Each tap takes two frames: a gap of 268 ms puts the second lift 300 ms after the first.
  for (const Case c : {Case{100ms, 0, 2}, Case{250ms, 30, 2}, Case{268ms, 0, 2}, Case{100ms, 40, 2}, Case{269ms, 0, 1},
                       Case{400ms, 0, 1}, Case{100ms, 60, 1}}) {
    Touches touches;
    touches.tap({100, 100});
    touches.now += c.gap;
    touches.tap({100 + c.distance, 100});
    ASSERT_EQ(touches.gestures.size(), 2u);
    EXPECT_EQ(touches.gestures[0].tapCount, 1);
    EXPECT_EQ(touches.gestures[1].tapCount, c.secondCount) << c.gap.count() << " ms, " << c.distance;
  }
  // A third tap starts afresh; a finger that moved past the slop is no tap.
  Touches touches;
  for (int i = 0; i < 3; ++i) touches.tap({100, 100});
  EXPECT_EQ(touches.gestures.back().tapCount, 1);
  touches.send({{TouchPhase::DOWN, 1, {0, 0}}});
  touches.send({{TouchPhase::MOVE, 1, {10, 0}}});  // to the slop and no farther: a tap
  touches.send({{TouchPhase::UP, 1, {10, 0}}});
  EXPECT_EQ(touches.states(GestureRecognizerType::TAP).size(), 4u);
  touches.send({{TouchPhase::DOWN, 1, {0, 0}}});
  touches.send({{TouchPhase::MOVE, 1, {11, 0}}});
  touches.send({{TouchPhase::UP, 1, {11, 0}}});
  EXPECT_EQ(touches.gestures.size(), 4u + 3u);  // the four taps, then a pan
}
TEST(Taps, AfterAPanOrAPinchCountOneAgain) {
  // A tap, then a pan or a pinch, then a tap close in time and place: the pan or the
  // pinch between makes the last tap a first one.
  const std::vector<std::vector<std::tuple<TouchPhase, int, vornui::Point>>> pan = {
      {{TouchPhase::DOWN, 1, {100, 100}}}, {{TouchPhase::MOVE, 1, {130, 100}}}, {{TouchPhase::UP, 1, {130, 100}}}};
  const std::vector<std::vector<std::tuple<TouchPhase, int, vornui::Point>>> pinch = {
      {{TouchPhase::DOWN, 1, {90, 100}}},
      {{TouchPhase::DOWN, 2, {110, 100}}},
      {{TouchPhase::UP, 1, {90, 100}}, {TouchPhase::UP, 2, {110, 100}}}};
  for (const auto& between : {pan, pinch}) {
    Touches touches;
    touches.tap({100, 100});
    for (const auto& frame : between) touches.send(frame);
    touches.tap({100, 100});
    ASSERT_EQ(touches.gestures.back().type, GestureRecognizerType::TAP);
    EXPECT_EQ(touches.gestures.back().tapCount, 1) << touches.gestures.size() << " gestures";
  }
}

TEST(Pans, BeginWhereTheFingerWentDownAndMoveInIncrementsWithYDown) {
  Touches touches;
  touches.send({{TouchPhase::DOWN, 1, {100, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {105, 100}}});  // within the slop: nothing yet
  EXPECT_TRUE(touches.gestures.empty());
  touches.send({{TouchPhase::MOVE, 1, {120, 110}}});
  touches.send({{TouchPhase::MOVE, 1, {150, 90}}});
  touches.send({{TouchPhase::UP, 1, {150, 90}}});
  EXPECT_THAT(
      touches.states(GestureRecognizerType::PAN),
      testing::ElementsAre(GestureState::BEGAN, GestureState::CHANGED, GestureState::CHANGED, GestureState::ENDED));
  EXPECT_EQ(touches.gestures.front().location(), (vornui::Point{100, 100}));
  vornui::Point sum{0, 0};
  for (const auto& g : touches.gestures) sum = {sum.x + g.translation.x, sum.y + g.translation.y};
  EXPECT_EQ(sum, (vornui::Point{50, 10}));  // the finger ended 10 lower: +10, y down
  EXPECT_EQ(touches.gestures[2].translation, (vornui::Point{30, 20}));
}

TEST(Pinches, TakeOverAPanAndScaleByTheRatioSinceTheLastEvent) {
  Touches touches;
  touches.send({{TouchPhase::DOWN, 1, {100, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {80, 100}}});
  touches.send({{TouchPhase::DOWN, 2, {120, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {60, 100}}, {TouchPhase::MOVE, 2, {140, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {40, 100}}, {TouchPhase::MOVE, 2, {160, 100}}});
  touches.send({{TouchPhase::UP, 2, {160, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {0, 0}}});  // the last finger alone starts nothing
  touches.send({{TouchPhase::UP, 1, {0, 0}}});
  EXPECT_THAT(touches.states(GestureRecognizerType::PAN),
              testing::ElementsAre(GestureState::BEGAN, GestureState::CHANGED, GestureState::ENDED));
  const auto pinches = touches.states(GestureRecognizerType::PINCH);
  EXPECT_THAT(pinches, testing::ElementsAre(GestureState::BEGAN, GestureState::CHANGED, GestureState::CHANGED,
                                            GestureState::ENDED));
  std::vector<float> scales;
  for (const auto& g : touches.gestures) {
    if (g.type != GestureRecognizerType::PINCH) continue;
    scales.push_back(g.scale);
    EXPECT_EQ(g.focalPoint, (vornui::Point{100, 100}));
    EXPECT_EQ(g.touches.size(), 2u);
  }
  // 40 apart, then 80 and 120: one frame of both fingers is one event.
  EXPECT_THAT(scales, testing::ElementsAre(1.0f, 2.0f, 1.5f, 1.0f));
}

TEST(Pinches, EndWhenOneOfTheirFingersLiftsAndNothingFollowsUntilEveryFingerIsUp) {
  Touches touches;
  // A finger reported down twice is one finger: no pinch, and its lift is a tap; the
  // lift of a finger never reported down is nothing.
  touches.send({{TouchPhase::DOWN, 1, {100, 100}}});
  touches.send({{TouchPhase::UP, 9, {100, 100}}});
  EXPECT_TRUE(touches.gestures.empty());
  touches.send({{TouchPhase::DOWN, 1, {100, 100}}});
  touches.send({{TouchPhase::UP, 1, {100, 100}}});
  EXPECT_TRUE(touches.states(GestureRecognizerType::PINCH).empty());
  EXPECT_EQ(touches.states(GestureRecognizerType::TAP).size(), 1u);
  touches.gestures.clear();

  // A third finger that comes and goes leaves the pinch of the first two running.
  touches.send({{TouchPhase::DOWN, 1, {100, 100}}});
  touches.send({{TouchPhase::DOWN, 2, {200, 100}}});
  touches.send({{TouchPhase::DOWN, 3, {150, 50}}});
  touches.send({{TouchPhase::UP, 3, {150, 50}}});
  touches.send({{TouchPhase::MOVE, 1, {50, 100}}, {TouchPhase::MOVE, 2, {250, 100}}});
  touches.send({{TouchPhase::UP, 2, {250, 100}}});
  // A new second finger beside the one left down starts no pinch.
  touches.send({{TouchPhase::DOWN, 4, {300, 100}}});
  touches.send({{TouchPhase::MOVE, 1, {0, 100}}, {TouchPhase::MOVE, 4, {400, 100}}});
  touches.send({{TouchPhase::UP, 1, {0, 100}}, {TouchPhase::UP, 4, {400, 100}}});
  EXPECT_THAT(touches.states(GestureRecognizerType::PINCH),
              testing::ElementsAre(GestureState::BEGAN, GestureState::CHANGED, GestureState::ENDED));
  EXPECT_EQ(touches.gestures.size(), 3u);
}

}  // namespace
