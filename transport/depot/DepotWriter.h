#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace transport {

/// Writes the documents of "depotData.xml", made on the main thread, to the disk: at once
/// (`writeNow`), or on a thread of its own (`post`) for writes that must not hold the
/// main thread up while the disk is busy, such as a download's progress.
///
/// The file always ends with the newest document handed in: a posted document replaces
/// one that waits and has not started; a write at once drops the one that waits and, when
/// a posted write is under way, waits for it and writes after it. Each write is
/// `FileOperations::writeFile` (synced, renamed over the old file), after the folders
/// above it are made. The thread starts with the first post; the end of the writer writes
/// what still waits. Owned by the depot's store; `post` and `writeNow` from one thread.
class DepotWriter {
public:
  DepotWriter() = default;
  ~DepotWriter();
  DepotWriter(const DepotWriter&) = delete;
  DepotWriter& operator=(const DepotWriter&) = delete;

  /// Has `document` written to `path` soon, without waiting. A failure is not told: the
  /// data is still in memory and goes with the next write.
  void post(std::filesystem::path path, std::string document);
  /// Writes `document` to `path` now; empty on success.
  std::error_code writeNow(const std::filesystem::path& path, std::string_view document);

private:
  struct Job {
    std::filesystem::path path;
    std::string document;
    std::uint64_t sequence = 0;
  };

  void serve();
  static std::error_code write(const std::filesystem::path& path, std::string_view document);

  std::mutex mutex_;  // the waiting job, the sequence, the thread's life
  std::condition_variable wake_;
  std::optional<Job> waiting_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;

  std::mutex fileMutex_;       // held while the file is written
  std::uint64_t written_ = 0;  // the sequence of the newest document on the disk
};

}  // namespace transport
