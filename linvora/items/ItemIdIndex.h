#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "linvora/items/Items.h"

namespace kro {

/// The items of one item manager by id, held strongly: the items in one array, and a
/// flat table probed in line whose slots name an item of the array and keep part of the
/// hash of its id. A commit of a million rows makes no allocation per item, a slot
/// costs 8 bytes, and a lookup one probe or few. The key is the item's own id, read
/// where it is compared: a lookup does not follow an id changed while the item is
/// indexed, which is found by neither id then, but the index stays whole and
/// `eraseRenamed` takes it out. Main thread only.
class ItemIdIndex {
public:
  using ItemPtr = std::shared_ptr<NodeLinkDiagramItem>;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  /// The item of `id`, or null.
  const ItemPtr* find(std::string_view id) const;
  /// Indexes the item under its id, which no item of the index may have yet.
  void insert(ItemPtr item);
  /// Takes out the entry of the item's id when it is this very item; false when none was.
  bool erase(const NodeLinkDiagramItem& item);
  /// Takes out the item's entry wherever it stands, also when the item's id has changed
  /// since it was indexed (which a lookup by either id no longer finds); false when the
  /// index does not hold the item. A walk over the index: for what `erase` did not find.
  bool eraseRenamed(const NodeLinkDiagramItem& item);
  /// Starts fetching the slot where `id` would be probed, for a caller that knows which
  /// ids it will look up a few steps ahead: the table of a million ids is far larger than
  /// the cache, so each lookup would otherwise wait for its slot.
  void prefetch(std::string_view id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[homeOf(hashOf(id))]);
  }
  /// Room for `count` items in all without a rebuild.
  void reserve(std::size_t count);
  void clear();
  /// Calls `f` with each item, in no particular order; `f` must not change the index.
  template <class F>
  void forEach(F&& f) const {
    for (const ItemPtr& item : items_) f(item);
  }

private:
  struct Slot {
    std::uint32_t entry = 0;  // where the item stands in `items_`, plus one; 0 when empty
    std::uint32_t hash = 0;
  };
  static std::uint32_t hashOf(std::string_view id) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(id));
  }
  static std::string_view keyOf(const NodeLinkDiagramItem& item) { return vorn::textView(item.getId()); }
  /// The slot where a probe for `hash` starts: the hash scaled to the table.
  std::size_t homeOf(std::uint32_t hash) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
  }
  std::size_t nextOf(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }
  /// Where `id` stands, or the empty slot where it would go.
  std::size_t probe(std::string_view id, std::uint32_t hash) const;
  /// The slot that names `entry`: where the item's id leads, or, for an item renamed
  /// since it was indexed, the one found by a walk over the table.
  std::size_t slotOf(std::uint32_t entry) const;
  /// Takes out the entry of the slot `hole`.
  void eraseAt(std::size_t hole);
  void rebuild(std::size_t capacity);

  std::vector<ItemPtr> items_;
  std::vector<Slot> slots_;
};

}  // namespace kro
