#include "vorn/net/DownloadSealer.h"

#include <utility>

namespace vorn {

DownloadSealer::~DownloadSealer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  sealers_.wake.notify_all();
  for (std::thread& thread : sealers_.threads) thread.join();
  // The sealers are gone, so nothing is handed to the releasers any more.
  {
    std::lock_guard lock(mutex_);
    releasersStopping_ = true;
  }
  releasers_.wake.notify_all();
  for (std::thread& thread : releasers_.threads) thread.join();
}

bool DownloadSealer::call(Crew& crew, void (DownloadSealer::*serve)()) {
  if (crew.idle == 0 && crew.threads.size() < MAX_THREADS) {
    crew.threads.emplace_back(serve, this);
    return false;
  }
  return true;
}

void DownloadSealer::seal(DownloadFile file, bool sync, Done done) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(file), sync, std::move(done)});
    notify = call(sealers_, &DownloadSealer::serveSeals);
  }
  if (notify) sealers_.wake.notify_one();
}

void DownloadSealer::serveSeals() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      ++sealers_.idle;
      sealers_.wake.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --sealers_.idle;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    FileDescriptor replaced;
    const bool sealed = job.file.seal(job.sync, &replaced);
    job.done(sealed);
    job = {};
    lock.lock();
    if (!replaced.isValid()) continue;
    if (replaced_.size() >= MAX_HELD_FILES) {
      lock.unlock();
      replaced.reset();
      lock.lock();
      continue;
    }
    replaced_.push_back(std::move(replaced));
    if (call(releasers_, &DownloadSealer::serveReleases)) releasers_.wake.notify_one();
  }
}

void DownloadSealer::serveReleases() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (replaced_.empty()) {
      if (releasersStopping_) return;
      ++releasers_.idle;
      releasers_.wake.wait(lock, [this] { return releasersStopping_ || !replaced_.empty(); });
      --releasers_.idle;
      continue;
    }
    FileDescriptor replaced = std::move(replaced_.front());
    replaced_.pop_front();
    lock.unlock();
    replaced.reset();  // the file system frees the old file here
    lock.lock();
  }
}

}  // namespace vorn
