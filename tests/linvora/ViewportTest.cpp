// The viewport: fits, elastic pans and zooms, settles, and the animated view change on
// the test clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "DiagramFixture.h"
#include "TreeFixtures.h"
#include "vorn/system/Clock.h"
#include "vorn/system/MainLoop.h"

namespace {

using namespace std::chrono_literals;
using kro::ViewportManager;
using testing_support::DecisionTreeScene;

std::array<float, 2> screenCentreOf(const DecisionTreeScene& scene, const char* id) {
  const auto position = scene.node(id)->getPosition();
  return scene.display().toScreen(position.x, position.y);
}

TEST(ViewportFit, CentresSmallContentAtFullScale) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.commit();
  const auto& viewport = *scene.renderer->getViewportManager();
  EXPECT_EQ(viewport.getScale(), 1.0f);
  EXPECT_EQ(screenCentreOf(scene, "a")[0], 512.0f);
  // Margins for the input and output labels shift the centre by half their difference.
  const auto inset = viewport.getInsetViewportRect();
  EXPECT_NEAR(screenCentreOf(scene, "a")[1], inset.y + inset.height / 2, 1.0f);

  // Labels of different heights above and below the nodes: the margins differ, the input
  // label's above, and the node is centred in the room left between them.
  DecisionTreeScene uneven;
  uneven.model->nodeInputLabelAttrs.get()->fontSize.set(
      std::make_shared<const vorn::Dimension>(30, vorn::Dimension::Unit::POINTS));
  uneven.add("a", "");
  uneven.commit();
  const auto& view = *uneven.renderer->getViewportManager();
  const auto full = view.getViewportRect(), room = view.getInsetViewportRect();
  const float below = room.y - full.y, above = (full.y + full.height) - (room.y + room.height);
  EXPECT_GT(above, below);
  EXPECT_GT(below, 0.0f);
  EXPECT_NEAR(screenCentreOf(uneven, "a")[1], room.y + room.height / 2, 1.0f);
}

TEST(ViewportFit, ScalesLargeContentToShowItAllWithWholeTranslations) {
  DecisionTreeScene scene;
  for (int i = 0; i < 40; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3));
  scene.commit();
  const auto& viewport = *scene.renderer->getViewportManager();
  EXPECT_LT(viewport.getScale(), 1.0f);
  const auto* transform = scene.display().getTransform();
  EXPECT_EQ(transform->translation[0], std::trunc(transform->translation[0]));
  EXPECT_EQ(transform->translation[1], std::trunc(transform->translation[1]));
  for (const auto* node : scene.display().getNodes()) {
    const auto [x0, y0] = scene.display().toScreen(node->x, node->y);
    const auto [x1, y1] = scene.display().toScreen(node->x + node->width, node->y + node->height);
    EXPECT_GE(x0, -1.0f);
    EXPECT_LE(x1, 1025.0f);
    EXPECT_GE(y0, -1.0f);
    EXPECT_LE(y1, 769.0f);
  }
  // A second commit keeps the user's view.
  scene.renderer->getViewportManager()->setScale(0.9f);
  scene.commit();
  EXPECT_EQ(scene.renderer->getViewportManager()->getScale(), 0.9f);
}

// A first commit of no rows puts the view at the origin at full scale; a later one empties
// the view and leaves its pan and zoom. Either way the rows that come next are fitted as
// a view that sees them first fits them.
TEST(ViewportFit, RowsAfterACommitOfNoneAreFittedAfresh) {
  DecisionTreeScene scene, fresh;
  for (int i = 0; i < 40; ++i) fresh.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3));
  fresh.commit();
  const auto& fitted = *fresh.renderer->getViewportManager();
  auto& viewport = *scene.renderer->getViewportManager();
  const auto expectFitted = [&] {
    scene.rows = fresh.rows;
    scene.commit();
    EXPECT_EQ(viewport.getScale(), fitted.getScale());
    EXPECT_EQ(viewport.getTranslation(), fitted.getTranslation());
    EXPECT_EQ(scene.display().getNodes().size(), 40u);
    EXPECT_EQ(scene.display().getTransform()->translation, fresh.display().getTransform()->translation);
  };
  const auto commitNone = [&] {
    viewport.setScale(0.9f);
    viewport.setTranslationX(123.0f);
    scene.rows = {};
    scene.commit();
    EXPECT_FALSE(scene.renderer->getTreeRoot());
    EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), 0u);
    EXPECT_TRUE(scene.display().getNodes().empty());
    EXPECT_TRUE(scene.display().getLinks().empty());
    EXPECT_FALSE(scene.renderer->getDiscreteLegendEntries());
  };

  commitNone();
  EXPECT_EQ(viewport.getScale(), 1.0f);
  EXPECT_EQ(viewport.getTranslation(), (std::array<float, 2>{0.0f, 0.0f}));
  expectFitted();
  commitNone();
  EXPECT_EQ(viewport.getScale(), 0.9f);
  EXPECT_EQ(viewport.getTranslation()[0], 123.0f);
  expectFitted();
}

