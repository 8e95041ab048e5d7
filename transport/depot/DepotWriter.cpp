#include "transport/depot/DepotWriter.h"

#include <chrono>
#include <utility>
#include <vector>

#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"

namespace transport {

DepotWriter::~DepotWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void DepotWriter::startThread() {
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
}

void DepotWriter::post(std::filesystem::path path, std::string document) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = Job{std::move(path), std::move(document), ++sequence_, &vorn::FileOperations::current()};
    startThread();
  }
  wake_.notify_one();
}

void DepotWriter::syncBeforeNextWrite(std::filesystem::path file, std::filesystem::path root) {
  {
    std::lock_guard lock(mutex_);
    unsynced_.insert(std::move(file));
    syncRoot_ = std::move(root);
    unsyncedFiles_ = &vorn::FileOperations::current();
    startThread();
  }
  wake_.notify_one();
}

bool DepotWriter::afterSync(vorn::MainLoop& loop, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    if (unsynced_.empty() && !syncing_) return false;
    syncWaiters_.push_back({&loop, std::move(done)});
    syncWaiterFiles_ = &vorn::FileOperations::current();
    startThread();
  }
  wake_.notify_one();
  return true;
}

std::error_code DepotWriter::writeNow(const std::filesystem::path& path, std::string_view document) {
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    waiting_.reset();  // older than this document
    sequence = ++sequence_;
  }
  std::lock_guard file(fileMutex_);
  const std::error_code error = write(path, document, vorn::FileOperations::current());
  if (!error) written_ = sequence;
  return error;
}

void DepotWriter::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto ready = [this] {
      return stopping_ || waiting_ || !syncWaiters_.empty() ||
             (isBackgroundSyncDue() && std::chrono::steady_clock::now() >= nextBackgroundSync_);
    };
    while (!ready()) {
      if (isBackgroundSyncDue())
        wake_.wait_until(lock, nextBackgroundSync_);
      else
        wake_.wait(lock);
    }
    if (waiting_) {
      Job job = std::move(*waiting_);
      waiting_.reset();
      lock.unlock();
      {
        std::lock_guard file(fileMutex_);
        // A write at once may have put a newer document there meanwhile.
        if (job.sequence > written_ && !write(job.path, job.document, *job.files)) written_ = job.sequence;
      }
      lock.lock();
    } else if (!syncWaiters_.empty()) {
      // Every file handed in before these waiters came is in this group or in one that
      // a write holds now, and that write ends before this sync starts.
      std::vector<SyncWaiter> waiters = std::move(syncWaiters_);
      syncWaiters_.clear();
      vorn::FileOperations* files = syncWaiterFiles_;
      lock.unlock();
      {
        std::lock_guard file(fileMutex_);
        (void)syncWaitingFiles(*files);
      }
      for (SyncWaiter& waiter : waiters) waiter.loop->post(std::move(waiter.done));
      lock.lock();
    } else if (isBackgroundSyncDue()) {
      // The disk takes the files while the next ones arrive, so that a write or a wait
      // finds few of them left.
      vorn::FileOperations* files = unsyncedFiles_;
      nextBackgroundSync_ = std::chrono::steady_clock::now() + BACKGROUND_SYNC_INTERVAL;
      lock.unlock();
      {
        std::lock_guard file(fileMutex_);
        (void)syncWaitingFiles(*files);
      }
      lock.lock();
    } else {
      return;  // stopping, and no document left to write
    }
  }
}

std::error_code DepotWriter::syncWaitingFiles(vorn::FileOperations& files) {
  std::vector<std::filesystem::path> group;
  std::filesystem::path root;
  {
    std::lock_guard lock(mutex_);
    group.assign(unsynced_.begin(), unsynced_.end());
    unsynced_.clear();
    root = syncRoot_;
    syncing_ = !group.empty();
  }
  const std::error_code error = group.empty() ? std::error_code() : files.syncFiles(group, root);
  std::lock_guard lock(mutex_);
  syncing_ = false;
  if (!group.empty()) lastSyncFailed_ = static_cast<bool>(error);
  if (error) unsynced_.insert(group.begin(), group.end());
  return error;
}

std::error_code DepotWriter::write(const std::filesystem::path& path, std::string_view document,
                                   vorn::FileOperations& files) {
  // The document may name any file handed in before it: none may be lost to a power cut
  // that this document survives.
  if (std::error_code error = syncWaitingFiles(files)) return error;
  if (path.has_parent_path())
    if (std::error_code error = files.createDirectories(path.parent_path())) return error;
  return files.writeFile(path, document);
}

}  // namespace transport
