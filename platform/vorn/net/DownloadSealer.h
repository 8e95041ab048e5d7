#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/net/DownloadFile.h"

namespace vorn {

/// Seals finished downloads (`DownloadFile::seal`: sync when asked, close, rename) on a
/// few threads of its own, so that the disk never holds up the transfers of the HTTP
/// client's I/O thread: a rename over an older file may itself wait for the disk, as the
/// file system starts writing the new file then.
///
/// Files are sealed in parallel, each at most once; `done` runs on the sealing thread
/// with the result, after the rename. The threads start with the first files. Any thread
/// may hand files in.
class DownloadSealer {
public:
  using Done = std::function<void(bool sealed)>;

  DownloadSealer() = default;
  /// Seals the files still waiting (their transfers are complete), then stops the
  /// threads.
  ~DownloadSealer();
  DownloadSealer(const DownloadSealer&) = delete;
  DownloadSealer& operator=(const DownloadSealer&) = delete;

  /// Seals `file`, synced first when `sync` holds, and then runs `done`.
  void seal(DownloadFile file, bool sync, Done done);

private:
  /// Enough to keep a disk busy with the files of many parallel transfers; few enough
  /// to cost nothing while idle.
  static constexpr std::size_t MAX_THREADS = 4;

  struct Job {
    DownloadFile file;
    bool sync;
    Done done;
  };

  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vorn
