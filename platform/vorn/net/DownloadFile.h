#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/system/FileDescriptor.h"

namespace vorn {

class FileOperations;

/// What lets the caller of a seal give it up before its file is put in place: once
/// `withdraw` has set `withdrawn` under `mutex`, the seal makes and renames nothing more,
/// and a seal renaming its file holds `mutex` meanwhile (one that makes its file from a
/// deferred body holds it from its first look at `withdrawn` on), so that the one who
/// withdraws it waits for that rather than see a file or folder of it appear afterwards.
///
/// A file written as its body came is on the disk before its seal begins, and its sync
/// does not hold the gate. Entrusted to the gate (`DownloadFile::entrustTo`), what it left
/// there is removed by `withdraw` itself, so that nothing of it is found below its folder
/// once that has returned, and its seal removes nothing afterwards.
struct VORN_EXPORT SealGate {
  std::mutex mutex;
  bool withdrawn = false;  // guarded by `mutex`

  /// Sets `withdrawn` (waiting for a seal that holds the gate) and removes the hidden file
  /// entrusted to the gate and the folders it made, as far as they are empty, unless its
  /// seal has put it in place or given it up already.
  void withdraw();

private:
  friend class DownloadFile;
  /// What an entrusted file has on the disk until it is put in place or given up,
  /// guarded by `mutex`; removed by whoever gives it up first.
  struct Left {
    std::filesystem::path file;
    std::filesystem::path folder;       // the target's folder
    std::filesystem::path firstFolder;  // the highest folder that the file made, if any
    /// Removes the file, then the folders that it made, deepest first, as far as they are
    /// empty; also what a file not entrusted to a gate gives up.
    void remove();
  };
  Left left_;
};

/// The file that a direct download is written to: a hidden file of its own beside the
/// target, which replaces the target only once it is whole and on the disk.
///
/// A cut transfer or a killed process never leaves a truncated file at the target, and a
/// file fetched again keeps the old, good one until the new one is complete. What was
/// written goes when the object goes, unless it was sealed. A small body may also be
/// handed over whole (`deferred`), the file made only when it is sealed. Moves, never
/// copies; used by one thread at a time, which need not be the one that opened it.
class VORN_EXPORT DownloadFile {
public:
  DownloadFile() = default;
  ~DownloadFile() { discard(); }
  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;

  /// Makes the hidden file beside `target`, and the folders above it that are missing
  /// (with `files`, which must outlive the file: its seal syncs with them). False when any
  /// of that fails.
  [[nodiscard]] bool open(const std::filesystem::path& target, FileOperations& files);
  bool isOpen() const { return file_.isValid(); }

  /// A download of `target` whose whole body is `body`: `seal` makes the hidden file (and
  /// the folders, with `files`, which must outlive it) and writes the body in one go
  /// before it seals, so that the thread that received the body does no disk work for it.
  static DownloadFile deferred(std::filesystem::path target, FileOperations& files, std::string body);
  /// Whether there is something to seal: an open file or a deferred body.
  bool isSealable() const { return isOpen() || deferredFiles_ != nullptr; }

  /// Leaves the hidden file that `open` made, and the folders it made, to `gate` from now
  /// on, which must outlive this file's seal: `SealGate::withdraw` removes them there and
  /// then, and the seal (with `gate`) removes nothing once withdrawn. Before the gate is
  /// shown to whoever may withdraw it; nothing for a deferred body, whose file is made
  /// under the gate.
  void entrustTo(SealGate& gate);

  /// Appends all of `data`; false when the disk refuses it.
  [[nodiscard]] bool write(const char* data, std::size_t length);

  /// Syncs the file to the disk (with `sync`, by the file operations of `open` or
  /// `deferred`), closes it and renames it over the target (a deferred body is first
  /// written to a file made now). False when one of those fails; the hidden file is then
  /// removed with the folders it made, as far as they are empty, and the target is as it
  /// was. Without `sync` the file is whole at the target for any reader and survives a
  /// killed process; only a power cut before the system writes it back may take it.
  ///
  /// With `replaced`, the file that the target named before is held open there across
  /// the rename (none when the target did not exist), so that the file system frees it
  /// when the caller closes that, not within the rename: freeing the blocks of an old
  /// file may wait for the disk. The old file is no longer reachable by any name.
  ///
  /// With `gate`, a seal withdrawn before its rename fails as one that could not be
  /// written, and also removes the folders that its file made, which are empty then
  /// (those of a file entrusted to the gate are gone already). A deferred body is made
  /// into its file only under the gate, and is not withdrawn once that has begun. A file
  /// entrusted to a gate is sealed with it.
  [[nodiscard]] bool seal(bool sync, FileDescriptor* replaced = nullptr, SealGate* gate = nullptr);

  /// The name of the target whose hidden file is called `name` (a transfer that a killed
  /// process left behind, when none runs), as `carriedNameOf` gives it, or empty when
  /// `name` names no such file.
  static std::string_view targetNameOf(std::string_view name);
  /// What of `targetName` its hidden file's name carries: all of it, or its start where
  /// the whole would make the hidden name longer than a file name may be.
  static std::string_view carriedNameOf(std::string_view targetName);
  /// A hidden name beside `target` of the form that its download's hidden files have
  /// (`targetNameOf` gives the target's name back), that no file has now. Nothing is made
  /// there: for a body that must pass a check of its own before it replaces the target.
  static std::filesystem::path freshHiddenPathOf(const std::filesystem::path& target);

  /// Removes what was written (if anything) or drops the deferred body; the target stays
  /// as it was. A file entrusted to a gate goes under the gate, with the folders it made.
  void discard();

private:
  /// Removes the hidden file, or drops the deferred body.
  void removeWritten();
  /// Gives up a file whose seal failed or was withdrawn: its hidden file and the folders
  /// it made go, unless a withdraw removed them already. With the gate that the file is
  /// entrusted to held, if any; the descriptor goes to `closing`, for the caller to close
  /// once it has let the gate go, as freeing a large file's blocks may wait for the disk.
  void giveUp(FileDescriptor& closing);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileDescriptor file_;
  std::filesystem::path firstFolderMade_;    // the highest folder that `open` made, if any
  FileOperations* files_ = nullptr;          // those of `open`, for the seal's sync
  FileOperations* deferredFiles_ = nullptr;  // with a deferred body
  std::string deferredBody_;
  SealGate* entrusted_ = nullptr;  // the gate that the hidden file and its folders are left to
};

}  // namespace vorn
