// Gestures on a drawn decision tree, played as raw touches through the host's entry on the
// test clock: fits, pans, pinches, twists and node drags; picks and selection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "DiagramFixture.h"
#include "kro/roles/RoleProperties.h"
#include "linvora/render/NLDViewportController.h"
#include "linvora/render/NodeDragController.h"
#include "script/TouchScript.h"
#include "vorn/system/MainLoop.h"

namespace {

using namespace std::chrono_literals;
using kro::DecisionTreeRenderer;
using kro::ViewportManager;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using touch_script::TouchScript;
using vornui::Point;

constexpr float PI_RADIANS = std::numbers::pi_v<float>;

/// A decision tree whose renderer also drags nodes and rotates, as a network view does,
/// and records what the controllers asked of its rotation and drag hooks.
class RecordingTreeRenderer : public DecisionTreeRenderer {
public:
  static std::shared_ptr<RecordingTreeRenderer> create() {
    auto renderer = std::make_shared<RecordingTreeRenderer>();
    renderer->initialize();
    return renderer;
  }

  void beginRotation(kro::RectangularItem::Point) override { ++rotationsBegun; }
  void endRotation() override { ++rotationsEnded; }
  void rotateBy(float angle) override { turns.push_back(angle); }
  void onItemsMoved(const std::shared_ptr<std::vector<std::shared_ptr<kro::RectangularItem>>>& nodes) override {
    moves.push_back(*nodes);
    // Last: the host's answer may let go of this view.
    if (afterMoves != nullptr) (*afterMoves)();
  }
  std::uint32_t mapItemColor(const ItemPtr&) override { return NODE_COLOUR; }
  void showSelectionAsEveryDiagramDoes() { NodeLinkDiagramRenderer::updateSelectionDisplay(); }

  static constexpr std::uint32_t NODE_COLOUR = 0xFF336699u;
  int rotationsBegun = 0, rotationsEnded = 0;
  std::vector<float> turns;
  std::vector<std::vector<std::shared_ptr<kro::RectangularItem>>> moves;
  /// What the host does once it has the moved nodes, and what tells it the view went;
  /// both kept by the host.
  const std::function<void()>* afterMoves = nullptr;
  bool* gone = nullptr;
  ~RecordingTreeRenderer() override {
    if (gone != nullptr) *gone = true;
  }

protected:
  std::vector<std::shared_ptr<kro::KROGestureHandler>> installKROGestureHandlers() override {
    auto viewport = kro::NLDViewportController::create(getRendererModel());
    viewport->setRotationEnabled(true);
    return {kro::NodeDragController::create(getRendererModel()), viewport};
  }
};

/// A decision tree on a view, with the test clock, a main loop that runs its animations
/// and a touch script.
class Gestures : public testing::Test {
protected:
  Gestures() { scene.renderer->setAnimationDriver(std::make_shared<vornui::AnimationDriver>(loop, clock)); }

