#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vorn/Export.h"
#include "vorn/system/Replaceable.h"

namespace vorn {

/// What a file operation gives: its value, or the reason it failed (a `std::errc` or
/// system error such as `no_such_file_or_directory` or `no_space_on_device`).
template <class T>
class [[nodiscard]] FileResult {
public:
  FileResult(T value) : value_(std::move(value)) {}
  FileResult(std::error_code error) : error_(error) {}

  explicit operator bool() const { return !error_; }
  std::error_code error() const { return error_; }
  /// The value; empty (default-made) when the operation failed.
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  const T& operator*() const& { return value_; }
  const T* operator->() const { return &value_; }

private:
  T value_{};
  std::error_code error_;
};

/// The file work of the core (cache files, downloads, settings), behind one interface so
/// that a test can make it fail: fill the disk, refuse a write.
///
/// `FileOperations::current()` is the instance the core uses: the real `system()` unless a
/// `ScopedFileOperations` has put another in its place. A test that wants one operation
/// to fail derives from `SystemFileOperations` and overrides that one. Failures come back
/// as values, never as exceptions. The real implementation may be used from any thread.
class VORN_EXPORT FileOperations {
public:
  virtual ~FileOperations() = default;

  /// The whole contents of the file at `path`.
  virtual FileResult<std::string> readFile(const std::filesystem::path& path) const = 0;

  /// Replaces the file at `path` with `contents`, all or nothing: the bytes go to a new
  /// file beside it, which is synced to the disk and then renamed over the old one, and
  /// the folder is synced so that the rename lasts. On a failure before the rename the
  /// new file is removed and the old one is as it was. The folder must exist. Returns an
  /// empty code on success.
  [[nodiscard]] virtual std::error_code writeFile(const std::filesystem::path& path, std::string_view contents) = 0;

  /// Creates `path` and the folders above it that are missing; an existing folder is not
  /// a failure.
  [[nodiscard]] virtual std::error_code createDirectories(const std::filesystem::path& path) = 0;

  /// Removes the file (or empty folder) at `path`; nothing there is not a failure.
  [[nodiscard]] virtual std::error_code removeFile(const std::filesystem::path& path) = 0;
  /// Removes `path` with everything in it; nothing there is not a failure.
  [[nodiscard]] virtual std::error_code removeTree(const std::filesystem::path& path) = 0;
  /// Moves the file at `from` to `to` in one step, replacing a file already at `to`, and
  /// syncs the folder so that the move lasts. Both must be in the same file system.
  [[nodiscard]] virtual std::error_code renameFile(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) = 0;

  /// Makes the files at `paths` last, with the folder entries that name them, as one
  /// group: the writing of every file starts before the first is waited for, so that the
  /// disk takes them together, and several threads wait for them at once, so that the
  /// disk flushes its cache for many files in one go; then each folder from a file's own
  /// up to `root` (when the file lies below it) is synced once, so that renames and
  /// folders made since last. Returns once every file and folder is synced. A file or
  /// folder no longer there is not a failure: nothing of it is left to keep. Returns the
  /// first failure in the order of `paths`, after trying every file.
  [[nodiscard]] virtual std::error_code syncFiles(std::span<const std::filesystem::path> paths,
                                                  const std::filesystem::path& root) = 0;

  /// Sends what was written to the open file `descriptor` to the disk: with `wait`, returns
  /// once its data is there, or the reason the disk refused it; without, only starts the
  /// writing and returns at once, never failing.
  [[nodiscard]] virtual std::error_code syncOpenFile(int descriptor, bool wait) = 0;

  /// The names of the entries of the folder `path` (without "." and ".."), sorted.
  virtual FileResult<std::vector<std::string>> listDirectory(const std::filesystem::path& path) const = 0;

  /// Whether anything (a file, a folder) is at `path`.
  virtual bool exists(const std::filesystem::path& path) const = 0;

  /// The file operations the core uses now.
  static FileOperations& current();
  /// The real file operations.
  static FileOperations& system();
};

extern template class Replaceable<FileOperations>;

inline FileOperations& FileOperations::current() { return Replaceable<FileOperations>::current(); }

/// Makes file operations the current ones for as long as the scope lives (see
/// `Replaceable`).
using ScopedFileOperations = Replaceable<FileOperations>::Scope;

/// The real file operations, on the operating system's calls; open for tests to
/// override single operations.
class VORN_EXPORT SystemFileOperations : public FileOperations {
public:
  FileResult<std::string> readFile(const std::filesystem::path& path) const override;
  [[nodiscard]] std::error_code writeFile(const std::filesystem::path& path, std::string_view contents) override;
  [[nodiscard]] std::error_code createDirectories(const std::filesystem::path& path) override;
  [[nodiscard]] std::error_code removeFile(const std::filesystem::path& path) override;
  [[nodiscard]] std::error_code removeTree(const std::filesystem::path& path) override;
  [[nodiscard]] std::error_code renameFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  [[nodiscard]] std::error_code syncFiles(std::span<const std::filesystem::path> paths,
                                          const std::filesystem::path& root) override;
  [[nodiscard]] std::error_code syncOpenFile(int descriptor, bool wait) override;
  FileResult<std::vector<std::string>> listDirectory(const std::filesystem::path& path) const override;
  bool exists(const std::filesystem::path& path) const override;
};

}  // namespace vorn
