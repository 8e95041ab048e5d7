#include "kro/model/ModelBlock.h"

#include <cstdlib>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KRO_KNOWS_SINGLE_THREADED 1
#endif

namespace kro {

namespace {

/// Takes `count` off `outstanding` and tells whether that brought it to zero. A process of
/// one thread has no other that could take at the same time, so it spares the atomic step,
/// as the standard library's shared counts do.
bool isLast(std::atomic<std::size_t>& outstanding, std::size_t count) {
#if defined(KRO_KNOWS_SINGLE_THREADED)
  if (__libc_single_threaded) {
    const std::size_t left = outstanding.load(std::memory_order_relaxed) - count;
    outstanding.store(left, std::memory_order_relaxed);
    return left == 0;
  }
#endif
  return outstanding.fetch_sub(count, std::memory_order_acq_rel) == count;
}

}  // namespace

/// The slots and their count. `outstanding` counts the slots planned and not yet given
/// back, the models made beside them and not yet released, and one for the block while it
/// lives: the room goes when it reaches zero.
struct ModelBlock::Room {
  explicit Room(std::size_t slots) : planned(slots), outstanding(slots + 1) {}

  /// Takes `count` off `outstanding`; frees the room when that was the last.
  static void release(Room* room, std::size_t count) {
    if (!isLast(room->outstanding, count)) return;
    ::operator delete(room->storage, std::align_val_t(alignof(std::max_align_t)));
    delete room;
  }

  const std::size_t planned;
  std::atomic<std::size_t> outstanding;
  std::byte* storage = nullptr;  // made with the first slot, when its size is known
  std::size_t slotSize = 0;
  std::size_t taken = 0;
};

ModelBlock::ModelBlock(std::size_t models) : room_(new Room(models)) {}

ModelBlock::~ModelBlock() { Room::release(room_, room_->planned - room_->taken + 1); }

void* ModelBlock::allocate(Room* room, std::size_t size, bool slot) {
  constexpr std::size_t ALIGNMENT = alignof(std::max_align_t);
  const std::size_t slotSize = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  if (slot && room->taken < room->planned && (!room->storage || slotSize == room->slotSize)) {
    if (!room->storage) {
      room->storage = static_cast<std::byte*>(::operator new(room->planned* slotSize, std::align_val_t(ALIGNMENT)));
      room->slotSize = slotSize;
    }
    return room->storage + room->slotSize * room->taken++;
  }
  // Made while the block lives, so the count cannot be at zero here.
  void* memory = ::operator new(size);
  room->outstanding.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void ModelBlock::deallocate(Room* room, void* memory) {
  const auto* at = static_cast<const std::byte*>(memory);
  const bool inSlot = room->storage && at >= room->storage && at < room->storage + room->slotSize * room->planned;
  if (!inSlot) ::operator delete(memory);
  Room::release(room, 1);
}

}  // namespace kro
