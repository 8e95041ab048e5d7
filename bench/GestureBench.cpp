// Pan and pinch frames at 10^4, 10^5 and 10^6 nodes, on a decision tree and on a network
// diagram of n nodes and 2n links: a frame of raw touches through the renderer's host
// entry (recognition, dispatch to the controller that took the gesture, the view action)
// and the display update that follows. On the network the drag controller is asked first
// (nothing is selected, so it declines) and then the viewport controller, with rotation
// on; its pinch moves the fingers along their radii, so it is a zoom.
//
// Frames/<n> (the tree) and NetworkFrames/<n>: per frame, the pan and the pinch, each
// with a ratio to its view action called directly in the same process (the viewport's
// own pan with its transform written; the renderer's own pinch zoom), the least such a
// frame must do. Pan and pinch should stay flat in n. Apart from them: the frame in
// which each gesture begins (the controllers are asked whether they take it there, and
// the drag controller picks under the finger, which may grow with n), the frame that
// ends a pan (its settle, applied in a display update) and, for contrast, one full
// display update; after it, the item under the finger (`getItemAtScreenPoint`) with a
// ratio to the walk over the collection that it replaces, and the pick of a tap there.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "DiagramFixture.h"
#include "NetworkRows.h"
#include "TreeShapes.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "script/TouchScript.h"

namespace {

using bench_support::text;
using Clock = std::chrono::steady_clock;
using touch_script::TouchScript;
using vornui::TouchPhase;

constexpr int FRAMES = 2000;
// The finger and the fingers' centre, where the tree and the grid are drawn at the fit
// scale; a pinch's fingers start this far from it on either side.
constexpr vornui::Point AT{500, 400};
constexpr float PINCH_RADIUS = 50.0f;

double nanoseconds(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

/// What one iteration of `playFrames` measured, summed over iterations, in nanoseconds.
struct FrameTimes {
  double panBegan = 0, pan = 0, panEnd = 0, pinchBegan = 0, pinch = 0, directPan = 0, directPinch = 0, full = 0;
  double itemAt = 0, itemWalk = 0, tapPick = 0;
};

// What a lookup of the item under a point cost before it had an index: the walk over the
// collection, first rectangular item whose bounds hold the point.
std::shared_ptr<kro::NodeLinkDiagramItem> walkForItem(kro::NodeLinkDiagramRenderer& renderer, vornui::Point screen) {
  const auto content = renderer.getViewportManager()->screenToContent({screen.x, screen.y});
  for (const auto& item : renderer.getItemManager()->getItemCollection()->getItems()) {
    auto* rect = dynamic_cast<kro::RectangularItem*>(item.get());
    if (rect == nullptr) continue;
    const kro::Rect b = rect->getBounds();
    if (content.x >= b.x && content.x <= b.x + b.width && content.y >= b.y && content.y <= b.y + b.height) return item;
  }
  return nullptr;
}

// The item under the finger and a tap's pick, as the first frame of a gesture asks them,
// after the display update that ends an iteration; the walk beside them.
void playLookups(kro::NodeLinkDiagramRenderer& renderer, FrameTimes& times) {
  const auto since = [](Clock::time_point start) { return nanoseconds(Clock::now() - start); };
  auto start = Clock::now();
  const auto found = renderer.getItemAtScreenPoint(AT);
  times.itemAt += since(start);
  start = Clock::now();
  const auto walked = walkForItem(renderer, AT);
  times.itemWalk += since(start);
  if (found != walked) throw std::logic_error("the lookup and the walk disagree");
  start = Clock::now();
  benchmark::DoNotOptimize(renderer.getDisplayListEditor()->getDisplayList()->pick(AT.x, AT.y));
  times.tapPick += since(start);
}

// A pan and a pinch of FRAMES move frames each through the host entry, then as many of
// their view actions called directly, then one full display update.
void playFrames(kro::NodeLinkDiagramRenderer& renderer, FrameTimes& times) {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  TouchScript script(renderer, clock);
  const auto since = [](Clock::time_point start) { return nanoseconds(Clock::now() - start); };

  script.frame({{TouchPhase::DOWN, TouchScript::FIRST, AT}});
  auto start = Clock::now();
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {AT.x + 20, AT.y}}});  // the pan begins
  times.panBegan += since(start);
  start = Clock::now();
  for (int i = 0; i < FRAMES; ++i)
    script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {AT.x + (i % 2 == 0 ? 30.0f : 20.0f), AT.y}}});
  times.pan += since(start);
  // One more move, to be sure that the frames above panned the view.
  auto& viewport = *renderer.getViewportManager();
  const auto translation = viewport.getTranslation();
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {AT.x + 40, AT.y}}});
  if (viewport.getTranslation() == translation) throw std::logic_error("the touches did not pan the view");
  start = Clock::now();
  script.frame({{TouchPhase::UP, TouchScript::FIRST, {AT.x + 40, AT.y}}});
  times.panEnd += since(start);

  const vornui::Point left{AT.x - PINCH_RADIUS, AT.y}, right{AT.x + PINCH_RADIUS, AT.y};
  clock.advance(TouchScript::PAUSE);
  script.frame({{TouchPhase::DOWN, TouchScript::FIRST, left}});
  start = Clock::now();
  script.frame({{TouchPhase::DOWN, TouchScript::SECOND, right}});  // the pinch begins
  times.pinchBegan += since(start);
  start = Clock::now();
  for (int i = 0; i < FRAMES; ++i) {
    const float spread = i % 2 == 0 ? 5.0f : 0.0f;
    script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {left.x - spread, left.y}},
                  {TouchPhase::MOVE, TouchScript::SECOND, {right.x + spread, right.y}}});
  }
  times.pinch += since(start);
  const float scale = viewport.getScale();
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {left.x - 20, left.y}},
                {TouchPhase::MOVE, TouchScript::SECOND, {right.x + 20, right.y}}});
  if (viewport.getScale() == scale) throw std::logic_error("the touches did not zoom the view");
  script.frame({{TouchPhase::UP, TouchScript::FIRST, left}, {TouchPhase::UP, TouchScript::SECOND, right}});

  start = Clock::now();
  for (int i = 0; i < FRAMES; ++i) viewport.panBy(i % 2 == 0 ? 10.0f : -10.0f, 0);
  times.directPan += since(start);
  constexpr float SPREAD = (PINCH_RADIUS + 5.0f) / PINCH_RADIUS;
  start = Clock::now();
  for (int i = 0; i < FRAMES; ++i) renderer.pinchZoom(i % 2 == 0 ? SPREAD : 1 / SPREAD, AT, false);
  times.directPinch += since(start);
  start = Clock::now();
  renderer.requestDisplayListRebuild();
  renderer.validateNow();
  times.full += since(start);
  playLookups(renderer, times);
}

