#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "linvora/Export.h"

namespace kro {

/// Memory for the items of one item manager: their objects, their ports and the shared
/// handles' counts beside each, cut from large chunks in the order they are made, so
/// that a node, its ports and the link into it lie side by side, and a commit of a
/// million rows asks the heap for a few hundred chunks rather than for millions of
/// blocks. A freed block is kept for the next block of its size.
///
/// Each chunk is cut in segments of `SEGMENT` bytes aligned to their size, and each
/// segment opens with the address of its arena, so that a block tells by its own address
/// which arena takes it back: the shared handles' counts then keep no allocator state
/// beside them (a pointer less for every item and port). The first chunks are small, so
/// that a small diagram keeps little; past them chunks double in size, so that a large
/// one asks the heap a few hundred times. A chunk leaves unused at most the part before
/// its first segment boundary and the ends of its segments too short for the next block.
/// The chunks of huge-page size and above are aligned to it and advised for huge pages,
/// so that a walk over a large diagram's items in an order other than the one they were
/// made in costs few page-table walks.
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

  /// Makes `arena` the one that `ItemArenaAllocator` cuts from while it stands, on this
  /// thread; the scope before it comes back at its end.
  class Scope {
  public:
    explicit Scope(ItemArena& arena) : previous_(current_) { current_ = &arena; }
    ~Scope() { current_ = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ItemArena* previous_;
  };

  /// A block of `bytes` aligned to `alignment`; from the heap past the largest size kept
  /// or for an alignment above the arena's step. Throws `std::bad_alloc` for a size that
  /// no block can have, as the heap does.
  void* allocate(std::size_t bytes, std::size_t alignment);
  /// Takes back a block of `allocate` of the same size and alignment, in whichever arena
  /// gave it out.
  static void release(void* block, std::size_t bytes, std::size_t alignment) noexcept;
  /// The arena of the innermost `Scope` on this thread; null outside every scope.
  static ItemArena* current() { return current_; }

private:
  // Blocks are cut in steps of a pointer's size, the alignment that items, ports and
  // their counts need: a step of 16 would pad a port and its count from 64 bytes to 80.
  static constexpr std::size_t GRAIN = alignof(void*);
  static constexpr std::size_t LARGEST = 1024;
  static constexpr std::size_t SEGMENT = 16 * 1024;
  // The head of a segment: its arena's address, padded to the step.
  static constexpr std::size_t HEAD = (sizeof(void*) + GRAIN - 1) / GRAIN * GRAIN;
  static constexpr std::size_t FIRST_CHUNK = 256 * 1024;
  static constexpr std::size_t SMALL_CHUNKS = 256;
  static constexpr std::size_t LARGEST_CHUNK = 4 * 1024 * 1024;

  static bool fromHeap(std::size_t size, std::size_t alignment) { return size > LARGEST || alignment > GRAIN; }
  // A block of no bytes takes a step too, as the heap gives each such block an address of
  // its own: its place in the list of free blocks is written into it once it is back.
  static std::size_t stepOf(std::size_t bytes) { return bytes == 0 ? GRAIN : (bytes + GRAIN - 1) / GRAIN * GRAIN; }

  ItemArena() = default;
  ~ItemArena();
  void deallocate(void* block, std::size_t size) noexcept;
  void releaseChunks() noexcept;
  /// Moves the cursor to the next segment, opening a chunk when none is left.
  void openSegment();

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    std::byte* start;
    std::size_t size;
  };
  static thread_local ItemArena* current_;
  std::size_t blocks_ = 0;  // given out and not yet back
  bool held_ = true;
  std::vector<Chunk> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;  // of the segment the cursor is in
  std::byte* chunkEnd_ = nullptr;
  std::size_t nextChunk_ = FIRST_CHUNK;
  std::array<FreeBlock*, LARGEST / GRAIN + 1> free_{};
};

/// The allocator of `std::allocate_shared` in the arena of the current `ItemArena::Scope`.
/// It holds nothing, so that a shared handle's count made with it holds nothing beside
/// its object either: a block goes back to the arena its address names.
template <class T>
class ItemArenaAllocator {
public:
  using value_type = T;
  ItemArenaAllocator() = default;
  template <class U>
  ItemArenaAllocator(const ItemArenaAllocator<U>&) {}
  /// Throws `std::bad_array_new_length` for a count whose bytes no size can hold, as
  /// `std::allocator` does, in place of a small block that the count's bytes wrapped to.
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(ItemArena::current()->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { ItemArena::release(block, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const ItemArenaAllocator<U>&) const {
    return true;
  }
};

}  // namespace kro
