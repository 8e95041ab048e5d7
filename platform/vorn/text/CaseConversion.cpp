/*
 * Folds UTF-8 to lower case in one forward pass that appends to the caller's string: ASCII by
 * arithmetic, other characters by decoding, mapping and encoding them with utf8proc.
 */
#include "vorn/text/CaseConversion.h"

#include <utf8proc.h>

namespace vorn {

std::string convertToLowercase(std::string_view text) {
  std::string lower;
  appendLowercase(lower, text);
  return lower;
}

void appendLowercase(std::string& lower, std::string_view text) {
  // Only for an empty buffer: exact reserves on each append could defeat the string's geometric
  // growth.
  if (lower.empty()) lower.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (at < size) {
    // ASCII needs no table: a run of it is copied folded, in one pass.
    if (bytes[at] < 0x80) {
      utf8proc_ssize_t end = at + 1;
      while (end < size && bytes[end] < 0x80) ++end;
      const std::size_t from = lower.size();
      const auto count = static_cast<std::size_t>(end - at);
      lower.resize(from + count);
      char* out = lower.data() + from;  // bounds held apart, as stores to chars may alias them
      for (std::size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(bytes[at + static_cast<utf8proc_ssize_t>(i)]);
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
      at = end;
      continue;
    }
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codepoint);
    // Copying a single byte guarantees progress and lets decoding resume at the next one.
    if (length <= 0) {
      lower.push_back(static_cast<char>(bytes[at]));
      ++at;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    // The result may differ in length from the source, so `at` advances by `length`, not
    // `written`. "Ü" (C3 9C) decodes to U+00DC, maps to U+00FC and is appended as C3 BC.
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(codepoint), encoded);
    lower.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    at += length;
  }
}

}  // namespace vorn
