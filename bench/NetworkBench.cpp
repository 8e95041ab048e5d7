// The network diagram's update cycle at 10^4, 10^5 and 10^6 nodes with 2n links.
//
// Cycle/<n>: a network renderer over n node rows and 2n link rows (a link row before
// every node row it names, for half of them): the data commit (with its layout commit
// and full display update), a full display update alone, one frame of a twist (rotateBy
// and the update cycle) and one frame of a drag (raw touches through the host entry: the
// drag controller moves the selected node to the data point under the finger, and the
// update cycle follows), once before the twist and once after it, where every item is
// redrawn (given per item). Each is given per node and, beside it, a plain C++ baseline run
// in the same iterations over the same rows or objects: for the commit, an index of the
// ids with every link's two ends looked up and every node's position parsed; for the
// display update, one box written for each of the 3n objects drawn; for the twist, every
// position turned by a rotation matrix; for the drag frame, every position moved by an
// offset. End to end: the rows made into a table, then the commit with its layout and
// display list, against the same table and the commit's baseline, with the peak of
// memory allocated from the first row to the last display object.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "CountingAllocator.h"
#include "NetworkRows.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "script/TouchScript.h"

namespace {

using bench_support::text;
using Clock = std::chrono::steady_clock;
using touch_script::TouchScript;
using vornui::TouchPhase;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr float TWIST_STEP = 0.01f;
constexpr int DRAG_FRAMES = 20;
// Each drag frame moves the finger this far and back, in view pixels.
constexpr float DRAG_STEP = 5.0f;

using Positions = std::vector<std::pair<float, float>>;

// The least a commit must do: index the nodes by id, find both ends of every link and
// read every node's position.
double commitBaseline(const kro::TableDataSource& source) {
  const auto start = Clock::now();
  const auto role = [](const char* name) { return kro::Role::create(vorn::makeText(name)); };
  const auto kind = source.getVariable(role("kind")), id = source.getVariable(role("id"));
  const auto from = source.getVariable(role("from")), to = source.getVariable(role("to"));
  const auto x = source.getVariable(role("x")), y = source.getVariable(role("y"));
  std::unordered_map<std::string, std::size_t> index;
  Positions positions;
  for (std::size_t row = 0; row < source.getObservationCount(); ++row) {
    if (kind->getStringValue(row) != "NODE") continue;
    index.emplace(id->getStringValue(row), positions.size());
    positions.emplace_back(static_cast<float>(x->getNumericValue(row)), static_cast<float>(y->getNumericValue(row)));
  }
  std::size_t joined = 0;
  for (std::size_t row = 0; row < source.getObservationCount(); ++row) {
    if (kind->getStringValue(row) != "LINK") continue;
    joined +=
        index.contains(std::string(from->getStringValue(row))) && index.contains(std::string(to->getStringValue(row)));
  }
  benchmark::DoNotOptimize(joined);
  return seconds(Clock::now() - start);
}

// The least a full display update must do: write one box for every object drawn.
double displayBaseline(const Positions& positions, std::size_t objects) {
  const auto start = Clock::now();
  std::vector<std::array<float, 4>> boxes;
  boxes.reserve(objects);
  for (std::size_t i = 0; i < objects; ++i) {
    const auto& [x, y] = positions[i % positions.size()];
    boxes.push_back({x - 12.5f, y - 12.5f, 25.0f, 25.0f});
  }
  benchmark::DoNotOptimize(boxes.data());
  return seconds(Clock::now() - start);
}

// The least a twist frame must do: turn every position.
double rotationBaseline(Positions& positions, float angle) {
  const auto start = Clock::now();
  const float c = std::cos(angle), s = std::sin(angle);
  for (auto& [x, y] : positions) {
    const float turned = c * x - s * y;
    y = s * x + c * y;
    x = turned;
  }
  benchmark::DoNotOptimize(positions.data());
  return seconds(Clock::now() - start);
}

// A frame that places every node again: move every position by an offset.
double moveBaseline(Positions& positions, float dx, float dy) {
  const auto start = Clock::now();
  for (auto& [x, y] : positions) x += dx, y += dy;
  benchmark::DoNotOptimize(positions.data());
  return seconds(Clock::now() - start);
}

// Drags node `id`, selected, with one finger for `DRAG_FRAMES` frames through the host
// entry; answers the time of those frames, without the frames that begin and end it.
double dragFrames(kro::NetworkDiagramRenderer& renderer, kro::TableDataSource& source, const std::string& id) {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  TouchScript script(renderer, clock);
  // At the node, at scale 1, so that the finger lands on it.
  renderer.zoomToItems(std::make_shared<std::vector<vorn::Text>>(std::vector<vorn::Text>{vorn::makeText(id)}), false,
                       true);
  renderer.validateNow();
  const auto node =
      std::dynamic_pointer_cast<kro::NodeItem>(renderer.getItemManager()->getItemById(vorn::makeText(id)));
  source.setSelectedIndices({static_cast<std::size_t>(node->getObservationIndex())});
  const auto position = node->getPosition();
  const auto at =
      renderer.dataToScreenPoint({vorn::DataValue::numeric(position.x), vorn::DataValue::numeric(position.y)});
  script.frame({{TouchPhase::DOWN, TouchScript::FIRST, at}});
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {at.x + 4 * DRAG_STEP, at.y}}});  // the drag begins
  const auto start = Clock::now();
  for (int i = 0; i < DRAG_FRAMES; ++i) {
    script.frame({{TouchPhase::MOVE, TouchScript::FIRST, {at.x + (i % 2 == 0 ? 5 : 4) * DRAG_STEP, at.y}}});
  }
  const auto time = seconds(Clock::now() - start);
  script.frame({{TouchPhase::UP, TouchScript::FIRST, {at.x + 4 * DRAG_STEP, at.y}}});
  if (node->getPosition().x == position.x) throw std::logic_error("the drag did not move the node");
  return time;
}

