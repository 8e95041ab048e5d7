// Reading numbers is on the XML reader's path for every value of every document, so the
// conversions are measured against a bare std::from_chars on the same texts.

#include <benchmark/benchmark.h>

#include <charconv>
#include <string_view>

#include "vorn/text/NumberConversions.h"

namespace {

// Values as they appear in listings and responses.
constexpr std::string_view INTEGERS[] = {"0", "512", "-17", "2147483647", "7", "1024", "65535", "42"};
constexpr std::string_view DOUBLES[] = {"0.5", "1772352000.123456", "-3.25", "100", "1e-7",
                                        "0.1", "2.718281828459045", "12.5"};

template <class T, std::size_t N>
void fromChars(benchmark::State& state, const std::string_view (&texts)[N]) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string_view text = texts[i++ % N];
    T value{};
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(result);
  }
}

template <class T, std::size_t N>
void parse(benchmark::State& state, const std::string_view (&texts)[N]) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto value = vorn::NumberConversions::parse<T>(texts[i++ % N]);
    benchmark::DoNotOptimize(value);
  }
}

void BM_IntFromCharsBaseline(benchmark::State& state) { fromChars<int>(state, INTEGERS); }
void BM_IntParse(benchmark::State& state) { parse<int>(state, INTEGERS); }
void BM_DoubleFromCharsBaseline(benchmark::State& state) { fromChars<double>(state, DOUBLES); }
void BM_DoubleParse(benchmark::State& state) { parse<double>(state, DOUBLES); }

BENCHMARK(BM_IntFromCharsBaseline);
BENCHMARK(BM_IntParse);
BENCHMARK(BM_DoubleFromCharsBaseline);
BENCHMARK(BM_DoubleParse);

}  // namespace
