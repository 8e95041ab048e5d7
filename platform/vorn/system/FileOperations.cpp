#include "vorn/system/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vorn/system/FileDescriptor.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the process's umask, as for any new file
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr std::size_t READ_CHUNK = 64 * 1024;
/// Files a group sync holds open at once, well below the usual limit of descriptors.
constexpr std::size_t SYNC_GROUP_FILES = 256;
/// Threads that wait for the disk at once in a group sync. Each sync of a file whose
/// journal entry is already on the disk still waits for a flush of the disk's cache; the
/// disk serves the flushes that wait together as one, so that a thousand files take
/// tens of flushes instead of a thousand. The threads wait and use no processor.
constexpr std::size_t SYNC_THREADS = 16;

std::error_code lastError() { return {errno, std::system_category()}; }

/// The new file that `writeFile` fills beside its target; removed when it goes, unless
/// it was renamed into place.
class TemporaryFile {
public:
  /// Creates a file of a name no one else uses in `folder`, derived from `name`.
  static FileResult<TemporaryFile> create(const fs::path& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
      fs::path path =
          folder / ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
      FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE));
      if (file.isValid()) return TemporaryFile(std::move(path), std::move(file));
      if (errno != EEXIST) return lastError();
    }
    return std::make_error_code(std::errc::file_exists);
  }

  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}
  ~TemporaryFile() { discard(); }

  /// Gives the file the permissions of the file it will replace, so that replacing a
  /// private file does not widen who may read it.
  std::error_code keepModeOf(const fs::path& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) return {};
    if (::fchmod(file_.get(), existing.st_mode & 07777) != 0) return lastError();
    return {};
  }

  std::error_code write(std::string_view contents) {
    while (!contents.empty()) {
      ssize_t written = ::write(file_.get(), contents.data(), contents.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  /// Makes the contents last and closes the file.
  std::error_code finish() {
    if (::fsync(file_.get()) != 0) return lastError();
    if (!file_.close()) return lastError();
    return {};
  }

  std::error_code renameTo(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return lastError();
    path_.clear();
    return {};
  }

private:
  TemporaryFile(fs::path path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {}

  void discard() {
    file_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  fs::path path_;
  FileDescriptor file_;
};

/// Makes a rename in `folder` last. A file system that cannot sync a folder says so with
/// EINVAL; it orders its renames by itself, so that is no failure.
std::error_code syncFolder(const fs::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isValid()) return lastError();
  if (::fsync(directory.get()) != 0 && errno != EINVAL) return lastError();
  return {};
}

/// Runs `work(0)` to `work(count - 1)`, each once, on up to `SYNC_THREADS` threads (the
/// calling one among them), and returns when all are done. Where no further thread can
/// be had, fewer do the work.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto serve = [&] {
    for (std::size_t at = next++; at < count; at = next++) work(at);
  };
  std::vector<std::thread> others;
  const std::size_t wanted = std::min(count, SYNC_THREADS);
  others.reserve(wanted);
  for (std::size_t started = 1; started < wanted; ++started) {
    try {
      others.emplace_back(serve);
    } catch (const std::system_error&) {
      break;
    }
  }
  serve();
  for (std::thread& other : others) other.join();
}

/// The first of `errors`, in the order of the files they belong to.
std::error_code firstOf(const std::vector<std::error_code>& errors) {
  for (const std::error_code& error : errors)
    if (error) return error;
  return {};
}

/// Syncs one group of files: the writing of all of them starts first, so that waiting
/// for the first lets the disk take the rest in the same commit of its journal, and
/// several threads wait for them together.
std::error_code syncGroup(std::span<const fs::path> paths) {
  std::vector<std::error_code> errors(paths.size());
  std::vector<std::pair<std::size_t, FileDescriptor>> files;
  files.reserve(paths.size());
  for (std::size_t at = 0; at < paths.size(); ++at) {
    FileDescriptor file(::open(paths[at].c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isValid()) {
      if (errno != ENOENT) errors[at] = lastError();
      continue;
    }
    (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    files.emplace_back(at, std::move(file));
  }
  runInParallel(files.size(), [&](std::size_t at) {
    if (::fdatasync(files[at].second.get()) != 0) errors[files[at].first] = lastError();
  });
  return firstOf(errors);
}

/// The folders whose entries name `paths`: each file's folder and those above it up to
/// `root`, each once, deepest first.
std::vector<fs::path> foldersOf(std::span<const fs::path> paths, fs::path root) {
  root = root.lexically_normal();
  if (!root.has_filename()) root = root.parent_path();  // "a/b/" names the folder b
  std::vector<fs::path> folders;
  for (const fs::path& path : paths) {
    fs::path folder = path.lexically_normal().parent_path();
    const auto [rootEnd, folderAt] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
    const bool belowRoot = !root.empty() && rootEnd == root.end();
    for (;;) {
      if (folder.empty() || std::find(folders.begin(), folders.end(), folder) != folders.end()) break;
      folders.push_back(folder);
      if (!belowRoot || folder == root || folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
  }
  std::sort(folders.begin(), folders.end(), [](const fs::path& left, const fs::path& right) {
    return std::distance(left.begin(), left.end()) > std::distance(right.begin(), right.end());
  });
  return folders;
}

}  // namespace

template class Replaceable<FileOperations>;

FileOperations& FileOperations::system() {
  static SystemFileOperations operations;
  return operations;
}

FileResult<std::string> SystemFileOperations::readFile(const fs::path& path) const {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isValid()) return lastError();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return lastError();
  std::string contents;
  contents.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
  char buffer[READ_CHUNK];
  for (;;) {
    ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

std::error_code SystemFileOperations::writeFile(const fs::path& path, std::string_view contents) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::is_a_directory);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  auto temporary = TemporaryFile::create(folder, name);
  if (!temporary) return temporary.error();
  TemporaryFile file = std::move(temporary).value();
  if (auto error = file.keepModeOf(path)) return error;
  if (auto error = file.write(contents)) return error;
  if (auto error = file.finish()) return error;
  if (auto error = file.renameTo(path)) return error;
  return syncFolder(folder);
}

std::error_code SystemFileOperations::createDirectories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return error;
}

std::error_code SystemFileOperations::removeFile(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return error;
}

std::error_code SystemFileOperations::removeTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return error;
}

std::error_code SystemFileOperations::renameFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
  fs::path folder = to.parent_path();
  return syncFolder(folder.empty() ? fs::path(".") : folder);
}

