// One pan frame and one pinch frame on a decision tree of 10^4, 10^5 and 10^6 nodes: a
// frame of raw touches through the renderer's host entry (recognition, dispatch to the
// viewport controller, the view action) and the display update that follows.
//
// Frames/<n>: per frame, the pan and the pinch; as the baseline, the viewport's own pan
// called directly with its transform written (the least a pan frame must do), and for
// contrast one full display update of the same tree and the frame that ends a pan (its
// settle, applied in a display update). Pan and pinch should stay flat in n while the full
// update grows with it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "DiagramFixture.h"
#include "TreeShapes.h"
#include "script/TouchScript.h"

namespace {

using Clock = std::chrono::steady_clock;
using touch_script::TouchScript;
using vornui::TouchPhase;

constexpr int FRAMES = 2000;

double nanoseconds(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

std::string text(const char* prefix, std::size_t number) {
  std::string result(prefix);
  result += std::to_string(number);
  return result;
}

void Frames(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto parents = testing_support::parentsOf(testing_support::Shape::DecisionTree, count);
  testing_support::DecisionTreeScene scene;
  for (std::size_t i = 0; i < count; ++i) {
    scene.add(text("n", i), parents[i] < 0 ? std::string() : text("n", static_cast<std::size_t>(parents[i])), text("node ", i));
  }
  scene.commit();
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  TouchScript script(*scene.renderer, clock);
  auto& renderer = *scene.renderer;
  auto& viewport = *renderer.getViewportManager();
  double pan = 0, pinch = 0, direct = 0, full = 0, end = 0;
  for (auto _ : state) {
    script.frame({{TouchPhase::DOWN, TouchScript::FIRST, {500, 400}}});
    script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {520, 400}}});  // the pan begins
    auto t0 = Clock::now();
    for (int i = 0; i < FRAMES; ++i) script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {i % 2 == 0 ? 530.0f : 520.0f, 400}}});
    auto t1 = Clock::now();
    script.frame({{TouchPhase::UP, TouchScript::FIRST, {520, 400}}});
    auto tEnd = Clock::now();

    script.frame({{TouchPhase::DOWN, TouchScript::FIRST, {450, 400}}});
    script.frame({{TouchPhase::DOWN, TouchScript::SECOND, {550, 400}}});  // the pinch begins
    auto t2 = Clock::now();
    for (int i = 0; i < FRAMES; ++i) {
      const float spread = i % 2 == 0 ? 5.0f : 0.0f;
      script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {450 - spread, 400}}, {TouchPhase::MOVE, TouchScript::SECOND, {550 + spread, 400}}});
    }
    auto t3 = Clock::now();
    script.frame({{TouchPhase::UP, TouchScript::FIRST, {450, 400}}, {TouchPhase::UP, TouchScript::SECOND, {550, 400}}});

    auto t4 = Clock::now();
    for (int i = 0; i < FRAMES; ++i) viewport.panBy(i % 2 == 0 ? 10.0f : -10.0f, 0);
    auto t5 = Clock::now();
    renderer.requestDisplayListRebuild();
    renderer.validateNow();
    auto t6 = Clock::now();
    end += nanoseconds(tEnd - t1);
    pan += nanoseconds(t1 - t0), pinch += nanoseconds(t3 - t2), direct += nanoseconds(t5 - t4), full += nanoseconds(t6 - t5);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["pan ns/frame"] = pan / runs / FRAMES;
  state.counters["pinch ns/frame"] = pinch / runs / FRAMES;
  state.counters["direct pan ns"] = direct / runs / FRAMES;
  state.counters["pan ratio"] = pan / direct;
  state.counters["full update ms"] = full / runs / 1e6;
  state.counters["pan end ms"] = end / runs / 1e6;
}
BENCHMARK(Frames)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
