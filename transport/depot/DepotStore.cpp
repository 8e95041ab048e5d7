/*
 * Keeps the depot's data in one XML file, turning the model into a document and handing that to a
 * writer that puts it on disk. Commits either write at once, go to the writer's queue, or, while a
 * batch is open, only set a dirty flag that the outermost `endBatch` acts on. The batch depth, the
 * dirty flag and the last write's outcome together tell whether memory is ahead of the file.
 * Without a configured storage folder there is no path, and reads and writes do nothing.
 */
#include "transport/depot/DepotStore.h"

#include <filesystem>
#include <utility>

#include "transport/depot/DepotWriter.h"
#include "transport/model/TransportDeserializer.h"
#include "transport/model/TransportSerializer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DepotData.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

namespace {

/// The cache form of every record.
constexpr int CACHE_SCHEMA_VERSION = 0;

}  // namespace

DepotStore::DepotStore(std::shared_ptr<DepotConfiguration> configuration)
    : configuration_(std::move(configuration)), writer_(std::make_unique<DepotWriter>()) {}

DepotStore::~DepotStore() = default;

vorn::Text DepotStore::getDataFilePath(const std::shared_ptr<DepotConfiguration>& configuration) {
  if (!configuration || !configuration->persistentStorageDirectoryPath.get()) return nullptr;
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->persistentStorageDirectoryPath.get(), vorn::makeText(FOLDER_NAME), vorn::makeText(FILE_NAME)});
}

std::shared_ptr<DepotData> DepotStore::restore() {
  const vorn::Text path = getDataFilePath();
  if (!path) return nullptr;
  vorn::FileOperations& files = vorn::FileOperations::current();
  if (!files.exists(*path)) return nullptr;
  // The cast also yields null when the file parses to a model of another class, so such a file is
  // set aside like a damaged one.
  auto data = std::dynamic_pointer_cast<DepotData>(
      TransportDeserializer::create(CACHE_SCHEMA_VERSION)->deserialize(*path).model);
  if (data) return data;
  // Kept for whoever can still read it: the depot starts empty and its first commit
  // would otherwise write over the only copy.
  (void)files.renameFile(*path, *path + UNREADABLE_SUFFIX);
  return nullptr;
}

std::shared_ptr<TransportWarning> DepotStore::commit(const std::shared_ptr<DepotData>& data) {
  if (batchDepth_ > 0) {
    // `data` is not kept: the batch's end writes the object passed to `endBatch`, in the state it
    // has then.
    dirty_ = true;
    return nullptr;
  }
  return write(data);
}

void DepotStore::commitInBackground(const std::shared_ptr<DepotData>& data) {
  if (batchDepth_ > 0) {
    dirty_ = true;
    return;
  }
  const vorn::Text path = getDataFilePath();
  if (!path || !data) return;
  // `lastWriteFailed_` stays as it is, because the outcome of a posted write is not known here.
  // After a failed direct write, `hasUnwrittenChanges` remains true until a later direct write
  // succeeds.
  dirty_ = false;
  ++writeCount_;
  // The document is built before posting, so the writer's thread gets finished text and never
  // reads the model, which the main thread may go on changing.
  writer_->post(std::filesystem::path(*path), TransportSerializer::create()->serialize(data, CACHE_SCHEMA_VERSION));
}

void DepotStore::syncBeforeNextWrite(const vorn::Text& path) {
  // A path from `getDataFilePath` also proves that `configuration_` is set, which the next
  // statement dereferences.
  if (!path || !getDataFilePath()) return;
  const vorn::Text cache = configuration_->cacheDirectoryPath.get()
                               ? vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
                                     {configuration_->cacheDirectoryPath.get()})
                               : nullptr;
  writer_->syncBeforeNextWrite(std::filesystem::path(*path),
                               cache ? std::filesystem::path(*cache) : std::filesystem::path());
}

void DepotStore::whenFilesSynced(std::function<void()> done) {
  // The task shares the counter instead of capturing `this`, so it can still run after the store
  // is gone. `done` is copied, since it is needed below when the writer does not take the task.
  std::function<void()> counted = [waits = syncWaits_, done] {
    --*waits;
    done();
  };
  // Counted before the hand-over and taken back if the writer declines: from 0 the count goes to 1
  // and returns to 0, and `done` then runs at once.
  ++*syncWaits_;
  if (writer_->afterSync(vorn::MainLoop::current(), std::move(counted))) return;
  --*syncWaits_;
  done();
}

std::shared_ptr<TransportWarning> DepotStore::write(const std::shared_ptr<DepotData>& data) {
  const vorn::Text path = getDataFilePath();
  if (!path || !data) return nullptr;
  // Cleared even if the write then fails; from there `lastWriteFailed_` records that the file is
  // behind. A direct write inside a batch also spares the batch's end a write, unless another
  // commit follows.
  dirty_ = false;
  ++writeCount_;
  const std::string document = TransportSerializer::create()->serialize(data, CACHE_SCHEMA_VERSION);
  lastWriteFailed_ = static_cast<bool>(writer_->writeNow(std::filesystem::path(*path), document));
  if (!lastWriteFailed_) return nullptr;
  return TransportWarning::create(TransportWarning::LOCAL_OPERATION_FAILED, vorn::WarningLevel::REMARK);
}

std::shared_ptr<TransportWarning> DepotStore::endBatch(const std::shared_ptr<DepotData>& data) {
  // With two nested batches and a commit inside, the first call goes from 2 to 1 and writes
  // nothing, the second reaches 0 and writes once. The guard keeps an unmatched call from making
  // the depth negative.
  if (batchDepth_ > 0) --batchDepth_;
  if (batchDepth_ > 0 || !dirty_) return nullptr;
  return write(data);
}

}  // namespace transport
