// The decision-tree layout and the diagram update cycle at 10^4, 10^5 and 10^6 nodes.
//
// Arrange/<shape>/<n>: the arrangement's run over an item tree, with, in the same
// iterations, a plain tidy tree over the same items as the baseline, each cold (its
// first run, buffers and all) and warm (a run after it) apart; counters give the time
// per node of both, their ratio, and the peak of memory the cold and the warm runs
// allocate (both sides together).
// Cycle/<n>: a decision-tree renderer over n rows: its first update cycle after the rows
// came ("commit": the data commit with its layout and full display update), and that
// cycle's three phases apart ("data commit": the rows made items, up to where the layout
// starts; "first layout"; "first display"), then the layout commit alone, a full display update alone, and the
// incremental update after one node moved; each per node, with the bytes per node that
// the renderer keeps after the commit (items, arrangement and display list). Beside the
// commit and the display update, a plain baseline in the same iterations: for the
// commit, an index of the ids with every row's parent looked up in it; for the display
// update, one box written for each of the 2n - 1 objects drawn.
// DisplayDepth/<n>: the first update cycle over the same n rows with `displayDepth` 3, so
// that only the top three levels are laid out and drawn, and its data commit alone;
// beside them the plain commit baseline of Cycle, in the same iterations.
// RemoveHub/<mode>/<k>: a root over a hub over k children, then the commit in which the
// hub's row goes (mode 0) or every child's parent id stops naming an item (mode 1); per
// child, so that a removal that costs more than its number shows as a rising figure.
// Highlight/<k>: a chain of k rows from the leaf up, all selected, so that every node's
// path runs to the root: a full display update with its path highlight, against the same
// display update with nothing selected, in the same iteration.
// MoveChildren/<mode>/<k>: k children of one tree node that all move to another in one
// commit (mode 0), or k network links that all move from one hub to another (mode 1);
// the baseline is the commit that first built the same scene, in the same iteration, so
// a move that costs more than its number shows as a ratio rising with k.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <unordered_map>

#include "CountingAllocator.h"
#include "DiagramFixture.h"
#include "NetworkFixture.h"
#include "TidyTree.h"
#include "TreeShapes.h"

