#pragma once

#include "vorn/Export.h"
#include "vorn/system/FileDescriptor.h"

namespace vorn {

/// A descriptor that one thread makes readable to wake another that waits on it with
/// poll(): the main loop's wake descriptor, and a waiter on a test clock.
///
/// Any thread may signal or clear it. Signalling an event already signalled changes
/// nothing.
class VORN_EXPORT WakeEvent {
public:
  /// Makes the descriptor; `isValid` tells whether the system gave one.
  WakeEvent();

  bool isValid() const { return descriptor_.isValid(); }
  int descriptor() const { return descriptor_.get(); }

  /// Makes the descriptor readable.
  void signal();
  /// Makes the descriptor unreadable again.
  void clear();

private:
  FileDescriptor descriptor_;
};

}  // namespace vorn
