#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/net/DownloadFile.h"
#include "vorn/system/FileDescriptor.h"

namespace vorn {

/// Seals finished downloads (`DownloadFile::seal`: make and write a deferred body, sync
/// when asked, close, rename) on a few threads of its own, so that the disk never holds
/// up the transfers of the HTTP client's I/O thread: a rename over an older file may
/// itself wait for the disk, as the file system starts writing the new file then.
///
/// Files are sealed in parallel, each at most once; `done` runs on the sealing thread
/// with the result, after the rename. The file that a target named before is let go
/// only after `done`, on threads apart from the sealing ones: freeing its blocks may wait
/// for the disk, and neither the answer nor the next seal waits for that. The threads
/// start with the first files. Any thread may hand files in. Where the system has no
/// thread to spare and none seals yet, a file fails at once (`done` with false, on the
/// caller's thread), and a sealing thread with no releaser lets its replaced file go itself.
class DownloadSealer {
public:
  using Done = std::function<void(bool sealed)>;

  DownloadSealer() = default;
  /// Seals the files still waiting (their transfers are complete), lets every replaced
  /// file go, then stops the threads.
  ~DownloadSealer();
  DownloadSealer(const DownloadSealer&) = delete;
  DownloadSealer& operator=(const DownloadSealer&) = delete;

  /// Seals `file`, synced first when `sync` holds, and then runs `done`. With `gate`, the
  /// seal can be withdrawn until its rename, or until a deferred body's file is begun
  /// (`SealGate`); `done` then has false.
  void seal(DownloadFile file, bool sync, Done done, std::shared_ptr<SealGate> gate = nullptr);

private:
  /// Enough to keep a disk busy with the files of many parallel transfers; few enough
  /// to cost nothing while idle. As many again let replaced files go.
  static constexpr std::size_t MAX_THREADS = 4;
  /// Replaced files held at most; beyond them a sealing thread lets its own go at once,
  /// so that a disk slower to free than the downloads are to come cannot pile up
  /// descriptors.
  static constexpr std::size_t MAX_HELD_FILES = 256;

  struct Job {
    // Before the file, so that it goes after it: a file still entrusted to the gate gives
    // itself up under the gate's mutex as it goes, and `done` may hold the only other copy.
    std::shared_ptr<SealGate> gate;
    DownloadFile file;
    bool sync;
    Done done;
  };

  /// The threads of one kind of work and what waits for them. Guarded by `mutex_`.
  struct Crew {
    std::condition_variable wake;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
  };

  void serveSeals();
  void serveReleases();
  /// How `call` handed work to a crew: a thread started for it, one that the caller must
  /// wake, or none at all (the crew has no thread and the system would start none).
  enum class Call { STARTED, WAKE, NONE };
  /// Starts a thread of `crew` unless one is idle or all are running, under the mutex.
  Call call(Crew& crew, void (DownloadSealer::*serve)());

  std::mutex mutex_;
  std::deque<Job> jobs_;
  std::deque<FileDescriptor> replaced_;
  Crew sealers_;
  Crew releasers_;
  bool stopping_ = false;
  bool releasersStopping_ = false;  // once the sealers are gone
};

}  // namespace vorn