TEST(ViewportFit, FramesTheItemsNamedAndIgnoresIdsThatNameNone) {
  DecisionTreeScene scene;
  for (int i = 0; i < 40; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3));
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  const auto ids = [](std::vector<const char*> names) {
    auto list = std::make_shared<std::vector<vorn::Text>>();
    for (const char* name : names) list->push_back(vorn::makeText(name));
    return list;
  };
  const auto frame = [&](std::vector<const char*> names) {
    viewport.fitToItems(ids(std::move(names)));
    scene.renderer->validateNow();
  };

  frame({"n27", "gone"});
  EXPECT_EQ(viewport.getScale(), 1.0f);
  EXPECT_NEAR(screenCentreOf(scene, "n27")[0], 512.0f, 1.0f);
  const auto inset = viewport.getInsetViewportRect();
  EXPECT_NEAR(screenCentreOf(scene, "n27")[1], inset.y + inset.height / 2, 1.0f);

  // Two nodes far apart: both on show, halfway between them at the centre.
  frame({"n13", "n39"});
  const auto left = screenCentreOf(scene, "n13"), right = screenCentreOf(scene, "n39");
  EXPECT_NEAR((left[0] + right[0]) / 2, 512.0f, 1.0f);
  EXPECT_GE(left[0], 0.0f);
  EXPECT_LE(right[0], 1024.0f);

  // Ids that name nothing, and no ids at all, leave the view where it is.
  const auto before = viewport.getTranslation();
  const float scale = viewport.getScale();
  frame({"gone"});
  frame({});
  viewport.fitToItems(nullptr);
  EXPECT_EQ(viewport.getTranslation(), before);
  EXPECT_EQ(viewport.getScale(), scale);
  EXPECT_EQ(viewport.getFocusItems(), nullptr);
}

TEST(ViewportFit, FramesTheNamedItemsAsTheCommitBeforeTheUpdateLeftThem) {
  // The fit is asked for, then rows are committed before the display update applies it:
  // it frames the named node where that commit put it, and a node the commit took out
  // names nothing, so the view stays.
  struct Case {
    const char* what;
    const char* parent;  // of n27 at the commit; none: its row goes
    bool moves;
  };
  for (const auto& [what, parent, moves] :
       {Case{"kept in place", "n8", false}, Case{"moved", "n1", true}, Case{"removed", nullptr, false}}) {
    SCOPED_TRACE(what);
    DecisionTreeScene scene;
    for (int i = 0; i < 40; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3));
    scene.commit();
    auto& viewport = *scene.renderer->getViewportManager();
    const auto before = viewport.getTranslation();
    const float scale = viewport.getScale();
    const auto oldPosition = scene.node("n27")->getPosition();

    auto ids = std::make_shared<std::vector<vorn::Text>>(std::vector{vorn::makeText("n27")});
    viewport.fitToItems(ids);
    if (parent == nullptr) {
      scene.rows.erase(scene.rows.begin() + 27);
    } else {
      scene.rows[27][1] = parent;
    }
    scene.commit();
    EXPECT_EQ(viewport.getFocusItems(), nullptr);
    if (parent == nullptr) {
      ASSERT_FALSE(scene.node("n27"));
      EXPECT_EQ(viewport.getTranslation(), before);
      EXPECT_EQ(viewport.getScale(), scale);
      continue;
    }
    const auto position = scene.node("n27")->getPosition();
    EXPECT_EQ(position.x != oldPosition.x || position.y != oldPosition.y, moves);
    EXPECT_EQ(viewport.getScale(), 1.0f);
    EXPECT_NEAR(screenCentreOf(scene, "n27")[0], 512.0f, 1.0f);
    const auto inset = viewport.getInsetViewportRect();
    EXPECT_NEAR(screenCentreOf(scene, "n27")[1], inset.y + inset.height / 2, 1.0f);
  }
}

