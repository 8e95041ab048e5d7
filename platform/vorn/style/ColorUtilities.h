#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// Colours as 32-bit ARGB values (alpha in the top byte), and their text form.
/// Pure functions; any thread.
class VORN_EXPORT ColorUtilities {
public:
  ColorUtilities() = delete;

  /// "#AARRGGBB", or "#RRGGBB" with alpha FF; hexadecimal digits of either case. Anything
  /// else (no '#', another length, a non-digit, blanks) gives no value.
  static std::optional<std::uint32_t> parseColor(std::string_view text);
  /// "#AARRGGBB" in upper case.
  static std::string formatColor(std::uint32_t argb);
};

}  // namespace vorn
