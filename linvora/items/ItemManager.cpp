#include "linvora/items/ItemManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "linvora/render/ItemRenderers.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

std::shared_ptr<ItemManager> ItemManager::create(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer) {
  return std::make_shared<ItemManager>(renderer);
}

ItemManager::ItemManager(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer)
    : renderer_(renderer), moveHook_(std::make_shared<ItemMoveHook>(ItemMoveHook{this})) {}

ItemManager::~ItemManager() {
  moveHook_->manager = nullptr;
  if (idBlock_ != 0) plavex::DisplayIdBlocks::leave(idBlock_);
  // Emptying the ports lets go of every link at once, where detaching the links one by
  // one would cost a port of many links a shift per link. A link's own ports are emptied
  // too: a link that still names a port of a node this manager no longer holds (its row
  // went while a link row still names it) would otherwise keep that port, and the port
  // the link, and with them the model and the data source.
  const auto clear = [](const std::shared_ptr<Port>& port) {
    if (port) port->clearLinks();
  };
  const auto release = [&](const ItemPtr& item) {
    if (item->isNode()) {
      const auto& node = static_cast<const NodeItem&>(*item);
      clear(node.getInputPort());
      clear(node.getOutputPort());
    } else {
      const auto& link = static_cast<const LinkItem&>(*item);
      clear(link.getFromPort());
      clear(link.getToPort());
    }
  };
  itemsById_.forEach(release);
  for (const auto& item : anonymous_) release(item);
  for (const auto& item : unnamed_) release(item);
  // Of the collection, only what the indexes no longer hold is left: an indexed item
  // carries the stamp of a commit, which is never 0.
  for (const auto& item : collection_->getItems()) {
    if (item->touchStamp_ == 0) release(item);
  }
}

void ItemManager::setItemRenderer(const std::string& type, std::shared_ptr<NodeLinkDiagramItemRenderer> renderer) {
  itemRenderers_[type] = std::move(renderer);
  measuring_.reset();
}

std::shared_ptr<NodeLinkDiagramItemRenderer> ItemManager::getItemRenderer(const std::string& type) const {
  const auto found = itemRenderers_.find(type);
  return found == itemRenderers_.end() ? nullptr : found->second;
}

ItemManager::ItemPtr ItemManager::createItem(const std::string& type) const {
  const auto found = factories_.find(type);
  return found == factories_.end() ? nullptr : found->second();
}

void ItemManager::addItem(const ItemPtr& item, bool queue) {
  if (!item) return;
  bool indexed = false;
  // An item held under the id it had before it was given another one is indexed anew
  // under the one it has: its old entry goes, so that it is held once.
  if (item->hasDeferredId() || holdsUnnamed(*item)) {
    indexed = holdsUnnamed(*item);
    if (!indexed) {
      indexed = dropRenamed(item);
      item->unnamedSlot_ = static_cast<std::uint32_t>(unnamed_.size());
      unnamed_.push_back(item);
    }
  } else if (const vorn::Text& id = item->getId(); id && !id->empty()) {
    const ItemPtr* found = itemsById_.find(*id);
    if (found != nullptr && *found != item) return;
    indexed = found != nullptr;
    if (!indexed) {
      indexed = dropRenamed(item);
      itemsById_.insert(item);
    }
  } else {
    indexed = !anonymous_.insert(item).second || (item->touchStamp_ != 0 && itemsById_.eraseRenamed(*item));
  }
  if (item->touchStamp_ != touchStamp_) {
    item->touchStamp_ = touchStamp_;
    if (queue) queueItemUpdate(item);
  }
  if (indexed) return;
  if (auto renderer = renderer_.lock()) renderer->listenToItemMoves(item);
}

void ItemManager::queueItemUpdate(const ItemPtr& item) {
  if (!item) return;
  if (item->queueSlot_ == NodeLinkDiagramItem::NOT_QUEUED) {
    item->queueSlot_ = static_cast<std::uint32_t>(queued_.size());
  } else {
    // The slot names the first entry only: a removal then looks for the later ones.
    queuedAgain_ = true;
  }
  queued_.push_back(item);
}