namespace {

using bench_support::liveBytes;
using bench_support::peakBytes;
using bench_support::resetPeak;
using testing_support::Shape;
using Clock = std::chrono::steady_clock;

// A prefix and a number, appended rather than concatenated: g++'s -O3 mistakes the
// concatenation of a literal and a temporary for an overlapping copy.
std::string text(const char* prefix, std::size_t number) {
  std::string result(prefix);
  result += std::to_string(number);
  return result;
}

// The rows of a decision tree of `count` nodes, each with a label, a class and a count
// that the link widths follow.
std::shared_ptr<kro::TableDataSource> decisionRows(std::size_t count) {
  const auto parents = testing_support::parentsOf(Shape::DecisionTree, count);
  auto source = kro::TableDataSource::create({"id", "parent", "label", "class", "count"});
  for (std::size_t i = 0; i < count; ++i) {
    source->addRow({text("n", i), parents[i] < 0 ? std::string() : text("n", static_cast<std::size_t>(parents[i])),
                    text("node ", i), i % 3 == 0 ? "yes" : "no", std::to_string(1 + i % 97)});
  }
  return source;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A decision-tree renderer that notes when the data commit and the layout commit of each
// update cycle end, so that the first cycle over new rows splits into its three phases
// without running any of them again.
class PhaseClockRenderer final : public kro::DecisionTreeRenderer {
public:
  static std::shared_ptr<PhaseClockRenderer> create() {
    std::shared_ptr<PhaseClockRenderer> renderer(new PhaseClockRenderer());
    renderer->initialize();
    return renderer;
  }
  Clock::time_point dataCommitted() const { return dataCommitted_; }
  Clock::time_point laidOut() const { return laidOut_; }

protected:
  void commitDataSource() override {
    DecisionTreeRenderer::commitDataSource();
    dataCommitted_ = Clock::now();
  }
  void commitProperties() override {
    DecisionTreeRenderer::commitProperties();
    laidOut_ = Clock::now();
  }

private:
  PhaseClockRenderer() = default;
  Clock::time_point dataCommitted_, laidOut_;
};

// The least a tree commit must do: index the rows by id and find every row's parent.
double treeCommitBaseline(const kro::TableDataSource& source) {
  const auto start = Clock::now();
  const auto role = [](const char* name) { return kro::Role::create(vorn::makeText(name)); };
  const auto id = source.getVariable(role("id")), parent = source.getVariable(role("parent"));
  const std::size_t rows = source.getObservationCount();
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) index.emplace(id->getStringValue(row), row);
  std::vector<std::size_t> parents(rows, rows);
  for (std::size_t row = 0; row < rows; ++row) {
    if (const auto found = index.find(std::string(parent->getStringValue(row))); found != index.end())
      parents[row] = found->second;
  }
  benchmark::DoNotOptimize(parents.data());
  return seconds(Clock::now() - start);
}

// The least a full display update must do: write one box for every object drawn. The
// update writes into the blocks its list keeps, so the boxes go into memory touched before
// the clock starts: whether the heap hands out pages already mapped or fresh ones (a first
// touch of each) would otherwise weigh more than the writes.
double boxesBaseline(std::size_t objects) {
  std::vector<std::array<float, 4>> boxes(objects);
  boxes.clear();
  const auto start = Clock::now();
  for (std::size_t i = 0; i < objects; ++i) {
    const auto x = static_cast<float>(i);
    boxes.push_back({x - 75.0f, -75.0f, 150.0f, 150.0f});
  }
  benchmark::DoNotOptimize(boxes.data());
  return seconds(Clock::now() - start);
}

// One run of the arrangement and one of the baseline over the same tree, the one that
// goes first taking turns, so that neither always finds the other's items in the cache.
struct ArrangeTimes {
  double ours = 0, theirs = 0;
};

void arrangeOnce(kro::DecisionTreeArrangement& arrangement, bench_support::TidyTree& baseline,
                 testing_support::ItemTree& tree, bool baselineFirst, ArrangeTimes& times) {
  const auto ours = [&] {
    const auto start = Clock::now();
    arrangement.reset(nullptr);
    arrangement.arrange(false);
    times.ours += seconds(Clock::now() - start);
  };
  const auto theirs = [&] {
    const auto start = Clock::now();
    baseline.layout(*tree.nodes.front(), tree);
    times.theirs += seconds(Clock::now() - start);
  };
  if (baselineFirst) theirs();
  ours();
  if (!baselineFirst) theirs();
}

// Cold: a new arrangement and a new baseline, whose first run sizes their buffers. Warm:
// each laid out again, as a renderer's next layout is.
void Arrange(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  auto tree = testing_support::itemTreeOf(shape, count);
  ArrangeTimes cold, warm;
  std::size_t coldPeak = 0, warmPeak = 0;
  bool baselineFirst = false;
  for (auto _ : state) {
    kro::DecisionTreeArrangement arrangement(tree);
    arrangement.root = tree->nodes.front();
    bench_support::TidyTree baseline;
    std::size_t before = liveBytes;
    resetPeak();
    arrangeOnce(arrangement, baseline, *tree, baselineFirst, cold);
    coldPeak = std::max(coldPeak, peakBytes.load() - before);
    const double warmBefore = warm.ours;
    before = liveBytes;
    resetPeak();
    arrangeOnce(arrangement, baseline, *tree, !baselineFirst, warm);
    warmPeak = std::max(warmPeak, peakBytes.load() - before);
    baselineFirst = !baselineFirst;
    state.SetIterationTime(warm.ours - warmBefore);
  }
  const double perNode = 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["ns/node"] = warm.ours * perNode;
  state.counters["tidy ns/node"] = warm.theirs * perNode;
  state.counters["ratio"] = warm.ours / warm.theirs;
  state.counters["cold ns/node"] = cold.ours * perNode;
  state.counters["cold tidy ns/node"] = cold.theirs * perNode;
  state.counters["cold ratio"] = cold.ours / cold.theirs;
  state.counters["peak MiB"] = static_cast<double>(coldPeak) / (1 << 20);
  state.counters["warm peak MiB"] = static_cast<double>(warmPeak) / (1 << 20);
  state.SetLabel(testing_support::nameOf(shape));
}

// Every shape at n nodes; the smaller trees run more often, so that each size takes about
// as long and a stray pause of the machine weighs as little on each.
template <int N>
void shapesOf(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape <= static_cast<int>(Shape::DecisionTree); ++shape) b->Args({shape, N});
  b->Iterations(std::max(3, 30'000'000 / N / 10));
}
BENCHMARK(Arrange)->Apply(shapesOf<10'000>)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Arrange)->Apply(shapesOf<100'000>)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Arrange)->Apply(shapesOf<1'000'000>)->UseManualTime()->Unit(benchmark::kMillisecond);

