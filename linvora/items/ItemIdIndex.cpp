#include "linvora/items/ItemIdIndex.h"

#include <algorithm>
#include <bit>

namespace kro {

namespace {
// At most three slots in four are taken, so that a probe meets an empty slot soon.
constexpr std::size_t LOAD_NUMERATOR = 3, LOAD_DENOMINATOR = 4;
constexpr std::size_t SMALLEST_TABLE = 16;

std::size_t capacityFor(std::size_t count) {
  const std::size_t least = count * LOAD_DENOMINATOR / LOAD_NUMERATOR + 1;
  return std::bit_ceil(std::max(SMALLEST_TABLE, least));
}
}  // namespace

std::size_t ItemIdIndex::probe(std::string_view id, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].item && (slots_[at].hash != hash || keyOf(*slots_[at].item) != id)) at = (at + 1) & mask;
  return at;
}

const ItemIdIndex::ItemPtr* ItemIdIndex::find(std::string_view id) const {
  if (size_ == 0) return nullptr;
  const Slot& slot = slots_[probe(id, hashOf(id))];
  return slot.item ? &slot.item : nullptr;
}

void ItemIdIndex::insert(ItemPtr item) {
  if ((size_ + 1) * LOAD_DENOMINATOR > slots_.size() * LOAD_NUMERATOR)
    rebuild(std::max(SMALLEST_TABLE, slots_.size() * 2));
  const std::string_view id = keyOf(*item);
  const std::size_t hash = hashOf(id);
  Slot& slot = slots_[probe(id, hash)];
  slot.item = std::move(item);
  slot.hash = hash;
  ++size_;
}

bool ItemIdIndex::erase(const NodeLinkDiagramItem& item) {
  if (size_ == 0) return false;
  const std::string_view id = keyOf(item);
  std::size_t hole = probe(id, hashOf(id));
  if (slots_[hole].item.get() != &item) return false;
  slots_[hole].item.reset();
  --size_;
  // The entries after the hole that would be found through it move back into it, so
  // that no probe stops early at the hole.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; slots_[next].item; next = (next + 1) & mask) {
    const std::size_t home = slots_[next].hash & mask;
    // Distances from each entry's home: the entry may fill the hole when the hole lies
    // between its home and where it stands.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = std::move(slots_[next]);
      slots_[next].item.reset();
      hole = next;
    }
  }
  return true;
}

void ItemIdIndex::reserve(std::size_t count) {
  const std::size_t capacity = capacityFor(count);
  if (capacity > slots_.size()) rebuild(capacity);
}

void ItemIdIndex::clear() {
  slots_.clear();
  size_ = 0;
}

void ItemIdIndex::rebuild(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  const std::size_t mask = capacity - 1;
  for (Slot& slot : old) {
    if (!slot.item) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].item) at = (at + 1) & mask;
    slots_[at] = std::move(slot);
  }
}

}  // namespace kro
