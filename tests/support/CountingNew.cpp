// The replaced global allocation functions of CountingNew.h.

#include "support/CountingNew.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

// g++ sees free() paired with the replaced operator new, which is exactly the point here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace testing_support {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
}  // namespace testing_support

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const auto bytes = static_cast<long long>(malloc_usable_size(p));
  const long long live = testing_support::liveBytes.fetch_add(bytes) + bytes;
  long long peak = testing_support::peakBytes.load();
  while (live > peak && !testing_support::peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p) testing_support::liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
