// The grid over shapes: how it is laid over shapes of which a few lie far from the rest,
// and that each shape is still offered wherever a point of it lies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plavex/SpatialGrid.h"

namespace {

using plavex::SpatialGrid;

constexpr float FAR = 3.4e38f;

/// A lattice of `side` x `side` small boxes, or the diagonals of those boxes.
std::vector<SpatialGrid::Shape> lattice(int side) {
  std::vector<SpatialGrid::Shape> shapes;
  for (int i = 0; i < side * side; ++i) {
    const float x = static_cast<float>(i % side) * 30.0f, y = static_cast<float>(i / side) * 22.0f;
    shapes.push_back({x, y, x + 12, y + 8});
  }
  return shapes;
}

std::vector<std::uint32_t> offered(const SpatialGrid& grid, float x, float y) {
  std::vector<std::uint32_t> slots;
  grid.near(x, y, 0, [&](std::uint32_t slot) { slots.push_back(slot); });
  return slots;
}

bool offers(const SpatialGrid& grid, float x, float y, std::uint32_t slot) {
  for (const std::uint32_t found : offered(grid, x, y))
    if (found == slot) return true;
  return false;
}

/// Expects every shape offered at its ends and its middle; answers the most offered at
/// the middle of any.
std::size_t mostOfferedAtTheMiddles(const SpatialGrid& grid, const std::vector<SpatialGrid::Shape>& shapes,
                                    const std::string& when) {
  std::size_t most = 0;
  for (std::uint32_t slot = 0; slot < shapes.size(); ++slot) {
    const SpatialGrid::Shape& s = shapes[slot];
    const float midX = s.x0 / 2 + s.x1 / 2, midY = s.y0 / 2 + s.y1 / 2;
    EXPECT_TRUE(offers(grid, s.x0, s.y0, slot) && offers(grid, s.x1, s.y1, slot) && offers(grid, midX, midY, slot))
        << when << ": slot " << slot;
    most = std::max(most, offered(grid, midX, midY).size());
  }
  return most;
}

TEST(SpatialGrid, AShapeFarFromTheRestLeavesThemCellsOfTheirOwnAndIsFoundWhereItLies) {
  // One shape out at the float range, on either side of either axis, or across all of
  // it, or only some way off, from a few times the rest's extent to far past it: the
  // rest keep about a cell each, and a point among them, of the far one (where |x| + |y|
  // may pass the float range) or past the float range is offered a few.
  const SpatialGrid::Shape outliers[] = {
      {FAR, 100, FAR, 108},          {-FAR, 100, -FAR + 1e32f, 108}, {100, FAR, 112, FAR},
      {100, -FAR, 112, -FAR},        {-FAR, 100, FAR, 108},          {FAR / 2, FAR / 2, FAR, FAR},
      {1e4f, 100, 1e4f + 12, 108},   {1e5f, 100, 1e5f + 12, 108},    {1e6f, 100, 1e6f + 12, 108},
      {5e6f, 100, 5e6f + 12, 108},   {100, -1e6f, 112, -1e6f + 8},   {1e6f, 1e6f, 1e6f + 12, 1e6f + 8},
      {-3e7f, 100, -3e7f + 12, 108}, {1e10f, 100, 1e10f + 12, 108}};
  constexpr int SIDE = 60;
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    for (const SpatialGrid::Shape& far : outliers) {
      const std::string when = std::string(kind == SpatialGrid::Kind::BOXES ? "boxes" : "segments") + " and one at (" +
                               std::to_string(far.x0) + ", " + std::to_string(far.y0) + ")";
      std::vector<SpatialGrid::Shape> shapes = lattice(SIDE);
      shapes.insert(shapes.begin() + 1000, far);
      SpatialGrid grid(kind);
      grid.build(shapes);
      EXPECT_LE(grid.cells(), 2 * shapes.size()) << when;
      EXPECT_GE(grid.cells(), shapes.size() / 4) << when;
      std::size_t most = 0;
      for (std::uint32_t slot = 0; slot < shapes.size(); ++slot) {
        const SpatialGrid::Shape& s = shapes[slot];
        const float midX = s.x0 / 2 + s.x1 / 2, midY = s.y0 / 2 + s.y1 / 2;
        EXPECT_TRUE(offers(grid, s.x0, s.y0, slot) && offers(grid, s.x1, s.y1, slot) && offers(grid, midX, midY, slot))
            << when << ": slot " << slot;
        if (slot != 1000) most = std::max(most, offered(grid, midX, midY).size());
      }
      for (const auto& [x, y] :
           {std::pair{far.x0, far.y0}, {far.x1, far.y1}, {INFINITY, far.y1}, {far.x0, -INFINITY}}) {
        most = std::max(most, offered(grid, x, y).size());
      }
      EXPECT_LE(most, 16u) << when;
    }
  }
}

