// Memory per property and per model, beside the plain struct holding the same values.
// Counts every allocation of this program, so it is a program of its own.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "vorn/properties/Property.h"
#include "vorn/properties/PropertyOwner.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Bytes asked of the global operator new since the program began. The deletes below never lower
// it, so the difference of two readings is what was requested between them, not what is still
// live.
std::atomic<std::size_t> allocatedBytes{0};
}

// Stands outside the unnamed namespace because a replacement of the global operator new must be at
// global scope. malloc may answer a request for 0 bytes with null, which would be taken for
// failure here, so it asks for 1.
void* operator new(std::size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

/// A model of 30 scalar properties: ten each of text, int and double.
class Wide : public vorn::BaseModel {
public:
  // clang-format off
#define WIDE_FIELDS(n)                      \
  vorn::Property<vorn::Text> text##n{this}; \
  vorn::Property<int> number##n{this};      \
  vorn::Property<double> amount##n{this};
  // Each use pastes its digit onto the three names, so WIDE_FIELDS(0) declares text0, number0 and
  // amount0; ten uses give the 30 properties.
  WIDE_FIELDS(0) WIDE_FIELDS(1) WIDE_FIELDS(2) WIDE_FIELDS(3) WIDE_FIELDS(4)
  WIDE_FIELDS(5) WIDE_FIELDS(6) WIDE_FIELDS(7) WIDE_FIELDS(8) WIDE_FIELDS(9)
#undef WIDE_FIELDS
  // clang-format on
};

struct PlainWide {
  struct Three {
    vorn::Text text;
    int number = 0;
    double amount = 0;
  };
  Three fields[10];
};

// The vector reserves its buffer before the first reading, so only what make() allocates is
// counted. If 1,000 models add 2,000,000 bytes, the counter shows 2,000; the division drops any
// remainder, and the last iteration's figure is the one reported.
template <class Make>
void measure(benchmark::State& state, Make make) {
  constexpr int kCount = 1000;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<decltype(make())> kept;
    kept.reserve(kCount);
    const std::size_t before = allocatedBytes.load();
    for (int i = 0; i < kCount; ++i) kept.push_back(make());
    bytes = (allocatedBytes.load() - before) / kCount;
  }
  state.counters["bytes_per_model"] = static_cast<double>(bytes);
}

void BM_ModelOf30Properties(benchmark::State& state) {
  measure(state, [] { return std::make_shared<Wide>(); });
  state.counters["bytes_text_property"] = sizeof(vorn::Property<vorn::Text>);
  state.counters["bytes_int_property"] = sizeof(vorn::Property<int>);
  state.counters["bytes_double_property"] = sizeof(vorn::Property<double>);
}
BENCHMARK(BM_ModelOf30Properties);

void BM_PlainStructOf30Fields(benchmark::State& state) {
  measure(state, [] { return std::make_shared<PlainWide>(); });
  state.counters["bytes_text_field"] = sizeof(vorn::Text);
  state.counters["bytes_int_field"] = sizeof(int);
  state.counters["bytes_double_field"] = sizeof(double);
}
BENCHMARK(BM_PlainStructOf30Fields);

}  // namespace
