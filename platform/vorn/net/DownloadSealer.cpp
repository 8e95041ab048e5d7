#include "vorn/net/DownloadSealer.h"

#include <system_error>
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

DownloadSealer::Call DownloadSealer::call(Crew& crew, void (DownloadSealer::*serve)()) {
  if (crew.idle == 0 && crew.threads.size() < MAX_THREADS) {
    try {
      crew.threads.emplace_back(serve, this);
      return Call::STARTED;
    } catch (const std::system_error&) {
      // The system has no thread to spare; the crew's own threads, if any, do the work.
      if (crew.threads.empty()) return Call::NONE;
    }
  }
  return Call::WAKE;
}

void DownloadSealer::seal(DownloadFile file, bool sync, Done done, std::shared_ptr<SealGate> gate) {
  Call called = Call::STARTED;
  Job unsealed{};
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(gate), std::move(file), sync, std::move(done)});
    called = call(sealers_, &DownloadSealer::serveSeals);
    // Without a sealing thread nothing would ever seal it: it fails now, and its file goes.
    if (called == Call::NONE) {
      unsealed = std::move(jobs_.back());
      jobs_.pop_back();
    }
  }
  if (called == Call::WAKE) sealers_.wake.notify_one();
  if (called == Call::NONE) {
    unsealed.file.discard();
    unsealed.done(false);
  }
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
    const bool sealed = job.file.seal(job.sync, &replaced, job.gate.get());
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
    switch (call(releasers_, &DownloadSealer::serveReleases)) {
      case Call::STARTED:
        break;
      case Call::WAKE:
        releasers_.wake.notify_one();
        break;
      case Call::NONE:
        // No thread to let it go: this one does, as beyond the files held.
        replaced = std::move(replaced_.back());
        replaced_.pop_back();
        lock.unlock();
        replaced.reset();
        lock.lock();
        break;
    }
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