std::error_code SystemFileOperations::syncFiles(std::span<const fs::path> paths, const fs::path& root) {
  std::error_code first;
  for (std::size_t at = 0; at < paths.size(); at += SYNC_GROUP_FILES) {
    const std::error_code error = syncGroup(paths.subspan(at, std::min(SYNC_GROUP_FILES, paths.size() - at)));
    if (error && !first) first = error;
  }
  // The folders wait for their flushes together too.
  const std::vector<fs::path> folders = foldersOf(paths, root);
  std::vector<std::error_code> errors(folders.size());
  runInParallel(folders.size(), [&](std::size_t at) {
    const std::error_code error = syncFolder(folders[at]);
    if (error != std::errc::no_such_file_or_directory) errors[at] = error;
  });
  return first ? first : firstOf(errors);
}

std::error_code SystemFileOperations::syncOpenFile(int descriptor, bool wait) {
  if (!wait) {
    (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
  }
  return ::fdatasync(descriptor) != 0 ? lastError() : std::error_code{};
}

FileResult<std::vector<std::string>> SystemFileOperations::listDirectory(const fs::path& path) const {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  if (error) return error;
  std::sort(names.begin(), names.end());
  return names;
}

bool SystemFileOperations::exists(const fs::path& path) const {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace vorn
