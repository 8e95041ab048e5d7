#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linvora/Export.h"
#include "linvora/items/ItemIdIndex.h"
#include "linvora/items/ItemLocator.h"
#include "linvora/items/Items.h"
#include "plavex/DisplayList.h"
#include "vorn/events/EventDispatcher.h"

namespace kro {

class NodeLinkDiagramItemRenderer;
class RectangularItemRenderer;
class NodeLinkDiagramRenderer;

/// The registry of one renderer's items: makes them through factories per item type,
/// indexes them by id, row and display id, removes those a data commit did not touch,
/// runs the renderer's two item passes, and keeps which item has which display object
/// and what waits to be drawn or dropped. Items without an id are kept in a set of their
/// own, so they are touched, pruned and removed like the rest.
///
/// Owned by its renderer, which it holds weakly: every call back is skipped once the
/// renderer is gone. Main thread only; no operation reports an error.
class LINVORA_EXPORT ItemManager : public vorn::EventDispatcher {
public:
  using Factory = std::function<std::shared_ptr<NodeLinkDiagramItem>()>;
  using ItemPtr = std::shared_ptr<NodeLinkDiagramItem>;

  static std::shared_ptr<ItemManager> create(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer);
  explicit ItemManager(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer);
  /// Detaches every item it holds, nodes and links alike, so that links and their ports,
  /// which hold each other, go too (also a port whose node this manager no longer holds).
  ~ItemManager() override;

  void registerItemFactory(const std::string& type, Factory factory) { factories_[type] = std::move(factory); }
  /// Where this manager's factories make their items: it stands as long as the manager
  /// or any item made in it.
  ItemArena& getItemArena() const { return *arena_; }
  void setItemRenderer(const std::string& type, std::shared_ptr<NodeLinkDiagramItemRenderer> renderer);
  std::shared_ptr<NodeLinkDiagramItemRenderer> getItemRenderer(const std::string& type) const;
  /// The factory's new item, or empty when the type has none.
  ItemPtr createItem(const std::string& type) const;
  const std::shared_ptr<ItemCollection>& getItemCollection() const { return collection_; }
  std::vector<ItemPtr>& getItemsByObservation() { return itemsByObservation_; }

  /// Touches the item for this commit, queues it for the passes (once) and indexes it;
  /// an item whose id names another item is ignored. An indexed item keeps its id:
  /// one given another id is found by neither, though it is still pruned and removed,
  /// and is indexed anew under that id when added again.
  void addItem(const ItemPtr& item, bool queue);
  void queueItemUpdate(const ItemPtr& item);
  /// Runs the first pass over the queue, then the second; items queued meanwhile join.
  void updateQueuedItems();
  /// Removes at once, or at `commitPendingRemovals`. Removed at once, the item leaves
  /// its collection, the indexes and the queue, its links and, for a tree node, its
  /// parent and children (the renderer's `onItemsRemoved`). Between `beginRemovalBatch`
  /// and `endRemovalBatch` the item leaves the indexes and the queue at once, so that a
  /// new item may take its id, and everything else at the end, in one pass for all.
  void removeItem(const ItemPtr& item, bool now);
  /// `removeItem` for each item: all wait for `commitPendingRemovals`, or all go at once
  /// in one pass.
  void removeItems(const std::unordered_set<ItemPtr>& items, bool now);
  /// Removals at once between these two calls cost one pass over the collection in all,
  /// where each alone costs one; the collection must not be walked in between by anyone
  /// who minds seeing the items that are on their way out. Batches nest.
  void beginRemovalBatch() { ++batchDepth_; }
  void endRemovalBatch();
  /// With `prune`, every untouched item waits for removal; forgets the touched set.
  void pruneUntouchedItems(bool prune);
  /// Removes the waiting items in one pass; answers how many.
  int commitPendingRemovals();
  /// Removes these items at once, in one pass as `commitPendingRemovals` does; an item
  /// that is no longer held is skipped, so that a newer item that took its id stays.
  void removeItemsNow(const std::vector<ItemPtr>& items);
  void removeAllItems();

  ItemPtr getItemById(const vorn::Text& id) const;
  /// The same for an id read straight from a column, without making a text of it.
  ItemPtr getItemById(std::string_view id) const;
  /// Starts fetching what a `getItemById` of `id` will read first, for a pass that looks
  /// ids up a few rows ahead of where it reads; it changes nothing.
  void prefetchItemById(std::string_view id) const { itemsById_.prefetch(id); }
  std::vector<ItemPtr> getItemsByIds(const std::vector<vorn::Text>& ids) const;
  ItemPtr getItemForObservation(int row) const;
  /// The item of the data commit's row `row` while it stands for that row (the last row of
  /// those that name it), is in the top-level collection and has a display object; null
  /// otherwise. What a selection of the row lights.
  NodeLinkDiagramItem* getDrawnItemOfRow(std::size_t row) const;
  ItemPtr getItemForDisplayNodeId(int id) const;
  /// The first rectangular item whose bounds hold the point, edges included. Looks in a
  /// grid over the items' bounds, kept up to date as items move and rebuilt after the
  /// collection changes, so a lookup between changes costs what lies near the point.
  ItemPtr getItemAtPoint(float x, float y) const;
  bool containsItem(const ItemPtr& item) const;
  std::size_t getItemCount() const { return itemsById_.size() + anonymous_.size() + unnamed_.size(); }
  /// Indexes by its id an item whose fresh id was made just now (`giveFreshIdWhenAsked`);
  /// nothing for an item this manager does not hold.
  void indexNamedItem(const NodeLinkDiagramItem& item);

