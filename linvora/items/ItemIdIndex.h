#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "linvora/items/Items.h"

namespace kro {

/// The items of one item manager by id, held strongly: one flat table probed in line,
/// each slot an item and the hash of its id, so that a commit of a million rows makes no
/// allocation per item and a lookup costs one probe or few. The key is the item's own
/// id, read where it is compared: an item's id must not change while it is indexed.
/// Main thread only.
class ItemIdIndex {
public:
  using ItemPtr = std::shared_ptr<NodeLinkDiagramItem>;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// The item of `id`, or null.
  const ItemPtr* find(std::string_view id) const;
  /// Indexes the item under its id, which no item of the index may have yet.
  void insert(ItemPtr item);
  /// Takes out the entry of the item's id when it is this very item; false when none was.
  bool erase(const NodeLinkDiagramItem& item);
  /// Room for `count` items in all without a rebuild.
  void reserve(std::size_t count);
  void clear();
  /// Calls `f` with each item, in no particular order; `f` must not change the index.
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.item) f(slot.item);
    }
  }

private:
  struct Slot {
    ItemPtr item;
    std::size_t hash = 0;
  };
  static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }
  static std::string_view keyOf(const NodeLinkDiagramItem& item) { return vorn::textView(item.getId()); }
  /// Where `id` stands, or the empty slot where it would go.
  std::size_t probe(std::string_view id, std::size_t hash) const;
  void rebuild(std::size_t capacity);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace kro
