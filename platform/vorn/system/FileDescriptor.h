#pragma once

#include <utility>

#include "vorn/Export.h"

namespace vorn {

/// Owns one operating-system file descriptor and closes it when it goes. Moves, never
/// copies. Used by one thread at a time.
class VORN_EXPORT FileDescriptor {
public:
  FileDescriptor() = default;
  /// Takes over `descriptor`; a negative one means none (as a failed open() gives).
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, NONE)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.descriptor_, NONE));
    return *this;
  }
  ~FileDescriptor() { reset(); }

  bool isValid() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }

  /// Closes the descriptor held (if any) and holds `descriptor` instead.
  void reset(int descriptor = NONE);
  /// Closes the descriptor now and reports whether that worked: on some file systems a
  /// write error shows only here. Holds none afterwards.
  [[nodiscard]] bool close();

private:
  static constexpr int NONE = -1;
  int descriptor_ = NONE;
};

}  // namespace vorn
