#pragma once

#include <cstddef>
#include <filesystem>

#include "vorn/system/FileDescriptor.h"

namespace vorn {

/// The file that a direct download is written to: a hidden file of its own beside the
/// target, which replaces the target only once it is whole and on the disk.
///
/// A cut transfer or a killed process never leaves a truncated file at the target, and a
/// file fetched again keeps the old, good one until the new one is complete. What was
/// written goes when the object goes, unless it was sealed. Moves, never copies; used by
/// one thread at a time, which need not be the one that opened it.
class DownloadFile {
public:
  DownloadFile() = default;
  ~DownloadFile() { discard(); }
  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;

  /// Makes the hidden file beside `target`, and the folders above it that are missing.
  /// False when any of that fails.
  [[nodiscard]] bool open(const std::filesystem::path& target);
  bool isOpen() const { return file_.isValid(); }

  /// Appends all of `data`; false when the disk refuses it.
  [[nodiscard]] bool write(const char* data, std::size_t length);

  /// Syncs the file to the disk, closes it and renames it over the target. False when
  /// one of those fails; the hidden file is then removed and the target is as it was.
  [[nodiscard]] bool seal();

  /// Removes what was written (if anything); the target stays as it was.
  void discard();

private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileDescriptor file_;
};

}  // namespace vorn
