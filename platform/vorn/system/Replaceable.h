#pragma once

#include <atomic>

#include "vorn/Export.h"

namespace vorn {

/// The process-wide instance of an interface that has a real default and that a test
/// may replace: the clocks, the file operations.
///
/// `current()` is the instance installed last, else `Interface::system()`. A `Scope`
/// installs one for its lifetime and then restores the one before, so scopes nest. Any
/// thread may read `current()`; install instances before starting the threads that use
/// them and remove them after those have stopped. An installed instance must outlive its
/// scope.
///
/// Each interface's library instantiates this once (see the `extern template` beside the
/// interface), so that the whole process shares one slot.
template <class Interface>
class VORN_EXPORT Replaceable {
public:
  Replaceable() = delete;

  static Interface& current() {
    Interface* installed = slot().load(std::memory_order_acquire);
    return installed != nullptr ? *installed : Interface::system();
  }

  class Scope {
  public:
    explicit Scope(Interface& instance) : previous_(slot().exchange(&instance, std::memory_order_acq_rel)) {}
    ~Scope() { slot().store(previous_, std::memory_order_release); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Interface* previous_;
  };

private:
  static std::atomic<Interface*>& slot();
};

// Not inline: with the `extern template` beside each interface, only the library that
// instantiates it holds the slot.
template <class Interface>
std::atomic<Interface*>& Replaceable<Interface>::slot() {
  static std::atomic<Interface*> installed{nullptr};
  return installed;
}

}  // namespace vorn