  /// The item renderer's preferred bounds; a zero rectangle without one.
  Rect getPreferredItemBounds(NodeLinkDiagramItem& item) const;
  /// Union of the shown items' bounds, or of all items' with `includeHidden`, computed in
  /// double: items whose bounds are not finite are left out, and an extent past the float
  /// range is cut to the largest float, so the union is always finite.
  Rect getItemBounds(bool includeHidden);
  Rect getBoundsOfItems(const std::vector<ItemPtr>& items, bool shownOnly) const;
  void invalidateItemBounds() { boundsDirty_ = true; }
  /// What the items this manager indexes tell of their moves (see `ItemMoveHook`).
  const std::shared_ptr<ItemMoveHook>& getMoveHook() const { return moveHook_; }

  void attachItemToCollection(const ItemPtr& item, const std::shared_ptr<ItemCollection>& collection);
  void detachItemFromCollection(const ItemPtr& item, const std::shared_ptr<ItemCollection>& collection);
  bool isItemShown(const ItemPtr& item) const;
  plavex::CVGeometry* getDisplayNode(const ItemPtr& item) const;
  void registerDisplayNodeId(int id, const ItemPtr& item);
  /// Forgets `id` when it names `item`.
  void dropDisplayNodeId(int id, const ItemPtr& item);
  /// Gives the items of the collection the ids `first`, `first + 1`, ... in collection
  /// order, writes each into the item's display object (of `editor`'s list), and forgets
  /// the ids they had; only items with an object can be found by their new id. One pass,
  /// with no lookup per item; none at all when nothing changed since the last
  /// renumbering (the same items in the same order with the same objects, and no id set
  /// otherwise since), where every id moves by the same amount at once.
  void renumberDisplayIds(plavex::DisplayListEditor& editor, std::int32_t first);

  /// Full display update on a freshly emptied display list: the shown items get new
  /// display objects (links first), and link ends are bound.
  void updateDisplayList(plavex::DisplayListEditor& editor);
  void markItemForRestyle(const ItemPtr& item);
  void markAllForRestyle() { restylePending_ = restyleAll_ = true; }
  /// Whether items wait for `restylePendingItems`.
  bool isRestylePending() const { return restylePending_; }
  /// Incremental update: re-applies the bounds of the marked items.
  void restylePendingItems(plavex::DisplayListEditor& editor);
  /// Draws every item a second time into another display list (the overview), placing
  /// rectangular items at `positions` when given; hidden items only with `includeHidden`,
  /// blended towards `color`. With `positions`, a node they do not hold, and a link to
  /// one, is left out, and the answer is the union of the places drawn (finite ones; a
  /// zero rectangle when none); without, a zero rectangle.
  Rect drawOverview(plavex::DisplayListEditor& editor, bool includeHidden,
                    const std::unordered_map<const NodeLinkDiagramItem*, RectangularItem::Point>* positions,
                    std::uint32_t color);

private:
  // The renderers' commits make room for the items they will make (a tree's links
  // beside the items of its rows).
  friend class NodeLinkDiagramRenderer;
  friend class TreeDiagramRenderer;
  using DisplayMap = std::unordered_map<const NodeLinkDiagramItem*, plavex::CVGeometry*>;
  /// Room for `named` items found by id and for `all` items in the collection, its index
  /// and the queue of the item passes, so that none of them grows and copies what it holds
  /// while a commit fills it (a list of handles grown by doubling keeps up to as much room
  /// again as it holds); those beyond the named are the items the passes make with their
  /// ids yet to come (a tree's links), which wait in the list of unnamed items.
  void reserveForCommit(std::size_t named, std::size_t all) {
    itemsById_.reserve(named);
    collection_->items_.reserve(all);
    if (!collection_->indexStale_) collection_->firstIndex_.reserve(all);
    queued_.reserve(all);
    if (all > named) unnamed_.reserve(all - named);
  }
  void removeNow(const ItemPtr& item);
  void unindex(const ItemPtr& item);
  bool holdsUnnamed(const NodeLinkDiagramItem& item) const {
    return item.unnamedSlot_ < unnamed_.size() && unnamed_[item.unnamedSlot_].get() == &item;
  }
  /// Takes out the entry of a held item that is not where its id leads, since its id was
  /// changed while it was held; false when there was none.
  bool dropRenamed(const ItemPtr& item);
  void dropUnnamed(const NodeLinkDiagramItem& item);
  /// Whether the indexes hold this very item.
  bool holds(const ItemPtr& item) const;
  void removeAll(const std::unordered_set<ItemPtr>& removed);
  /// Joins each drawn link to the objects of its end nodes, as `objectOf` names them;
  /// the links are those of the collection, or the entries `links` names when given.
  template <class ObjectOf>
  void linkDisplayNodes(const ObjectOf& objectOf, const std::vector<std::uint32_t>* links = nullptr) const;
  /// The item's object and marks hold for the current display epoch alone; these read
  /// them so, and `currentMarks` clears those of an older epoch before they are written.
  plavex::CVGeometry* displayObjectOf(const NodeLinkDiagramItem& item) const {
    return item.displayEpoch_ == displayEpoch_ ? item.displayObject_ : nullptr;
  }
  bool hasDisplayNode(const NodeLinkDiagramItem& item) const { return displayObjectOf(item) != nullptr; }
  bool isPendingAdd(const NodeLinkDiagramItem& item) const {
    return item.displayEpoch_ == displayEpoch_ && item.pendingAdd_;
  }
  NodeLinkDiagramItem& currentMarks(NodeLinkDiagramItem& item) const;
  void recomputeBounds();
  void clearRestyleMarks();