void ItemManager::updateQueuedItems() {
  const auto renderer = renderer_.lock();
  if (queued_.empty()) {
    // A commit that queued nothing gives back the room it made for its rows.
    std::vector<ItemPtr>().swap(queued_);
    return;
  }
  if (!renderer) return;
  const auto variables = renderer->getVariablesByXmlName();
  // The passes put the items into the collection: where the collection keeps an item a
  // few entries on is fetched now, since its table of a million items is far larger than
  // the cache.
  constexpr std::size_t PLACES_AHEAD = 8;
  const auto fetchAhead = [this](std::size_t i) {
    if (i + PLACES_AHEAD < queued_.size()) collection_->prefetchPlaceOf(queued_[i + PLACES_AHEAD].get());
  };
  // Copies, because a pass may remove a queued item and so empty its entry.
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    fetchAhead(i);
    if (auto item = queued_[i]) renderer->updateItemFirstPass(item, variables);
  }
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    fetchAhead(i);
    if (auto item = queued_[i]) renderer->updateItemSecondPass(item, variables);
  }
  for (const auto& item : queued_) {
    if (item) item->queueSlot_ = NodeLinkDiagramItem::NOT_QUEUED;
  }
  // Let go of the room too: a commit of a million rows would keep a million empty handles.
  std::vector<ItemPtr>().swap(queued_);
  queuedAgain_ = false;
}

void ItemManager::removeItem(const ItemPtr& item, bool now) {
  if (!item) return;
  if (!now && removalDepth_ == 0) {
    removalQueue_.insert(item);
    return;
  }
  if (batchDepth_ > 0) {
    unindex(item);
    batched_.insert(item);
    return;
  }
  removeAll({item});
}

void ItemManager::removeItems(const std::unordered_set<ItemPtr>& items, bool now) {
  if (!now && removalDepth_ == 0) {
    for (const auto& item : items) {
      if (item) removalQueue_.insert(item);
    }
    return;
  }
  std::unordered_set<ItemPtr> removed;
  for (const auto& item : items) {
    if (item) removed.insert(item);
  }
  if (removed.empty()) return;
  if (batchDepth_ > 0) {
    for (const auto& item : removed) unindex(item);
    batched_.merge(removed);
    return;
  }
  removeAll(removed);
}

void ItemManager::endRemovalBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0 || batched_.empty()) return;
  const auto removed = std::move(batched_);
  batched_.clear();
  removeAll(removed);
}

void ItemManager::unindex(const ItemPtr& item) {
  // Only the entry that names this very item goes: a newer item may hold the id now.
  bool dropped = false;
  if (holdsUnnamed(*item)) {
    dropUnnamed(*item);
    dropped = true;
  } else if (!item->hasDeferredId()) {
    if (const vorn::Text& id = item->getId(); id && !id->empty()) {
      dropped = itemsById_.erase(*item);
    } else {
      dropped = anonymous_.erase(item) != 0;
    }
  }
  // A held item carries a stamp. One whose id was changed while it was held is not
  // where its id leads: it is looked for, so that it is not held for good.
  if (!dropped) dropRenamed(item);
  item->touchStamp_ = 0;
  removalQueue_.erase(item);
  if (item->queueSlot_ != NodeLinkDiagramItem::NOT_QUEUED) {
    // Every entry of the item goes, so that no pass reaches an item that was removed.
    if (queuedAgain_) {
      const NodeLinkDiagramItem* removed = item.get();
      for (auto it = queued_.begin() + item->queueSlot_; it != queued_.end(); ++it) {
        if (it->get() == removed) it->reset();
      }
    } else {
      queued_[item->queueSlot_].reset();
    }
    item->queueSlot_ = NodeLinkDiagramItem::NOT_QUEUED;
  }
}

bool ItemManager::dropRenamed(const ItemPtr& item) {
  // Only a held item carries a stamp: for any other there is nothing to look for.
  return item->touchStamp_ != 0 && (anonymous_.erase(item) != 0 || itemsById_.eraseRenamed(*item));
}

void ItemManager::dropUnnamed(const NodeLinkDiagramItem& item) {
  const std::uint32_t slot = item.unnamedSlot_;
  const ItemPtr dropped = std::move(unnamed_[slot]);
  if (slot + 1 != unnamed_.size()) {
    unnamed_[slot] = std::move(unnamed_.back());
    unnamed_[slot]->unnamedSlot_ = slot;
  }
  unnamed_.pop_back();
  dropped->unnamedSlot_ = NodeLinkDiagramItem::NOT_QUEUED;
}