// Each axis is fitted to its leading edge, its centre or its trailing edge; the scale
// fits the width, the height, or stays at the largest for any other scale mode.
TEST(ViewportFit, ModesAlignEachAxisAndScaleToTheExtentTheyName) {
  DecisionTreeScene scene;
  for (int i = 0; i < 40; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3));
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  const kro::Rect c = scene.renderer->getItemManager()->getItemBounds(false);
  const auto v = viewport.getInsetViewportRect();
  ASSERT_GT(c.width, v.width);
  ASSERT_GT(c.height, v.height);
  enum Edge { LEADING = 2, CENTRE = 1, TRAILING = 3 };
  struct Case {
    Edge x, y;
    int scaleMode;
    float scale;
  };
  for (const Case& k : {Case{CENTRE, CENTRE, 1, v.width / c.width}, Case{LEADING, TRAILING, 2, v.height / c.height},
                        Case{TRAILING, LEADING, 0, 1.0f}, Case{TRAILING, CENTRE, 7, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "modes " << k.x << ", " << k.y << ", " << k.scaleMode);
    viewport.fit(k.x, k.y, k.scaleMode);
    scene.renderer->validateNow();
    EXPECT_FLOAT_EQ(viewport.getScale(), k.scale);
    const auto low = viewport.contentToScreen({c.x, c.y});
    const auto high = viewport.contentToScreen({c.x + c.width, c.y + c.height});
    const auto expectAt = [](Edge edge, float lo, float hi, float from, float extent) {
      const float at = edge == LEADING ? lo : edge == CENTRE ? (lo + hi) / 2 : hi;
      const float expected = edge == LEADING ? from : edge == CENTRE ? from + extent / 2 : from + extent;
      EXPECT_NEAR(at, expected, 0.01f);
    };
    expectAt(k.x, low.x, high.x, v.x, v.width);
    expectAt(k.y, low.y, high.y, v.y, v.height);
  }
}

// Fit mode 0 aligns the leading edge of an axis on which the content is larger than the
// view, and centres the content on an axis where it fits.
TEST(ViewportFit, ModeZeroAlignsTheLeadingEdgeOfLargerContentAndCentresWhatFits) {
  DecisionTreeScene scene;
  for (int i = 0; i < 6; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string(i - 1));
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  viewport.fitImmediately(0, 0, 0);
  EXPECT_EQ(viewport.getScale(), 1.0f);
  const kro::Rect content = scene.renderer->getItemManager()->getItemBounds(false);
  const auto inset = viewport.getInsetViewportRect();
  const auto screenOf = [&](float x, float y) { return viewport.contentToScreen({x, y}); };
  const float middleX = content.x + content.width / 2, middleY = content.y + content.height / 2;
  // A chain taller than the view and narrower: its bottom edge stands at the view's,
  // and it is centred across.
  ASSERT_GT(content.height, inset.height);
  ASSERT_LT(content.width, inset.width);
  EXPECT_NEAR(screenOf(middleX, content.y).y, inset.y, 1.0f);
  EXPECT_NEAR(screenOf(middleX, middleY).x, inset.x + inset.width / 2, 1.0f);
}

TEST(ViewportElastic, MovesFreelyInRangeAndResistsBeyondIt) {
  struct Case {
    float value, delta, expected;
  };
  // Range [0, 100], resistance 4: beyond it a quarter of the distance; back from 110, the
  // first 40 only undo the overshoot, the rest moves freely.
  for (const Case& c :
       {Case{50, 20, 70}, Case{90, 30, 105}, Case{110, -20, 105}, Case{110, -60, 80}, Case{110, -2, 109.5f},
        Case{-8, 4, 0 + (4 - 32) / 4.0f}, Case{50, NAN, 50}, Case{50, INFINITY, 50}}) {
    const float moved = ViewportManager::elasticMove(0, 100, c.value, c.delta, 4);
    EXPECT_FLOAT_EQ(moved, c.expected) << c.value << " by " << c.delta;
  }
  EXPECT_TRUE(std::isnan(ViewportManager::elasticMove(0, 100, NAN, 5, 4)));
}

TEST(ViewportElastic, EndsOnAnyFiniteMoveWithAFiniteValue) {
  constexpr float HUGE_STEP = 3e38f;
  struct Case {
    float lo, hi, value, delta;
  };
  // Content that fits has a range of one point; steps whose overshoot overflows a float.
  for (const Case& c : {Case{5, 5, 5, HUGE_STEP}, Case{5, 5, 5, -HUGE_STEP}, Case{5, 5, 1e38f, -HUGE_STEP},
                        Case{0, 100, -HUGE_STEP, HUGE_STEP}, Case{0, 100, 0, HUGE_STEP}, Case{0, 1, 0.5f, 1e15f}}) {
    const float moved = ViewportManager::elasticMove(c.lo, c.hi, c.value, c.delta, 10);
    EXPECT_TRUE(std::isfinite(moved)) << c.value << " by " << c.delta;
  }
  EXPECT_FLOAT_EQ(ViewportManager::elasticMove(5, 5, 5, 40, 4), 15);
}