  ItemArena::Holder arena_;
  std::weak_ptr<NodeLinkDiagramRenderer> renderer_;
  std::shared_ptr<ItemMoveHook> moveHook_;
  std::shared_ptr<ItemCollection> collection_ = ItemCollection::create();
  std::vector<ItemPtr> itemsByObservation_;
  ItemIdIndex itemsById_;
  std::unordered_set<ItemPtr> anonymous_;
  // The items whose fresh id is yet to be made, each knowing where it stands here; one
  // moves to the id index when its id is made.
  std::vector<ItemPtr> unnamed_;
  std::unordered_map<int, ItemPtr> itemsByDisplayId_;
  // The ids of `renumberDisplayIds`, or of the run of ids a full display update gave to
  // items that name them: the item of id `displayIdBase_ + i` at i, null where none is
  // (an item without an object, or one removed since).
  std::vector<NodeLinkDiagramItem*> displayIdBlock_;
  std::int32_t displayIdBase_ = 0;
  // What the items of that renumbering hold their ids in, and the collection's change
  // count and the display epoch it was made under.
  // By number, the manager counted among its holders while it keeps it; 0 for none.
  std::uint32_t idBlock_ = 0;
  std::uint64_t numberedChanges_ = 0, numberedEpoch_ = 0;
  std::unordered_map<std::string, Factory> factories_;
  std::unordered_map<std::string, std::shared_ptr<NodeLinkDiagramItemRenderer>> itemRenderers_;
  // The item renderer that measured the last item, by its type: a layout measures
  // every node of one type in a row.
  mutable std::string measuredType_;
  mutable std::shared_ptr<RectangularItemRenderer> measuring_;
  // An item was touched in this commit when its stamp is this one; a new commit takes
  // the next, which forgets every touch at once. Four bytes on each item: on the rare
  // wrap, the items held are stamped anew in one pass (only they carry a stamp).
  std::uint32_t touchStamp_ = 1;
  // The one collection this library draws is the top-level one, so the pending marks
  // and the display objects are kept for it alone, on the items, under the epoch of the
  // last full display update: the next one takes a new epoch, which drops every object
  // and mark at once, also those of items that have left the collection without a word.
  std::uint64_t displayEpoch_ = 1;
  // The list the objects of that update were made in: a view given a new list frees the
  // old objects with it, before the next full update takes a new epoch.
  std::weak_ptr<const plavex::DisplayList> drawnList_;
  // Waiting for the passes; a removed item leaves an empty entry, found through where it
  // first stands (kept on the item), so that removing many queued items costs no search
  // each.
  std::vector<ItemPtr> queued_;
  // Set when an item is queued again while it waits, until the passes have run: a removal
  // then also clears the item's later entries, searching on from its first.
  bool queuedAgain_ = false;
  int batchDepth_ = 0;
  std::unordered_set<ItemPtr> batched_;
  // The items marked for restyle one by one, so that a drag frame redraws what moved
  // without a walk over every item.
  std::vector<ItemPtr> restyleQueue_;
  std::unordered_set<ItemPtr> removalQueue_;
  int removalDepth_ = 0;
  // The point lookup's grid; a lookup brings it up to date, hence mutable.
  mutable ItemLocator locator_;
  Rect shownBounds_, allBounds_;
  bool boundsDirty_ = false;
  bool restylePending_ = false;
  bool restyleAll_ = false;
};

}  // namespace kro
