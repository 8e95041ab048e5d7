#include "transport/depot/DepotWriter.h"

#include <utility>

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

void DepotWriter::post(std::filesystem::path path, std::string document) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = Job{std::move(path), std::move(document), ++sequence_};
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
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
  const std::error_code error = write(path, document);
  if (!error) written_ = sequence;
  return error;
}

void DepotWriter::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || waiting_; });
    if (!waiting_) return;  // stopping, and nothing left to write
    Job job = std::move(*waiting_);
    waiting_.reset();
    lock.unlock();
    {
      std::lock_guard file(fileMutex_);
      // A write at once may have put a newer document there meanwhile.
      if (job.sequence > written_ && !write(job.path, job.document)) written_ = job.sequence;
    }
    lock.lock();
  }
}

std::error_code DepotWriter::write(const std::filesystem::path& path, std::string_view document) {
  vorn::FileOperations& files = vorn::FileOperations::current();
  if (path.has_parent_path())
    if (std::error_code error = files.createDirectories(path.parent_path())) return error;
  return files.writeFile(path, document);
}

}  // namespace transport