void Cycle(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  double rows = 0, commit = 0, commitPlain = 0, display = 0, displayPlain = 0, rotation = 0, rotationPlain = 0,
         drag = 0, dragPlain = 0, dragFirst = 0;
  std::size_t objects = 0, peak = 0;
  for (auto _ : state) {
    const std::size_t before = bench_support::liveBytes;
    bench_support::resetPeak();
    const auto tRows = Clock::now();
    const auto source = bench_support::networkOf(count);
    objects = source->getObservationCount();
    const auto model = bench_support::networkModel();
    const auto renderer = std::static_pointer_cast<kro::NetworkDiagramRenderer>(model->createRenderer());
    renderer->setRendererModel(model);
    auto t0 = Clock::now();
    renderer->setDataSource(source);
    renderer->validateNow();
    auto t1 = Clock::now();
    peak = std::max(peak, bench_support::peakBytes.load() - before);
    rows += seconds(t0 - tRows);
    renderer->requestDisplayListRebuild();
    renderer->validateNow();
    auto t2 = Clock::now();
    dragFirst += dragFrames(*renderer, *source, bench_support::nodeId(count / 2));
    source->setSelectedIndices({});
    renderer->beginRotation({512, 384});
    auto t3 = Clock::now();
    renderer->rotateBy(TWIST_STEP);
    renderer->validateNow();
    auto t4 = Clock::now();
    renderer->endRotation();
    renderer->validateNow();
    drag += dragFrames(*renderer, *source, bench_support::nodeId(count / 2));
    source->setSelectedIndices({});
    commit += seconds(t1 - t0), display += seconds(t2 - t1), rotation += seconds(t4 - t3);

    commitPlain += commitBaseline(*source);
    Positions positions(count, {1.0f, 2.0f});
    displayPlain += displayBaseline(positions, objects);
    rotationPlain += rotationBaseline(positions, TWIST_STEP);
    for (int i = 0; i < DRAG_FRAMES; ++i) dragPlain += moveBaseline(positions, i % 2 == 0 ? DRAG_STEP : -DRAG_STEP, 0);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double runs = static_cast<double>(state.iterations());
  const double perNode = 1e9 / runs / static_cast<double>(count);
  state.counters["end to end s"] = (rows + commit) / runs;
  state.counters["end to end ratio"] = (rows + commit) / (rows + commitPlain);
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["commit ns/node"] = commit * perNode;
  state.counters["commit ratio"] = commit / commitPlain;
  state.counters["display ns/node"] = display * perNode;
  state.counters["display ratio"] = display / displayPlain;
  state.counters["twist ns/node"] = rotation * perNode;
  state.counters["twist ratio"] = rotation / rotationPlain;
  state.counters["drag us/frame"] = dragFirst / runs / DRAG_FRAMES * 1e6;
  state.counters["drag ratio"] = dragFirst / dragPlain;
  state.counters["twisted drag ns/item"] = drag / runs / DRAG_FRAMES * 1e9 / static_cast<double>(objects);
  state.counters["twisted drag ratio"] = drag / dragPlain;
}
// Several samples where a run is short, two at a million nodes.
BENCHMARK(Cycle)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Cycle)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Cycle)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
