/*
 * Walks the input front to back, one decoded UTF-8 sequence per turn, and appends the sequence's
 * own bytes, an escape or a replacement character. The decoder signals failure by a length of 0
 * and not by the code, since U+0000 is a valid code point. Each turn removes at least one byte, so
 * the loop ends on any input.
 */
#include "vorn/text/PrintableText.h"

#include <cstdint>
#include <utility>

namespace vorn {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
constexpr char32_t FIRST_C1 = 0x80, LAST_C1 = 0x9F, DELETE = 0x7F, FIRST_PRINTABLE = 0x20;
constexpr char32_t FIRST_SURROGATE = 0xD800, LAST_SURROGATE = 0xDFFF, LAST_CODE_POINT = 0x10FFFF;

/// The code point of the UTF-8 sequence at the start of `text` and its length; length 0
/// when the sequence is not valid.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  // `least` is the smallest code that needs this many bytes and exposes overlong forms: C0 AF
  // decodes to 0x2F, below 0x80, and is refused.
  char32_t code = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > LAST_CODE_POINT || (code >= FIRST_SURROGATE && code <= LAST_SURROGATE)) return {0, 0};
  return {code, length};
}

void appendCode(std::string& out, const char* prefix, char32_t code, int digits) {
  constexpr char HEX[] = "0123456789abcdef";
  out.append(prefix);
  // Highest digit first: for 0x9B and four digits the shifts 12, 8, 4 and 0 give `009b`.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(HEX[(code >> shift) & 0xF]);
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto [code, length] = decode(text);
    if (length == 0) {
      out.append(REPLACEMENT_CHARACTER);
      // Only one byte goes, so a valid character right after a broken sequence survives: E2 82 41
      // gives two replacement characters, then `A`.
      text.remove_prefix(1);
      continue;
    }
    if (code == '\n') {
      out.append("\\n");
    } else if (code == '\t') {
      out.append("\\t");
    } else if (code == '\r') {
      out.append("\\r");
    } else if (code < FIRST_PRINTABLE || code == DELETE) {
      appendCode(out, "\\x", code, 2);
    } else if (code >= FIRST_C1 && code <= LAST_C1) {
      appendCode(out, "\\u", code, 4);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace vorn