void ItemManager::indexNamedItem(const NodeLinkDiagramItem& item) {
  if (!holdsUnnamed(item)) return;
  // An id that a row's item holds already leaves the item where it is: held, and pruned
  // and removed like the rest, though not found by its id.
  const vorn::Text& id = item.getId();
  if (!id || id->empty() || itemsById_.find(*id) != nullptr) return;
  ItemPtr named = unnamed_[item.unnamedSlot_];
  dropUnnamed(item);
  itemsById_.insert(std::move(named));
}

bool ItemManager::holds(const ItemPtr& item) const {
  if (holdsUnnamed(*item)) return true;
  if (item->hasDeferredId()) return false;
  const vorn::Text& id = item->getId();
  return id && !id->empty() ? getItemById(id) == item : anonymous_.contains(item);
}

void ItemManager::removeNow(const ItemPtr& item) {
  unindex(item);
  // The block of ids holds no handle, so a removed item leaves it at once: at the id it
  // names, or at its object's, where it was put if its id was changed since. The object
  // is read only while its list stands; once that is gone, the block is searched.
  const auto leaveBlock = [&](std::int64_t id) {
    const std::int64_t at = id - displayIdBase_;
    if (at < 0 || at >= static_cast<std::int64_t>(displayIdBlock_.size())) return false;
    auto& entry = displayIdBlock_[static_cast<std::size_t>(at)];
    if (entry != item.get()) return false;
    entry = nullptr;
    return true;
  };
  if (!leaveBlock(std::int64_t{item->getDisplayNodeId()})) {
    if (const plavex::CVGeometry* object = displayObjectOf(*item)) {
      if (!drawnList_.expired()) {
        leaveBlock(std::int64_t{object->displayId});
      } else {
        std::replace(displayIdBlock_.begin(), displayIdBlock_.end(), item.get(),
                     static_cast<NodeLinkDiagramItem*>(nullptr));
      }
    }
  }
  if (auto renderer = renderer_.lock()) renderer->stopListeningToItemMoves(item);
  item->detach();
}

void ItemManager::pruneUntouchedItems(bool prune) {
  if (prune) {
    itemsById_.forEach([this](const ItemPtr& item) {
      if (item->touchStamp_ != touchStamp_) removalQueue_.insert(item);
    });
    for (const auto& item : anonymous_) {
      if (item->touchStamp_ != touchStamp_) removalQueue_.insert(item);
    }
    for (const auto& item : unnamed_) {
      if (item->touchStamp_ != touchStamp_) removalQueue_.insert(item);
    }
  }
  if (touchStamp_ == std::numeric_limits<std::uint32_t>::max()) {
    // 0 stands for an item no index holds, so the stamps start again above it; every
    // stamp held is older than the next then, as it would have been.
    const auto restamp = [](const ItemPtr& item) { item->touchStamp_ = 1; };
    itemsById_.forEach(restamp);
    for (const auto& item : anonymous_) restamp(item);
    for (const auto& item : unnamed_) restamp(item);
    touchStamp_ = 1;
  }
  ++touchStamp_;
}

int ItemManager::commitPendingRemovals() {
  if (removalQueue_.empty()) return 0;
  const auto removed = std::move(removalQueue_);
  removalQueue_.clear();
  removeAll(removed);
  return static_cast<int>(removed.size());
}

void ItemManager::removeItemsNow(const std::vector<ItemPtr>& items) {
  std::unordered_set<ItemPtr> removed;
  for (const auto& item : items) {
    if (item && holds(item)) removed.insert(item);
  }
  if (!removed.empty()) removeAll(removed);
}

void ItemManager::removeAll(const std::unordered_set<ItemPtr>& removed) {
  // One stable pass takes every removed item out of the collection, in place of a
  // search per item.
  for (const auto& item : removed) {
    item->removing = true;
    // An item of a collection other than the one drawn leaves it on its own.
    const auto collection = item->getCollection();
    if (collection && collection != collection_) {
      collection->removeItem(item);
      detachItemFromCollection(item, collection);
    }
  }
  collection_->removeMarkedItems();
  // The same for the ports of the removed links: one pass per port.
  std::unordered_set<Port*> ports;
  for (const auto& item : removed) {
    if (!item->isLink()) continue;
    const auto& link = static_cast<const LinkItem&>(*item);
    if (link.getFromPort()) ports.insert(link.getFromPort().get());
    if (link.getToPort()) ports.insert(link.getToPort().get());
  }
  for (Port* port : ports) port->removeMarkedLinks();
  ++removalDepth_;
  for (const auto& item : removed) {
    if (item->isInCollection(collection_)) detachItemFromCollection(item, collection_);
    removeNow(item);
    item->removing = false;
  }
  --removalDepth_;
  if (auto renderer = renderer_.lock()) renderer->onItemsRemoved(removed);
}