  void useRecordingRenderer() {
    recorder = RecordingTreeRenderer::create();
    recorder->setAnimationDriver(scene.renderer->getAnimationDriver());
    scene.renderer = recorder;
    scene.renderer->setRendererModel(scene.model);
    script = std::make_unique<TouchScript>(*scene.renderer, clock);
  }
  /// A root with `count` nodes below it, three children each.
  void growTree(int count) {
    scene.add("n0", "", "root");
    for (int i = 1; i < count; ++i) scene.add("n" + std::to_string(i), "n" + std::to_string((i - 1) / 3), "node");
    source = scene.commit();
  }
  /// Moves the clock past the view's transition and lets the animation finish.
  void settle() {
    clock.advance(300ms);
    loop.runPending();
  }
  kro::ViewportManager& viewport() { return *scene.renderer->getViewportManager(); }
  Point onScreen(float x, float y) { return scene.renderer->dataToScreenPoint(coordinate(x, y)); }
  static kro::DataCoordinate coordinate(float x, float y) {
    return {vorn::DataValue::numeric(x), vorn::DataValue::numeric(y)};
  }
  Point centreOf(const std::string& id) {
    const auto b = scene.node(id)->getBounds();
    return onScreen(b.x + b.width / 2, b.y + b.height / 2);
  }
  Point contentUnder(Point p) {
    const auto c = viewport().screenToContent({p.x, p.y});
    return {c.x, c.y};
  }
  const plavex::CVAnimate& transform() { return *scene.display().getTransform(); }
  // A pan handed to the renderer directly, as a host that skips the recogniser would.
  bool pan(vornui::GestureState state, Point at, Point translation) {
    vornui::Gesture gesture{.type = vornui::GestureRecognizerType::PAN, .state = state, .touches = {at}};
    gesture.translation = translation;
    return scene.renderer->handlePan(gesture);
  }

  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  vorn::MainLoop loop;
  testing_support::DecisionTreeScene scene;
  std::shared_ptr<kro::TableDataSource> source;
  std::shared_ptr<RecordingTreeRenderer> recorder;
  std::unique_ptr<TouchScript> script = std::make_unique<TouchScript>(*scene.renderer, clock);
};

TEST_F(Gestures, DoubleTapFitsOverTheStandardTransitionAndASingleTapIsLeftAlone) {
  growTree(60);
  const auto fitted = transform().translation;
  const float fittedScale = transform().scale[0];
  script->pinch({500, 380}, 2.0f);
  settle();
  ASSERT_NE(transform().scale[0], fittedScale);
  const auto zoomed = transform().translation;

  script->tap({500, 380});
  EXPECT_FALSE(scene.renderer->getAnimationDriver()->isRunning());
  EXPECT_EQ(transform().translation, zoomed);
  vornui::Gesture tap{
      .type = vornui::GestureRecognizerType::TAP, .state = vornui::GestureState::ENDED, .touches = {{500, 380}}};
  tap.tapCount = 1;
  EXPECT_FALSE(scene.renderer->handleTap(tap));

  script->doubleTap({500, 380});
  ASSERT_TRUE(scene.renderer->getAnimationDriver()->isRunning());
  EXPECT_EQ(transform().targetTranslation, fitted);
  clock.advance(125ms);
  loop.runPending();
  EXPECT_TRUE(scene.renderer->getAnimationDriver()->isRunning());  // halfway through 0.25 s
  settle();
  EXPECT_EQ(transform().translation, fitted);
  EXPECT_EQ(transform().scale[0], fittedScale);
}

TEST_F(Gestures, AViewAnimationOutlivedByItsTransformMovesNothing) {
  for (const bool viewLetGo : {false, true}) {
    SCOPED_TRACE(viewLetGo ? "the view let go of" : "rows committed");
    scene = testing_support::DecisionTreeScene{};
    scene.renderer->setAnimationDriver(std::make_shared<vornui::AnimationDriver>(loop, clock));
    script = std::make_unique<TouchScript>(*scene.renderer, clock);
    growTree(60);
    const auto fitted = transform().translation;
    script->pinch({500, 380}, 2.0f);
    settle();
    script->doubleTap({500, 380});
    ASSERT_TRUE(scene.renderer->getAnimationDriver()->isRunning());

    // Midway through the fit, the display list is drawn anew, or goes with its view: the
    // transform the animation moved goes with it.
    clock.advance(100ms);
    loop.runPending();
    if (viewLetGo) {
      const auto driver = scene.renderer->getAnimationDriver();
      scene.renderer.reset();
      settle();
      EXPECT_FALSE(driver->isRunning());
      continue;
    }
    scene.add("late", "n0");
    source = scene.commit();
    settle();
    EXPECT_EQ(transform().translation, fitted);  // the new transform shows the fit's end
  }
}

TEST_F(Gestures, APinchKeepsTheContentPointUnderItsCentre) {
  growTree(200);
  const float fitted = viewport().getScale();
  ASSERT_LT(fitted, 0.4f);
  for (const float factor : {1.5f, 2.0f}) {
    const Point centre{512, 400};
    const Point before = contentUnder(centre);
    const float scale = viewport().getScale();
    script->pinch(centre, factor);
    EXPECT_NEAR(viewport().getScale(), scale * factor, 0.01f) << factor;
    const Point after = contentUnder(centre);
    EXPECT_NEAR(after.x, before.x, 0.5f) << factor;
    EXPECT_NEAR(after.y, before.y, 0.5f) << factor;
    settle();
  }
}

TEST_F(Gestures, ADisabledControllerTakesNothing) {
  growTree(200);
  scene.renderer->getGestureHandlers().front()->setEnabled(false);
  const float scale = viewport().getScale();
  script->pinch({512, 400}, 2.0f);
  script->doubleTap({512, 400});
  EXPECT_EQ(viewport().getScale(), scale);
  EXPECT_FALSE(scene.renderer->getAnimationDriver()->isRunning());
}

// Controllers the host keeps past their view: what needs the view is not handled, but a
// drag under way still takes its pan to its end and then lets go of its nodes.
TEST_F(Gestures, ControllersWhoseViewWentHandleNothingButTheEndOfTheirDrag) {
  growTree(4);
  source->applySelection({1u}, false);
  scene.renderer->validateNow();
  const auto drag = kro::NodeDragController::create(scene.model);
  drag->setControllerOperations(scene.renderer);
  const auto view = kro::NLDViewportController::create(scene.model);
  view->setControllerOperations(scene.renderer);
  constexpr auto PAN = vornui::GestureRecognizerType::PAN;
  const Point onNode = centreOf("n1");
  ASSERT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onNode));
  const auto node = scene.node("n1");
  const auto before = node->getPosition();

  script.reset();
  scene.renderer.reset();
  vornui::Gesture pan{.type = PAN, .state = vornui::GestureState::CHANGED, .touches = {{onNode.x + 50, onNode.y}}};
  pan.translation = {50, 0};
  EXPECT_TRUE(drag->handlePan(pan));
  EXPECT_EQ(node->getPosition().x, before.x);
  pan.state = vornui::GestureState::ENDED;
  EXPECT_TRUE(drag->handlePan(pan));
  EXPECT_TRUE(drag->getDraggedNodes().empty());
  EXPECT_FALSE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onNode));
  EXPECT_FALSE(drag->handlePan(pan));

  vornui::Gesture tap{.type = vornui::GestureRecognizerType::TAP, .state = vornui::GestureState::ENDED, .touches = {}};
  tap.tapCount = 2;
  vornui::Gesture pinch{.type = vornui::GestureRecognizerType::PINCH,
                        .state = vornui::GestureState::BEGAN,
                        .touches = {{400, 400}, {600, 400}}};
  pinch.scale = 2.0f;
  EXPECT_FALSE(view->handlePan(pan));
  EXPECT_FALSE(view->handleTap(tap));
  EXPECT_FALSE(view->handlePinch(pinch));
}

