#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "vorn/Export.h"

namespace vorn {

namespace detail {

/// One block of an arena: a count of what it holds, then the objects side by side.
///
/// The count is one for each object made there and not yet freed, and the block goes
/// when it falls to zero. Objects of one block may die on different threads, so the
/// count is atomic; everything else belongs to the arena's thread. While the arena still
/// makes objects in the block, the count stands `OPEN` above what it holds, and the
/// objects made are counted on the arena's side without an atomic step each: the arena
/// gives the block up with one step that takes `OPEN` off and adds what it made.
class VORN_EXPORT ArenaBlock {
public:
  static ArenaBlock* create(std::size_t bytes);

  /// Room for `bytes` aligned to `alignment`, counted as a use; null when the block has
  /// not that much left. Only while the block is open. Out of line: inlined into every
  /// allocator of a model class, it made a listing's read about a tenth slower.
  void* take(std::size_t bytes, std::size_t alignment);
  /// Counts one more use, for an object that lies elsewhere but gives its use back here.
  void retain() { uses_.fetch_add(1, std::memory_order_relaxed); }
  /// Whether `pointer` lies in this block (without reading the block).
  bool holds(const void* pointer) const {
    const char* at = static_cast<const char*>(pointer);
    return at >= begin() && at < begin() + capacity_;
  }
  /// Gives one use back; the last frees the block.
  void release() { give(1); }
  /// The arena gives the open block up and makes nothing more in it: the block goes once
  /// the objects made there have gone.
  void close() { give(OPEN - taken_); }

  std::size_t capacity() const { return capacity_; }
  std::size_t room() const { return capacity_ - used_; }

private:
  // More than a block could ever hold, so that no release of an object ends an open block.
  static constexpr std::size_t OPEN = std::size_t{1} << 62;

  explicit ArenaBlock(std::size_t capacity) : capacity_(capacity) {}
  const char* begin() const { return reinterpret_cast<const char*>(this) + HEADER_BYTES; }
  char* begin() { return reinterpret_cast<char*>(this) + HEADER_BYTES; }
  /// Takes `count` uses off; the block goes when none is left.
  void give(std::size_t count);

  std::atomic<std::size_t> uses_{OPEN};
  const std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t taken_ = 0;  // objects made here while the block was open

public:
  static constexpr std::size_t HEADER_BYTES = 32;
};

}  // namespace detail

/// Where the reader of one document makes its models: side by side in blocks, one run of
/// blocks for each kind (a class), instead of one allocation each.
///
/// A model outlives the read, so a block lives while any model made in it does, and the
/// arena gives its blocks up when it is done or destroyed; the models of a kind that a
/// host lets go together (a listing's cached packages) free their blocks together. The
/// blocks of a kind grow from a few models to `MAX_BLOCK_BYTES`, so that a document of a
/// few models keeps little more than they take.
///
/// An arena belongs to the thread of its document; the models it made may be released
/// on any thread.
class VORN_EXPORT ModelArena {
public:
  /// The largest block; an object bigger than a quarter of it is made on its own.
  static constexpr std::size_t MAX_BLOCK_BYTES = std::size_t{64} << 10;

  ModelArena() = default;
  ModelArena(const ModelArena&) = delete;
  ModelArena& operator=(const ModelArena&) = delete;
  ~ModelArena() { close(); }

  /// The block of `kind` with room for an object of `bytes`, a new one when the last has
  /// none; null for an object too big to share a block.
  detail::ArenaBlock* blockFor(int kind, std::size_t bytes);
  /// Gives the blocks up: the models made in them keep them alive, and the next object
  /// starts a new block.
  void close();

private:
  struct Run {
    int kind;
    detail::ArenaBlock* block;
  };
  std::vector<Run> runs_;
};

/// The allocator of one object in an arena block (see `makeInArena`): what `allocate`
/// gives lies in its block, and `deallocate` gives the block's use back. When the block
/// has no room after all, the object is allocated on its own and still counts as a use of
/// the block, so that the block is there to ask when the object goes.
template <class T>
class ArenaAllocator {
public:
  using value_type = T;

  explicit ArenaAllocator(detail::ArenaBlock* block) noexcept : block_(block) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : block_(other.block()) {}

  T* allocate(std::size_t count) {
    if (void* room = block_->take(count * sizeof(T), alignof(T))) return static_cast<T*>(room);
    T* alone = static_cast<T*>(::operator new(count * sizeof(T)));
    block_->retain();
    return alone;
  }
  void deallocate(T* pointer, std::size_t) noexcept {
    if (!block_->holds(pointer)) ::operator delete(pointer);
    block_->release();
  }

  detail::ArenaBlock* block() const noexcept { return block_; }
  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) noexcept { return a.block_ == b.block_; }

private:
  detail::ArenaBlock* block_;
};

/// A new `T`, with its shared handle's count, in a block of `arena` for `kind`; on its
/// own when it is too big to share a block.
template <class T, class... Args>
std::shared_ptr<T> makeInArena(ModelArena& arena, int kind, Args&&... args) {
  // The object and its shared count, which lie together: a generous guess of the count's
  // size, so that the block surely has room.
  constexpr std::size_t SHARED_COUNT_BYTES = 64;
  if (detail::ArenaBlock* block = arena.blockFor(kind, sizeof(T) + SHARED_COUNT_BYTES))
    return std::allocate_shared<T>(ArenaAllocator<T>(block), std::forward<Args>(args)...);
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace vorn
