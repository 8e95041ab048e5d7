// What a network's data commit leaves of the room in its columns' row indexes, told by
// what an appended row allocates. Counts every allocation of this program, so it is a
// program of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NetworkFixture.h"
#include "support/CountingNew.h"

namespace {

using testing_support::NetworkScene;

// Rows appended one by one to just past a doubling, so that each index holds nearly as
// much room again as its rows.
constexpr int ROWS = 1025;

// A commit that starts with no items (the first one, or the first after an empty source)
// leaves each column it reads exactly as long as its rows, so that the next row moves the
// index; a later commit leaves the room that row gave, so that a host appending rows and
// committing pays no copy of every index at each commit.
TEST(NetworkCommits, GiveBackTheColumnsSpareRoomOnlyWhenTheyMakeEveryItem) {
  for (const bool emptyFirst : {false, true}) {
    SCOPED_TRACE(emptyFirst ? "after an empty source" : "first commit");
    NetworkScene scene;
    const auto source = kro::TableDataSource::create(NetworkScene::COLUMNS);
    scene.renderer->setDataSource(source);
    int next = 0;
    const auto row = [&] {
      const std::string id = "n" + std::to_string(next);
      std::vector<std::string> fields{"NODE", id, "", "", "", std::to_string(next % 100), std::to_string(next / 100),
                                      id};
      ++next;
      return fields;
    };
    const auto commit = [&] {
      scene.renderer->invalidateDataSource();
      scene.renderer->validateNow();
    };
    // What appending one row allocates, its fields made before.
    const auto bytesOfAppend = [&] {
      const auto fields = row();
      const long long before = testing_support::liveBytes.load();
      source->addRow(fields);
      return testing_support::liveBytes.load() - before;
    };
    if (emptyFirst) commit();
    for (int i = 0; i < ROWS; ++i) source->addRow(row());
    commit();
    ASSERT_EQ(scene.renderer->getItemManager()->getItemCount(), std::size_t{ROWS});
    EXPECT_GE(bytesOfAppend(), static_cast<long long>(ROWS * sizeof(std::uint32_t)));
    commit();
    EXPECT_EQ(bytesOfAppend(), 0);
    commit();
    EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), std::size_t{ROWS + 2});
  }
}

}  // namespace