// A host that gives the renderer its model again while a finger pans far past the
// content's edge, or two fingers zoom far past the largest scale, lets go of the controller
// that took the gesture: the gesture ends there as at a lift, and the view settles back
// into its range.
TEST_F(Gestures, APanOrZoomUnderWayWhenTheModelIsGivenAgainSettlesTheView) {
  using vornui::TouchPhase;
  growTree(200);
  const auto giveModelAgain = [&] { scene.renderer->setRendererModel(scene.model); };

  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, {512, 300}}});
  script->frame({{TouchPhase::MOVE, TouchScript::FIRST, {2512, 300}}});
  giveModelAgain();
  script->frame({{TouchPhase::MOVE, TouchScript::FIRST, {2812, 300}}});
  script->frame({{TouchPhase::UP, TouchScript::FIRST, {2812, 300}}});
  settle();
  const auto inset = viewport().getInsetViewportRect();
  const auto content = viewport().getContentBounds();
  EXPECT_LE(onScreen(content.x, content.y).x, inset.x + 1);
  EXPECT_GE(onScreen(content.x + content.width, content.y).x, inset.x + inset.width - 1);

  const Point left{412, 384}, right{612, 384}, leftOut{-1e6f, 384}, rightOut{1e6f, 384};
  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, left}});
  script->frame({{TouchPhase::DOWN, TouchScript::SECOND, right}});
  script->frame({{TouchPhase::MOVE, TouchScript::FIRST, leftOut}, {TouchPhase::MOVE, TouchScript::SECOND, rightOut}});
  ASSERT_GT(viewport().getScale(), viewport().getMaximumScale());
  giveModelAgain();
  script->frame({{TouchPhase::UP, TouchScript::FIRST, leftOut}, {TouchPhase::UP, TouchScript::SECOND, rightOut}});
  settle();
  EXPECT_EQ(viewport().getScale(), viewport().getMaximumScale());
  EXPECT_EQ(transform().scale[0], viewport().getScale());
}

TEST_F(Gestures, APinchWithRotationOffZoomsAboutItsStartEvenWhenTheFingersDrift) {
  growTree(200);
  const Point start{512, 400};
  const Point under = contentUnder(start);
  script->frame({{vornui::TouchPhase::DOWN, TouchScript::FIRST, {452, 400}}});
  script->frame({{vornui::TouchPhase::DOWN, TouchScript::SECOND, {572, 400}}});
  // Both fingers apart and upwards: their midpoint leaves the start.
  script->frame({{vornui::TouchPhase::MOVE, TouchScript::FIRST, {422, 450}},
                 {vornui::TouchPhase::MOVE, TouchScript::SECOND, {602, 450}}});
  EXPECT_GT(viewport().getScale(), 0.0f);
  EXPECT_NEAR(contentUnder(start).x, under.x, 0.5f);
  EXPECT_NEAR(contentUnder(start).y, under.y, 0.5f);
}

struct PanCase {
  int nodes;
  float dx;
  // Names the case in the test's name by the tree's size and the pan.
  friend void PrintTo(const PanCase& c, std::ostream* out) { *out << c.nodes << "_nodes_by_" << c.dx; }
};
class PanThenSettle : public Gestures, public testing::WithParamInterface<PanCase> {};

TEST_P(PanThenSettle, LandsInRange) {
  const auto [nodes, dx] = GetParam();
  growTree(nodes);
  const Point root = centreOf("n0");
  script->drag({512, 300}, {512 + dx, 300});
  EXPECT_TRUE(scene.renderer->getAnimationDriver()->isRunning());
  settle();
  EXPECT_FALSE(scene.renderer->getAnimationDriver()->isRunning());
  if (nodes == 1) {
    // Content that fits comes back to the centre.
    EXPECT_NEAR(centreOf("n0").x, root.x, 1.0f);
    return;
  }
  // Larger content covers the viewport: its edge has come back to the viewport's.
  const auto inset = viewport().getInsetViewportRect();
  const auto content = viewport().getContentBounds();
  EXPECT_LE(onScreen(content.x, content.y).x, inset.x + 1);
  EXPECT_GE(onScreen(content.x + content.width, content.y).x, inset.x + inset.width - 1);
}

INSTANTIATE_TEST_SUITE_P(SmallAndLargeContent, PanThenSettle,
                         testing::Values(PanCase{1, 300}, PanCase{1, -300}, PanCase{200, 3000}, PanCase{200, -3000}));
// Pans of any finite size end, and their settle brings the content back as for small ones.
INSTANTIATE_TEST_SUITE_P(HugePans, PanThenSettle,
                         testing::Values(PanCase{1, 3e38f}, PanCase{1, -1e20f}, PanCase{200, 1e20f},
                                         PanCase{200, -3e38f}));

