#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorn {

/// The shared, immutable string that properties, events and models pass around.
/// An empty handle means "no text", which differs from an empty string.
using Text = std::shared_ptr<const std::string>;

inline Text makeText(std::string value) { return std::make_shared<const std::string>(std::move(value)); }
inline Text makeText(std::string_view value) { return std::make_shared<const std::string>(value); }
inline Text makeText(const char* value) { return std::make_shared<const std::string>(value); }

/// Texts are equal when both are absent or both hold the same characters.
inline bool textEquals(const Text& a, const Text& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

/// The characters of a text; an absent text reads as empty.
inline std::string_view textView(const Text& text) { return text ? std::string_view(*text) : std::string_view(); }

}  // namespace vorn
