// The network diagram's update cycle at 10^4, 10^5 and 10^6 nodes with 2n links.
//
// Cycle/<n>: a network renderer over n node rows and 2n link rows (a link row before
// every node row it names, for half of them): the data commit (with its layout commit
// and full display update), a full display update alone, one frame of a twist (rotateBy
// and the update cycle) and one frame of a drag (one node moved, itemMoved and the update
// cycle). Each is given per node and, beside it, a plain C++ baseline run in the same
// iterations over the same rows: for the commit, an index of the ids with every link's
// two ends looked up and every node's position parsed; for the twist, every position
// turned by a rotation matrix. A drag frame should not grow with n: its time is also
// given whole.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "linvora/model/NetworkDiagram.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "vorn/text/NumberConversions.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A prefix and a number, appended rather than concatenated: g++'s -O3 mistakes the
// concatenation of a literal and a temporary for an overlapping copy.
std::string text(const char* prefix, std::size_t number) {
  std::string result(prefix);
  result += std::to_string(number);
  return result;
}

const std::vector<std::string> COLUMNS{"kind", "id", "from", "to", "x", "y", "direction"};
constexpr float GRID_SPACING = 60.0f;
constexpr float TWIST_STEP = 0.01f;

std::shared_ptr<kro::TableDataSource> networkOf(std::size_t nodes) {
  auto source = kro::TableDataSource::create(COLUMNS);
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  const auto node = [](std::size_t i) { return text("n", i); };
  std::size_t links = 0;
  const auto link = [&](std::size_t from, std::size_t to) {
    source->addRow({"LINK", text("l", links++), node(from), node(to), "", "", links % 2 == 0 ? "TO" : "BOTH"});
  };
  for (std::size_t i = 0; i < nodes; ++i) {
    // Half of the links come before the nodes they join.
    link(i, (i + 1) % nodes);
    source->addRow({"NODE", node(i), "", "", vorn::NumberConversions::format(static_cast<float>(i % side) * GRID_SPACING),
                    vorn::NumberConversions::format(static_cast<float>(i / side) * GRID_SPACING), ""});
  }
  for (std::size_t i = 0; i < nodes; ++i) link(i, (i * 7 + 3) % nodes);
  return source;
}

std::shared_ptr<kro::NetworkDiagram> networkModel() {
  auto model = kro::NetworkDiagram::create();
  const auto column = [](const char* name) { return vorn::makeText(name); };
  model->type.set(kro::ClassificationRole::create(column("kind")));
  model->nodeId.set(kro::ClassificationRole::create(column("id")));
  model->linkId.set(kro::ClassificationRole::create(column("id")));
  model->fromId.set(kro::ClassificationRole::create(column("from")));
  model->toId.set(kro::ClassificationRole::create(column("to")));
  model->nodeX.set(kro::PlotRole::create(column("x")));
  model->nodeY.set(kro::PlotRole::create(column("y")));
  model->linkDirection.set(kro::Role::create(column("direction")));
  return model;
}

// The least a commit must do: index the nodes by id, find both ends of every link and
// read every node's position.
double commitBaseline(const kro::TableDataSource& source) {
  const auto start = Clock::now();
  const auto role = [](const char* name) { return kro::Role::create(vorn::makeText(name)); };
  const auto kind = source.getVariable(role("kind")), id = source.getVariable(role("id"));
  const auto from = source.getVariable(role("from")), to = source.getVariable(role("to"));
  const auto x = source.getVariable(role("x")), y = source.getVariable(role("y"));
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::pair<float, float>> positions;
  for (std::size_t row = 0; row < source.getObservationCount(); ++row) {
    if (kind->getStringValue(row) != "NODE") continue;
    index.emplace(id->getStringValue(row), positions.size());
    positions.emplace_back(static_cast<float>(x->getNumericValue(row)), static_cast<float>(y->getNumericValue(row)));
  }
  std::size_t joined = 0;
  for (std::size_t row = 0; row < source.getObservationCount(); ++row) {
    if (kind->getStringValue(row) != "LINK") continue;
    joined += index.contains(std::string(from->getStringValue(row))) && index.contains(std::string(to->getStringValue(row)));
  }
  benchmark::DoNotOptimize(joined);
  return seconds(Clock::now() - start);
}

// The least a twist frame must do: turn every position.
double rotationBaseline(std::vector<std::pair<float, float>>& positions, float angle) {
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

void Cycle(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto source = networkOf(count);
  double commit = 0, commitPlain = 0, display = 0, rotation = 0, rotationPlain = 0, drag = 0;
  for (auto _ : state) {
    const auto model = networkModel();
    const auto renderer = std::static_pointer_cast<kro::NetworkDiagramRenderer>(model->createRenderer());
    renderer->setRendererModel(model);
    auto t0 = Clock::now();
    renderer->setDataSource(source);
    renderer->validateNow();
    auto t1 = Clock::now();
    renderer->requestDisplayListRebuild();
    renderer->validateNow();
    auto t2 = Clock::now();
    renderer->beginRotation({512, 384});
    auto t3 = Clock::now();
    renderer->rotateBy(TWIST_STEP);
    renderer->validateNow();
    auto t4 = Clock::now();
    renderer->endRotation();
    renderer->validateNow();
    const auto node = std::dynamic_pointer_cast<kro::NodeItem>(
        renderer->getItemManager()->getItemById(vorn::makeText(text("n", count / 2))));
    const auto position = node->getPosition();
    auto t5 = Clock::now();
    node->setPosition(position.x + 5.0f, position.y - 5.0f);
    renderer->itemMoved(node);
    renderer->validateNow();
    auto t6 = Clock::now();
    commit += seconds(t1 - t0), display += seconds(t2 - t1), rotation += seconds(t4 - t3), drag += seconds(t6 - t5);
    commitPlain += commitBaseline(*source);
    std::vector<std::pair<float, float>> positions(count, {1.0f, 2.0f});
    rotationPlain += rotationBaseline(positions, TWIST_STEP);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double runs = static_cast<double>(state.iterations());
  const double perNode = 1e9 / runs / static_cast<double>(count);
  state.counters["commit ns/node"] = commit * perNode;
  state.counters["commit ratio"] = commit / commitPlain;
  state.counters["display ns/node"] = display * perNode;
  state.counters["twist ns/node"] = rotation * perNode;
  state.counters["twist ratio"] = rotation / rotationPlain;
  state.counters["drag ns/node"] = drag * perNode;
  state.counters["drag us"] = drag / runs * 1e6;
}
BENCHMARK(Cycle)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
