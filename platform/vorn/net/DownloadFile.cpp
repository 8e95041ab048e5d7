#include "vorn/net/DownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "vorn/system/FileOperations.h"
#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

/// What mkostemps replaces by a unique name, and the ending that marks the hidden file.
constexpr std::string_view UNIQUE_PART = ".XXXXXX";
constexpr std::string_view TEMPORARY_ENDING = ".partial";
/// The longest file name that a file system takes, in bytes.
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
/// The longest part of the target's name that the hidden name carries, so that the
/// hidden name fits wherever the target's name does.
constexpr std::size_t MAX_CARRIED_NAME_BYTES = MAX_FILE_NAME_BYTES - 1 - UNIQUE_PART.size() - TEMPORARY_ENDING.size();

/// Removes the folders from `deepest` up to `highest`, deepest first, as far as they are
/// empty; nothing without `highest`.
void removeEmptyFolders(const std::filesystem::path& deepest, const std::filesystem::path& highest) {
  if (highest.empty()) return;
  std::error_code error;
  for (std::filesystem::path folder = deepest; !folder.empty(); folder = folder.parent_path()) {
    // Only an empty folder goes: another file put there meanwhile keeps it.
    if (!std::filesystem::remove(folder, error) || error || folder == highest) break;
  }
}

}  // namespace

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)),
      firstFolderMade_(std::exchange(other.firstFolderMade_, {})),
      files_(std::exchange(other.files_, nullptr)),
      deferredFiles_(std::exchange(other.deferredFiles_, nullptr)),
      deferredBody_(std::exchange(other.deferredBody_, {})),
      entrusted_(std::exchange(other.entrusted_, nullptr)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
  if (this == &other) return *this;
  discard();
  target_ = std::move(other.target_);
  temporary_ = std::exchange(other.temporary_, {});
  file_ = std::move(other.file_);
  firstFolderMade_ = std::exchange(other.firstFolderMade_, {});
  files_ = std::exchange(other.files_, nullptr);
  deferredFiles_ = std::exchange(other.deferredFiles_, nullptr);
  deferredBody_ = std::exchange(other.deferredBody_, {});
  entrusted_ = std::exchange(other.entrusted_, nullptr);
  return *this;
}

DownloadFile DownloadFile::deferred(std::filesystem::path target, FileOperations& files, std::string body) {
  DownloadFile file;
  file.target_ = std::move(target);
  file.deferredFiles_ = &files;
  file.deferredBody_ = std::move(body);
  return file;
}

bool DownloadFile::open(const std::filesystem::path& target, FileOperations& files) {
  discard();
  const std::filesystem::path folder = target.parent_path();
  if (target.filename().empty()) return false;
  // Known from the start, so that the folders made go again when the file cannot be.
  target_ = target;
  files_ = &files;
  firstFolderMade_.clear();
  for (std::filesystem::path missing = folder;
       !missing.empty() && missing.has_relative_path() && !files.exists(missing); missing = missing.parent_path())
    firstFolderMade_ = missing;
  if (!folder.empty() && files.createDirectories(folder)) return false;
  // A hidden name of its own beside the target, so that the rename stays on one file
  // system and two downloads of one target never write into each other.
  std::string hidden(".");
  hidden.append(carriedNameOf(target.filename().native())).append(UNIQUE_PART).append(TEMPORARY_ENDING);
  std::string pattern = (folder / hidden).string();
  file_.reset(::mkostemps(pattern.data(), static_cast<int>(TEMPORARY_ENDING.size()), O_CLOEXEC));
  if (!file_.isValid()) return false;
  temporary_ = pattern;
  return true;
}

void DownloadFile::entrustTo(SealGate& gate) {
  if (!isOpen()) return;
  std::lock_guard lock(gate.mutex);
  gate.left_ = {temporary_, target_.parent_path(), firstFolderMade_};
  entrusted_ = &gate;
}