TEST_F(Gestures, AnEnormousPinchStaysWithinTheScaleLimitsAndSettlesOnThem) {
  growTree(200);
  const float least = viewport().getMinimumScale(), most = viewport().getMaximumScale();
  for (const float factor : {1e15f, 1e-15f}) {
    SCOPED_TRACE(factor);
    script->pinch({512, 384}, factor);
    EXPECT_LE(viewport().getScale(), most * ViewportManager::ELASTIC_ZOOM_LIMIT);
    EXPECT_GE(viewport().getScale(), least / ViewportManager::ELASTIC_ZOOM_LIMIT);
    // The settle's animation ends exactly on the view's scale, never on a scale of 0.
    settle();
    EXPECT_EQ(transform().scale[0], viewport().getScale());
    EXPECT_GE(viewport().getScale(), least);
    EXPECT_LE(viewport().getScale(), most);
    if (factor > 1) {
      EXPECT_EQ(viewport().getScale(), most);
    }
  }
}

TEST_F(Gestures, APinchDuringWhichTheDisplayDepthChangesSettlesOnTheNewWindow) {
  // The fingers pinch in past the least scale of the whole tree; meanwhile the window
  // narrows to the root and its children, and is drawn, before they lift. The settle
  // keeps to the limits of what is drawn now and leaves it on show.
  growTree(200);
  using vornui::TouchPhase;
  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, {112, 400}}});
  script->frame({{TouchPhase::DOWN, TouchScript::SECOND, {912, 400}}});
  script->frame(
      {{TouchPhase::MOVE, TouchScript::FIRST, {412, 400}}, {TouchPhase::MOVE, TouchScript::SECOND, {612, 400}}});
  scene.model->displayDepth.set(2);
  scene.renderer->validateNow();
  ASSERT_EQ(scene.display().getNodes().size(), 4u);
  script->frame(
      {{TouchPhase::MOVE, TouchScript::FIRST, {502, 400}}, {TouchPhase::MOVE, TouchScript::SECOND, {522, 400}}});
  script->frame({{TouchPhase::UP, TouchScript::FIRST, {502, 400}}, {TouchPhase::UP, TouchScript::SECOND, {522, 400}}});
  settle();
  EXPECT_FALSE(scene.renderer->getAnimationDriver()->isRunning());
  EXPECT_EQ(transform().scale[0], viewport().getScale());
  EXPECT_GE(viewport().getScale(), viewport().getMinimumScale());
  EXPECT_LE(viewport().getScale(), viewport().getMaximumScale());
  const auto inset = viewport().getInsetViewportRect();
  for (const char* id : {"n0", "n1", "n3"}) {
    const Point centre = centreOf(id);
    EXPECT_GE(centre.x, inset.x) << id;
    EXPECT_LE(centre.x, inset.x + inset.width) << id;
    EXPECT_GE(centre.y, inset.y) << id;
    EXPECT_LE(centre.y, inset.y + inset.height) << id;
  }
}

TEST_F(Gestures, ATwistRotatesInSmallStepsAcrossTheZeroDirection) {
  useRecordingRenderer();
  growTree(20);
  const float scale = viewport().getScale();
  // A whole turn each way, so that each finger crosses the 0 direction once.
  for (const float degrees : {360.0f, -360.0f}) {
    recorder->turns.clear();
    script->twist({512, 384}, degrees, 16);
    ASSERT_EQ(recorder->turns.size(), 17u) << degrees;  // 16 moves and the end
    float total = 0;
    for (const float turn : recorder->turns) {
      EXPECT_LE(std::abs(turn), 2 * PI_RADIANS / 16 + 0.01f) << degrees;
      total += turn;
    }
    EXPECT_NEAR(total, degrees / 180 * PI_RADIANS, 0.01f);
  }
  EXPECT_EQ(recorder->rotationsBegun, 2);
  EXPECT_EQ(recorder->rotationsEnded, 2);
  EXPECT_EQ(viewport().getScale(), scale);
}

TEST_F(Gestures, WithRotationOnAPinchDecidesOnceWhetherItZoomsOrTurns) {
  useRecordingRenderer();
  growTree(200);
  const auto play = [&](bool twistFirst) {
    using vornui::TouchPhase;
    script->frame({{TouchPhase::DOWN, TouchScript::FIRST, {452, 400}}});
    script->frame({{TouchPhase::DOWN, TouchScript::SECOND, {572, 400}}});
    // Along the radius from the centre (512, 400), or across it in opposite directions.
    const auto apart = [](float dx) {
      return std::vector<vornui::TouchEvent>{{TouchPhase::MOVE, TouchScript::FIRST, {452 - dx, 400}},
                                             {TouchPhase::MOVE, TouchScript::SECOND, {572 + dx, 400}}};
    };
    const auto turn = std::vector<vornui::TouchEvent>{{TouchPhase::MOVE, TouchScript::FIRST, {452, 380}},
                                                      {TouchPhase::MOVE, TouchScript::SECOND, {572, 420}}};
    script->frame(twistFirst ? turn : apart(20));
    script->frame(twistFirst ? apart(30) : turn);
    script->frame(
        {{TouchPhase::UP, TouchScript::FIRST, {452, 380}}, {TouchPhase::UP, TouchScript::SECOND, {572, 420}}});
    settle();
  };
  const float scale = viewport().getScale();
  play(false);
  EXPECT_TRUE(recorder->turns.empty());
  EXPECT_GT(viewport().getScale(), scale);

  const float zoomed = viewport().getScale();
  play(true);
  EXPECT_EQ(recorder->rotationsBegun, 1);
  EXPECT_EQ(recorder->turns.size(), 3u);  // the decision's move, the spread and the end
  EXPECT_EQ(viewport().getScale(), zoomed);
}

