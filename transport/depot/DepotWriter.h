#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn {
class FileOperations;
class MainLoop;
}  // namespace vorn

namespace transport {

/// Writes the documents of "depotData.xml", made on the main thread, to the disk: at once
/// (`writeNow`), or on a thread of its own (`post`) for writes that must not hold the
/// main thread up while the disk is busy, such as a download's progress.
///
/// The file always ends with the newest document handed in: a posted document replaces
/// one that waits and has not started; a write at once drops the one that waits and, when
/// a posted write is under way, waits for it and writes after it. Each write is
/// `FileOperations::writeFile` (synced, renamed over the old file), after the folders
/// above it are made, with the file operations current when the document was handed in.
///
/// Files that a download put in place without syncing (`syncBeforeNextWrite`) are made
/// to last before any document that may name them: every write first syncs, as one
/// group, those handed in since the last sync (`FileOperations::syncFiles`). When that
/// fails the document is not written (the previous one stays on the disk, naming none of
/// them) and the files wait for the next write. `afterSync` has the thread sync them
/// without a document and tell a main loop when it is done. While it has nothing else to
/// do, the thread syncs the files that wait in the background, at most once every
/// `BACKGROUND_SYNC_INTERVAL`, each time as one group of those handed in meanwhile, with
/// the file operations current when the latest of them came, so that a write or a wait
/// finds few left; after such a sync fails it leaves them to the next write or wait.
///
/// The thread starts with the first post or request; the end of the writer writes the
/// document that still waits and tells those that wait for a sync. Owned by the depot's
/// store; `post`, `writeNow`, `syncBeforeNextWrite` and `afterSync` from one thread.
class DepotWriter {
public:
  /// How long after the start of one background sync the next may start: each group
  /// commits the file system's journal, whose commits hold up the downloads that make
  /// files meanwhile, so the files of a fifth of a second go together.
  static constexpr std::chrono::milliseconds BACKGROUND_SYNC_INTERVAL{200};

  DepotWriter() = default;
  ~DepotWriter();
  DepotWriter(const DepotWriter&) = delete;
  DepotWriter& operator=(const DepotWriter&) = delete;

  /// Has `document` written to `path` soon, without waiting. A failure is not told: the
  /// data is still in memory and goes with the next write.
  void post(std::filesystem::path path, std::string document);
  /// Writes `document` to `path` now; empty on success.
  std::error_code writeNow(const std::filesystem::path& path, std::string_view document);

  /// Has the file at `file` synced before the next document is written, and soon in the
  /// background; the folders from its own up to `root` are synced with it (see
  /// `FileOperations::syncFiles`).
  void syncBeforeNextWrite(std::filesystem::path file, std::filesystem::path root);

  /// When files handed in wait for their sync (or one is under way): has the thread sync
  /// them and then post `done` to `loop`, also when the sync failed, and returns true.
  /// Returns false, without keeping `done`, when nothing waits.
  bool afterSync(vorn::MainLoop& loop, std::function<void()> done);

private:
  struct Job {
    std::filesystem::path path;
    std::string document;
    std::uint64_t sequence = 0;
    vorn::FileOperations* files = nullptr;
  };

  /// What waits for the files handed in before it to be synced.
  struct SyncWaiter {
    vorn::MainLoop* loop;
    std::function<void()> done;
  };

  void serve();
  void startThread();
  /// Whether files wait that the thread may sync in the background. Holds `mutex_`.
  bool isBackgroundSyncDue() const { return !unsynced_.empty() && !lastSyncFailed_ && !stopping_; }
  /// Syncs the files waiting now; on a failure they wait again. Holds `fileMutex_`.
  std::error_code syncWaitingFiles(vorn::FileOperations& files);
  std::error_code write(const std::filesystem::path& path, std::string_view document, vorn::FileOperations& files);

  std::mutex mutex_;  // the waiting job and files, the sequence, the thread's life
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::set<std::filesystem::path> unsynced_;
  std::filesystem::path syncRoot_;
  vorn::FileOperations* unsyncedFiles_ = nullptr;  // current when the latest file came
  bool syncing_ = false;                           // a group is being synced
  bool lastSyncFailed_ = false;
  std::chrono::steady_clock::time_point nextBackgroundSync_{};  // until a sync succeeds, none runs in the background
  std::vector<SyncWaiter> syncWaiters_;
  vorn::FileOperations* syncWaiterFiles_ = nullptr;  // current when the latest waiter came

  std::mutex fileMutex_;       // held while the file is written or files are synced
  std::uint64_t written_ = 0;  // the sequence of the newest document on the disk
};

}  // namespace transport
