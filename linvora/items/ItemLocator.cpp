#include "linvora/items/ItemLocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "linvora/items/Items.h"

namespace kro {

namespace {

/// A log keeps at least this many notes, and at least one per this many items, before
/// the locator would rather rebuild than read it.
constexpr std::size_t LEAST_LOG = 1024;
constexpr std::size_t ITEMS_PER_NOTE = 8;

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

plavex::SpatialGrid::Shape boxOf(const Rect& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }

}  // namespace

void GeometryLog::note(RectangularItem& item) {
  if (item.geometryNoted_ || overflowed_) return;
  if (moved_.size() >= limit_) {
    overflowed_ = true;
    return;
  }
  item.geometryNoted_ = true;
  moved_.push_back(&item);
}

ItemLocator::ItemLocator() = default;
ItemLocator::~ItemLocator() = default;

RectangularItem& ItemLocator::itemAt(std::uint32_t slot) const {
  return static_cast<RectangularItem&>(*collection_->getItems()[slots_[slot]]);
}

bool ItemLocator::holds(std::uint32_t slot, float x, float y) const {
  const Rect b = itemAt(slot).getBounds();
  return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
}

void ItemLocator::rebuild(const ItemCollection& collection) {
  collection_ = &collection;
  changeCount_ = collection.getChangeCount();
  const auto& items = collection.getItems();
  log_ = std::make_shared<GeometryLog>(std::max(LEAST_LOG, items.size() / ITEMS_PER_NOTE));
  slots_.clear();
  std::vector<plavex::SpatialGrid::Shape> boxes;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* rect = items[i] && items[i]->isNode() ? static_cast<RectangularItem*>(items[i].get()) : nullptr;
    // An item that stands twice is found where it first stands.
    if (rect == nullptr || rect->getGeometryLog() == log_.get()) continue;
    rect->setGeometryLog(log_);
    rect->geometryNoted_ = false;
    rect->locatorSlot_ = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(static_cast<std::uint32_t>(i));
    boxes.push_back(boxOf(rect->getBounds()));
  }
  // The getBounds above may have completed metrics, which the log noted: the boxes taken
  // are the completed ones, so the notes are read already.
  for (RectangularItem* item : log_->moved_) item->geometryNoted_ = false;
  log_->moved_.clear();
  log_->overflowed_ = false;
  grid_.build(boxes);
}

void ItemLocator::applyMoves() {
  if (log_->overflowed_) {
    rebuild(*collection_);
    return;
  }
  for (RectangularItem* item : log_->moved_) {
    item->geometryNoted_ = false;
    grid_.move(item->locatorSlot_, boxOf(item->getBounds()));
  }
  log_->moved_.clear();
  if (grid_.wantsRebuild()) rebuild(*collection_);
}

void ItemLocator::refresh(const ItemCollection& collection) {
  if (&collection != collection_ || collection.getChangeCount() != changeCount_ || !log_) {
    rebuild(collection);
  } else {
    applyMoves();
  }
}

std::shared_ptr<NodeLinkDiagramItem> ItemLocator::find(const ItemCollection& collection, float x, float y) {
  refresh(collection);
  if (std::isnan(x) || std::isnan(y)) return nullptr;
  std::uint32_t best = NONE;
  grid_.near(x, y, 0.0f, [&](std::uint32_t slot) {
    if (slot < best && holds(slot, x, y)) best = slot;
  });
  if (best == NONE) return nullptr;
  return collection.getItems()[slots_[best]];
}

}  // namespace kro