TEST(ViewportAnimation, EndsExactlyOnItsTargetHoweverFarItMoved) {
  plavex::CVAnimate node;
  node.setTransform({1e20f, 0, 0}, {1e15f, 1e15f, 1});
  node.SetTranslationTo(3, 0, 0);
  node.SetScaleTo(0.5f, 0.5f, 1);
  node.setProgress(0.5f);
  EXPECT_TRUE(std::isfinite(node.translation[0]));
  node.setProgress(1);
  EXPECT_EQ(node.translation[0], 3.0f);
  EXPECT_EQ(node.scale[0], 0.5f);
}

TEST(ViewportAnimation, ASecondMoveStartsWhereTheFirstEnded) {
  plavex::CVAnimate node;
  node.setTransform({0, 0, 0}, {1, 1, 1});
  node.SetTranslationTo(10, 0, 0);
  node.SetScaleTo(2, 2, 1);
  node.setProgress(1);
  node.SetTranslationTo(30, 0, 0);
  node.SetScaleTo(4, 4, 1);
  node.setProgress(0);
  EXPECT_EQ(node.translation[0], 10.0f);
  EXPECT_EQ(node.scale[0], 2.0f);
  node.setProgress(0.5f);
  EXPECT_EQ(node.translation[0], 20.0f);
  EXPECT_EQ(node.scale[0], 3.0f);
}

TEST(ViewportAnimation, ANewAnimationEndsTheOneItReplacesAndStartsWhereItsViewStands) {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  vorn::MainLoop loop;
  vornui::AnimationDriver driver(loop, clock);
  const auto a = std::make_shared<plavex::CVAnimate>(), b = std::make_shared<plavex::CVAnimate>();
  int framesOfA = 0;
  const auto animate = [&](const std::shared_ptr<plavex::CVAnimate>& node, float to) {
    node->SetTranslationTo(to, 0, 0);
    auto animation = std::make_shared<vornui::CompositeAnimation>();
    animation->addAnimation(vornui::Animation::create(node));
    driver.start(std::move(animation), vornui::Transition::standardView(), [&, node] {
      if (node == a) ++framesOfA;
    });
  };
  animate(a, 100);
  clock.advance(125ms);
  loop.runPending();
  ASSERT_NEAR(a->translation[0], 50, 1.0f);
  const int framesBefore = framesOfA;
  // Another view's animation takes the driver: the first view lands on its target, which
  // its own frame callback hears, as of every other step.
  animate(b, 100);
  EXPECT_EQ(a->translation[0], 100);
  EXPECT_EQ(framesOfA, framesBefore + 1);
  // A view given a new target while it moves goes on from where it stands.
  clock.advance(125ms);
  loop.runPending();
  const float standing = b->translation[0];
  ASSERT_NEAR(standing, 50, 1.0f);
  animate(b, 300);
  EXPECT_EQ(b->translation[0], standing);
  clock.advance(250ms);
  loop.runPending();
  EXPECT_EQ(b->translation[0], 300);
  EXPECT_FALSE(driver.isRunning());
}

TEST(ViewportElastic, PansSmallContentAtAQuarterAndSettlesItBack) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  const auto before = screenCentreOf(scene, "a");
  viewport.panBy(100, 0);
  EXPECT_FLOAT_EQ(screenCentreOf(scene, "a")[0], before[0] - 25);
  viewport.settle({});
  scene.renderer->validateNow();
  EXPECT_FLOAT_EQ(screenCentreOf(scene, "a")[0], before[0]);
}

TEST(ViewportElastic, HasAMinimumScaleThatFitsWhatHasExtent) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  auto& manager = *scene.renderer->getItemManager();
  // A viewport of no area shows nothing at a smaller scale.
  viewport.viewportRect = kro::Rect{0, 0, 0, 0};
  EXPECT_EQ(viewport.getMinimumScale(), 1.0f);
  EXPECT_EQ(viewport.zoomBy(0.5f), 1.0f - 0.5f / 10.0f);
  // Boxes of no size: the content is the vertical line from a's row to b's, fitted by
  // its height alone.
  for (const char* id : {"a", "b"}) scene.node(id)->setMetrics({0, 0, 0, 0});
  manager.invalidateItemBounds();
  const kro::Rect b = manager.getItemBounds(false);
  ASSERT_EQ(b.width, 0.0f);
  ASSERT_GT(b.height, 100.0f);
  viewport.viewportRect = kro::Rect{0, 0, 400, 100};
  EXPECT_FLOAT_EQ(viewport.getMinimumScale(), viewport.getInsetViewportRect().height / b.height);
  // A point has no extent to fit on either axis.
  scene.node("b")->setPosition(scene.node("a")->getPosition().x, scene.node("a")->getPosition().y);
  manager.invalidateItemBounds();
  EXPECT_EQ(viewport.getMinimumScale(), 1.0f);
}

