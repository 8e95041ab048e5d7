#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "vorn/text/Text.h"

namespace transport {

class DepotConfiguration;
class DepotData;
class DepotWriter;
class TransportWarning;

/// The depot's file "depotData.xml": where it lives, reading it back, and writing it
/// whole.
///
/// Writes go through `vorn::FileOperations::writeFile` (a new file beside the old one,
/// synced, renamed over it, the folder synced), so a crash leaves the previous file or
/// the new one, never a mix. A commit batch gathers the commits of one operation that
/// would otherwise write once per element: inside a batch a commit only marks the data
/// dirty, and the end of the outermost batch writes once. A commit in the background
/// takes the data on the calling thread and leaves the disk to the `DepotWriter`'s
/// thread; the file still ends with the newest data. Owned by the depot; main thread
/// only.
class DepotStore {
public:
  /// The name of the folder below `persistentStorageDirectoryPath` and of the file in it.
  static constexpr const char* FOLDER_NAME = "depot";
  static constexpr const char* FILE_NAME = "depotData.xml";
  /// Appended to the file's name when an unreadable file is set aside.
  static constexpr const char* UNREADABLE_SUFFIX = ".unreadable";

  explicit DepotStore(std::shared_ptr<DepotConfiguration> configuration);
  /// Writes what a commit in the background left waiting.
  ~DepotStore();
  DepotStore(const DepotStore&) = delete;
  DepotStore& operator=(const DepotStore&) = delete;

  /// [`persistentStorageDirectoryPath`, "depot", "depotData.xml"], fully qualified; empty
  /// without configuration or folder.
  static vorn::Text getDataFilePath(const std::shared_ptr<DepotConfiguration>& configuration);
  vorn::Text getDataFilePath() const { return getDataFilePath(configuration_); }

  /// The data the file holds; empty when there is no path or no file, or the file gives
  /// no `DepotData`. Such a file is first renamed to "depotData.xml.unreadable"
  /// (replacing an older one), so that the next write cannot destroy it.
  std::shared_ptr<DepotData> restore();

  /// Writes `data` now, or, inside a batch, marks it to be written at the batch's end.
  /// Empty on success, when nothing is to be written (no path, no data) and inside a
  /// batch; LOCAL_OPERATION_FAILED at level 0 (a remark: the data is still in memory)
  /// when the write failed.
  std::shared_ptr<TransportWarning> commit(const std::shared_ptr<DepotData>& data);
  /// As `commit`, but without waiting for the disk: `data` is taken now and written on
  /// the writer's thread; a failure is not told (the data is still in memory and goes
  /// with the next commit). Inside a batch it marks the data dirty, as `commit` does.
  void commitInBackground(const std::shared_ptr<DepotData>& data);
  /// Has the file at `path` synced, with the folders above it up to the cache folder,
  /// before the data is next written (see `DepotWriter`); nothing without a data file.
  void syncBeforeNextWrite(const vorn::Text& path);
  /// Runs `done` once the files handed to `syncBeforeNextWrite` so far are synced (or
  /// their sync failed): at once when none waits, else on the main loop in a later round.
  void whenFilesSynced(std::function<void()> done);
  /// Whether a `whenFilesSynced` task waits.
  bool isWaitingForFileSyncs() const { return *syncWaits_ > 0; }
  /// Writes `data` now, whatever batch is open; the result is `commit`'s.
  std::shared_ptr<TransportWarning> write(const std::shared_ptr<DepotData>& data);

  /// Opens a batch; batches nest.
  void beginBatch() { ++batchDepth_; }
  /// Closes a batch; the outermost one writes `data` once when a commit happened inside
  /// it. The result is that write's, else empty.
  std::shared_ptr<TransportWarning> endBatch(const std::shared_ptr<DepotData>& data);
  bool isBatchOpen() const { return batchDepth_ > 0; }

  /// Whether the data holds a change that the file does not: the last write failed, or a
  /// commit of the open batch waits for its end.
  bool hasUnwrittenChanges() const { return dirty_ || lastWriteFailed_; }

  /// How many times the file has been written; a measure for the batch's tests.
  std::size_t getWriteCount() const { return writeCount_; }

private:
  std::shared_ptr<DepotConfiguration> configuration_;
  std::unique_ptr<DepotWriter> writer_;
  std::shared_ptr<int> syncWaits_ = std::make_shared<int>(0);  // shared with the tasks
  int batchDepth_ = 0;
  bool dirty_ = false;
  bool lastWriteFailed_ = false;
  std::size_t writeCount_ = 0;
};

}  // namespace transport