TEST(RotationGestures, NeedBothFingersAcrossTheirRadiiInOppositeDirections) {
  struct Case {
    const char* what;
    Point q1, q2;  // where the fingers at (-60, 0) and (60, 0) about the origin move to
    bool rotates;
  };
  const Case cases[] = {
      {"opposite ways across", {-60, -20}, {60, 20}, true},
      {"the same way across", {-60, 20}, {60, 20}, false},
      {"apart along the radii", {-80, 0}, {80, 0}, false},
      {"one finger at 45 degrees to its radius", {-80, -20}, {60, 20}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kro::NLDViewportController::isRotationGesture({0, 0}, {-60, 0}, c.q1, {60, 0}, c.q2), c.rotates)
        << c.what;
  }
}

TEST_F(Gestures, WithRotationOnFingersSlidingTheSameWayAcrossTheirRadiiZoom) {
  useRecordingRenderer();
  growTree(200);
  using vornui::TouchPhase;
  const float scale = viewport().getScale();
  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, {452, 400}}});
  script->frame({{TouchPhase::DOWN, TouchScript::SECOND, {572, 400}}});
  script->frame(
      {{TouchPhase::MOVE, TouchScript::FIRST, {452, 420}}, {TouchPhase::MOVE, TouchScript::SECOND, {572, 420}}});
  script->frame(
      {{TouchPhase::MOVE, TouchScript::FIRST, {422, 420}}, {TouchPhase::MOVE, TouchScript::SECOND, {602, 420}}});
  script->frame({{TouchPhase::UP, TouchScript::FIRST, {422, 420}}, {TouchPhase::UP, TouchScript::SECOND, {602, 420}}});
  settle();
  EXPECT_EQ(recorder->rotationsBegun, 0);
  EXPECT_TRUE(recorder->turns.empty());
  EXPECT_GT(viewport().getScale(), scale);
}

TEST_F(Gestures, ADragOnAnUnselectedNodePansTheView) {
  useRecordingRenderer();
  growTree(200);
  const auto position = scene.node("n5")->getPosition();
  const Point from = centreOf("n5");
  ASSERT_EQ(scene.renderer->getItemAtScreenPoint(from), scene.node("n5"));
  script->frame({{vornui::TouchPhase::DOWN, TouchScript::FIRST, from}});
  script->frame({{vornui::TouchPhase::MOVE, TouchScript::FIRST, {from.x + 40, from.y}}});
  // The view moved under the finger (elastically, so by less), the node with it.
  EXPECT_GT(centreOf("n5").x, from.x);
  EXPECT_EQ(scene.node("n5")->getPosition().x, position.x);
  EXPECT_TRUE(scene.renderer->takeFrameBufferInvalidation());
  script->frame({{vornui::TouchPhase::UP, TouchScript::FIRST, {from.x + 40, from.y}}});
  EXPECT_TRUE(recorder->moves.empty());
}

TEST_F(Gestures, ADragMovesEverySelectedNodeTogether) {
  useRecordingRenderer();
  growTree(20);
  source->setSelectedIndices({3, 7});
  const Point a = centreOf("n3"), b = centreOf("n7");
  const auto translation = viewport().getTranslation();
  script->drag(a, {a.x + 120, a.y - 40});
  EXPECT_NEAR(centreOf("n3").x, a.x + 120, 0.5f);
  EXPECT_NEAR(centreOf("n3").y, a.y - 40, 0.5f);
  EXPECT_NEAR(centreOf("n7").x - centreOf("n3").x, b.x - a.x, 0.5f);
  EXPECT_NEAR(centreOf("n7").y - centreOf("n3").y, b.y - a.y, 0.5f);
  EXPECT_EQ(viewport().getTranslation(), translation);
  ASSERT_EQ(recorder->moves.size(), 1u);
  EXPECT_THAT(recorder->moves.front(), ElementsAre(scene.node("n3"), scene.node("n7")));
  // The display objects followed.
  const auto* shape = scene.display().hitTest(a.x + 120, a.y - 40);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->displayId, static_cast<std::int32_t>(scene.node("n3")->getDisplayNodeId()));
}

