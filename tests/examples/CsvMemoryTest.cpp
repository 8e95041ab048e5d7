// What reading CSV holds at its peak, beside the text and the table it fills. Counts every
// allocation of this program, so it is a program of its own.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "viewer/Csv.h"

// g++ sees free() paired with the replaced operator new, which is exactly the point here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const long long live = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                         static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p) liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

TEST(CsvMemory, RecordsGoIntoTheTableWithoutASecondCopyOfTheWhole) {
  constexpr int ROWS = 20'000;
  std::string text = "node,parent,label\n";
  for (int i = 0; i < ROWS; ++i)
    text += "node" + std::to_string(i) + ",node" + std::to_string(i / 3) + ",a label of some length " +
            std::to_string(i) + "\n";
  const long long before = liveBytes.load();
  peakBytes.store(before);
  auto table = viewer::readCsv(text);
  const long long held = liveBytes.load() - before;
  const long long peak = peakBytes.load() - before;
  ASSERT_EQ(table->getObservationCount(), std::size_t{ROWS});
  // The table's own growth costs up to its size again for a moment; a list of every
  // record beside it would cost far more.
  EXPECT_LT(peak, held * 2 + (64 << 10)) << "held " << held << ", peak " << peak;
}

}  // namespace
