#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plavex/Export.h"
#include "plavex/LineIndex.h"

/// A uniform grid over shapes in the plane, boxes or line segments, each known by a slot
/// number, so that the few shapes near a point are found without a walk over all. The
/// grid is laid over the shapes once (`build`) and then follows them one by one
/// (`move`); a shape that leaves the area it was laid over falls into the border cells.
/// The area is where most shapes lie: the few that a far place (hostile or broken data)
/// sets apart from the rest go into a grid of their own laid over them alone, rather than
/// stretching every cell over the rest.
/// A segment too long for the cells goes, when the grid is laid, into a `LineIndex`
/// beside them, which offers it only where it passes near. A shape too large for the
/// grid otherwise (a box over many cells, a long segment moved since the build) is kept
/// apart and offered for every point, so a question is always answered in full, if more
/// slowly after many moves (`wantsRebuild`).
///
/// The grid only narrows the search: it offers every shape that may lie near the point
/// (some more than once, some that do not), and the caller tests each against what the
/// shape is now. Owned by its user; one thread's.

namespace plavex {

class PLAVEX_EXPORT SpatialGrid {
public:
  /// A box by its corners, or a segment by its ends.
  struct Shape {
    float x0, y0, x1, y1;
  };
  enum class Kind { BOXES, SEGMENTS };

  explicit SpatialGrid(Kind kind) : kind_(kind) {}

  /// Lays the grid over `shapes`, slot i being shapes[i], with about one cell a shape
  /// (for segments, fewer cells where the segments are long). A box that no point lies
  /// in (NaN, or with x1 < x0 or y1 < y0) and a segment with a NaN end are left out.
  /// The index over the long segments is made by the first question after (`near`).
  void build(std::span<const Shape> shapes);
  /// Follows slot `slot` to its new shape.
  void move(std::uint32_t slot, const Shape& shape);
  /// True once the shapes moved since `build` cost more to search than a new build.
  bool wantsRebuild() const;
  std::size_t size() const { return versions_.size(); }
  /// The cells the build laid, about one a shape; none when no shape had a place.
  std::size_t cells() const { return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_); }

  /// Calls `visit(slot)` for every slot whose shape may come within `radius` of (x, y).
  /// A `visit(slot, measured)` also learns whether the shape was measured to come within
  /// `radius`, with room for rounding, rather than only found in a cell near the point;
  /// a `visit(slot, line)` is handed, for a shape measured so, the segment that it was
  /// measured as (the shape the build was given, which the slot has not left since), and
  /// null otherwise.
  template <class Visit>
  void near(float x, float y, float radius, Visit&& visit) const {
    const auto offer = [&](std::uint32_t slot, const LineIndex::Segment* line) {
      if constexpr (std::is_invocable_v<Visit, std::uint32_t, bool>) {
        visit(slot, line != nullptr);
      } else if constexpr (std::is_invocable_v<Visit, std::uint32_t, const LineIndex::Segment*>) {
        visit(slot, line);
      } else {
        visit(slot);
      }
    };
    const auto offerEntry = [&](const Entry& entry) {
      if (versions_[entry.slot] == entry.version) offer(entry.slot, nullptr);
    };
    for (const Entry& entry : apart_) offerEntry(entry);
    // The shapes beyond the area, by their slots here; each stands as built until it moves.
    if (outer_ != nullptr) {
      nearOuter(x, y, radius);
      for (const OuterHit& hit : outerHits_) {
        if (versions_[hit.line.slot] == 0) offer(hit.line.slot, hit.measured ? &hit.line : nullptr);
      }
    }
    if (columns_ == 0) return;
    // A point past the float range (one that a view zoomed far out turns a screen point
    // into) asks at the range's edge, which lies no farther from any shape.
    x = std::clamp(x, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    y = std::clamp(y, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    if (!unindexedLines_.empty()) lines_.build(std::exchange(unindexedLines_, {}), std::max(cellWidth_, cellHeight_));
    // Each axis with room for the rounding of its own place: one near the float range
    // does not reach across the other.
    const float reachX = radius + slack(x), reachY = radius + slack(y);
    // What the build put in stands as built until its slot first moves. The lines found
    // are thousands at a large diagram's fit scale, each slot's version a wait on memory,
    // so all are fetched before any is read.
    lineHits_.clear();
    lines_.near(x, y, std::max(reachX, reachY), [&](const LineIndex::Segment& segment) {
      __builtin_prefetch(&versions_[segment.slot]);
      lineHits_.push_back(&segment);
    });
    for (const LineIndex::Segment* segment : lineHits_) {
      if (versions_[segment->slot] == 0) offer(segment->slot, segment);
    }
    const int c0 = columnOf(x - reachX), c1 = columnOf(x + reachX);
    const int r0 = rowOf(y - reachY), r1 = rowOf(y + reachY);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const auto cell = static_cast<std::uint32_t>(r * columns_ + c);
        // What the build put in stands as built until its slot first moves.
        for (std::uint32_t at = cellStart_[cell]; at < cellStart_[cell + 1]; ++at) {
          if (versions_[entries_[at]] == 0) offer(entries_[at], nullptr);
        }
        if (const auto found = moved_.find(cell); found != moved_.end()) {
          for (const Entry& entry : found->second) offerEntry(entry);
        }
      }
    }
  }

private:
  struct Entry {
    std::uint32_t slot;
    std::uint32_t version;
  };