bool DownloadFile::write(const char* data, std::size_t length) {
  // Goes on after short writes and signals.
  while (length > 0) {
    const ssize_t written = ::write(file_.get(), data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool DownloadFile::seal(bool sync, FileDescriptor* replaced, SealGate* gate) {
  if (entrusted_ != nullptr) gate = entrusted_;
  // A deferred body's file and folders are made only under the gate, held from its check
  // through the rename: a withdraw either comes first, and nothing is made, or waits until
  // the file is in place, so that nothing appears once the withdraw has returned. An open
  // file, made as its body came, takes the gate only for its rename, and its sync never
  // holds up a withdraw; entrusted to the gate, it is removed by the withdraw itself.
  FileDescriptor closing;  // closed once the gate is let go, when the file is given up
  std::unique_lock<std::mutex> placing;
  // A failed or withdrawn seal leaves nothing: the file goes, with the folders it made,
  // under the gate, where a withdraw may have removed them first.
  const auto fail = [&] {
    if (gate != nullptr && !placing.owns_lock()) placing.lock();
    giveUp(closing);
    return false;
  };
  if (gate != nullptr) {
    placing = std::unique_lock(gate->mutex);
    if (gate->withdrawn) return fail();
    if (deferredFiles_ == nullptr) placing.unlock();
  }
  if (deferredFiles_ != nullptr) {
    FileOperations& files = *deferredFiles_;
    const std::string body = std::exchange(deferredBody_, {});
    const std::filesystem::path target = target_;
    if (!open(target, files) || !write(body.data(), body.size())) return fail();
  }
  if (!file_.isValid()) return fail();
  // Synced, the data reaches the disk before the rename can, so that after a power cut
  // the target is the old file or the whole new one, never an empty or a torn one.
  // Unsynced, its writing is still started here: a rename over an older file would
  // otherwise write it out itself, holding the folder, where every other file of the
  // folder waits.
  if (files_->syncOpenFile(file_.get(), sync) || !file_.close()) return fail();
  // A path descriptor reads nothing and blocks on nothing; it keeps the old file's inode
  // alive, so the rename only takes its name.
  FileDescriptor old;
  // Withdrawn meanwhile, the file goes with the folders it made; otherwise the rename
  // happens under the gate, so that whoever withdraws the seal now waits for it.
  if (gate != nullptr && !placing.owns_lock()) {
    placing.lock();
    if (gate->withdrawn) return fail();
  }
  if (replaced != nullptr) old.reset(::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) return fail();
  temporary_.clear();
  if (entrusted_ != nullptr) {
    entrusted_->left_ = {};  // in place: nothing of it is left to remove
    entrusted_ = nullptr;
  }
  if (replaced != nullptr) *replaced = std::move(old);
  return true;
}

std::string_view DownloadFile::carriedNameOf(std::string_view targetName) {
  // Cut where a character starts, so that the hidden name stays as readable as the target's;
  // a name of no character start keeps its first byte, as a hidden name carries one at least.
  const std::string_view carried = StringUtilities::cutAtCharacter(targetName, MAX_CARRIED_NAME_BYTES);
  return carried.empty() ? targetName.substr(0, 1) : carried;
}

std::filesystem::path DownloadFile::freshHiddenPathOf(const std::filesystem::path& target) {
  // The letters that mkostemps draws the unique part from.
  static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr int ATTEMPTS = 100;
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
  std::filesystem::path hidden;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::string name(".");
    name.append(carriedNameOf(target.filename().native())).push_back('.');
    for (std::size_t letter = 1; letter < UNIQUE_PART.size(); ++letter) name.push_back(LETTERS[pick(random)]);
    name.append(TEMPORARY_ENDING);
    hidden = target.parent_path() / name;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(hidden, error))) break;
  }
  return hidden;
}

std::string_view DownloadFile::targetNameOf(std::string_view name) {
  // "." NAME ".XXXXXX" ".partial", NAME not empty.
  const std::size_t least = 2 + UNIQUE_PART.size() + TEMPORARY_ENDING.size();
  if (name.size() < least || name.front() != '.' || !name.ends_with(TEMPORARY_ENDING)) return {};
  name.remove_suffix(TEMPORARY_ENDING.size());
  if (name[name.size() - UNIQUE_PART.size()] != '.') return {};
  return name.substr(1, name.size() - 1 - UNIQUE_PART.size());
}

void DownloadFile::giveUp(FileDescriptor& closing) {
  closing = std::move(file_);
  if (entrusted_ != nullptr) {
    // Whoever gives the file up first, its seal or a withdraw, removes what it left.
    entrusted_->left_.remove();
    entrusted_ = nullptr;
  } else {
    SealGate::Left{temporary_, target_.parent_path(), firstFolderMade_}.remove();
  }
  temporary_.clear();
  firstFolderMade_.clear();
  removeWritten();  // what is left: a deferred body
}

void DownloadFile::discard() {
  if (entrusted_ == nullptr) {
    removeWritten();
    return;
  }
  FileDescriptor closing;
  std::lock_guard lock(entrusted_->mutex);
  giveUp(closing);
}

void DownloadFile::removeWritten() {
  deferredFiles_ = nullptr;
  deferredBody_.clear();
  file_.reset();
  if (temporary_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
  temporary_.clear();
}

void SealGate::withdraw() {
  std::lock_guard lock(mutex);
  withdrawn = true;
  left_.remove();
}

void SealGate::Left::remove() {
  if (!file.empty()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  removeEmptyFolders(folder, firstFolder);
  *this = {};
}

}  // namespace vorn