TEST(SpatialGrid, ALatticeWhoseSampledShapesShareAColumnKeepsAboutACellAShape) {
  // 1,024 rows of 100 boxes, in order row by row: every hundredth shape, the ones a sample
  // at that stride reads, lies in the first column, but the rest are spread over a hundred.
  std::vector<SpatialGrid::Shape> shapes;
  for (int i = 0; i < 100 * 1024; ++i) {
    const float x = static_cast<float>(i % 100) * 30.0f, y = static_cast<float>(i / 100) * 22.0f;
    shapes.push_back({x, y, x + 12, y + 8});
  }
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    SpatialGrid grid(kind);
    grid.build(shapes);
    std::size_t most = 0;
    for (std::uint32_t slot = 0; slot < shapes.size(); slot += 37)
      most = std::max(most, offered(grid, shapes[slot].x0 + 6, shapes[slot].y0 + 4).size());
    EXPECT_LE(most, 16u) << (kind == SpatialGrid::Kind::BOXES ? "boxes" : "segments");
  }
}

TEST(SpatialGrid, ShapesAlongOneRowGetAboutACellEach) {
  // Two rows of boxes far apart along x, each half of them, laid in a single row of cells.
  std::vector<SpatialGrid::Shape> shapes;
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 100) * 30.0f + (i < 100 ? 0.0f : 1e9f);
    shapes.push_back({x, 0, x + 12, 8});
  }
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    SpatialGrid grid(kind);
    grid.build(shapes);
    EXPECT_LE(grid.cells(), 2 * shapes.size());
    for (std::uint32_t slot = 0; slot < shapes.size(); ++slot)
      EXPECT_TRUE(offers(grid, shapes[slot].x0 + 6, 4, slot)) << "slot " << slot;
  }
}

TEST(SpatialGrid, ShapesThatMostlyLieAtOneXOrOneYGetAboutACellEach) {
  // A column of 400 shapes at one x (the links of a chain laid in one column, or boxes of
  // no width), or a row at one y, with one shape far off along that axis: the column is
  // laid in cells of its own, not kept in one.
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    for (const bool row : {false, true}) {
      std::vector<SpatialGrid::Shape> shapes;
      const auto add = [&](float along, float across0, float across1) {
        shapes.push_back(row ? SpatialGrid::Shape{across0, along, across1, along}
                             : SpatialGrid::Shape{along, across0, along, across1});
      };
      for (int i = 0; i < 400; ++i) add(0, static_cast<float>(i) * 22.0f, static_cast<float>(i) * 22.0f + 8);
      add(1e6f, 100, 112);
      SpatialGrid grid(kind);
      grid.build(shapes);
      const std::string when =
          std::string(kind == SpatialGrid::Kind::BOXES ? "boxes" : "segments") + " in a " + (row ? "row" : "column");
      EXPECT_LE(mostOfferedAtTheMiddles(grid, shapes, when), 16u) << when;
    }
  }
}

TEST(SpatialGrid, AClusterFarFromTheRestKeepsCellsOfItsOwn) {
  // A lattice of 400 shapes and a cluster of up to an eighth of all the shapes far from
  // it: both keep about a cell a shape, the cluster's own too, however far it lies.
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    for (const int clustered : {9, 30, 57}) {
      for (const float away : {1e5f, 1e9f, 3e38f}) {
        std::vector<SpatialGrid::Shape> shapes = lattice(20);
        for (int i = 0; i < clustered; ++i) {
          const float x = away + static_cast<float>(i % 8) * 30.0f * (away / 1e5f);
          const float y = static_cast<float>(i / 8) * 22.0f * (away / 1e5f) - 5000;
          shapes.push_back({x, y, x + 12 * (away / 1e5f), y + 8 * (away / 1e5f)});
        }
        SpatialGrid grid(kind);
        grid.build(shapes);
        const std::string when = std::string(kind == SpatialGrid::Kind::BOXES ? "boxes" : "segments") + ", " +
                                 std::to_string(clustered) + " at " + std::to_string(away);
        EXPECT_LE(mostOfferedAtTheMiddles(grid, shapes, when), 16u) << when;
      }
    }
  }
}

TEST(SpatialGrid, AShapeBeyondTheAreaIsFoundWhereItMovesAndNotWhereItLeft) {
  // The cluster's shapes stand as built in a grid of their own until they move.
  std::vector<SpatialGrid::Shape> shapes = lattice(20);
  for (int i = 0; i < 30; ++i) {
    const float x = 1e6f + static_cast<float>(i % 8) * 30.0f, y = static_cast<float>(i / 8) * 22.0f;
    shapes.push_back({x, y, x + 12, y + 8});
  }
  for (const auto kind : {SpatialGrid::Kind::BOXES, SpatialGrid::Kind::SEGMENTS}) {
    SpatialGrid grid(kind);
    grid.build(shapes);
    const std::uint32_t slot = 405;
    const SpatialGrid::Shape was = shapes[slot];
    grid.move(slot, {100, 100, 112, 108});
    EXPECT_TRUE(offers(grid, 106, 104, slot));
    EXPECT_FALSE(offers(grid, was.x0 / 2 + was.x1 / 2, was.y0 / 2 + was.y1 / 2, slot));
    EXPECT_TRUE(offers(grid, shapes[slot + 1].x0 + 1, shapes[slot + 1].y0 + 1, slot + 1));
  }
}

}  // namespace
