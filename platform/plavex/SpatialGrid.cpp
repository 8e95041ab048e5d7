#include "plavex/SpatialGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plavex {

namespace {

/// A box over more cells than this is kept apart from the grid.
constexpr long long MOST_BOX_CELLS = 16;
/// A segment over more cells than this goes into the line index (or, once moved, apart).
constexpr long long MOST_SEGMENT_CELLS = 16;
constexpr double MOST_CELLS_A_SIDE = 1 << 20;
/// The grid is laid over where most shapes lie, so that a few far from the rest (a place
/// that hostile or broken data gave) do not stretch the cells until the rest share a few:
/// the shapes beyond go into a grid of their own, laid over them alone (`outer_`), so
/// that a cluster of them far from the rest keeps cells of its own as well, rather than
/// sharing the border cells. Where most lie is read from a sample of
/// the shapes, leaving out this share of them at each end of each axis, and widened to
/// every shape within as far again of it; the grid is laid so only where one laid over all
/// the shapes would put more than CROWDED of them in a cell there, and more than it sends
/// beyond.
constexpr std::size_t SAMPLED_SHAPES = 1024;
constexpr std::size_t OUTLYING_SHARE = 8;
constexpr double CROWDED = 4;
/// Past this share of all the shapes reaching beyond the area so read, it is not laid so.
constexpr std::size_t BEYOND_SHARE = 8;
/// Entries put in again since the build, and shapes kept apart since, past which a new
/// build is cheaper than what they cost each question.
constexpr std::size_t LEAST_MOVED_FOR_REBUILD = 4096;
constexpr std::size_t LEAST_APART_FOR_REBUILD = 1024;

bool finite(const SpatialGrid::Shape& s) {
  return std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) && std::isfinite(s.y1);
}

/// The sides of about `n` cells over a `width` by `height` area, none smaller than the
/// average box (`widths` and `heights` summed over the boxes; zero for segments). Where
/// the shapes lie along one row or column, as many cells along it.
std::pair<double, double> cellSides(double width, double height, double widths, double heights, double n) {
  double side = width > 0 && height > 0 ? std::sqrt(width * height / n) : std::max(width, height) / n;
  if (width > 0 && height > 0 && std::min(width, height) < side) side = std::max(width, height) / n;
  return {std::max(side, widths / n), std::max(side, heights / n)};
}

/// Where most sampled shapes lie along one axis: from the low end of the
/// OUTLYING_SHARE-th part of `lows` (each sampled shape's least coordinate along it) to
/// the high end of that of `highs`, which may be one place (every node of a column at
/// one x); false when the sample is too small for that.
bool mostOf(std::vector<float>& lows, std::vector<float>& highs, float& low, float& high) {
  const std::size_t outlying = lows.size() / OUTLYING_SHARE;
  if (outlying == 0) return false;
  std::nth_element(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(outlying), lows.end());
  std::nth_element(highs.begin(), highs.end() - 1 - static_cast<std::ptrdiff_t>(outlying), highs.end());
  const float mostLow = lows[outlying], mostHigh = highs[highs.size() - 1 - outlying];
  if (!(static_cast<double>(mostHigh) - mostLow >= 0)) return false;
  low = mostLow, high = mostHigh;
  return true;
}

}  // namespace

int SpatialGrid::columnOf(float x) const {
  const float t = (x - originX_) / cellWidth_;
  if (!(t >= 0)) return 0;
  if (t >= static_cast<float>(columns_)) return columns_ - 1;
  return std::min(static_cast<int>(t), columns_ - 1);
}

int SpatialGrid::rowOf(float y) const {
  const float t = (y - originY_) / cellHeight_;
  if (!(t >= 0)) return 0;
  if (t >= static_cast<float>(rows_)) return rows_ - 1;
  return std::min(static_cast<int>(t), rows_ - 1);
}