void ItemManager::removeAllItems() {
  std::unordered_set<ItemPtr> all;
  itemsById_.forEach([&all](const ItemPtr& item) { all.insert(item); });
  all.insert(anonymous_.begin(), anonymous_.end());
  all.insert(unnamed_.begin(), unnamed_.end());
  removalQueue_ = std::move(all);
  commitPendingRemovals();
  removalQueue_.clear();
}

ItemManager::ItemPtr ItemManager::getItemById(const vorn::Text& id) const {
  return id ? getItemById(std::string_view(*id)) : nullptr;
}

ItemManager::ItemPtr ItemManager::getItemById(std::string_view id) const {
  if (id.empty()) return nullptr;
  const ItemPtr* found = itemsById_.find(id);
  return found == nullptr ? nullptr : *found;
}

std::vector<ItemManager::ItemPtr> ItemManager::getItemsByIds(const std::vector<vorn::Text>& ids) const {
  std::vector<ItemPtr> items;
  for (const auto& id : ids) {
    if (auto item = getItemById(id)) items.push_back(std::move(item));
  }
  return items;
}

ItemManager::ItemPtr ItemManager::getItemForObservation(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= itemsByObservation_.size()) return nullptr;
  return itemsByObservation_[static_cast<std::size_t>(row)];
}

NodeLinkDiagramItem* ItemManager::getDrawnItemOfRow(std::size_t row) const {
  if (row >= itemsByObservation_.size()) return nullptr;
  const ItemPtr& item = itemsByObservation_[row];
  // A later row of the commit may have given the row's id to an item of another type: the
  // row's item then left the manager, though it still names the row and its old object.
  if (item == nullptr || item->getObservationIndex() != static_cast<int>(row) || item->getDisplayNodeId() == 0 ||
      !item->isInCollection(collection_) || !holds(item))
    return nullptr;
  return item.get();
}

ItemManager::ItemPtr ItemManager::getItemForDisplayNodeId(int id) const {
  if (id <= 0) return nullptr;
  const std::int64_t at = std::int64_t{id} - displayIdBase_;
  if (at >= 0 && at < static_cast<std::int64_t>(displayIdBlock_.size())) {
    if (NodeLinkDiagramItem* item = displayIdBlock_[static_cast<std::size_t>(at)]) return item->shared_from_this();
  }
  const auto found = itemsByDisplayId_.find(id);
  return found == itemsByDisplayId_.end() ? nullptr : found->second;
}

ItemManager::ItemPtr ItemManager::getItemAtPoint(float x, float y) const {
  if (renderer_.expired()) return nullptr;
  return locator_.find(*collection_, x, y);
}

bool ItemManager::containsItem(const ItemPtr& item) const {
  if (!item) return false;
  if (holdsUnnamed(*item)) return true;
  return !item->hasDeferredId() && getItemById(item->getId()) == item;
}

Rect ItemManager::getPreferredItemBounds(NodeLinkDiagramItem& item) const {
  const std::string& type = item.getItemType();
  if (!measuring_ || type != measuredType_) {
    measuring_ = std::dynamic_pointer_cast<RectangularItemRenderer>(getItemRenderer(type));
    measuredType_ = type;
  }
  return measuring_ ? measuring_->getPreferredBounds(item) : Rect{};
}

