#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/events/PortableEvent.h"
#include "vorn/net/HttpClientSettings.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/OperationManager.h"
#include "vorn/text/Text.h"

namespace vorn {

class HttpClient;

/// What `ResourceManager::getFileInfo` tells about one path.
struct VORN_EXPORT FileInfo {
  bool exists = false;
  bool isDirectory = false;
  /// In bytes; 0 for a folder or nothing.
  std::uintmax_t size = 0;
};

/// How `ResourceManager::openOutputStream` opens a file: the sum of the flags. The
/// numbers are those the libraries above pass and are kept as they stand; writing
/// without text translation is `WRITE + BINARY` (34).
namespace StreamMode {
inline constexpr int WRITE = 2;
/// Writes go to the end of what is there, in place of replacing it.
inline constexpr int APPEND = 8;
inline constexpr int BINARY = 32;
/// The file must not exist yet: it is created, or the open fails.
inline constexpr int EXCLUSIVE = 64;
}  // namespace StreamMode

/// The one front through which the libraries reach the system: the main thread, the HTTP
/// client, operation queues, files and the texts of their resource bundles.
///
/// A thin front: each part stands in a class of its own (`MainLoop`, `HttpClient`,
/// `OperationManager`, `FileOperations`), and files go through `FileOperations::
/// current()` (all but the streams, which it does not offer), so a test that replaces
/// those reaches every caller. There is one instance for the process, made on first use
/// and never destroyed, so that an object of a library that goes at exit, also after the
/// statics made on first use (a depot kept by a host's global), still reaches it. At exit
/// its HTTP client answers what is still in flight with `HttpFailureCode::CANCELLED` on
/// the main loop, which no longer runs, and stops its threads (`HttpClient::stop`).
///
/// Thread-safe: every operation may be called from any thread unless it says otherwise.
class VORN_EXPORT ResourceManager {
public:
  static std::shared_ptr<ResourceManager> getSharedInstance();

  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // ----- main thread, queues, HTTP

  /// Posts the dispatch of `event` on `dispatcher` to the host's main loop
  /// (`MainLoop::current()`): it runs there in a later round, after what was posted
  /// before, also when posted from the main thread. Both are held until then. An empty
  /// dispatcher or event is ignored.
  void dispatchEventOnMain(std::shared_ptr<EventDispatcher> dispatcher, std::shared_ptr<PortableEvent> event);

  /// Sends `request` through the process's HTTP client (see `HttpClient`); its answer is
  /// delivered on the main thread. An empty handle is ignored.
  void processAsynchronousRequest(std::shared_ptr<NetworkDataEvent> request);
  /// Gives up a request sent with `processAsynchronousRequest`: it is answered
  /// `HttpFailureCode::CANCELLED` instead, once, unless its answer is already on its way.
  void cancelAsynchronousRequest(const std::shared_ptr<NetworkDataEvent>& request);
  /// Gives up requests sent with `processAsynchronousRequest` and returns once none of them
  /// writes a file any more (`HttpClient::cancelAndSettle`): for an owner that goes and
  /// would neither take their files in nor remove them.
  void cancelAsynchronousRequestsAndSettle(std::span<const std::shared_ptr<NetworkDataEvent>> requests);
  /// How many requests sent with `processAsynchronousRequest` are not yet answered (see
  /// `HttpClient::getExchangesInFlight`).
  std::size_t getExchangesInFlight() const;

  /// The HTTP client's limits and trust; they apply to requests sent afterwards.
  void setHttpClientSettings(const HttpClientSettings& settings);
  HttpClientSettings getHttpClientSettings() const;

  /// A new serial queue with its own thread.
  std::shared_ptr<OperationManager> createOperationManager();

  // ----- files

  /// Joins `parts` into one path with "/". The first part is the caller's own folder, a
  /// whole path taken as it is spelled (absolute or not, with or without a closing "/",
  /// "." and ".." included); each later part is one or more names. Refused (empty
  /// result): no parts, an absent or empty part, a NUL character, and in a later part a
  /// name "." or ".." or an empty name (a part that starts or ends with "/", or holds
  /// "//"). So a name taken from a server never leaves the folder it is put in.
  Text getFullyQualifiedFileName(const std::vector<Text>& parts) const;

  /// What is at `path`; an empty handle for an empty path.
  std::shared_ptr<FileInfo> getFileInfo(const Text& path) const;

  /// Replaces the file at `path` with `contents`, all or nothing (see
  /// `FileOperations::writeFile`); with `createFolders`, the folders above it that are
  /// missing are made first. False on any failure, for an empty path or absent contents.
  bool writeToFile(const Text& path, const Text& contents, bool createFolders);

  /// Removes the file at `path`; true when nothing is there afterwards (also when nothing
  /// was), false on failure or for an empty path.
  bool deleteFileAtPath(const Text& path);

  /// Opens the file at `path` for writing, in `mode` (`StreamMode` flags, which must
  /// include WRITE); without APPEND an existing file is emptied first. The folders above
  /// it must exist. An empty handle when it cannot be opened (with EXCLUSIVE also when
  /// the file exists). Written by one thread at a time.
  std::shared_ptr<std::ostream> openOutputStream(const Text& path, int mode);
  /// Flushes and closes a stream from `openOutputStream`; false when any write or the
  /// close failed, or for an empty handle. The stream is unusable afterwards.
  bool closeStream(const std::shared_ptr<std::ostream>& stream);

  // ----- passwords (see `PasswordStore`; the group first, the key second)

  Text getPassword(const Text& group, const Text& key) const;
  bool addPassword(const Text& group, const Text& key, const Text& password);
  bool deletePassword(const Text& group, const Text& key);

  // ----- resources

  /// The English text `key` of the resource bundle `bundle`; an empty handle for a
  /// bundle or key that does not exist. The bundle "transport" holds the warning texts
  /// ("warning.timeout.txt", ...).
  Text getString(std::string_view bundle, std::string_view key) const;

  /// The user's locale as language and region ("de_CH"), from the environment
  /// (LC_ALL, LC_MESSAGES, LANG), without encoding or modifier; "en_US" when none is set
  /// or it is "C" or "POSIX".
  Text getSystemLocaleName() const;

private:
  ResourceManager();

  std::unique_ptr<HttpClient> http_;
};

}  // namespace vorn
