#pragma once

// Bytes allocated now and at the highest point since the last reset, for the memory
// counters of a bench: every allocation of the program passes here. Included by one
// source file of a program, since it replaces the global operator new and delete.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_support {

inline std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

inline void resetPeak() { peakBytes = liveBytes.load(); }

inline void count(std::size_t bytes) {
  const std::size_t now = liveBytes += bytes;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

// A block asked with an alignment counts the bytes asked, not its usable size. The heap
// maps a large aligned block with room for its alignment and never gives back the room
// past the aligned block's end, so that a chunk of 4 MiB aligned to 2 MiB may show up to
// 6 MiB usable, of which the last 2 are never touched; whether such a block is mapped at
// all depends on the heap's history (its threshold for mapping rises when a mapped block
// is freed). The bytes asked for each live aligned block are kept here, to be taken off
// again at its delete; past the table's room a block counts its usable size, both ways.
class AlignedBlocks {
public:
  static std::size_t counted(void* block, std::size_t asked) {
    AlignedBlocks& blocks = table();
    Lock lock(blocks.busy_);
    if (blocks.size_ == ROOM) return malloc_usable_size(block);
    blocks.entries_[blocks.size_++] = {block, asked};
    return asked;
  }
  static std::size_t release(void* block) {
    AlignedBlocks& blocks = table();
    Lock lock(blocks.busy_);
    for (std::size_t i = blocks.size_; i > 0; --i) {
      if (blocks.entries_[i - 1].block != block) continue;
      const std::size_t asked = blocks.entries_[i - 1].asked;
      blocks.entries_[i - 1] = blocks.entries_[--blocks.size_];
      return asked;
    }
    return malloc_usable_size(block);
  }

private:
  static constexpr std::size_t ROOM = 4096;
  struct Entry {
    void* block;
    std::size_t asked;
  };
  struct Lock {
    explicit Lock(std::atomic_flag& flag) : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Lock() { flag_.clear(std::memory_order_release); }
    std::atomic_flag& flag_;
  };
  static AlignedBlocks& table() {
    static AlignedBlocks blocks;
    return blocks;
  }
  std::atomic_flag busy_;
  std::size_t size_ = 0;
  Entry entries_[ROOM];
};

}  // namespace bench_support

// These are the program's new and delete, so a pointer from one is always freed by the
// other; g++ sees the std::free of an inlined delete and takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  bench_support::count(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  bench_support::liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The aligned forms too, so that memory asked with an alignment (the item arena's chunks)
// is counted beside the rest, at the size asked.
void* operator new(std::size_t size, std::align_val_t align) {
  const auto alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  bench_support::count(bench_support::AlignedBlocks::counted(p, size == 0 ? 1 : size));
  return p;
}
void operator delete(void* p, std::align_val_t) noexcept {
  if (p == nullptr) return;
  bench_support::liveBytes -= bench_support::AlignedBlocks::release(p);
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept { operator delete(p, align); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
