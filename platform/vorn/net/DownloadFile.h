#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/system/FileDescriptor.h"

namespace vorn {

class FileOperations;

/// The file that a direct download is written to: a hidden file of its own beside the
/// target, which replaces the target only once it is whole and on the disk.
///
/// A cut transfer or a killed process never leaves a truncated file at the target, and a
/// file fetched again keeps the old, good one until the new one is complete. What was
/// written goes when the object goes, unless it was sealed. Moves, never copies; used by
/// one thread at a time, which need not be the one that opened it.
class VORN_EXPORT DownloadFile {
public:
  DownloadFile() = default;
  ~DownloadFile() { discard(); }
  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;

  /// Makes the hidden file beside `target`, and the folders above it that are missing
  /// (with `files`). False when any of that fails.
  [[nodiscard]] bool open(const std::filesystem::path& target, FileOperations& files);
  bool isOpen() const { return file_.isValid(); }

  /// Appends all of `data`; false when the disk refuses it.
  [[nodiscard]] bool write(const char* data, std::size_t length);

  /// Syncs the file to the disk (with `sync`), closes it and renames it over the target.
  /// False when one of those fails; the hidden file is then removed and the target is as
  /// it was. Without `sync` the file is whole at the target for any reader and survives
  /// a killed process; only a power cut before the system writes it back may take it.
  ///
  /// With `replaced`, the file that the target named before is held open there across
  /// the rename (none when the target did not exist), so that the file system frees it
  /// when the caller closes that, not within the rename: freeing the blocks of an old
  /// file may wait for the disk. The old file is no longer reachable by any name.
  [[nodiscard]] bool seal(bool sync, FileDescriptor* replaced = nullptr);

  /// The name of the target whose hidden file is called `name` (a transfer that a killed
  /// process left behind, when none runs), or empty when `name` names no such file.
  static std::string_view targetNameOf(std::string_view name);

  /// Removes what was written (if anything); the target stays as it was.
  void discard();

private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileDescriptor file_;
};

}  // namespace vorn
