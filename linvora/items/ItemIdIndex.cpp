#include "linvora/items/ItemIdIndex.h"

#include <algorithm>

namespace kro {

namespace {
// At most three slots in four are taken, so that a probe meets an empty slot soon.
constexpr std::size_t LOAD_NUMERATOR = 3, LOAD_DENOMINATOR = 4;
constexpr std::size_t SMALLEST_TABLE = 16;

// A table of just the slots that keep `count` ids at that load: a slot's home is its hash
// scaled to the table, so the table need not be a power of two, which would take up to
// twice the slots.
std::size_t capacityFor(std::size_t count) {
  return std::max(SMALLEST_TABLE, (count * LOAD_DENOMINATOR + LOAD_NUMERATOR - 1) / LOAD_NUMERATOR);
}
}  // namespace

std::size_t ItemIdIndex::probe(std::string_view id, std::uint32_t hash) const {
  std::size_t at = homeOf(hash);
  while (slots_[at].entry != 0 && (slots_[at].hash != hash || keyOf(*items_[slots_[at].entry - 1]) != id))
    at = nextOf(at);
  return at;
}

const ItemIdIndex::ItemPtr* ItemIdIndex::find(std::string_view id) const {
  if (items_.empty()) return nullptr;
  const Slot& slot = slots_[probe(id, hashOf(id))];
  return slot.entry != 0 ? &items_[slot.entry - 1] : nullptr;
}

void ItemIdIndex::insert(ItemPtr item) {
  if ((items_.size() + 1) * LOAD_DENOMINATOR > slots_.size() * LOAD_NUMERATOR)
    rebuild(std::max(SMALLEST_TABLE, slots_.size() * 2));
  const std::string_view id = keyOf(*item);
  const std::uint32_t hash = hashOf(id);
  Slot& slot = slots_[probe(id, hash)];
  items_.push_back(std::move(item));
  slot = {static_cast<std::uint32_t>(items_.size()), hash};
}

bool ItemIdIndex::erase(const NodeLinkDiagramItem& item) {
  if (items_.empty()) return false;
  const std::string_view id = keyOf(item);
  const std::size_t hole = probe(id, hashOf(id));
  const std::uint32_t entry = slots_[hole].entry;
  if (entry == 0 || items_[entry - 1].get() != &item) return false;
  eraseAt(hole);
  return true;
}

bool ItemIdIndex::eraseRenamed(const NodeLinkDiagramItem& item) {
  const auto held =
      std::find_if(items_.begin(), items_.end(), [&](const ItemPtr& each) { return each.get() == &item; });
  if (held == items_.end()) return false;
  eraseAt(slotOf(static_cast<std::uint32_t>(held - items_.begin()) + 1));
  return true;
}

std::size_t ItemIdIndex::slotOf(std::uint32_t entry) const {
  const std::string_view id = keyOf(*items_[entry - 1]);
  const std::size_t at = probe(id, hashOf(id));
  if (slots_[at].entry == entry) return at;
  // The slot was placed by the id the item had then, and nothing leads there now.
  return static_cast<std::size_t>(
      std::find_if(slots_.begin(), slots_.end(), [entry](const Slot& slot) { return slot.entry == entry; }) -
      slots_.begin());
}

void ItemIdIndex::eraseAt(std::size_t hole) {
  const std::uint32_t entry = slots_[hole].entry;
  // Held until the index is whole again.
  const ItemPtr removed = std::move(items_[entry - 1]);
  slots_[hole] = {};
  // The slots after the hole that would be found through it move back into it, so that
  // no probe stops early at the hole.
  const auto distance = [size = slots_.size()](std::size_t from, std::size_t to) {
    return to >= from ? to - from : to + size - from;
  };
  for (std::size_t next = nextOf(hole); slots_[next].entry != 0; next = nextOf(next)) {
    const std::size_t home = homeOf(slots_[next].hash);
    // The slot may fill the hole when the hole lies between its home and where it is.
    if (distance(home, next) >= distance(hole, next)) {
      slots_[hole] = slots_[next];
      slots_[next] = {};
      hole = next;
    }
  }
  // The last item takes the place of the removed one, and its slot says so.
  if (entry != items_.size()) {
    const auto last = static_cast<std::uint32_t>(items_.size());
    slots_[slotOf(last)].entry = entry;
    items_[entry - 1] = std::move(items_.back());
  }
  items_.pop_back();
}

void ItemIdIndex::reserve(std::size_t count) {
  items_.reserve(count);
  const std::size_t capacity = capacityFor(count);
  if (capacity > slots_.size()) rebuild(capacity);
}

void ItemIdIndex::clear() {
  items_.clear();
  slots_.clear();
}

void ItemIdIndex::rebuild(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    std::size_t at = homeOf(slot.hash);
    while (slots_[at].entry != 0) at = nextOf(at);
    slots_[at] = slot;
  }
}

}  // namespace kro
