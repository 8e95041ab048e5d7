// Reading a styled value, beside reading a plain property: once resolved (the steady
// state of a renderer that reads the same style over and over), and resolved afresh
// through a three-level parent chain after every style change.

#include <benchmark/benchmark.h>

#include <chrono>

#include "kro/attributes/Attributes.h"
#include "support/TestModels.h"

namespace {

constexpr std::int32_t ELEMENT = 26;

/// A fill object whose colour comes from the bundle of its element in the grandparent
/// of its style, so that resolution walks three levels.
struct ThreeLevels {
  std::shared_ptr<vorn::Style> grandparent = vorn::Style::create();
  std::shared_ptr<vorn::Style> parent = vorn::Style::create(grandparent);
  std::shared_ptr<vorn::Style> style = vorn::Style::create(parent);
  std::shared_ptr<kro::FillAttributes> fill = kro::FillAttributes::create();

  ThreeLevels() {
    for (const auto& level : {grandparent, parent, style}) {
      auto bundle = vorn::AttributeBundle::create();
      bundle->setFloatAttribute(vorn::AttributeNames::TRANSPARENCY, 0.5f);
      level->setAttributeBundleForId(ELEMENT, bundle);
    }
    auto colored = vorn::AttributeBundle::create();
    colored->setUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 0xFF336699u);
    grandparent->setAttributeBundleForId(ELEMENT, colored);
    fill->setStyle(style);
    fill->setElementId(ELEMENT);
  }
};

void BM_PlainPropertyRead(benchmark::State& state) {
  auto node = testing_support::Node::create();
  node->count = 7;
  for (auto _ : state) benchmark::DoNotOptimize(node->count.get());
}
BENCHMARK(BM_PlainPropertyRead);

void BM_StyledReadThroughThreeLevels(benchmark::State& state) {
  ThreeLevels levels;
  for (auto _ : state) benchmark::DoNotOptimize(levels.fill->color.get());
}
BENCHMARK(BM_StyledReadThroughThreeLevels);

void BM_StyledResolutionThroughThreeLevels(benchmark::State& state) {
  ThreeLevels levels;
  for (auto _ : state) {
    vorn::Style::bumpRevision();  // as any change to a style would
    benchmark::DoNotOptimize(levels.fill->color.get());
  }
}
BENCHMARK(BM_StyledResolutionThroughThreeLevels);

// Batches of reads of each kind alternate, so that a change of load on the machine weighs
// on both alike; the counters are the styled reads' time over the plain reads'.
void StyledOverPlainRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int BATCH = 1000;
  auto node = testing_support::Node::create();
  node->count = 7;
  ThreeLevels levels;
  Clock::duration plain{}, styled{}, resolved{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(node->count.get());
    auto t1 = Clock::now();
    for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(levels.fill->color.get());
    auto t2 = Clock::now();
    for (int i = 0; i < BATCH; ++i) {
      vorn::Style::bumpRevision();
      benchmark::DoNotOptimize(levels.fill->color.get());
    }
    auto t3 = Clock::now();
    plain += t1 - t0;
    styled += t2 - t1;
    resolved += t3 - t2;
  }
  const double base = std::chrono::duration<double>(plain).count();
  state.counters["ratio"] = std::chrono::duration<double>(styled).count() / base;
  state.counters["resolving_ratio"] = std::chrono::duration<double>(resolved).count() / base;
}
BENCHMARK(StyledOverPlainRead)->MinTime(1.0);

}  // namespace