TEST_F(Gestures, AViewThatTheHostLetsGoOfAtTheEndOfADragOnItOutlivesTheTouchesOfThatEnd) {
  useRecordingRenderer();
  growTree(20);
  source->setSelectedIndices({3});
  const Point from = centreOf("n3");
  std::size_t moved = 0;
  bool gone = false, goneWhileReading = true;
  // The host closes the view as it takes the moved nodes: the view's last reference goes
  // while the view is still handing on the touch that ended the drag.
  const std::function<void()> close = [&] {
    moved = recorder->moves.size();
    script.reset();
    scene.renderer.reset();
    recorder.reset();
    goneWhileReading = gone;
  };
  recorder->afterMoves = &close;
  recorder->gone = &gone;
  kro::AbstractRenderer* view = recorder.get();
  const auto send = [&](std::vector<vornui::TouchEvent> frame) {
    clock.advance(16ms);
    for (auto& touch : frame) touch.time = clock.monotonicNow();
    view->handleTouches(frame);
  };
  const Point to{from.x + 40, from.y};
  send({{vornui::TouchPhase::DOWN, TouchScript::FIRST, from}});
  send({{vornui::TouchPhase::MOVE, TouchScript::FIRST, to}});
  ASSERT_FALSE(gone);
  // In the frame of the lift, another finger goes down: the view reads it after the lift.
  send({{vornui::TouchPhase::UP, TouchScript::FIRST, to}, {vornui::TouchPhase::DOWN, TouchScript::SECOND, from}});
  EXPECT_EQ(moved, 1u);
  EXPECT_FALSE(goneWhileReading);
  EXPECT_TRUE(gone);
}

TEST_F(Gestures, ADragWhereOnlyAHiddenSelectedNodeStoodPansTheView) {
  useRecordingRenderer();
  growTree(40);
  const Point stood = centreOf("n20");
  source->setSelectedIndices({20});
  // Below the display depth the node is no longer drawn, though it keeps its bounds.
  scene.model->displayDepth.set(2);
  scene.renderer->validateNow();
  ASSERT_EQ(scene.renderer->getItemAtScreenPoint(stood), scene.node("n20"));
  ASSERT_EQ(scene.display().hitTest(stood.x, stood.y), nullptr);
  const auto position = scene.node("n20")->getPosition();
  const auto translation = viewport().getTranslation();
  script->drag(stood, {stood.x + 60, stood.y});
  EXPECT_EQ(scene.node("n20")->getPosition().x, position.x);
  EXPECT_EQ(scene.node("n20")->getPosition().y, position.y);
  EXPECT_TRUE(recorder->moves.empty());
  EXPECT_NE(viewport().getTranslation(), translation);
}

class Picking : public Gestures {
protected:
  void SetUp() override {
    useRecordingRenderer();
    // A tip on a column the data lacks gives no value and keeps none of the others out.
    kro::RoleProperties::appendRole(scene.model->nodeTip, kro::Role::create(vorn::makeText("missing")));
    kro::RoleProperties::appendRole(scene.model->nodeTip, kro::Role::create(vorn::makeText("count")));
    growTree(10);
  }
  std::shared_ptr<kro::PickResults> pick(kro::PickedNodeInfos infos) {
    return scene.renderer->getPickResults(std::make_shared<kro::PickedNodeInfos>(std::move(infos)),
                                          std::make_shared<kro::PickResults>());
  }
  static std::vector<std::string> valuesOf(const kro::KROPickResult& result) {
    std::vector<std::string> values;
    for (const auto& value : result.getValues()) values.push_back(*value.name + "=" + *value.text);
    return values;
  }
};

TEST_F(Picking, ANodeGivesItsBoundsValuesCentreAndColour) {
  const Point centre = centreOf("n4");
  const auto infos = scene.renderer->pickAt(centre);
  ASSERT_EQ(infos->size(), 1u);
  const auto results = scene.renderer->getPickResults(infos, std::make_shared<kro::PickResults>());
  ASSERT_EQ(results->size(), 1u);
  const auto& result = *results->front();
  const auto b = scene.node("n4")->getBounds();
  const Point corner = onScreen(b.x, b.y);
  EXPECT_NEAR(result.getDisplayListNodeBounds().x, corner.x, 1.0f);
  EXPECT_NEAR(result.getDisplayListNodeBounds().width, b.width * viewport().getScale(), 1.0f);
  EXPECT_THAT(valuesOf(result), testing::IsSupersetOf({"id=n4", "parent=n1", "label=node", "count=1"}));
  EXPECT_THAT(valuesOf(result), testing::Not(testing::Contains(testing::StartsWith("missing="))));
  EXPECT_EQ(result.getObservationIndex(), 4);
  EXPECT_NEAR(result.getPreferredTargetLocation().x, centre.x, 0.01f);
  EXPECT_NEAR(result.getPreferredTargetLocation().y, centre.y, 0.01f);
  EXPECT_EQ(result.getColor(), RecordingTreeRenderer::NODE_COLOUR);
}

TEST_F(Picking, ALinkPointsBetweenItsNodesWithoutAColour) {
  const auto link = scene.node("n4")->getIncomingLink();
  ASSERT_TRUE(link);
  const auto results = pick({{static_cast<std::int32_t>(link->getDisplayNodeId()), 0}});
  ASSERT_EQ(results->size(), 1u);
  const Point from = centreOf("n1"), to = centreOf("n4");
  EXPECT_NEAR(results->front()->getPreferredTargetLocation().x, (from.x + to.x) / 2, 0.01f);
  EXPECT_NEAR(results->front()->getPreferredTargetLocation().y, (from.y + to.y) / 2, 0.01f);
  EXPECT_EQ(results->front()->getColor(), 0u);
}

TEST_F(Picking, EmptySpaceAndObjectsOfNoItemGiveNothing) {
  EXPECT_TRUE(scene.renderer->pickAt({2, 2})->empty());
  EXPECT_TRUE(pick({})->empty());
  EXPECT_TRUE(pick({{9999, 0}})->empty());
}

