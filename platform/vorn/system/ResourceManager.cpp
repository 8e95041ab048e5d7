#include "vorn/system/ResourceManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>

#include "vorn/net/HttpClient.h"
#include "vorn/system/FileDescriptor.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/PasswordStore.h"
#include "vorn/system/ResourceBundles.h"

namespace vorn {

namespace {

constexpr std::string_view DEFAULT_LOCALE = "en_US";
constexpr const char* LOCALE_VARIABLES[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

/// Whether `part` is the whole path of a folder that the caller chose: any spelling the
/// file system takes, "./", ".." and doubled slashes included.
bool isWholePath(std::string_view part) { return !part.empty() && part.find('\0') == std::string_view::npos; }

/// Whether `part`, split at "/", holds only proper names, so that it stays inside the
/// folder it is put in.
bool hasOnlyProperNames(std::string_view part) {
  if (part.empty() || part.find('\0') != std::string_view::npos) return false;
  for (;;) {
    std::size_t slash = part.find('/');
    std::string_view name = part.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    part.remove_prefix(slash + 1);
  }
}

/// Creates the file `path` that must not exist yet; false when it exists or cannot be made.
bool createNewFile(const std::string& path) {
  constexpr mode_t NEW_FILE_PERMISSIONS = 0600;
  FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_PERMISSIONS));
  return created.isValid() && created.close();
}

}  // namespace

std::shared_ptr<ResourceManager> ResourceManager::getSharedInstance() {
  // Never destroyed, as the main loop is not: a host's object that goes at exit after the
  // statics made on first use (a depot kept by a global, which lets its downloads go and
  // ends its requests as it goes) still finds the instance. Only the HTTP client's
  // threads end at exit, where they would otherwise go on through the end of the
  // process; what is still in flight is answered on the loop, which no longer runs.
  static const auto* const instance = new std::shared_ptr<ResourceManager>(new ResourceManager());
  struct StopAtExit {
    ResourceManager& resources;
    ~StopAtExit() { resources.http_->stop(); }
  };
  static const StopAtExit stopAtExit{**instance};
  return *instance;
}

ResourceManager::ResourceManager() : http_(std::make_unique<HttpClient>(MainLoop::current())) {}

ResourceManager::~ResourceManager() = default;

void ResourceManager::dispatchEventOnMain(std::shared_ptr<EventDispatcher> dispatcher,
                                          std::shared_ptr<PortableEvent> event) {
  if (!dispatcher || !event) return;
  MainLoop::current().post([dispatcher = std::move(dispatcher), event = std::move(event)]() mutable {
    dispatcher->dispatchEvent(std::move(event));
  });
}

void ResourceManager::processAsynchronousRequest(std::shared_ptr<NetworkDataEvent> request) {
  http_->send(std::move(request));
}

void ResourceManager::cancelAsynchronousRequest(const std::shared_ptr<NetworkDataEvent>& request) {
  http_->cancel(request);
}

void ResourceManager::cancelAsynchronousRequestsAndSettle(std::span<const std::shared_ptr<NetworkDataEvent>> requests) {
  http_->cancelAndSettle(requests);
}

std::size_t ResourceManager::getExchangesInFlight() const { return http_->getExchangesInFlight(); }

void ResourceManager::setHttpClientSettings(const HttpClientSettings& settings) { http_->setSettings(settings); }

HttpClientSettings ResourceManager::getHttpClientSettings() const { return http_->getSettings(); }

std::shared_ptr<OperationManager> ResourceManager::createOperationManager() {
  return std::make_shared<OperationManager>();
}

Text ResourceManager::getFullyQualifiedFileName(const std::vector<Text>& parts) const {
  if (parts.empty()) return nullptr;
  std::string path;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    const bool isFirst = at == 0;
    if (!parts[at] || !(isFirst ? isWholePath(*parts[at]) : hasOnlyProperNames(*parts[at]))) return nullptr;
    if (!isFirst && !path.ends_with('/')) path.push_back('/');
    path.append(*parts[at]);
  }
  return makeText(std::move(path));
}

std::shared_ptr<FileInfo> ResourceManager::getFileInfo(const Text& path) const {
  if (textView(path).empty()) return nullptr;
  auto info = std::make_shared<FileInfo>();
  info->exists = FileOperations::current().exists(*path);
  if (!info->exists) return info;
  std::error_code error;
  auto status = std::filesystem::status(*path, error);
  info->isDirectory = !error && std::filesystem::is_directory(status);
  if (!error && std::filesystem::is_regular_file(status)) {
    auto size = std::filesystem::file_size(*path, error);
    info->size = error ? 0 : size;
  }
  return info;
}

bool ResourceManager::writeToFile(const Text& path, const Text& contents, bool createFolders) {
  if (textView(path).empty() || !contents) return false;
  FileOperations& files = FileOperations::current();
  const std::filesystem::path target(*path);
  if (createFolders && target.has_parent_path() && files.createDirectories(target.parent_path())) return false;
  return !files.writeFile(target, *contents);
}

Text ResourceManager::getPassword(const Text& group, const Text& key) const {
  return PasswordStore::current().getPassword(group, key);
}

bool ResourceManager::addPassword(const Text& group, const Text& key, const Text& password) {
  return PasswordStore::current().addPassword(group, key, password);
}

bool ResourceManager::deletePassword(const Text& group, const Text& key) {
  return PasswordStore::current().deletePassword(group, key);
}

bool ResourceManager::deleteFileAtPath(const Text& path) {
  if (textView(path).empty()) return false;
  return !FileOperations::current().removeFile(*path);
}

std::shared_ptr<std::ostream> ResourceManager::openOutputStream(const Text& path, int mode) {
  if (textView(path).empty() || (mode & StreamMode::WRITE) == 0) return nullptr;
  if ((mode & StreamMode::EXCLUSIVE) != 0 && !createNewFile(*path)) return nullptr;
  std::ios::openmode open = std::ios::out;
  open |= (mode & StreamMode::APPEND) != 0 ? std::ios::app : std::ios::trunc;
  if ((mode & StreamMode::BINARY) != 0) open |= std::ios::binary;
  auto stream = std::make_shared<std::ofstream>(*path, open);
  if (!stream->is_open()) return nullptr;
  return stream;
}

bool ResourceManager::closeStream(const std::shared_ptr<std::ostream>& stream) {
  auto* file = dynamic_cast<std::ofstream*>(stream.get());
  if (file == nullptr) return false;
  file->flush();
  const bool written = file->good();
  file->close();
  return written && !file->fail();
}

Text ResourceManager::getString(std::string_view bundle, std::string_view key) const {
  std::string_view text = findBundleString(bundle, key);
  return text.empty() ? nullptr : makeText(text);
}

Text ResourceManager::getSystemLocaleName() const {
  for (const char* variable : LOCALE_VARIABLES) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string_view name(value);
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") break;
    return makeText(name);
  }
  return makeText(DEFAULT_LOCALE);
}

}  // namespace vorn