  // Cells are found by a rounding that keeps order (x <= x' gives column(x) <=
  // column(x')), so a point of a shape falls in one of the cells it was put in.
  int columnOf(float x) const;
  int rowOf(float y) const;
  /// Calls `cell(index)` for each cell the shape covers; false when it covers none
  /// (left out) or too many (kept apart, which the caller does).
  template <class Cell>
  bool cover(const Shape& shape, bool& apart, Cell&& cell) const;
  void add(std::uint32_t slot, const Shape& shape);
  /// How far a question at `place` along an axis reaches beyond its radius along it, for
  /// the rounding of whoever turned the point into grid space and of the cells found for
  /// a segment.
  float slack(float place) const;

  Kind kind_;
  float originX_ = 0, originY_ = 0, cellWidth_ = 1, cellHeight_ = 1;
  int columns_ = 0, rows_ = 0;
  // How often each slot moved since the build, held at MOST_VERSION once it gets there:
  // 0 says the build's entries stand, and past that an entry of a slot moved so often may
  // be offered when stale, which the caller's test answers. A byte a slot, since a
  // diagram of millions holds one for every object.
  static constexpr std::uint8_t MOST_VERSION = 255;
  std::vector<std::uint8_t> versions_;
  // The cells as built: cell c holds the slots entries_[cellStart_[c] .. cellStart_[c + 1]).
  std::vector<std::uint32_t> cellStart_;
  std::vector<std::uint32_t> entries_;
  // Shapes put in again since the build, by cell; shapes too large for the grid. Either
  // may hold stale entries, which the slot's version tells apart.
  std::unordered_map<std::uint32_t, std::vector<Entry>> moved_;
  std::size_t movedEntries_ = 0;
  std::vector<Entry> apart_;
  std::size_t builtApart_ = 0;
  bool building_ = false;
  // The long segments of the build; while it runs, where they are gathered. The index
  // over them is made by the first question, so that a caller who frees the shapes it
  // built from before asking never holds them beside what the index takes to make.
  mutable LineIndex lines_;
  mutable std::vector<LineIndex::Segment> unindexedLines_;
  std::vector<LineIndex::Segment>* gatheredLines_ = nullptr;
  // The grid over the shapes that lay beyond the area when it was laid, and their slots
  // here (ascending) by their slots there; null when none did.
  std::unique_ptr<SpatialGrid> outer_;
  std::vector<std::uint32_t> outerSlots_;
  /// What the outer grid offers for a question, by slots here, into `outerHits_`: a
  /// function of its own, so that the question's visit does not make one more of itself
  /// for each grid within.
  void nearOuter(float x, float y, float radius) const;
  struct OuterHit {
    LineIndex::Segment line;  // the slot here, and the line when it was measured
    bool measured;
  };
  mutable std::vector<OuterHit> outerHits_;
  // The lines one question found, kept between questions.
  mutable std::vector<const LineIndex::Segment*> lineHits_;
};

}  // namespace plavex
