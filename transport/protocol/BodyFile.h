#pragma once

#include <filesystem>
#include <string_view>

namespace transport {

/// The temporary files that hold request bodies: one per request, made with exclusive
/// create in the body folder so that two requests never share one, and removed by
/// whoever holds the request when its answer comes, when it is reset for a retry, or
/// when it is dropped. Any thread.
namespace BodyFile {

/// The folder below the cache directory that holds them.
inline constexpr std::string_view FOLDER_NAME = "serialization";

/// Writes `contents` to a new file of its own in `folder` (made when missing) and
/// answers its path; an empty path when it could not be written whole (nothing is left
/// behind then).
std::filesystem::path write(const std::filesystem::path& folder, std::string_view contents);

/// Removes the file, if any; an empty path does nothing.
void remove(const std::filesystem::path& file);

}  // namespace BodyFile

}  // namespace transport
