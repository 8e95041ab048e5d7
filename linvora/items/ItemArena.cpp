#include "linvora/items/ItemArena.h"

#include <algorithm>
#include <new>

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

ItemArena::Holder::Holder() : arena_(new ItemArena()) {}

ItemArena::Holder::~Holder() {
  arena_->held_ = false;
  if (arena_->blocks_ == 0) delete arena_;
}

ItemArena::~ItemArena() { releaseChunks(); }

void* ItemArena::allocate(std::size_t bytes, std::size_t alignment) {
  const std::size_t size = (bytes + GRAIN - 1) / GRAIN * GRAIN;
  if (size > LARGEST || alignment > GRAIN) return ::operator new (size, std::align_val_t{std::max(alignment, GRAIN)});
  FreeBlock*& reused = free_[size / GRAIN];
  if (reused != nullptr) {
    FreeBlock* block = reused;
    UNPOISON(block, size);
    reused = block->next;
    ++blocks_;
    return block;
  }
  if (static_cast<std::size_t>(end_ - next_) < size) {
    // What is left of the old chunk is too small for this block and goes unused.
    chunks_.reserve(chunks_.size() + 1);
    // The heap's blocks are aligned for any object, and so for the step.
    next_ = static_cast<std::byte*>(::operator new(CHUNK));
    chunks_.push_back(next_);
    end_ = next_ + CHUNK;
  }
  void* block = next_;
  next_ += size;
  ++blocks_;
  return block;
}

void ItemArena::releaseChunks() noexcept {
  for (std::byte* chunk : chunks_) {
    UNPOISON(chunk, CHUNK);
    ::operator delete(chunk);
  }
  chunks_.clear();
  next_ = end_ = nullptr;
  free_.fill(nullptr);
}

void ItemArena::deallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept {
  const std::size_t size = (bytes + GRAIN - 1) / GRAIN * GRAIN;
  if (size > LARGEST || alignment > GRAIN) {
    ::operator delete (block, std::align_val_t{std::max(alignment, GRAIN)});
    return;
  }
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
