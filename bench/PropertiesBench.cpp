// The cost of observable properties, each beside the plain C++ it replaces.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "support/TestModels.h"

namespace {

using testing_support::Node;

struct Plain {
  int count = 0;
};

struct Sink : std::enable_shared_from_this<Sink> {
  void hear(std::shared_ptr<vorn::PortableEvent> event) { benchmark::DoNotOptimize(event.get()); }
};

void BM_PlainAssignment(benchmark::State& state) {
  Plain plain;
  int i = 0;
  for (auto _ : state) {
    plain.count = ++i;
    benchmark::DoNotOptimize(plain);
  }
}
BENCHMARK(BM_PlainAssignment);

void BM_SetDispatchOff(benchmark::State& state) {
  auto node = Node::create();
  node->setDispatchIsEnabled(false);
  int i = 0;
  for (auto _ : state) {
    node->count = ++i;
    benchmark::DoNotOptimize(node->count.get());
  }
}
BENCHMARK(BM_SetDispatchOff);

// The two above in alternating blocks, so that a change of load on the machine weighs on
// both alike: "ratio" is the set's time over the plain assignment's. The function starts a
// 64-byte line, so that its loops lie where they do whatever code the program links before
// it: 48 bytes further on, the same instructions with one of the set's loops across a line,
// the ratio read 2.0 where it reads 1.1.
__attribute__((aligned(64))) void BM_SetDispatchOffOverPlainAssignment(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int BLOCK = 1 << 16;
  Plain plain;
  auto node = Node::create();
  node->setDispatchIsEnabled(false);
  Clock::duration plainTime{}, setTime{};
  int i = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int n = 0; n < BLOCK; ++n) {
      plain.count = ++i;
      benchmark::DoNotOptimize(plain);
    }
    auto t1 = Clock::now();
    for (int n = 0; n < BLOCK; ++n) {
      node->count = ++i;
      benchmark::DoNotOptimize(node->count.get());
    }
    auto t2 = Clock::now();
    plainTime += t1 - t0;
    setTime += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(setTime).count() / std::chrono::duration<double>(plainTime).count();
}
BENCHMARK(BM_SetDispatchOffOverPlainAssignment);

// A dispatching set with n listeners on the property.
void BM_SetDispatchOn(benchmark::State& state) {
  auto node = Node::create();
  node->setDispatchIsEnabled(true);
  std::vector<std::shared_ptr<Sink>> sinks;
  for (int64_t n = 0; n < state.range(0); ++n) {
    sinks.push_back(std::make_shared<Sink>());
    node->count.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                                 vorn::EventCallback<Sink>::create(sinks.back(), &Sink::hear));
  }
  int i = 0;
  for (auto _ : state) node->count = ++i;
}
BENCHMARK(BM_SetDispatchOn)->Arg(0)->Arg(1)->Arg(10);

// Adding n listeners to one dispatcher, then removing each by its address.
void BM_AddThenRemoveListeners(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::shared_ptr<Sink>> sinks(n);
  for (auto& sink : sinks) sink = std::make_shared<Sink>();
  for (auto _ : state) {
    vorn::EventDispatcher source;
    for (auto& sink : sinks) source.addEventListener(1, vorn::EventCallback<Sink>::create(sink, &Sink::hear));
    for (auto& sink : sinks) source.removeEventListener(1, sink.get());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddThenRemoveListeners)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);

constexpr int kModels = 10000;

void BM_StdVectorPushBackThenClear(benchmark::State& state) {
  std::vector<std::shared_ptr<Node>> models(kModels);
  for (auto& model : models) model = Node::create();
  std::vector<std::shared_ptr<Node>> target;
  for (auto _ : state) {
    for (auto& model : models) target.push_back(model);
    target.clear();
  }
}
BENCHMARK(BM_StdVectorPushBackThenClear)->Unit(benchmark::kMicrosecond);

// The same into the vector of a dispatching vector property with one listener on it:
// each push_back links the element into the change tree and announces the property.
void BM_VectorPropertyPushBackThenClear(benchmark::State& state) {
  std::vector<std::shared_ptr<Node>> models(kModels);
  for (auto& model : models) model = Node::create();
  auto owner = Node::create();
  owner->setDispatchIsEnabled(true);
  auto vector = vorn::MonitoredVector<std::shared_ptr<Node>>::create();
  owner->children = vector;
  auto sink = std::make_shared<Sink>();
  owner->children.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                                   vorn::EventCallback<Sink>::create(sink, &Sink::hear));
  for (auto _ : state) {
    for (auto& model : models) vector->push_back(model);
    vector->clear();
  }
}
BENCHMARK(BM_VectorPropertyPushBackThenClear)->Unit(benchmark::kMicrosecond);

// One change at the bottom of a chain of models, heard at the top.
void BM_BubbleUp(benchmark::State& state) {
  std::vector<std::shared_ptr<Node>> chain(static_cast<std::size_t>(state.range(0)) + 1);
  for (auto& node : chain) {
    node = Node::create();
    node->setDispatchIsEnabled(true);
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->child = chain[i + 1];
  auto sink = std::make_shared<Sink>();
  chain.front()->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Sink>::create(sink, &Sink::hear));
  int i = 0;
  for (auto _ : state) chain.back()->count = ++i;
}
BENCHMARK(BM_BubbleUp)->Arg(5)->Arg(500);

// The plain equivalent of a bubbling change: a call per level up a chain of parents.
void BM_PlainCallChain(benchmark::State& state) {
  struct Level {
    Level* parent = nullptr;
    int heard = 0;
  };
  std::vector<Level> chain(static_cast<std::size_t>(state.range(0)) + 1);
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i].parent = &chain[i - 1];
  for (auto _ : state) {
    for (Level* level = &chain.back(); level != nullptr; level = level->parent) ++level->heard;
    benchmark::DoNotOptimize(chain.front().heard);
  }
}
BENCHMARK(BM_PlainCallChain)->Arg(5)->Arg(500);

}  // namespace
