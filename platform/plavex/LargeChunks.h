#pragma once

// The large chunks that the diagrams' stores cut their blocks from: the item arena's and
// the display list's object blocks. A diagram of a million rows fills hundreds of
// megabytes of them densely and walks them in orders that their pages do not follow (a
// tree in preorder, whose items were made in row order), so that on pages of 4 KiB
// nearly every item read costs a walk of the page tables. A chunk of at least
// `HUGE_PAGE` bytes is therefore aligned to that size and advised to be backed by huge
// pages where the system offers them; a smaller one is a plain block of the heap, so
// that a small diagram stays small. Both come from the global operator new, so that
// whatever counts the heap counts them too.
//
// Included by sources only: each library that uses it keeps its own hidden copy.

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace plavex {

inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

/// Whether a chunk of `bytes` is one for huge pages, aligned to `HUGE_PAGE`.
inline bool isLargeChunk(std::size_t bytes) { return bytes >= HUGE_PAGE; }

/// The alignment of a chunk of `bytes` asked with `alignment`.
inline std::size_t chunkAlignment(std::size_t bytes, std::size_t alignment) {
  return isLargeChunk(bytes) && alignment < HUGE_PAGE ? HUGE_PAGE : alignment;
}

/// A chunk of `bytes` aligned to `alignment` (a power of two); aligned to `HUGE_PAGE` and
/// advised for huge pages when it is large.
inline void* allocateChunk(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
  const std::size_t aligned = chunkAlignment(bytes, alignment);
  if (aligned <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
  void* chunk = ::operator new (bytes, std::align_val_t{aligned});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole huge pages are advised; a failure (no such pages here) leaves small ones.
  if (isLargeChunk(bytes)) static_cast<void>(::madvise(chunk, bytes / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE));
#endif
  return chunk;
}

/// Gives back a chunk of `allocateChunk` of the same size and alignment.
inline void releaseChunk(void* chunk, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) noexcept {
  const std::size_t aligned = chunkAlignment(bytes, alignment);
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
  // The heap may keep the range and give it out again in blocks of any size, touched
  // sparsely: the advice stays with the chunk.
  if (isLargeChunk(bytes)) static_cast<void>(::madvise(chunk, bytes / HUGE_PAGE * HUGE_PAGE, MADV_NOHUGEPAGE));
#endif
  if (aligned <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    ::operator delete(chunk);
  else
    ::operator delete (chunk, std::align_val_t{aligned});
}

}  // namespace plavex