namespace {

constexpr double LARGEST_FLOAT = std::numeric_limits<float>::max();

// The union of rectangles as the item bounds grow it, in double: empty while no finite
// rectangle was added. Two finite positions whose span overflows a float (-3e38 and 3e38)
// must still give a finite extent, never an infinite one, from which the view would derive
// a scale of 0 and then NaN. Rectangles that are not finite are left out.
struct Box {
  double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max();
  double maxX = -std::numeric_limits<double>::max(), maxY = -std::numeric_limits<double>::max();
  void add(const Rect& r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
    minX = std::min(minX, double{r.x}), minY = std::min(minY, double{r.y});
    maxX = std::max(maxX, double{r.x} + r.width), maxY = std::max(maxY, double{r.y} + r.height);
  }
  void add(const Box& b) {
    minX = std::min(minX, b.minX), minY = std::min(minY, b.minY), maxX = std::max(maxX, b.maxX),
    maxY = std::max(maxY, b.maxY);
  }
  bool valid() const { return maxX >= minX && maxY >= minY; }
  /// The box as a float rectangle; an extent past the float range is cut to the largest
  /// float, so that it stays finite.
  Rect rect() const {
    if (!valid()) return Rect{};
    const auto extent = [](double lo, double hi) { return static_cast<float>(std::min(hi - lo, LARGEST_FLOAT)); };
    const auto corner = [](double at) { return static_cast<float>(std::clamp(at, -LARGEST_FLOAT, LARGEST_FLOAT)); };
    return Rect{corner(minX), corner(minY), extent(minX, maxX), extent(minY, maxY)};
  }
};

}  // namespace

void ItemManager::recomputeBounds() {
  Box shown, hidden;
  for (const auto& item : collection_->getItems()) {
    if (!item->isNode()) continue;
    (isItemShown(item) ? shown : hidden).add(static_cast<RectangularItem&>(*item).getBounds());
  }
  shownBounds_ = shown.rect();
  if (shown.valid() && hidden.valid()) {
    Box all = shown;
    all.add(hidden);
    allBounds_ = all.rect();
  } else {
    allBounds_ = hidden.valid() ? hidden.rect() : shownBounds_;
  }
  boundsDirty_ = false;
}

Rect ItemManager::getItemBounds(bool includeHidden) {
  if (boundsDirty_) recomputeBounds();
  return includeHidden ? allBounds_ : shownBounds_;
}

Rect ItemManager::getBoundsOfItems(const std::vector<ItemPtr>& items, bool shownOnly) const {
  Box box;
  for (const auto& item : items) {
    if (!item || !item->isNode() || (shownOnly && !isItemShown(item))) continue;
    box.add(static_cast<RectangularItem&>(*item).getBounds());
  }
  return box.rect();
}

void ItemManager::attachItemToCollection(const ItemPtr& item, const std::shared_ptr<ItemCollection>& collection) {
  if (!item || collection != collection_) return;
  NodeLinkDiagramItem& marks = currentMarks(*item);
  if (marks.pendingRemoval_) {
    marks.pendingRemoval_ = false;
    invalidateItemBounds();
    return;
  }
  if (marks.pendingAdd_ || marks.displayObject_ != nullptr) return;
  marks.pendingAdd_ = true;
  invalidateItemBounds();
}

void ItemManager::detachItemFromCollection(const ItemPtr& item, const std::shared_ptr<ItemCollection>& collection) {
  if (!item || collection != collection_) return;
  NodeLinkDiagramItem& marks = currentMarks(*item);
  if (marks.pendingAdd_) {
    marks.pendingAdd_ = false;
    invalidateItemBounds();
    return;
  }
  if (marks.pendingRemoval_ || marks.displayObject_ == nullptr) return;
  marks.pendingRemoval_ = true;
  invalidateItemBounds();
}

NodeLinkDiagramItem& ItemManager::currentMarks(NodeLinkDiagramItem& item) const {
  if (item.displayEpoch_ != displayEpoch_) {
    item.displayEpoch_ = displayEpoch_;
    item.displayObject_ = nullptr;
    item.pendingAdd_ = item.pendingRemoval_ = false;
  }
  return item;
}

bool ItemManager::isItemShown(const ItemPtr& item) const {
  if (!item || !item->isInCollection(collection_)) return false;
  return isPendingAdd(*item) || (hasDisplayNode(*item) && !item->pendingRemoval_);
}

plavex::CVGeometry* ItemManager::getDisplayNode(const ItemPtr& item) const {
  return item ? displayObjectOf(*item) : nullptr;
}

void ItemManager::registerDisplayNodeId(int id, const ItemPtr& item) {
  if (id > 0) itemsByDisplayId_[id] = item;
}

void ItemManager::dropDisplayNodeId(int id, const ItemPtr& item) {
  const std::int64_t at = std::int64_t{id} - displayIdBase_;
  if (at >= 0 && at < static_cast<std::int64_t>(displayIdBlock_.size())) {
    auto& entry = displayIdBlock_[static_cast<std::size_t>(at)];
    if (entry == item.get()) entry = nullptr;
  }
  if (itemsByDisplayId_.empty()) return;
  const auto found = itemsByDisplayId_.find(id);
  if (found != itemsByDisplayId_.end() && found->second == item) itemsByDisplayId_.erase(found);
}

