#include "transport/protocol/BodyFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "vorn/system/FileOperations.h"

namespace transport::BodyFile {

namespace {

constexpr int MAX_NAME_ATTEMPTS = 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string candidateName() {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return "body-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + "-" +
         std::to_string(random() & 0xffffffffu) + ".xml";
}

}  // namespace

std::filesystem::path write(const std::filesystem::path& folder, std::string_view contents) {
  if (folder.empty()) return {};
  if (vorn::FileOperations::current().createDirectories(folder)) return {};
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    std::filesystem::path file = folder / candidateName();
    // "x": exclusive create, so a name that someone else holds is never written over.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) {
      if (errno == EEXIST) continue;
      return {};
    }
    const bool whole = std::fwrite(contents.data(), 1, contents.size(), out.get()) == contents.size();
    const bool closed = std::fclose(out.release()) == 0;
    if (whole && closed) return file;
    BodyFile::remove(file);
    return {};
  }
  return {};
}

void remove(const std::filesystem::path& file) {
  if (file.empty()) return;
  // A file that cannot be removed is left for the folder's next clean-up; there is no
  // one to tell.
  (void)vorn::FileOperations::current().removeFile(file);
}

}  // namespace transport::BodyFile
