#pragma once

#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// `text` with every letter in lower case by the Unicode character tables ("Übersicht"
/// gives "übersicht"). Bytes that are not valid UTF-8 are kept as they stand. Pure; any
/// thread.
VORN_EXPORT std::string convertToLowercase(std::string_view text);
/// Appends `convertToLowercase(text)` to `out`, for folding many texts into one buffer.
VORN_EXPORT void appendLowercase(std::string& out, std::string_view text);

}  // namespace vorn