void ItemManager::renumberDisplayIds(plavex::DisplayListEditor& editor, std::int32_t first) {
  const auto& items = collection_->getItems();
  // The same items with the same objects as at the last renumbering: each id moves by the
  // same amount, which the items' block and the objects' block take at once.
  const auto by = static_cast<std::uint32_t>(first) - static_cast<std::uint32_t>(displayIdBase_);
  if (idBlock_ != 0) {
    plavex::DisplayIdBlock& block = plavex::DisplayIdBlocks::at(idBlock_);
    if (block.intact && numberedChanges_ == collection_->getChangeCount() && numberedEpoch_ == displayEpoch_ &&
        itemsByDisplayId_.empty() && editor.shiftIdBlock(static_cast<std::int32_t>(by))) {
      block.shift += by;
      displayIdBase_ = first;
      return;
    }
  }
  // The ids of the last renumbering go at once with its block; those registered one by
  // one are dropped item by item.
  displayIdBlock_.assign(items.size(), nullptr);
  displayIdBase_ = first;
  // The items that leave the old block for the new one are counted off the old one at
  // the end, together with the manager's own hold, rather than one by one.
  const std::uint32_t old = idBlock_;
  std::uint32_t leftOld = old != 0 ? 1 : 0;
  idBlock_ = plavex::DisplayIdBlocks::take();
  plavex::DisplayIdBlock& block = plavex::DisplayIdBlocks::at(idBlock_);
  block.holders = 1;
  editor.beginIdBlock();
  // A pass over millions of items waits on memory: the items a few steps ahead are
  // fetched early, and their objects once the items have come in.
  constexpr std::size_t ITEMS_AHEAD = 16, OBJECTS_AHEAD = 8;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + ITEMS_AHEAD < items.size()) __builtin_prefetch(items[i + ITEMS_AHEAD].get(), 1);
    if (i + OBJECTS_AHEAD < items.size()) {
      if (plavex::CVGeometry* ahead = displayObjectOf(*items[i + OBJECTS_AHEAD])) __builtin_prefetch(ahead, 1);
    }
    const ItemPtr& item = items[i];
    // An item that stands twice keeps only its later id.
    dropDisplayNodeId(static_cast<int>(item->getDisplayNodeId()), item);
    const auto id = first + static_cast<std::int32_t>(i);
    item->displayNodeId_ = static_cast<std::uint32_t>(id);
    if (item->idBlock_.number != idBlock_) {
      if (old != 0 && item->idBlock_.number == old) {
        ++leftOld;
      } else {
        item->leaveIdBlock();
      }
      item->idBlock_.number = idBlock_;
      ++block.holders;
    }
    if (plavex::CVGeometry* object = displayObjectOf(*item)) {
      editor.numberInBlock(*object, id);
      displayIdBlock_[i] = item.get();
    }
  }
  if (old != 0) plavex::DisplayIdBlocks::leave(old, leftOld);
  numberedChanges_ = collection_->getChangeCount();
  numberedEpoch_ = displayEpoch_;
}

namespace {

// The item renderer of each item of a pass, looked up once for each run of items of one
// type rather than once for each item.
class RendererCache {
public:
  explicit RendererCache(const ItemManager& manager) : manager_(manager) {}
  const std::shared_ptr<NodeLinkDiagramItemRenderer>& of(const NodeLinkDiagramItem& item) {
    const std::string& type = item.getItemType();
    if (&type != type_) {
      type_ = &type;
      renderer_ = manager_.getItemRenderer(type);
      rectangular_ = std::dynamic_pointer_cast<RectangularItemRenderer>(renderer_);
    }
    return renderer_;
  }
  const std::shared_ptr<RectangularItemRenderer>& rectangularOf(const NodeLinkDiagramItem& item) {
    of(item);
    return rectangular_;
  }

private:
  const ItemManager& manager_;
  const std::string* type_ = nullptr;
  std::shared_ptr<NodeLinkDiagramItemRenderer> renderer_;
  std::shared_ptr<RectangularItemRenderer> rectangular_;
};

}  // namespace