void Cycle(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto source = decisionRows(count);
  double commit = 0, dataCommit = 0, firstLayout = 0, firstDisplay = 0, layout = 0, display = 0, incremental = 0,
         commitPlain = 0, displayPlain = 0;
  std::size_t peak = 0, kept = 0;
  for (auto _ : state) {
    const auto clocked = PhaseClockRenderer::create();
    testing_support::DecisionTreeScene scene(clocked);
    scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    auto& renderer = *scene.renderer;
    const std::size_t before = liveBytes;
    resetPeak();
    auto t0 = Clock::now();
    renderer.setDataSource(source);
    renderer.validateNow();
    auto t1 = Clock::now();
    const auto dataCommitted = clocked->dataCommitted(), laidOut = clocked->laidOut();
    peak = std::max(peak, peakBytes.load() - before);
    kept = std::max(kept, liveBytes.load() - before);
    renderer.invalidateArrangement();
    renderer.validateNow();
    auto t2 = Clock::now();
    renderer.requestDisplayListRebuild();
    renderer.validateNow();
    auto t3 = Clock::now();
    const auto moved = scene.node(text("n", count / 2));
    moved->setPosition(moved->getPosition().x + 10, moved->getPosition().y);
    renderer.itemMoved(moved);
    renderer.validateNow();
    auto t4 = Clock::now();
    commit += seconds(t1 - t0), dataCommit += seconds(dataCommitted - t0),
        firstLayout += seconds(laidOut - dataCommitted), firstDisplay += seconds(t1 - laidOut);
    layout += seconds(t2 - t1), display += seconds(t3 - t2), incremental += seconds(t4 - t3);
    commitPlain += treeCommitBaseline(*source);
    displayPlain += boxesBaseline(2 * count - 1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double perNode = 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["commit ns/node"] = commit * perNode;
  state.counters["commit ratio"] = commit / commitPlain;
  state.counters["data commit ns/node"] = dataCommit * perNode;
  state.counters["data commit ratio"] = dataCommit / commitPlain;
  state.counters["first layout ns/node"] = firstLayout * perNode;
  state.counters["first display ns/node"] = firstDisplay * perNode;
  state.counters["layout ns/node"] = layout * perNode;
  state.counters["display ns/node"] = display * perNode;
  state.counters["display ratio"] = display / displayPlain;
  state.counters["kept B/node"] = static_cast<double>(kept) / static_cast<double>(count);
  state.counters["moved ns/node"] = incremental * perNode;
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(Cycle)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void DisplayDepth(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto source = decisionRows(count);
  double commit = 0, dataCommit = 0, commitPlain = 0;
  for (auto _ : state) {
    const auto clocked = PhaseClockRenderer::create();
    testing_support::DecisionTreeScene scene(clocked);
    scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    scene.model->displayDepth.set(3);
    auto& renderer = *scene.renderer;
    auto t0 = Clock::now();
    renderer.setDataSource(source);
    renderer.validateNow();
    auto t1 = Clock::now();
    commit += seconds(t1 - t0);
    dataCommit += seconds(clocked->dataCommitted() - t0);
    commitPlain += treeCommitBaseline(*source);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double perNode = 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["commit ns/node"] = commit * perNode;
  state.counters["commit ratio"] = commit / commitPlain;
  state.counters["data commit ns/node"] = dataCommit * perNode;
}
BENCHMARK(DisplayDepth)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void RemoveHub(benchmark::State& state) {
  const bool orphan = state.range(0) == 1;
  const auto children = static_cast<std::size_t>(state.range(1));
  const auto rowsOf = [&](bool after) {
    auto source = kro::TableDataSource::create({"id", "parent", "label", "class", "count"});
    source->addRow({"root", "", "", "", "1"});
    if (!(after && !orphan)) source->addRow({"hub", "root", "", "", "1"});
    const std::string parent = after && orphan ? "gone" : "hub";
    for (std::size_t i = 0; i < children; ++i) source->addRow({text("n", i), parent, "", "", "1"});
    return source;
  };
  const auto before = rowsOf(false), after = rowsOf(true);
  double total = 0;
  for (auto _ : state) {
    testing_support::DecisionTreeScene scene;
    scene.renderer->setDataSource(before);
    scene.renderer->validateNow();
    const auto t0 = Clock::now();
    scene.renderer->setDataSource(after);
    scene.renderer->validateNow();
    const double elapsed = seconds(Clock::now() - t0);
    total += elapsed;
    state.SetIterationTime(elapsed);
    const auto left = scene.node(orphan ? "hub" : "root");
    if (!left || !left->getChildren().empty()) state.SkipWithError("the hub's children were not let go");
  }
  state.counters["ns/child"] = total * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(children);
}
// The rows of a scene before and after its k children or links move, and a scene to
// commit them to.
struct MoveScene {
  std::function<void(bool after)> commit;
};

MoveScene treeMove(std::size_t children, std::shared_ptr<testing_support::DecisionTreeScene> scene) {
  const auto rowsOf = [children](bool after) {
    auto source = kro::TableDataSource::create({"id", "parent", "label", "class", "count"});
    source->addRow({"root", "", "", "", "1"});
    source->addRow({"from", "root", "", "", "1"});
    source->addRow({"to", "root", "", "", "1"});
    for (std::size_t i = 0; i < children; ++i) source->addRow({text("n", i), after ? "to" : "from", "", "", "1"});
    return source;
  };
  auto before = rowsOf(false), after = rowsOf(true);
  return {[=](bool moved) {
    scene->renderer->setDataSource(moved ? after : before);
    scene->renderer->validateNow();
  }};
}

MoveScene networkMove(std::size_t links, std::shared_ptr<testing_support::NetworkScene> scene) {
  const auto rowsOf = [links](bool after) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"NODE", "a", "", "", "", "0", "0", "", "", "", "", ""});
    rows.push_back({"NODE", "b", "", "", "", "100", "0", "", "", "", "", ""});
    for (std::size_t i = 0; i < links; ++i) {
      rows.push_back({"NODE", text("n", i), "", "", "", "50", std::to_string(i), "", "", "", "", ""});
      rows.push_back({"LINK", text("l", i), after ? "b" : "a", text("n", i), "", "", "", "", "", "", "", ""});
    }
    return rows;
  };
  auto before = rowsOf(false), after = rowsOf(true);
  return {[=](bool moved) {
    scene->rows = moved ? after : before;
    scene->commit();
  }};
}

void MoveChildren(benchmark::State& state) {
  const bool network = state.range(0) == 1;
  const auto count = static_cast<std::size_t>(state.range(1));
  double build = 0, move = 0;
  for (auto _ : state) {
    auto tree = std::make_shared<testing_support::DecisionTreeScene>();
    auto net = std::make_shared<testing_support::NetworkScene>();
    const MoveScene scene = network ? networkMove(count, net) : treeMove(count, tree);
    auto t0 = Clock::now();
    scene.commit(false);
    const double built = seconds(Clock::now() - t0);
    t0 = Clock::now();
    scene.commit(true);
    const double moved = seconds(Clock::now() - t0);
    build += built;
    move += moved;
    state.SetIterationTime(moved);
    const std::size_t left = network ? net->node("a")->getOutputPort()->getLinks().size()
                                     : tree->node("from")->getOutputPort()->getLinks().size();
    if (left != 0) state.SkipWithError("links were left on the old port");
  }
  state.counters["move ns/item"] = move * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["build ns/item"] = build * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["ratio"] = move / build;
}
BENCHMARK(MoveChildren)
    ->ArgsProduct({{0, 1}, {10'000, 100'000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void Highlight(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  testing_support::DecisionTreeScene scene;
  for (std::size_t i = 0; i < count; ++i) scene.add(text("c", i), i + 1 < count ? text("c", i + 1) : "");
  const auto source = scene.commit();
  std::vector<std::size_t> all(count);
  for (std::size_t i = 0; i < count; ++i) all[i] = i;
  const auto redraw = [&] {
    const auto t0 = Clock::now();
    scene.renderer->requestDisplayListRebuild();
    scene.renderer->validateNow();
    return seconds(Clock::now() - t0);
  };
  double plain = 0, lit = 0;
  for (auto _ : state) {
    source->setSelectedIndices({});
    plain += redraw();
    source->setSelectedIndices(all);
    const double elapsed = redraw();
    lit += elapsed;
    state.SetIterationTime(elapsed);
    if (scene.display().getSelections().at(0).size() != 2 * count - 1) state.SkipWithError("not every path was lit");
  }
  const double perNode = 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["lit ns/node"] = lit * perNode;
  state.counters["plain ns/node"] = plain * perNode;
  state.counters["ratio"] = lit / plain;
}
BENCHMARK(Highlight)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(RemoveHub)
    ->ArgsProduct({{0, 1}, {10'000, 100'000, 1'000'000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
