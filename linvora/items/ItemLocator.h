#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "linvora/Export.h"
#include "plavex/SpatialGrid.h"

namespace kro {

class ItemCollection;
class NodeLinkDiagramItem;
class RectangularItem;

/// Where a locator's rectangular items note that their bounds changed: each item once
/// until the locator has read the note. Given to the items by the locator at each
/// rebuild, a fresh log each time, so that an item that has left the collection since
/// writes only to a log that nobody reads. Main thread only.
class LINVORA_EXPORT GeometryLog {
public:
  /// A log that keeps at most `limit` notes.
  explicit GeometryLog(std::size_t limit) : limit_(limit) {}
  /// Notes that `item`'s bounds changed; past `limit` notes the log only remembers that
  /// it overflowed, and the locator rebuilds.
  void note(RectangularItem& item);

private:
  friend class ItemLocator;

  std::vector<RectangularItem*> moved_;
  std::size_t limit_;
  bool overflowed_ = false;
};

/// Finds the first rectangular item of one collection, in collection order, whose
/// bounds hold a point, without a walk over every item: a uniform grid over the items'
/// bounds, rebuilt when the collection changes and kept up to date item by item as the
/// items note their moves (`GeometryLog`). Candidates are tested against their bounds
/// as they are now, so the answer is the walk's answer.
///
/// Owned by the item manager; holds no item alive and assumes that an item stands in
/// one locator's collection at a time. Main thread only.
class LINVORA_EXPORT ItemLocator {
public:
  ItemLocator();
  ~ItemLocator();
  ItemLocator(const ItemLocator&) = delete;
  ItemLocator& operator=(const ItemLocator&) = delete;

  /// The first item of `collection` that is a `RectangularItem` and whose bounds hold
  /// the point, edges included; empty when none does.
  std::shared_ptr<NodeLinkDiagramItem> find(const ItemCollection& collection, float x, float y);
  /// Brings the grid up to date with `collection` now, so that the next `find` pays
  /// for no rebuild.
  void refresh(const ItemCollection& collection);

private:
  void rebuild(const ItemCollection& collection);
  void applyMoves();
  bool holds(std::uint32_t slot, float x, float y) const;
  RectangularItem& itemAt(std::uint32_t slot) const;

  const ItemCollection* collection_ = nullptr;
  std::uint64_t changeCount_ = 0;
  std::shared_ptr<GeometryLog> log_;
  // Each rectangular item of the collection, by where it first stands: the item is read
  // from the collection, which is unchanged while the grid is in use.
  std::vector<std::uint32_t> slots_;
  plavex::SpatialGrid grid_{plavex::SpatialGrid::Kind::BOXES};
};

}  // namespace kro