void ItemManager::updateDisplayList(plavex::DisplayListEditor& editor) {
  // The display list was emptied, so every old object goes first; what was shown before
  // is drawn again. While the objects are made, the items to draw count as waiting to
  // be drawn, so that an item renderer that measures the shown items sees them all.
  // A new epoch forgets every object and mark at once, also those of items that have
  // left the collection since; an item that stands twice is decided at its first entry.
  // This pass is the only one that reads every item: it notes the entries to draw, links
  // and nodes apart, and the passes after it go by those notes.
  const auto& items = collection_->getItems();
  const std::uint64_t next = displayEpoch_ + 1;
  std::vector<std::uint32_t> drawnLinks, drawnNodes;
  constexpr std::size_t ITEMS_AHEAD = 8;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + ITEMS_AHEAD < items.size()) __builtin_prefetch(items[i + ITEMS_AHEAD].get(), 1);
    NodeLinkDiagramItem& item = *items[i];
    if (item.displayEpoch_ != next) {
      const bool shown = isPendingAdd(item) || (hasDisplayNode(item) && !item.pendingRemoval_);
      item.displayEpoch_ = next;
      item.displayObject_ = nullptr;
      item.pendingAdd_ = shown;
      item.pendingRemoval_ = false;
    }
    if (item.pendingAdd_) (item.isLink() ? drawnLinks : drawnNodes).push_back(static_cast<std::uint32_t>(i));
  }
  displayEpoch_ = next;
  drawnList_ = editor.getDisplayList();
  itemsByDisplayId_.clear();
  // The item renderers that give their objects ids take them one after another, so the
  // ids of the objects made here run on from the first: their items go into the block
  // of ids, one address each, and only an id out of that run into the table. The block
  // holds no handle, and a removed item leaves it by the id the item names: an item
  // that does not name its object's id keeps a handle in the table instead.
  displayIdBlock_.clear();
  displayIdBlock_.shrink_to_fit();
  const auto noteDisplayId = [&](std::int32_t id, const ItemPtr& item) {
    if (id > 0 && item->getDisplayNodeId() == static_cast<std::uint32_t>(id)) {
      if (displayIdBlock_.empty()) {
        displayIdBlock_.reserve(drawnLinks.size() + drawnNodes.size());
        displayIdBase_ = id;
      }
      if (std::int64_t{id} - displayIdBase_ == static_cast<std::int64_t>(displayIdBlock_.size())) {
        displayIdBlock_.push_back(item.get());
        return;
      }
    }
    itemsByDisplayId_[int{id}] = item;
  };

  RendererCache renderers(*this);
  const auto draw = [&](const ItemPtr& item) {
    if (!item->pendingAdd_) return;
    const auto& renderer = renderers.of(*item);
    if (!renderer) return;
    if (plavex::CVGeometry* object = renderer->createDisplayListNode(item, editor)) {
      item->displayObject_ = object;
      if (object->displayId != 0) noteDisplayId(object->displayId, item);
    }
  };
  const auto drawAll = [&](const std::vector<std::uint32_t>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + ITEMS_AHEAD < entries.size()) __builtin_prefetch(items[entries[i + ITEMS_AHEAD]].get(), 1);
      draw(items[entries[i]]);
    }
  };
  drawAll(drawnLinks);
  drawAll(drawnNodes);
  for (const auto* entries : {&drawnLinks, &drawnNodes}) {
    for (const std::uint32_t at : *entries) items[at]->pendingAdd_ = false;
  }
  linkDisplayNodes([this](const NodeLinkDiagramItem& item) { return displayObjectOf(item); }, &drawnLinks);
  clearRestyleMarks();
  // A full update follows a change of the items, and the first touch of a gesture asks
  // what lies under it: the lookup's grid is made now rather than in that frame.
  locator_.refresh(*collection_);
}

template <class ObjectOf>
void ItemManager::linkDisplayNodes(const ObjectOf& objectOf, const std::vector<std::uint32_t>* links) const {
  const auto nodeOf = [&](const NodeItem* node) -> plavex::CVNLDNode* {
    if (node == nullptr) return nullptr;
    plavex::CVGeometry* object = objectOf(*node);
    return object != nullptr ? object->asNode() : nullptr;
  };
  const auto& items = collection_->getItems();
  const std::size_t count = links != nullptr ? links->size() : items.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto& item = items[links != nullptr ? (*links)[i] : i];
    if (!item->isLink()) continue;
    plavex::CVGeometry* object = objectOf(*item);
    plavex::CVNLDLink* line = object != nullptr ? object->asLink() : nullptr;
    if (line == nullptr) continue;
    const auto& link = static_cast<const LinkItem&>(*item);
    // By address: a count taken and dropped on both ends of a million links costs more
    // than the rest of the pass.
    const NodeItem *from = link.fromNodeAddress(), *to = link.toNodeAddress();
    if (from != nullptr && to != nullptr) line->SetLinkNodes(nodeOf(from), nodeOf(to));
  }
}

