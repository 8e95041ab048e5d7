#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "kro/Export.h"

namespace kro {

/// Room for a known number of models of one class made together, such as the roles of one
/// list read from a template: one allocation in place of one a model. Each model made in
/// it (by `KROModel::makeIn`) takes a slot of its own, shared count included, and is held
/// by a shared handle like any other; its slot is given back when it is released. The room
/// is freed once every model made in it is released and the block itself is gone, so a
/// model kept long after its list keeps the whole room.
///
/// The models are made on one thread, while the block lives; they may be released on any.
/// A model beyond the number planned, or of another size than the first, gets an
/// allocation of its own, and keeps the room as long as one in a slot would.
class KRO_EXPORT ModelBlock {
  struct Room;

public:
  /// Room for `models` models; nothing is allocated before the first is made.
  explicit ModelBlock(std::size_t models);
  /// Gives up the slots not taken; the room goes when the last model made in it does.
  ~ModelBlock();
  ModelBlock(const ModelBlock&) = delete;
  ModelBlock& operator=(const ModelBlock&) = delete;

  /// The allocator that `std::allocate_shared` makes a model and its count with.
  template <class T>
  class Allocator {
  public:
    using value_type = T;

    explicit Allocator(Room* room) : room_(room) {}
    template <class U>
    Allocator(const Allocator<U>& other) : room_(other.room_) {}  // NOLINT: rebinding converts

    T* allocate(std::size_t n) {
      const bool slot = n == 1 && alignof(T) <= alignof(std::max_align_t);
      return static_cast<T*>(ModelBlock::allocate(room_, n * sizeof(T), slot));
    }
    void deallocate(T* p, std::size_t) { ModelBlock::deallocate(room_, p); }

    template <class U>
    bool operator==(const Allocator<U>& other) const {
      return room_ == other.room_;
    }

  private:
    template <class U>
    friend class Allocator;
    Room* room_;
  };

  template <class T>
  Allocator<T> allocator() const {
    return Allocator<T>(room_);
  }

private:
  /// A slot of `size` bytes when `slot` allows one and the room has one of that size left,
  /// else an allocation of its own, which keeps the room too until it is given back.
  static void* allocate(Room* room, std::size_t size, bool slot);
  static void deallocate(Room* room, void* memory);

  Room* room_;
};

}  // namespace kro
