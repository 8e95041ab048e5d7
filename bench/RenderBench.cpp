// `viewer render` of a decision tree of 10^4, 10^5 and 10^6 rows, end to end: the
// template read, the CSV read, the commit, the layout, the display list and the PNG, in a
// process of its own, with its wall time, processor time and peak resident memory. The
// baseline, run in the same iteration and also in a process of its own, does the least
// such a render must: read the same file into a table of text columns, index the rows by
// id and find every row's parent. Counters give both per node and their ratios.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "TreeShapes.h"
#include "viewer/Command.h"
#include "viewer/Csv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A tree drawn whole (no display depth), with every column of the sample tree bound.
constexpr const char* TEMPLATE = R"(<?xml version="1.0" encoding="UTF-8"?>
<Graph>
  <LayoutRegion>
    <DecisionTree nodeID="node" parentId="parent" nodeTitle="label" nodeInputLabel="rule"
        nodeOutputLabel="prediction" nodeColorGroup="class" linkWidthResponse="count"
        nodeDetails="customers share" linkType="orthogonal">
      <RoleDefinition name="customers">count</RoleDefinition>
      <RoleDefinition name="share">percent</RoleDefinition>
      <NodeFillAttrs color="#FFF4F4F4"/>
    </DecisionTree>
  </LayoutRegion>
</Graph>
)";

// What a child process cost: wall seconds, processor seconds (user and system, which a
// loaded machine stretches far less than the wall time) and its peak resident set in bytes.
struct Cost {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakBytes = 0;
};

double secondsOf(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

Cost waitFor(pid_t child, Clock::time_point start) {
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0, 0};
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), static_cast<double>(usage.ru_maxrss) * 1024.0};
}

Cost runViewer(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {-1, 0, 0};
  return waitFor(child, start);
}

// The baseline in a forked child, so that its peak memory is its own.
Cost runBaseline(const std::string& csvPath) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const auto source = viewer::readCsv(viewer::readFile(csvPath, viewer::CSV_FILE));
    const auto role = [](const char* name) { return kro::Role::create(vorn::makeText(name)); };
    const auto id = source->getVariable(role("node")), parent = source->getVariable(role("parent"));
    const std::size_t rows = source->getObservationCount();
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) index.emplace(id->getStringValue(row), row);
    std::vector<std::size_t> parents(rows, rows);
    for (std::size_t row = 0; row < rows; ++row) {
      if (const auto found = index.find(parent->getStringValue(row)); found != index.end())
        parents[row] = found->second;
    }
    benchmark::DoNotOptimize(parents.data());
    _exit(0);
  }
  if (child < 0) return {-1, 0, 0};
  return waitFor(child, start);
}

// Writes the template and a tree of `count` rows in the shape of a decision tree.
void writeInputs(const fs::path& folder, std::size_t count) {
  std::ofstream(folder / "tree.xml") << TEMPLATE;
  std::ofstream csv(folder / "tree.csv");
  csv << "node,parent,label,rule,prediction,class,count,percent\n";
  const auto parents = testing_support::parentsOf(testing_support::Shape::DecisionTree, count);
  for (std::size_t i = 0; i < count; ++i) {
    csv << 'n' << i << ',';
    if (parents[i] >= 0) csv << 'n' << parents[i];
    csv << ",node " << i << ",x < " << i % 1000 << ',' << (i % 3 == 0 ? "yes" : "no") << ','
        << (i % 3 == 0 ? "yes" : "no") << ',' << 1 + i % 97 << ',' << i % 100 << ".5\n";
  }
}

void ViewerRender(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / ("render-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  writeInputs(folder, count);
  Cost ours, theirs;
  for (auto _ : state) {
    const Cost render = runViewer({VIEWER_PROGRAM, "render", (folder / "tree.xml").string(),
                                   (folder / "tree.csv").string(), (folder / "tree.png").string()});
    const Cost plain = runBaseline((folder / "tree.csv").string());
    if (render.seconds < 0 || plain.seconds < 0) {
      state.SkipWithError("the render or its baseline failed");
      break;
    }
    ours.seconds += render.seconds, theirs.seconds += plain.seconds;
    ours.cpuSeconds += render.cpuSeconds, theirs.cpuSeconds += plain.cpuSeconds;
    ours.peakBytes = std::max(ours.peakBytes, render.peakBytes);
    theirs.peakBytes = std::max(theirs.peakBytes, plain.peakBytes);
    state.SetIterationTime(render.seconds);
  }
  fs::remove_all(folder);
  const auto runs = static_cast<double>(state.iterations());
  const auto nodes = static_cast<double>(count);
  state.counters["s"] = ours.seconds / runs;
  state.counters["us/node"] = ours.seconds / runs / nodes * 1e6;
  state.counters["plain us/node"] = theirs.seconds / runs / nodes * 1e6;
  state.counters["ratio"] = ours.seconds / theirs.seconds;
  state.counters["cpu s"] = ours.cpuSeconds / runs;
  state.counters["cpu ratio"] = ours.cpuSeconds / theirs.cpuSeconds;
  state.counters["peak MB"] = ours.peakBytes / 1e6;
  state.counters["plain peak MB"] = theirs.peakBytes / 1e6;
  state.counters["peak ratio"] = ours.peakBytes / theirs.peakBytes;
}
BENCHMARK(ViewerRender)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
