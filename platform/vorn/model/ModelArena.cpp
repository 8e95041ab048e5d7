#include "vorn/model/ModelArena.h"

#include <algorithm>

namespace vorn {

namespace {

// The first block of a kind holds a few of its objects, and each next one twice the last,
// up to the largest.
constexpr std::size_t FIRST_BLOCK_OBJECTS = 4;

}  // namespace

namespace detail {

static_assert(sizeof(ArenaBlock) <= ArenaBlock::HEADER_BYTES);
static_assert(ArenaBlock::HEADER_BYTES % alignof(std::max_align_t) == 0);

ArenaBlock* ArenaBlock::create(std::size_t bytes) {
  void* memory = ::operator new(HEADER_BYTES + bytes);
  return ::new (memory) ArenaBlock(bytes);
}

void* ArenaBlock::take(std::size_t bytes, std::size_t alignment) {
  const std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
  if (start > capacity_ || bytes > capacity_ - start) return nullptr;
  used_ = start + bytes;
  ++taken_;
  return begin() + start;
}

void ArenaBlock::give(std::size_t count) {
  // The last use sees every write of the others before the block goes.
  if (uses_.fetch_sub(count, std::memory_order_acq_rel) != count) return;
  this->~ArenaBlock();
  ::operator delete(static_cast<void*>(this));
}

}  // namespace detail

detail::ArenaBlock* ModelArena::blockFor(int kind, std::size_t bytes) {
  if (bytes > MAX_BLOCK_BYTES / 4) return nullptr;
  auto run = std::find_if(runs_.begin(), runs_.end(), [kind](const Run& r) { return r.kind == kind; });
  if (run != runs_.end() && run->block->room() >= bytes) return run->block;
  std::size_t capacity = bytes * FIRST_BLOCK_OBJECTS;
  if (run != runs_.end()) {
    capacity = std::max(capacity, std::min(run->block->capacity() * 2, MAX_BLOCK_BYTES));
    run->block->close();
    run->block = detail::ArenaBlock::create(capacity);
    return run->block;
  }
  runs_.push_back({kind, detail::ArenaBlock::create(capacity)});
  return runs_.back().block;
}

void ModelArena::close() {
  for (const Run& run : runs_) run.block->close();
  runs_.clear();
}

}  // namespace vorn
