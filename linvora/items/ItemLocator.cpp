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
/// An item whose bounds span more cells than this is kept apart from the grid.
constexpr long long MOST_CELLS_PER_ITEM = 16;
/// The grid has about as many cells as items, and at most this many a side.
constexpr double MOST_CELLS_A_SIDE = 1 << 20;
/// Entries binned again since the last rebuild, past which a rebuild is cheaper.
constexpr std::size_t LEAST_MOVED_FOR_REBUILD = 4096;

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

enum class Cover { NOTHING, CELLS, APART };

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

/// One rectangular item of the collection: where it first stands, and which of its
/// entries are current. The box is the one it was last binned by.
struct ItemLocator::Slot {
  RectangularItem* item;
  std::uint32_t position;
  std::uint32_t version;
  float x0, y0, x1, y1;
};

ItemLocator::ItemLocator() = default;
ItemLocator::~ItemLocator() = default;

int ItemLocator::columnOf(float x) const {
  const float t = (x - originX_) / cellWidth_;
  if (!(t >= 0)) return 0;
  if (t >= static_cast<float>(columns_)) return columns_ - 1;
  return std::min(static_cast<int>(t), columns_ - 1);
}

int ItemLocator::rowOf(float y) const {
  const float t = (y - originY_) / cellHeight_;
  if (!(t >= 0)) return 0;
  if (t >= static_cast<float>(rows_)) return rows_ - 1;
  return std::min(static_cast<int>(t), rows_ - 1);
}

bool ItemLocator::holds(std::uint32_t slot, float x, float y) const {
  const Rect b = slots_[slot].item->getBounds();
  return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
}

// Cells are found by a rounding that keeps order (x <= x' gives column(x) <=
// column(x')), so a point inside a box always falls in one of the box's cells.
void ItemLocator::bin(std::uint32_t slot, bool initial, std::vector<std::uint32_t>* counts) {
  Slot& s = slots_[slot];
  // A box that no point can fall in (NaN, or of negative size) is never found.
  Cover cover = Cover::NOTHING;
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  if (s.x0 <= s.x1 && s.y0 <= s.y1) {
    cover = Cover::APART;
    if (columns_ > 0) {
      c0 = columnOf(s.x0), c1 = columnOf(s.x1), r0 = rowOf(s.y0), r1 = rowOf(s.y1);
      const long long cells = static_cast<long long>(c1 - c0 + 1) * (r1 - r0 + 1);
      if (cells <= MOST_CELLS_PER_ITEM) cover = Cover::CELLS;
    }
  }
  const Entry entry{slot, s.version};
  if (cover == Cover::APART && (counts == nullptr)) apart_.push_back(entry);
  if (cover != Cover::CELLS) return;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const auto cell = static_cast<std::uint32_t>(r * columns_ + c);
      if (counts != nullptr) {
        ++(*counts)[cell];
      } else if (initial) {
        entries_[cellStart_[cell]++] = entry;
      } else {
        moved_[cell].push_back(entry);
        ++movedEntries_;
      }
    }
  }
}