TEST(ViewportTransform, TruncatesTranslationsInFloatingPointAndSkipsOnesOfNoNumber) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  const auto* transform = scene.display().getTransform();
  const float x = transform->translation[0];
  const float y = transform->translation[1];
  viewport.setTranslationX(NAN);
  viewport.applyTransform(false);
  EXPECT_EQ(transform->translation[0], x);
  EXPECT_EQ(transform->translation[1], y);
  // Far beyond what an int holds.
  viewport.setTranslationX(0);
  viewport.setTranslationY(-3.0e12f);
  viewport.applyTransform(false);
  EXPECT_EQ(transform->translation[1], std::trunc(viewport.getContentToScreenMatrix()[13]));
  EXPECT_GT(std::abs(transform->translation[1]), 2.9e12f);
  viewport.setTranslationX(100.75f);
  viewport.setTranslationY(-20.5f);
  viewport.applyTransform(false);
  EXPECT_EQ(transform->translation[0], std::trunc(viewport.getContentToScreenMatrix()[12]));
  EXPECT_EQ(transform->translation[1], std::trunc(viewport.getContentToScreenMatrix()[13]));
  EXPECT_NE(transform->translation[0], viewport.getContentToScreenMatrix()[12]);
}

// A host may keep the viewport of a renderer it let go: the transform node went with the
// view's display list, and every operation that would write it leaves it alone.
TEST(ViewportTransform, AViewportKeptPastItsRendererWritesNoTransform) {
  std::shared_ptr<ViewportManager> viewport;
  {
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.commit();
    viewport = scene.renderer->getViewportManager();
  }
  viewport->setScale(0.5f);
  viewport->panBy(10, -10);
  viewport->applyTransform(true);
  viewport->fitImmediately(1, 1, 3);
  viewport->settle({});
  vornui::CompositeAnimation animation;
  const auto transition = vornui::Transition::standardView();
  viewport->applyPendingChange(&transition, &animation);
  viewport->fit(1, 1, 3);
  viewport->applyPendingChange(nullptr, nullptr);
  EXPECT_TRUE(std::isfinite(viewport->getScale()));
}

TEST(ViewportAnimation, MovesTheViewOverTheTransitionOnTheTestClock) {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  vorn::MainLoop loop;
  DecisionTreeScene scene;
  scene.renderer->setAnimationDriver(std::make_shared<vornui::AnimationDriver>(loop, clock));
  scene.add("a", "");
  scene.commit();
  const auto* transform = scene.display().getTransform();
  const float start = transform->translation[0];

  scene.renderer->scheduleTransition(vornui::Transition::standardView());
  scene.renderer->setGlobalBounds({0, 0, 2048, 768});  // a resize refits, animated
  scene.renderer->validateNow();
  const float target = transform->targetTranslation[0];
  EXPECT_EQ(target, start + 512);
  EXPECT_EQ(transform->translation[0], start);
  ASSERT_TRUE(scene.renderer->getAnimationDriver()->isRunning());
  EXPECT_TRUE(loop.nextTimerDeadline().has_value());
  // Each frame moves the transform alone, which the host learns from the frame buffer's mark.
  scene.renderer->takeFrameBufferInvalidation();

  clock.advance(62500us);
  loop.runPending();
  // A quarter of the time, eased in: (1 - cos(pi / 4)) / 2 of the way; then halfway.
  EXPECT_NEAR(transform->translation[0], start + 75, 1.0f);
  EXPECT_TRUE(scene.renderer->takeFrameBufferInvalidation());
  clock.advance(62500us);
  loop.runPending();
  EXPECT_NEAR(transform->translation[0], start + 256, 1.0f);
  EXPECT_TRUE(scene.renderer->takeFrameBufferInvalidation());
  clock.advance(150ms);
  loop.runPending();
  EXPECT_EQ(transform->translation[0], target);
  EXPECT_TRUE(scene.renderer->takeFrameBufferInvalidation());
  EXPECT_FALSE(scene.renderer->getAnimationDriver()->isRunning());
  EXPECT_FALSE(loop.nextTimerDeadline().has_value());
}

}  // namespace
