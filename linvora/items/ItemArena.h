#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "linvora/Export.h"

namespace kro {

/// Memory for the items of one item manager: their objects, their ports and the shared
/// handles' counts beside each, cut from large chunks in the order they are made, so
/// that a node, its ports and the link into it lie side by side, and a commit of a
/// million rows asks the heap for a few hundred chunks rather than for millions of
/// blocks. A freed block is kept for the next block of its size.
///
/// Lives as long as its holder (`ItemArena::Holder`) or any block it gave out: an item
/// that a host keeps after its manager went still frees into a live arena, and the last
/// block freed, or the holder letting go after the last block, ends the arena with all of
/// its chunks at once; once every block is back while the holder stands, the chunks go
/// back to the heap. Main thread only, like the items: blocks are counted without
/// atomics.
class LINVORA_EXPORT ItemArena {
public:
  /// Keeps a new arena alive for as long as it stands.
  class Holder {
  public:
    Holder();
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ItemArena& operator*() const { return *arena_; }

  private:
    ItemArena* arena_;
  };

  /// A block of `bytes` aligned to `alignment`; from the heap past the largest size kept
  /// or for an alignment above the arena's step.
  void* allocate(std::size_t bytes, std::size_t alignment);
  /// Takes back a block of `allocate` of the same size and alignment.
  void deallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept;

private:
  // Blocks are cut in steps of a pointer's size, the alignment that items, ports and
  // their counts need: a step of 16 would pad a port and its count from 72 bytes to 80.
  static constexpr std::size_t GRAIN = alignof(void*);
  static constexpr std::size_t LARGEST = 1024;
  static constexpr std::size_t CHUNK = 256 * 1024;

  ItemArena() = default;
  ~ItemArena();
  void releaseChunks() noexcept;

  struct FreeBlock {
    FreeBlock* next;
  };
  std::size_t blocks_ = 0;  // given out and not yet back
  bool held_ = true;
  std::vector<std::byte*> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::array<FreeBlock*, LARGEST / GRAIN + 1> free_{};
};

/// The allocator of `std::allocate_shared` over an arena.
template <class T>
class ItemArenaAllocator {
public:
  using value_type = T;
  explicit ItemArenaAllocator(ItemArena& arena) : arena_(&arena) {}
  template <class U>
  ItemArenaAllocator(const ItemArenaAllocator<U>& other) : arena_(other.arena_) {}
  T* allocate(std::size_t n) { return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { arena_->deallocate(block, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const ItemArenaAllocator<U>& other) const {
    return arena_ == other.arena_;
  }

private:
  template <class U>
  friend class ItemArenaAllocator;
  ItemArena* arena_;
};

}  // namespace kro