void ItemManager::markItemForRestyle(const ItemPtr& item) {
  if (!item) return;
  if (!item->isRestylePending()) restyleQueue_.push_back(item);
  item->setRestylePending(true);
  restylePending_ = true;
}

void ItemManager::restylePendingItems(plavex::DisplayListEditor& editor) {
  if (!restylePending_) return;
  RendererCache renderers(*this);
  const auto restyle = [&](const ItemPtr& item) {
    if (!item->isNode() || !(restyleAll_ || item->isRestylePending())) return;
    const auto& renderer = renderers.rectangularOf(*item);
    if (!renderer) return;
    renderer->applyBounds(item, editor, displayObjectOf(*item));
    item->setRestylePending(false);
  };
  if (restyleAll_) {
    for (const auto& item : collection_->getItems()) restyle(item);
  } else {
    // Only what is still in the collection is drawn, in collection order as a walk over
    // it would; an item removed since it was marked is passed over.
    std::vector<std::pair<std::size_t, const ItemPtr*>> order;
    order.reserve(restyleQueue_.size());
    for (const auto& item : restyleQueue_) {
      const std::size_t at = collection_->indexOfItem(item);
      if (at < collection_->getItemCount()) order.emplace_back(at, &item);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, item] : order) restyle(*item);
  }
  clearRestyleMarks();
}

void ItemManager::clearRestyleMarks() {
  for (const auto& item : restyleQueue_) item->setRestylePending(false);
  restyleQueue_.clear();
  // restyleAll_ stays as it is: once a layout has moved every item, each later
  // incremental redraw covers them all.
  restylePending_ = false;
}

Rect ItemManager::drawOverview(plavex::DisplayListEditor& editor, bool includeHidden,
                               const std::unordered_map<const NodeLinkDiagramItem*, RectangularItem::Point>* positions,
                               std::uint32_t color) {
  DisplayMap map;
  RendererCache renderers(*this);
  Box placed;
  // With places given, a node that has none there has no place in the overview's layout
  // (it stands where another layout left it, or nowhere): it gets no object, nor does a
  // link to it.
  const auto unplaced = [&](const NodeLinkDiagramItem* node) {
    return positions != nullptr && (node == nullptr || !positions->contains(node));
  };
  const auto make = [&](const ItemPtr& item, const std::uint32_t* blend) {
    const auto& renderer = renderers.of(*item);
    if (!renderer) return;
    std::optional<Rect> bounds;
    if (item->isNode()) {
      if (positions != nullptr) {
        const auto found = positions->find(item.get());
        if (found == positions->end()) return;
        bounds = static_cast<RectangularItem&>(*item).getBoundsAt(found->second);
      }
    } else if (item->isLink()) {
      const auto& link = static_cast<const LinkItem&>(*item);
      if (unplaced(link.fromNodeAddress()) || unplaced(link.toNodeAddress())) return;
    }
    if (auto* object =
            renderer->createOverviewDisplayListNode(item, editor, bounds ? &*bounds : nullptr, blend, 0.8f)) {
      map[item.get()] = object;
      if (bounds) placed.add(*bounds);
    }
  };
  const auto drawn = [&](const ItemPtr& item) { return isPendingAdd(*item) || hasDisplayNode(*item); };
  const auto& items = collection_->getItems();
  for (const auto& item : items) {
    if (!item->isLink()) continue;
    if (drawn(item)) {
      make(item, nullptr);
    } else if (includeHidden) {
      make(item, &color);
    }
  }
  for (const auto& item : items) {
    if (item->isLink()) continue;
    if (!includeHidden && !hasDisplayNode(*item)) continue;
    make(item, drawn(item) ? nullptr : &color);
  }
  linkDisplayNodes([&](const NodeLinkDiagramItem& item) -> plavex::CVGeometry* {
    const auto found = map.find(&item);
    return found == map.end() ? nullptr : found->second;
  });
  return placed.rect();
}

}  // namespace kro
