#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "vorn/system/MainLoop.h"

namespace testsupport {

/// Runs the main loop until `done`, for what another thread brings (a server's answer, a
/// queue's work); false when `patience` passed first. Bounded in steady time, not in the
/// clock's: under a test clock that nobody moves, the loop's own wait would never end when
/// what it waits for never comes. A post wakes the wait at once; what a thread brings
/// without one (a queue that empties, a file) is seen within a slice.
inline bool runSteadily(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  vorn::MainLoop& loop = vorn::MainLoop::current();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  constexpr int SLICE_MILLISECONDS = 10;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd waiting{loop.wakeDescriptor(), POLLIN, 0};
    (void)::poll(&waiting, 1, SLICE_MILLISECONDS);
    loop.runPending();
  }
  return true;
}

}  // namespace testsupport
