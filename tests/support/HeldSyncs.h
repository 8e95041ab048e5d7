#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "vorn/system/FileOperations.h"

namespace testsupport {

/// Real files, except that a sync on a thread other than the test's (one that a sealing
/// thread does or starts for a download file) waits until the test lets it go: a large
/// file whose answer is whole, caught between its sync and its rename.
struct HeldSyncs : vorn::SystemFileOperations {
  std::error_code syncOpenFile(int descriptor, bool wait) override {
    if (std::this_thread::get_id() != test) {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
    }
    return vorn::SystemFileOperations::syncOpenFile(descriptor, wait);
  }
  /// Whether a sync waits, or waited, to be let go.
  bool hasEntered() {
    std::lock_guard lock(mutex);
    return entered;
  }
  /// For a test whose main loop need not run meanwhile.
  bool waitUntilEntered(std::chrono::steady_clock::duration patience) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }

private:
  const std::thread::id test = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
};

}  // namespace testsupport
