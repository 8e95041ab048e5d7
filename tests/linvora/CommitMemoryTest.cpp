// What a network's data commit leaves of the room in its columns' row indexes, told by
// what an appended row allocates, and what showing a selection takes on a large diagram.
// Counts every allocation of this program, so it is a program of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiagramFixture.h"
#include "NetworkFixture.h"
#include "support/CountingNew.h"

namespace {

using testing_support::DecisionTreeScene;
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

// The most that showing the selection of `rows` allocates at once: what it keeps and what
// it takes on the way.
template <class Scene>
long long peakOfShowing(Scene& scene, kro::DataSource& source, std::vector<std::size_t> rows) {
  source.setSelectedIndices(std::move(rows));
  const long long before = testing_support::liveBytes.load();
  testing_support::peakBytes.store(before);
  scene.renderer->updateSelectionDisplay();
  return testing_support::peakBytes.load() - before;
}

// A selection of a few rows costs those rows, whatever the size of the diagram: a tap
// that selects a node, or a decision tree's display update (each frame of a pan), takes
// no walk of every item.
TEST(Selections, OfAFewRowsTakeMemoryForThoseRowsAloneOnALargeDiagram) {
  constexpr int NODES = 20000;
  constexpr long long FEW_ROWS_BYTES = 16 * 1024;
  {
    SCOPED_TRACE("a decision tree");
    DecisionTreeScene scene;
    scene.add("n0", "");
    for (int i = 1; i < NODES; ++i) scene.add("n" + std::to_string(i), "n" + std::to_string((i - 1) / 2));
    const auto source = scene.commit();
    EXPECT_LT(peakOfShowing(scene, *source, {3}), FEW_ROWS_BYTES);
    ASSERT_FALSE(scene.display().getSelections().at(0).empty());
    EXPECT_LT(peakOfShowing(scene, *source, {3, 4, 5}), FEW_ROWS_BYTES);
  }
  {
    SCOPED_TRACE("a network");
    NetworkScene scene;
    for (int i = 0; i < NODES; ++i)
      scene.addNode("n" + std::to_string(i), std::to_string(i % 100), std::to_string(i / 100));
    const auto source = scene.commit();
    EXPECT_LT(peakOfShowing(scene, *source, {3, 4, 5}), FEW_ROWS_BYTES);
    EXPECT_EQ(scene.display().getSelections().at(0).size(), 3u);
  }
}

}  // namespace
