/*
 * Converts colours between text and 32-bit numbers, checking the whole text before any digit is
 * converted.
 */
#include "vorn/style/ColorUtilities.h"

#include <array>
#include <charconv>

namespace vorn {

namespace {
constexpr std::size_t RGB_DIGITS = 6;
constexpr std::size_t ARGB_DIGITS = 8;
constexpr std::uint32_t OPAQUE_ALPHA = 0xFF000000u;
constexpr int HEXADECIMAL = 16;
}  // namespace

std::optional<std::uint32_t> ColorUtilities::parseColor(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != RGB_DIGITS && text.size() != ARGB_DIGITS) return std::nullopt;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  std::uint32_t value = 0;
  // The result needs no check: every character is a hex digit by now, and eight of them just fill
  // 32 bits.
  std::from_chars(text.data(), text.data() + text.size(), value, HEXADECIMAL);
  // "#102030" parses to 0x00102030 and becomes 0xFF102030.
  if (text.size() == RGB_DIGITS) value |= OPAQUE_ALPHA;
  return value;
}

std::string ColorUtilities::formatColor(std::uint32_t argb) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text(1 + ARGB_DIGITS, '#');
  // Fills from the right, lowest four bits at index 8, so index 0 keeps its '#'.
  for (std::size_t i = 0; i < ARGB_DIGITS; ++i) text[ARGB_DIGITS - i] = DIGITS[(argb >> (4 * i)) & 0xF];
  return text;
}

}  // namespace vorn
