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
/// allocation of its own.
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
      if (n == 1 && alignof(T) <= alignof(std::max_align_t))
        if (void* slot = take(room_, sizeof(T))) return static_cast<T*>(slot);
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) {
      if (!give(room_, p)) ::operator delete(p);
    }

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
  /// A slot of `size` bytes, or null when the room has none of that size left.
  static void* take(Room* room, std::size_t size);
  /// Gives back `slot` if the room holds it (false when it does not).
  static bool give(Room* room, void* slot);

  Room* room_;
};

}  // namespace kro
