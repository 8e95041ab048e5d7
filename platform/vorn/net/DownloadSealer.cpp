#include "vorn/net/DownloadSealer.h"

#include <utility>

namespace vorn {

DownloadSealer::~DownloadSealer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DownloadSealer::seal(DownloadFile file, bool sync, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(file), sync, std::move(done)});
    if (idle_ == 0 && threads_.size() < MAX_THREADS) {
      threads_.emplace_back([this] { serve(); });
      return;
    }
  }
  wake_.notify_one();
}

void DownloadSealer::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    const bool sealed = job.file.seal(job.sync);
    job.done(sealed);
    job = {};
    lock.lock();
  }
}

}  // namespace vorn