void ItemLocator::rebuild(const ItemCollection& collection) {
  collection_ = &collection;
  changeCount_ = collection.getChangeCount();
  const auto& items = collection.getItems();
  log_ = std::make_shared<GeometryLog>(std::max(LEAST_LOG, items.size() / ITEMS_PER_NOTE));
  slots_.clear();
  moved_.clear();
  movedEntries_ = 0;
  apart_.clear();

  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -std::numeric_limits<float>::max(), maxY = maxX;
  double widths = 0, heights = 0;
  std::size_t finite = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* rect = dynamic_cast<RectangularItem*>(items[i].get());
    // An item that stands twice is found where it first stands.
    if (rect == nullptr || rect->geometryLog_ == log_) continue;
    rect->geometryLog_ = log_;
    rect->geometryNoted_ = false;
    rect->locatorSlot_ = static_cast<std::uint32_t>(slots_.size());
    const Rect b = rect->getBounds();
    const Slot& s = slots_.emplace_back(Slot{rect, static_cast<std::uint32_t>(i), 0, b.x, b.y, b.x + b.width, b.y + b.height});
    if (std::isfinite(s.x0) && std::isfinite(s.x1) && std::isfinite(s.y0) && std::isfinite(s.y1) && s.x0 <= s.x1 &&
        s.y0 <= s.y1) {
      minX = std::min(minX, s.x0), maxX = std::max(maxX, s.x1);
      minY = std::min(minY, s.y0), maxY = std::max(maxY, s.y1);
      widths += s.x1 - s.x0, heights += s.y1 - s.y0;
      ++finite;
    }
  }
  // The grid's getBounds above may have completed metrics, which the log noted: the
  // boxes taken are those, so the notes are read already.
  for (RectangularItem* item : log_->moved_) item->geometryNoted_ = false;
  log_->moved_.clear();
  log_->overflowed_ = false;

  columns_ = rows_ = 0;
  cellStart_.clear();
  entries_.clear();
  if (finite > 0) {
    // About as many cells as items, none smaller than the average box.
    const double width = static_cast<double>(maxX) - minX, height = static_cast<double>(maxY) - minY;
    const double count = static_cast<double>(finite);
    const double side = width > 0 && height > 0 ? std::sqrt(width * height / count) : std::max(width, height) / count;
    const double cellWidth = std::max(side, widths / count), cellHeight = std::max(side, heights / count);
    columns_ = static_cast<int>(std::clamp(cellWidth > 0 ? std::ceil(width / cellWidth) : 1.0, 1.0, MOST_CELLS_A_SIDE));
    rows_ = static_cast<int>(std::clamp(cellHeight > 0 ? std::ceil(height / cellHeight) : 1.0, 1.0, MOST_CELLS_A_SIDE));
    originX_ = minX, originY_ = minY;
    cellWidth_ = width > 0 ? static_cast<float>(width / columns_) : 1.0f;
    cellHeight_ = height > 0 ? static_cast<float>(height / rows_) : 1.0f;
    // A cell too small for float steps at this distance from the origin would lose order.
    if (!(cellWidth_ > 0) || !(cellHeight_ > 0)) columns_ = rows_ = 0;
  }
  if (columns_ > 0) {
    const auto cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    std::vector<std::uint32_t> counts(cells, 0);
    for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) bin(slot, true, &counts);
    cellStart_.assign(cells + 1, 0);
    for (std::size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 1] = cellStart_[cell] + counts[cell];
    entries_.resize(cellStart_[cells]);
  }
  // Filled by advancing each cell's start to its end, then the starts are put back.
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) bin(slot, true, nullptr);
  if (columns_ > 0) {
    for (std::size_t cell = cellStart_.size() - 1; cell > 0; --cell) cellStart_[cell] = cellStart_[cell - 1];
    cellStart_[0] = 0;
  }
}

void ItemLocator::applyMoves() {
  if (log_->overflowed_) {
    rebuild(*collection_);
    return;
  }
  for (RectangularItem* item : log_->moved_) {
    item->geometryNoted_ = false;
    Slot& s = slots_[item->locatorSlot_];
    ++s.version;
    const Rect b = item->getBounds();
    s.x0 = b.x, s.y0 = b.y, s.x1 = b.x + b.width, s.y1 = b.y + b.height;
    bin(item->locatorSlot_, false, nullptr);
  }
  log_->moved_.clear();
  if (movedEntries_ > std::max(LEAST_MOVED_FOR_REBUILD, entries_.size() / 2)) rebuild(*collection_);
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
  const auto consider = [&](const Entry& entry) {
    if (entry.slot < best && slots_[entry.slot].version == entry.version && holds(entry.slot, x, y)) best = entry.slot;
  };
  if (columns_ > 0) {
    const auto cell = static_cast<std::uint32_t>(rowOf(y) * columns_ + columnOf(x));
    // Entries of the build stand in collection order: the first that holds the point wins.
    for (std::uint32_t at = cellStart_[cell]; at < cellStart_[cell + 1]; ++at) {
      const Entry& entry = entries_[at];
      if (slots_[entry.slot].version == entry.version && holds(entry.slot, x, y)) {
        best = entry.slot;
        break;
      }
    }
    if (const auto found = moved_.find(cell); found != moved_.end()) {
      for (const Entry& entry : found->second) consider(entry);
    }
  }
  for (const Entry& entry : apart_) consider(entry);
  if (best == NONE) return nullptr;
  return collection.getItems()[slots_[best].position];
}

}  // namespace kro
