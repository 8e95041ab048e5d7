#include "transport/depot/DepotWriter.h"

#include <utility>
#include <vector>

#include "vorn/system/FileOperations.h"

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
    syncFiles_ = &vorn::FileOperations::current();
    startThread();
  }
  wake_.notify_one();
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
    wake_.wait(lock, [this] { return stopping_ || waiting_ || (!unsynced_.empty() && !syncFailed_); });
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
    } else if (!stopping_ && !unsynced_.empty() && !syncFailed_) {
      // Syncing the files as they come keeps the group that a write waits for small.
      vorn::FileOperations* files = syncFiles_;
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
    group.assign(std::make_move_iterator(unsynced_.begin()), std::make_move_iterator(unsynced_.end()));
    unsynced_.clear();
    root = syncRoot_;
  }
  const std::error_code error = group.empty() ? std::error_code() : files.syncFiles(group, root);
  std::lock_guard lock(mutex_);
  syncFailed_ = static_cast<bool>(error);
  if (error) unsynced_.insert(std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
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