TEST_F(Picking, SelectionFollowsPickedItemsAndClearsWhenEmpty) {
  source->setSelectedIndices({2});
  EXPECT_FALSE(
      scene.renderer->selectPicked(std::make_shared<kro::PickedNodeInfos>(kro::PickedNodeInfos{{9999, 0}}), false));
  EXPECT_THAT(source->getSelectedIndices(), ElementsAre(2u));

  EXPECT_TRUE(scene.renderer->selectPicked(scene.renderer->pickAt(centreOf("n5")), true));
  EXPECT_THAT(source->getSelectedIndices(), ElementsAre(2u, 5u));
  const auto id = [&](const char* node) { return static_cast<std::int32_t>(scene.node(node)->getDisplayNodeId()); };
  recorder->showSelectionAsEveryDiagramDoes();
  const auto& selected = scene.display().getSelections().at(scene.renderer->getSelectionGroupID());
  EXPECT_THAT(selected, ElementsAre(std::pair{id("n2"), 1.0f}, std::pair{id("n5"), 1.0f}));

  source->setSelectedIndices({});
  scene.renderer->updateSelectionDisplay();
  EXPECT_FALSE(scene.display().getSelections().contains(scene.renderer->getSelectionGroupID()));
}

TEST_F(Gestures, NoScriptLeavesANaNOnAViewOfNoSize) {
  useRecordingRenderer();
  scene.renderer->setGlobalBounds({0, 0, 0, 0});
  growTree(12);
  source->setSelectedIndices({0, 1});
  const Point origin{0, 0};
  const std::vector<std::pair<const char*, std::function<void()>>> scripts{
      {"tap", [&] { script->tap(origin); }},
      {"double tap", [&] { script->doubleTap(origin); }},
      {"drag",
       [&] {
         script->drag(origin, {40, -30});
       }},
      {"pinch", [&] { script->pinch(origin, 3.0f); }},
      {"pinch in", [&] { script->pinch(origin, 0.0f); }},
      {"twist", [&] { script->twist(origin, 90.0f); }},
  };
  for (const auto& [name, play] : scripts) {
    play();
    settle();
    const auto& t = transform();
    for (const float v : {t.translation[0], t.translation[1], t.scale[0], t.scale[1]})
      EXPECT_TRUE(std::isfinite(v)) << name;
    const auto [tx, ty] = viewport().getTranslation();
    EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty) && std::isfinite(viewport().getScale())) << name;
    for (const auto* node : scene.display().getNodes()) {
      EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y) && std::isfinite(node->width) &&
                  std::isfinite(node->height))
          << name;
    }
  }
}

TEST_F(Gestures, APinchWithAFingerAtInfinityOrFarBeyondTheViewKeepsAViewOfNumbers) {
  // A finger reported at infinity, or so far off that the content point under the pinch
  // lies beyond what a float holds, leaves no point to keep: the zoom about it and the
  // settle at its end must still leave a view of numbers, back in range.
  growTree(200);
  using vornui::TouchPhase;
  const float far = std::numeric_limits<float>::infinity();
  for (const Point finger :
       {Point{far, 400}, Point{-far, 400}, Point{500, far}, Point{1e38f, 400}, Point{500, -1e38f}}) {
    // Zoomed out below what the rows need, as a commit of fewer rows leaves the view.
    viewport().setScale(viewport().getMinimumScale() / 4);
    viewport().applyTransform(false);
    script->frame({{TouchPhase::DOWN, TouchScript::FIRST, finger}});
    script->frame({{TouchPhase::DOWN, TouchScript::SECOND, {600, 400}}});
    script->frame({{TouchPhase::MOVE, TouchScript::SECOND, {700, 400}}});
    const auto [mx, my] = viewport().getTranslation();
    EXPECT_TRUE(std::isfinite(mx) && std::isfinite(my)) << finger.x << "," << finger.y;
    script->frame({{TouchPhase::UP, TouchScript::FIRST, finger}, {TouchPhase::UP, TouchScript::SECOND, {700, 400}}});
    settle();
    const auto [tx, ty] = viewport().getTranslation();
    EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty)) << finger.x << "," << finger.y;
    EXPECT_TRUE(std::isfinite(transform().translation[0]) && std::isfinite(transform().translation[1]));
    EXPECT_EQ(viewport().getScale(), viewport().getMinimumScale());
  }
}