void report(benchmark::State& state, const FrameTimes& times) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["pan ns/frame"] = times.pan / runs / FRAMES;
  state.counters["pan ratio"] = times.pan / times.directPan;
  state.counters["pinch ns/frame"] = times.pinch / runs / FRAMES;
  state.counters["pinch ratio"] = times.pinch / times.directPinch;
  state.counters["pan began us"] = times.panBegan / runs / 1e3;
  state.counters["pinch began us"] = times.pinchBegan / runs / 1e3;
  state.counters["pan end ms"] = times.panEnd / runs / 1e6;
  state.counters["full update ms"] = times.full / runs / 1e6;
  state.counters["item at point us"] = times.itemAt / runs / 1e3;
  state.counters["item at point ratio"] = times.itemAt / times.itemWalk;
  state.counters["tap pick us"] = times.tapPick / runs / 1e3;
}

void Frames(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto parents = testing_support::parentsOf(testing_support::Shape::DecisionTree, count);
  testing_support::DecisionTreeScene scene;
  for (std::size_t i = 0; i < count; ++i) {
    scene.add(text("n", i), parents[i] < 0 ? std::string() : text("n", static_cast<std::size_t>(parents[i])),
              text("node ", i));
  }
  scene.commit();
  FrameTimes times;
  for (auto _ : state) {
    const double before = times.pan;
    playFrames(*scene.renderer, times);
    state.SetIterationTime((times.pan - before) / 1e9);
  }
  report(state, times);
}
BENCHMARK(Frames)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void NetworkFrames(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto model = bench_support::networkModel();
  const auto renderer = std::static_pointer_cast<kro::NetworkDiagramRenderer>(model->createRenderer());
  renderer->setRendererModel(model);
  renderer->setDataSource(bench_support::networkOf(count));
  renderer->validateNow();
  FrameTimes times;
  for (auto _ : state) {
    const double before = times.pan;
    playFrames(*renderer, times);
    state.SetIterationTime((times.pan - before) / 1e9);
  }
  report(state, times);
}
BENCHMARK(NetworkFrames)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
