#include "vorn/xml/XmlEscape.h"

#include <cstdint>
#include <cstring>

namespace vorn {
namespace {

/// The length of the well-formed UTF-8 sequence that starts at `at` (a byte of 0x80 or
/// more), or 0 when the bytes there are not one. The ranges are those of the Unicode
/// standard's table of well-formed byte sequences.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto within = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  unsigned lead = byte(0);
  unsigned second = byte(1);
  if (within(lead, 0xC2, 0xDF)) return within(second, 0x80, 0xBF) ? 2 : 0;
  std::size_t length = 0;
  if (lead == 0xE0) {
    length = within(second, 0xA0, 0xBF) ? 3 : 0;
  } else if (lead == 0xED) {  // no surrogates
    length = within(second, 0x80, 0x9F) ? 3 : 0;
  } else if (within(lead, 0xE1, 0xEF)) {
    length = within(second, 0x80, 0xBF) ? 3 : 0;
  } else if (lead == 0xF0) {
    length = within(second, 0x90, 0xBF) ? 4 : 0;
  } else if (within(lead, 0xF1, 0xF3)) {
    length = within(second, 0x80, 0xBF) ? 4 : 0;
  } else if (lead == 0xF4) {  // nothing beyond U+10FFFF
    length = within(second, 0x80, 0x8F) ? 4 : 0;
  }
  for (std::size_t i = 2; i < length; ++i)
    if (!within(byte(i), 0x80, 0xBF)) return 0;
  return length;
}

/// U+FFFE and U+FFFF, which XML does not allow though they are well-formed UTF-8.
bool isNonCharacter(std::string_view sequence) { return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF"; }

std::string_view replacementFor(unsigned char c, XmlEscape form) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\r':
      return "&#13;";
    case '\t':
      return form == XmlEscape::Attribute ? "&#9;" : std::string_view();
    case '\n':
      return form == XmlEscape::Attribute ? "&#10;" : std::string_view();
    default:
      return {};
  }
}

constexpr unsigned char FIRST_PRINTABLE_BYTE = 0x20;

}  // namespace

void appendEscapedXml(std::string& out, std::string_view text, XmlEscape form) {
  out.reserve(out.size() + text.size());
  // Bytes that stay as they are gather into a run, copied in one piece.
  std::size_t run = 0;
  std::size_t i = 0;
  auto endRun = [&] { out.append(text.data() + run, i - run); };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = utf8SequenceLength(text, i);
      if (length != 0 && !isNonCharacter(text.substr(i, length))) {
        i += length;
        continue;
      }
      endRun();
      i += length != 0 ? length : 1;
      run = i;
      continue;
    }
    std::string_view replacement = replacementFor(c, form);
    bool plain = replacement.empty() && (c >= FIRST_PRINTABLE_BYTE || c == '\t' || c == '\n');
    if (plain) {
      ++i;
      continue;
    }
    endRun();
    out.append(replacement);  // empty for a control character, which is dropped
    run = ++i;
  }
  endRun();
}

std::optional<std::size_t> findMalformedUtf8(std::string_view text) {
  constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII eight bytes at a time, which is nearly all of a document.
    std::uint64_t word = 0;
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & HIGHS) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

Text createStringByEscapingXMLChars(const Text& text) {
  if (!text) return nullptr;
  return makeText(escapeXml(*text, XmlEscape::Text));
}

}  // namespace vorn