TEST_F(Gestures, APinchOrTwistUnderWayWhenItsControllerIsDisabledStillEnds) {
  // Disabling keeps the controller from taking new gestures; the pinch it holds ends as
  // at a lift, so the view settles into range and a twist's rotation is closed.
  using vornui::TouchPhase;
  useRecordingRenderer();
  growTree(200);
  const auto viewportController = scene.renderer->getGestureHandlers().back();
  const Point left{412, 384}, right{612, 384}, leftOut{-1e6f, 384}, rightOut{1e6f, 384};
  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, left}});
  script->frame({{TouchPhase::DOWN, TouchScript::SECOND, right}});
  script->frame({{TouchPhase::MOVE, TouchScript::FIRST, leftOut}, {TouchPhase::MOVE, TouchScript::SECOND, rightOut}});
  script->frame({{TouchPhase::MOVE, TouchScript::FIRST, leftOut}, {TouchPhase::MOVE, TouchScript::SECOND, rightOut}});
  ASSERT_GT(viewport().getScale(), viewport().getMaximumScale());
  viewportController->setEnabled(false);
  script->frame({{TouchPhase::UP, TouchScript::FIRST, leftOut}, {TouchPhase::UP, TouchScript::SECOND, rightOut}});
  settle();
  EXPECT_EQ(viewport().getScale(), viewport().getMaximumScale());
  EXPECT_EQ(transform().scale[0], viewport().getScale());

  viewportController->setEnabled(true);
  const Point centre{512, 384};
  const auto at = [&](float degrees, float sign) {
    const float r = degrees * PI_RADIANS / 180.0f;
    return Point{centre.x + sign * 60 * std::cos(r), centre.y + sign * 60 * std::sin(r)};
  };
  script->frame({{TouchPhase::DOWN, TouchScript::FIRST, at(0, -1)}});
  script->frame({{TouchPhase::DOWN, TouchScript::SECOND, at(0, 1)}});
  for (const float degrees : {10.0f, 20.0f}) {
    script->frame({{TouchPhase::MOVE, TouchScript::FIRST, at(degrees, -1)},
                   {TouchPhase::MOVE, TouchScript::SECOND, at(degrees, 1)}});
  }
  ASSERT_EQ(recorder->rotationsBegun, 1);
  viewportController->setEnabled(false);
  script->frame({{TouchPhase::UP, TouchScript::FIRST, at(20, -1)}, {TouchPhase::UP, TouchScript::SECOND, at(20, 1)}});
  EXPECT_EQ(recorder->rotationsEnded, 1);
  viewportController->setEnabled(true);
  script->twist(centre, 30.0f);
  EXPECT_EQ(recorder->rotationsBegun, 2);
  EXPECT_EQ(recorder->rotationsEnded, 2);
}

TEST_F(Gestures, APanThatBeginsWhileADragIsUnderWayDropsTheDrag) {
  // A host that hands in a pan's start without the end of the one before: the earlier
  // drag is dropped there, as when the view is given its model again, and the new pan is
  // a pan of its own, moving the view and not the nodes of that drag.
  useRecordingRenderer();
  growTree(20);
  source->setSelectedIndices({3});
  const Point a = centreOf("n3");
  ASSERT_TRUE(pan(vornui::GestureState::BEGAN, a, {0, 0}));
  ASSERT_TRUE(pan(vornui::GestureState::CHANGED, {a.x + 30, a.y}, {30, 0}));
  ASSERT_NEAR(centreOf("n3").x, a.x + 30, 0.5f);

  const auto dropped = scene.node("n3")->getPosition();
  const auto translation = viewport().getTranslation();
  ASSERT_EQ(scene.renderer->getItemAtScreenPoint({2, 2}), nullptr);
  EXPECT_TRUE(pan(vornui::GestureState::BEGAN, {2, 2}, {0, 0}));
  EXPECT_TRUE(pan(vornui::GestureState::CHANGED, {12, 2}, {10, 0}));
  EXPECT_NE(viewport().getTranslation(), translation);
  EXPECT_EQ(scene.node("n3")->getPosition().x, dropped.x);
  EXPECT_EQ(scene.node("n3")->getPosition().y, dropped.y);
  EXPECT_TRUE(pan(vornui::GestureState::ENDED, {12, 2}, {0, 0}));
  EXPECT_TRUE(recorder->moves.empty());
}

TEST_F(Gestures, APanThatTheHostBeginsOnADragsEndIsAPanOfItsOwn) {
  // The host answers the moved nodes by handing in a pan's start away from any node: the
  // drag has let go by then, so that pan moves the view and not the nodes just dropped.
  useRecordingRenderer();
  growTree(20);
  source->setSelectedIndices({3});
  ASSERT_EQ(scene.renderer->getItemAtScreenPoint({2, 2}), nullptr);
  const std::function<void()> beginAnother = [&] { pan(vornui::GestureState::BEGAN, {2, 2}, {0, 0}); };
  recorder->afterMoves = &beginAnother;
  const Point a = centreOf("n3");
  ASSERT_TRUE(pan(vornui::GestureState::BEGAN, a, {0, 0}));
  ASSERT_TRUE(pan(vornui::GestureState::CHANGED, {a.x + 30, a.y}, {30, 0}));
  const auto dropped = scene.node("n3")->getPosition();
  ASSERT_TRUE(pan(vornui::GestureState::ENDED, {a.x + 30, a.y}, {0, 0}));
  recorder->afterMoves = nullptr;
  ASSERT_EQ(recorder->moves.size(), 1u);

  const auto translation = viewport().getTranslation();
  EXPECT_TRUE(pan(vornui::GestureState::CHANGED, {12, 2}, {10, 0}));
  EXPECT_NE(viewport().getTranslation(), translation);
  EXPECT_EQ(scene.node("n3")->getPosition().x, dropped.x);
  EXPECT_EQ(scene.node("n3")->getPosition().y, dropped.y);
  EXPECT_TRUE(pan(vornui::GestureState::ENDED, {12, 2}, {0, 0}));
  EXPECT_EQ(recorder->moves.size(), 1u);
}

}  // namespace
