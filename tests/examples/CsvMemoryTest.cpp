// What reading CSV holds at its peak, beside the text and the table it fills. Counts every
// allocation of this program, so it is a program of its own.

#include <gtest/gtest.h>

#include <string>

#include "support/CountingNew.h"
#include "viewer/Csv.h"

namespace {

TEST(CsvMemory, RecordsGoIntoTheTableWithoutASecondCopyOfTheWhole) {
  constexpr int ROWS = 20'000;
  std::string text = "node,parent,label\n";
  for (int i = 0; i < ROWS; ++i)
    text += "node" + std::to_string(i) + ",node" + std::to_string(i / 3) + ",a label of some length " +
            std::to_string(i) + "\n";
  const long long before = testing_support::liveBytes.load();
  testing_support::peakBytes.store(before);
  auto table = viewer::readCsv(text);
  const long long held = testing_support::liveBytes.load() - before;
  const long long peak = testing_support::peakBytes.load() - before;
  ASSERT_EQ(table->getObservationCount(), std::size_t{ROWS});
  // The table's own growth costs up to its size again for a moment; a list of every
  // record beside it would cost far more.
  EXPECT_LT(peak, held * 2 + (64 << 10)) << "held " << held << ", peak " << peak;
}

}  // namespace
