#include "linvora/items/ItemArena.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "plavex/LargeChunks.h"

// Under AddressSanitizer a block on a free list is poisoned, so that a use after its
// item went is reported as it would be for a block of the heap.
#if defined(__SANITIZE_ADDRESS__)
#define ITEM_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITEM_ARENA_ASAN 1
#endif
#endif
#ifdef ITEM_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define POISON(block, size) static_cast<void>(0)
#define UNPOISON(block, size) static_cast<void>(0)
#endif

namespace kro {

thread_local ItemArena* ItemArena::current_ = nullptr;

ItemArena::Holder::Holder() : arena_(new ItemArena()) {}

ItemArena::Holder::~Holder() {
  arena_->held_ = false;
  if (arena_->blocks_ == 0) delete arena_;
}

ItemArena::~ItemArena() { releaseChunks(); }

void ItemArena::openSegment() {
  // A large chunk's segments start at its own start, and none of its bytes are slack.
  static_assert(plavex::HUGE_PAGE % SEGMENT == 0 && LARGEST_CHUNK % plavex::HUGE_PAGE == 0);
  if (end_ == nullptr || end_ >= chunkEnd_) {
    // A small chunk is aligned for any object, not to a segment: the cut starts at the
    // first segment boundary within it, and the part before that is never touched. A
    // large one starts at a huge page's boundary, which is a segment's too.
    const std::size_t bytes = plavex::isLargeChunk(nextChunk_) ? nextChunk_ : nextChunk_ + SEGMENT;
    // The list's room first: a chunk that could not be listed would never be given back.
    chunks_.reserve(chunks_.size() + 1);
    auto* start = static_cast<std::byte*>(plavex::allocateChunk(bytes));
    chunks_.push_back({start, bytes});
    if (chunks_.size() >= SMALL_CHUNKS) nextChunk_ = std::min(nextChunk_ * 2, LARGEST_CHUNK);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    end_ = start + ((address + SEGMENT - 1) / SEGMENT * SEGMENT - address);
    chunkEnd_ = start + bytes;
  }
  // What is left of the old segment is too small for the block and goes unused. The
  // last segment of a chunk may be short; its head is still at its aligned start.
  std::byte* segment = end_;
  *reinterpret_cast<ItemArena**>(segment) = this;
  next_ = segment + HEAD;
  end_ = std::min(segment + SEGMENT, chunkEnd_);
}

void* ItemArena::allocate(std::size_t bytes, std::size_t alignment) {
  // A size that rounding up, to a step here or to the alignment in the heap, would carry
  // past the largest one would come out as a small block: none can be that large.
  if (bytes > std::numeric_limits<std::size_t>::max() - std::max(alignment, GRAIN)) throw std::bad_alloc();
  const std::size_t size = stepOf(bytes);
  if (fromHeap(size, alignment)) return ::operator new (size, std::align_val_t{std::max(alignment, GRAIN)});
  FreeBlock*& reused = free_[size / GRAIN];
  if (reused != nullptr) {
    FreeBlock* block = reused;
    UNPOISON(block, size);
    reused = block->next;
    ++blocks_;
    return block;
  }
  while (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < size) openSegment();
  void* block = next_;
  next_ += size;
  ++blocks_;
  return block;
}

void ItemArena::releaseChunks() noexcept {
  for (const Chunk& chunk : chunks_) {
    UNPOISON(chunk.start, chunk.size);
    plavex::releaseChunk(chunk.start, chunk.size);
  }
  chunks_.clear();
  next_ = end_ = chunkEnd_ = nullptr;
  nextChunk_ = FIRST_CHUNK;
  free_.fill(nullptr);
}

void ItemArena::release(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  const std::size_t size = stepOf(bytes);
  if (fromHeap(size, alignment)) {
    ::operator delete (block, std::align_val_t{std::max(alignment, GRAIN)});
    return;
  }
  const auto segment = reinterpret_cast<std::uintptr_t>(block) / SEGMENT * SEGMENT;
  (*reinterpret_cast<ItemArena* const*>(segment))->deallocate(block, size);
}

void ItemArena::deallocate(void* block, std::size_t size) noexcept {
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_[size / GRAIN];
  free_[size / GRAIN] = freed;
  POISON(freed, size);
  if (--blocks_ > 0) return;
  if (!held_) {
    delete this;
    return;
  }
  // Every block is back while the holder stands (the items of a diagram replaced by
  // none): the chunks go back to the heap, rather than waiting for the next items for as
  // long as the manager lives.
  releaseChunks();
}

}  // namespace kro
