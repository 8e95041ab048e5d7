#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testsupport {

/// A fresh folder below the system's temporary folder, named `prefix` and a random
/// number; removed with everything in it when the object goes.
class TemporaryFolder {
public:
  explicit TemporaryFolder(const std::string& prefix) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace testsupport
