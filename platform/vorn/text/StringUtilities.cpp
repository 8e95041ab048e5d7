/*
 * Works on bytes through views: splitting, replacing, case changes and percent coding copy into
 * new strings, while trimming and cutting return narrower views of the input. The private helpers
 * hold the ASCII rules these operations rest on. Percent encoding also escapes `%` itself, so
 * decoding an encoded text gives back the original bytes.
 */
#include "vorn/text/StringUtilities.h"

#include <algorithm>

namespace vorn {

namespace {

constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
constexpr char ESCAPE = '%';
constexpr std::size_t ESCAPE_LENGTH = 3;  // "%" and two digits
// The two cases of an ASCII letter differ in this one bit, 0x20: `A` is 0x41 and `a` is 0x61, so
// one XOR turns either into the other.
constexpr unsigned char CASE_BIT = 'a' - 'A';

/// One of the six ASCII white-space bytes: the blank, and tab to carriage return (9 to 13).
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

/// The value of one hexadecimal digit, or -1 for any other byte.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

template <char First, char Last>
std::string flipCase(std::string_view text) {
  // The range test keeps the XOR one-way; without it, lowering would also turn `a` into `A`.
  std::string result(text);
  for (char& c : result)
    if (c >= First && c <= Last) c = static_cast<char>(static_cast<unsigned char>(c) ^ CASE_BIT);
  return result;
}

}  // namespace

std::vector<std::string> StringUtilities::tokenize(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> pieces;
  std::size_t start = text.find_first_not_of(delimiters);
  while (start != std::string_view::npos) {
    std::size_t end = text.find_first_of(delimiters, start);
    pieces.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
  return pieces;
}

std::string StringUtilities::replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` is found at the search position without advancing it, so the loop below would
  // never end.
  if (from.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, position)) {
    result.append(text.substr(position, found - position));
    result.append(to);
    position = found + from.size();
  }
  result.append(text.substr(position));
  return result;
}

std::string StringUtilities::toUpper(std::string_view text) { return flipCase<'a', 'z'>(text); }

std::string StringUtilities::toLower(std::string_view text) { return flipCase<'A', 'Z'>(text); }

bool StringUtilities::equalsIgnoreCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

std::string_view StringUtilities::trim(std::string_view text) {
  // A plain loop: the reader trims every number it reads, and a search for any of a set
  // of bytes costs several times as much.
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && isWhiteSpace(text[first])) ++first;
  while (end > first && isWhiteSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

std::string_view StringUtilities::cutAtCharacter(std::string_view text, std::size_t most) {
  constexpr unsigned char CONTINUATION_MASK = 0xC0, CONTINUATION_BITS = 0x80;
  if (text.size() <= most) return text;
  // `text[length]` is the first byte dropped, and it exists because `most` is below the size here.
  // With a three-byte character at indexes 1 to 3 and `most` 3, the cut moves from 3 to 1.
  std::size_t length = most;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & CONTINUATION_MASK) == CONTINUATION_BITS) --length;
  return text.substr(0, length);
}

std::string StringUtilities::percentEncode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    // Where `char` is signed, a byte from 0x80 up is negative, and its shifted value would index
    // before the digit table.
    auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      result.push_back(c);
      continue;
    }
    result.push_back(ESCAPE);
    result.push_back(UPPER_HEX_DIGITS[byte >> 4]);
    result.push_back(UPPER_HEX_DIGITS[byte & 0x0F]);
  }
  return result;
}

std::string StringUtilities::percentDecode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test guards both reads ahead: in `a%4` the second digit would lie past the end,
    // so the `%` is copied as it is.
    if (text[i] == ESCAPE && i + ESCAPE_LENGTH <= text.size()) {
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        result.push_back(static_cast<char>(high * 16 + low));
        // Two steps here and one from the loop pass the whole escape, so a decoded `%` is not read
        // again: `%2541` gives `%41`.
        i += ESCAPE_LENGTH - 1;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

}  // namespace vorn