template <class Cell>
bool SpatialGrid::cover(const Shape& s, bool& apart, Cell&& cell) const {
  apart = false;
  if (kind_ == Kind::BOXES) {
    if (!(s.x0 <= s.x1 && s.y0 <= s.y1)) return false;  // holds no point
    if (columns_ == 0) return apart = true, false;
    const int c0 = columnOf(s.x0), c1 = columnOf(s.x1), r0 = rowOf(s.y0), r1 = rowOf(s.y1);
    if (static_cast<long long>(c1 - c0 + 1) * (r1 - r0 + 1) > MOST_BOX_CELLS) return apart = true, false;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) cell(static_cast<std::uint32_t>(r * columns_ + c));
    return true;
  }
  if (std::isnan(s.x0) || std::isnan(s.y0) || std::isnan(s.x1) || std::isnan(s.y1)) return false;
  if (columns_ == 0 || !finite(s)) return apart = true, false;
  // Column by column from the left end, the rows the segment crosses within each.
  const bool forward = s.x0 <= s.x1;
  const float ax = forward ? s.x0 : s.x1, ay = forward ? s.y0 : s.y1;
  const float bx = forward ? s.x1 : s.x0, by = forward ? s.y1 : s.y0;
  const int c0 = columnOf(ax), c1 = columnOf(bx);
  const int rowSpan = std::abs(rowOf(by) - rowOf(ay)) + 1;
  if (static_cast<long long>(c1 - c0 + 1) + rowSpan > MOST_SEGMENT_CELLS) return apart = true, false;
  const double slope = bx > ax ? (static_cast<double>(by) - ay) / (static_cast<double>(bx) - ax) : 0.0;
  // Where the segment crosses a cell's edge is found in double, to within a rounding of
  // its ends' size: a line to a far node crosses the cells near its other end some way
  // from where a double puts it, so each crossing is widened by that much. Within the
  // segment's ends: a crossing may lie a rounding beyond them, which a steep segment
  // would carry past the float range.
  const double room = 4 * std::numeric_limits<double>::epsilon() *
                      (std::abs(static_cast<double>(ay)) + std::abs(static_cast<double>(by)) +
                       std::abs(slope) * (std::abs(static_cast<double>(ax)) + std::abs(static_cast<double>(bx))));
  const double lowY = std::min(ay, by), highY = std::max(ay, by);
  const auto yAt = [&](double x, double off) {
    return bx > ax ? static_cast<float>(std::clamp(ay + (x - ax) * slope + off, lowY, highY)) : ay;
  };
  for (int c = c0; c <= c1; ++c) {
    const double left = c == c0 ? ax : originX_ + static_cast<double>(c) * cellWidth_;
    const double right = c == c1 ? bx : originX_ + static_cast<double>(c + 1) * cellWidth_;
    // The rows between where it enters the column and where it leaves, each an end of it
    // or a crossing, widened.
    const float inLow = c == c0 ? ay : yAt(left, -room), inHigh = c == c0 ? ay : yAt(left, room);
    const float outLow = c == c1 ? by : yAt(right, -room), outHigh = c == c1 ? by : yAt(right, room);
    float low = std::min(inLow, outLow), high = std::max(inHigh, outHigh);
    if (bx == ax) low = std::min(ay, by), high = std::max(ay, by);
    const int r0 = rowOf(low), r1 = rowOf(high);
    for (int r = r0; r <= r1; ++r) cell(static_cast<std::uint32_t>(r * columns_ + c));
  }
  return true;
}

void SpatialGrid::add(std::uint32_t slot, const Shape& shape) {
  const Entry entry{slot, versions_[slot]};
  bool apart = false;
  cover(shape, apart, [&](std::uint32_t cell) {
    if (building_) {
      entries_[cellStart_[cell]++] = slot;
    } else {
      moved_[cell].push_back(entry);
      ++movedEntries_;
    }
  });
  if (!apart) return;
  if (gatheredLines_ != nullptr && finite(shape)) {
    gatheredLines_->push_back({shape.x0, shape.y0, shape.x1, shape.y1, slot});
  } else {
    apart_.push_back(entry);
  }
}

