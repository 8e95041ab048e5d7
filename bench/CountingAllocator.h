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
  const std::size_t now = bench_support::liveBytes += malloc_usable_size(p);
  std::size_t peak = bench_support::peakBytes.load();
  while (now > peak && !bench_support::peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  bench_support::liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The aligned forms too, so that memory asked with an alignment (the item arena's chunks)
// is counted like the rest.
void* operator new(std::size_t size, std::align_val_t align) {
  const auto alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  const std::size_t now = bench_support::liveBytes += malloc_usable_size(p);
  std::size_t peak = bench_support::peakBytes.load();
  while (now > peak && !bench_support::peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