void SpatialGrid::build(std::span<const Shape> shapes) {
  versions_.assign(shapes.size(), 0);
  moved_.clear();
  movedEntries_ = 0;
  apart_.clear();
  cellStart_.clear();
  entries_.clear();
  columns_ = rows_ = 0;
  outer_.reset();
  outerSlots_.clear();

  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -std::numeric_limits<float>::max(), maxY = maxX;
  double widths = 0, heights = 0;
  std::size_t count = 0;
  const auto placed = [&](const Shape& s) {
    return finite(s) && (kind_ == Kind::SEGMENTS || (s.x0 <= s.x1 && s.y0 <= s.y1));
  };
  for (const Shape& s : shapes) {
    if (!placed(s)) continue;
    minX = std::min({minX, s.x0, s.x1}), maxX = std::max({maxX, s.x0, s.x1});
    minY = std::min({minY, s.y0, s.y1}), maxY = std::max({maxY, s.y0, s.y1});
    widths += std::abs(static_cast<double>(s.x1) - s.x0), heights += std::abs(static_cast<double>(s.y1) - s.y0);
    ++count;
  }
  if (count > 0) {
    const double n = static_cast<double>(count);
    const bool boxes = kind_ == Kind::BOXES;
    const auto sidesOver = [&](double width, double height) {
      auto [cellWidth, cellHeight] = cellSides(width, height, boxes ? widths : 0, boxes ? heights : 0, n);
      return std::pair{std::max(cellWidth, width / MOST_CELLS_A_SIDE),
                       std::max(cellHeight, height / MOST_CELLS_A_SIDE)};
    };
    const auto allCells = sidesOver(static_cast<double>(maxX) - minX, static_cast<double>(maxY) - minY);
    const double allCellWidth = allCells.first, allCellHeight = allCells.second;
    const std::size_t stride = std::max<std::size_t>(1, shapes.size() / SAMPLED_SHAPES);
    std::vector<float> lowXs, highXs, lowYs, highYs;
    for (auto* sample : {&lowXs, &highXs, &lowYs, &highYs}) sample->reserve(shapes.size() / stride + 1);
    for (std::size_t i = 0; i < shapes.size(); i += stride) {
      const Shape& s = shapes[i];
      if (!placed(s)) continue;
      lowXs.push_back(std::min(s.x0, s.x1)), highXs.push_back(std::max(s.x0, s.x1));
      lowYs.push_back(std::min(s.y0, s.y1)), highYs.push_back(std::max(s.y0, s.y1));
    }
    const float allMinX = minX, allMaxX = maxX, allMinY = minY, allMaxY = maxY;
    float mostMinX = minX, mostMaxX = maxX, mostMinY = minY, mostMaxY = maxY;
    const bool alongX = mostOf(lowXs, highXs, mostMinX, mostMaxX);
    const bool alongY = mostOf(lowYs, highYs, mostMinY, mostMaxY);
    // How many shapes a cell of the grid over all of them holds over an area.
    const auto crowdOver = [&](float x0, float y0, float x1, float y1) {
      return n / (std::max(1.0, (static_cast<double>(x1) - x0) / allCellWidth) *
                  std::max(1.0, (static_cast<double>(y1) - y0) / allCellHeight));
    };
    double width = static_cast<double>(maxX) - minX, height = static_cast<double>(maxY) - minY;
    // The area: every shape within the extent where most lie of it, along each axis. The
    // shapes it leaves out are first counted in the sample, so that a layout of many
    // beyond it (a tall tree's upper rows above its widest) costs no pass to find out.
    const double reachX = static_cast<double>(mostMaxX) - mostMinX, reachY = static_cast<double>(mostMaxY) - mostMinY;
    const double fromX = mostMinX - reachX, toX = mostMaxX + reachX;
    const double fromY = mostMinY - reachY, toY = mostMaxY + reachY;
    const double crowd = crowdOver(mostMinX, mostMinY, mostMaxX, mostMaxY);
    const auto sampledBeyond = [&] {
      std::size_t beyond = 0;
      for (std::size_t i = 0; i < lowXs.size(); ++i) {
        beyond += (lowXs[i] < fromX) + (highXs[i] > toX) + (lowYs[i] < fromY) + (highYs[i] > toY);
      }
      return static_cast<double>(beyond * stride);
    };
    if ((alongX || alongY) && crowd > CROWDED && sampledBeyond() < crowd) {
      float areaMinX = mostMinX, areaMaxX = mostMaxX, areaMinY = mostMinY, areaMaxY = mostMaxY;
      for (const Shape& s : shapes) {
        if (!placed(s)) continue;
        const float lowX = std::min(s.x0, s.x1), highX = std::max(s.x0, s.x1);
        const float lowY = std::min(s.y0, s.y1), highY = std::max(s.y0, s.y1);
        if (lowX >= fromX) areaMinX = std::min(areaMinX, lowX);
        if (highX <= toX) areaMaxX = std::max(areaMaxX, highX);
        if (lowY >= fromY) areaMinY = std::min(areaMinY, lowY);
        if (highY <= toY) areaMaxY = std::max(areaMaxY, highY);
      }
      if (alongX) minX = areaMinX, maxX = areaMaxX;
      if (alongY) minY = areaMinY, maxY = areaMaxY;
      width = static_cast<double>(maxX) - minX, height = static_cast<double>(maxY) - minY;
    }
    // A box wider than the grid so laid counts as wide as the grid. The sample reads the
    // shapes at a stride, which a layout in order may match (every one it reads in one
    // column of many): where more shapes reach beyond the area it gave than the rule
    // above allows, the grid is laid over all of them.
    if (minX != allMinX || maxX != allMaxX || minY != allMinY || maxY != allMaxY) {
      const double allWidths = widths, allHeights = heights;
      widths = heights = 0;
      std::size_t beyond = 0;
      for (std::uint32_t slot = 0; slot < shapes.size(); ++slot) {
        const Shape& s = shapes[slot];
        if (!placed(s)) continue;
        widths += std::min(std::abs(static_cast<double>(s.x1) - s.x0), width);
        heights += std::min(std::abs(static_cast<double>(s.y1) - s.y0), height);
        if (std::min(s.x0, s.x1) < minX || std::max(s.x0, s.x1) > maxX || std::min(s.y0, s.y1) < minY ||
            std::max(s.y0, s.y1) > maxY) {
          if (++beyond <= count / BEYOND_SHARE) outerSlots_.push_back(slot);
        }
      }
      if (beyond > count / BEYOND_SHARE || !(static_cast<double>(beyond) < crowdOver(minX, minY, maxX, maxY))) {
        minX = allMinX, maxX = allMaxX, minY = allMinY, maxY = allMaxY;
        width = static_cast<double>(maxX) - minX, height = static_cast<double>(maxY) - minY;
        widths = allWidths, heights = allHeights;
        outerSlots_ = decltype(outerSlots_)();
      }
    }
    // About as many cells as shapes, none smaller than the average box; segments too
    // long for them go into the line index.
    const auto [cellWidth, cellHeight] = sidesOver(width, height);
    // Shapes across nearly the whole float range may ask for one cell wider than a float
    // holds: at least two, so that a cell's side is always a float.
    const auto cellsAlong = [](double extent, double side) {
      const double fewest = std::ceil(extent / std::numeric_limits<float>::max());
      return static_cast<int>(
          std::clamp(side > 0 ? std::max(std::ceil(extent / side), fewest) : 1.0, 1.0, MOST_CELLS_A_SIDE));
    };
    columns_ = cellsAlong(width, cellWidth);
    rows_ = cellsAlong(height, cellHeight);
    originX_ = minX, originY_ = minY;
    cellWidth_ = width > 0 ? static_cast<float>(width / columns_) : 1.0f;
    cellHeight_ = height > 0 ? static_cast<float>(height / rows_) : 1.0f;
    // Cells too small for float steps at this distance from the origin would lose order.
    if (!(cellWidth_ > 0) || !(cellHeight_ > 0)) columns_ = rows_ = 0;
  }
  // The shapes beyond the area go into the outer grid alone; `inner` tells, slot by slot
  // in order, whether one is left to this grid.
  if (!outerSlots_.empty()) {
    std::vector<Shape> outerShapes;
    outerShapes.reserve(outerSlots_.size());
    for (const std::uint32_t slot : outerSlots_) outerShapes.push_back(shapes[slot]);
    outer_ = std::make_unique<SpatialGrid>(kind_);
    outer_->build(outerShapes);
  }
  const auto inner = [&, next = std::size_t{0}](std::uint32_t slot) mutable {
    if (next < outerSlots_.size() && outerSlots_[next] == slot) return ++next, false;
    return true;
  };
  // The cells of each shape are counted into the next cell's start, then summed, and
  // found again when they are filled rather than kept: the grids over a large diagram are
  // laid while the rest of it stands. The segments the line index takes are counted, so
  // that they are gathered without growth.
  std::size_t lineCount = 0;
  if (columns_ > 0) {
    const auto cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    cellStart_.assign(cells + 1, 0);
    auto counted = inner;
    for (std::uint32_t slot = 0; slot < shapes.size(); ++slot) {
      if (!counted(slot)) continue;
      bool apart = false;
      cover(shapes[slot], apart, [&](std::uint32_t cell) { ++cellStart_[cell + 1]; });
      lineCount += apart && finite(shapes[slot]);
    }
    for (std::size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 1] += cellStart_[cell];
    entries_.resize(cellStart_[cells]);
  }
  // Each cell is filled by advancing its start to its end; the starts are put back after.
  std::vector<LineIndex::Segment> lines;
  building_ = true;
  if (kind_ == Kind::SEGMENTS && columns_ > 0) {
    lines.reserve(lineCount);
    gatheredLines_ = &lines;
  }
  auto added = inner;
  for (std::uint32_t slot = 0; slot < shapes.size(); ++slot) {
    if (added(slot)) add(slot, shapes[slot]);
  }
  building_ = false;
  gatheredLines_ = nullptr;
  lines_.build({}, 1);
  unindexedLines_ = std::move(lines);
  if (columns_ > 0) {
    for (std::size_t cell = cellStart_.size() - 1; cell > 0; --cell) cellStart_[cell] = cellStart_[cell - 1];
    cellStart_[0] = 0;
  }
  builtApart_ = apart_.size();
}

void SpatialGrid::move(std::uint32_t slot, const Shape& shape) {
  if (versions_[slot] < MOST_VERSION) ++versions_[slot];
  add(slot, shape);
}

bool SpatialGrid::wantsRebuild() const {
  return movedEntries_ > std::max(LEAST_MOVED_FOR_REBUILD, entries_.size() / 2) ||
         apart_.size() - builtApart_ > std::max(LEAST_APART_FOR_REBUILD, versions_.size() / 8);
}

void SpatialGrid::nearOuter(float x, float y, float radius) const {
  outerHits_.clear();
  outer_->near(x, y, radius, [&](std::uint32_t at, const LineIndex::Segment* line) {
    const std::uint32_t slot = outerSlots_[at];
    if (line == nullptr) {
      outerHits_.push_back({{0, 0, 0, 0, slot}, false});
    } else {
      outerHits_.push_back({{line->x0, line->y0, line->x1, line->y1, slot}, true});
    }
  });
}

float SpatialGrid::slack(float place) const {
  return 1e-3f * std::max(cellWidth_, cellHeight_) + 1e-5f * std::abs(place);
}

}  // namespace plavex
