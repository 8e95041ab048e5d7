#include "transport/model/predicate/PredicateScanner.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace transport {

namespace {

using Kind = PredicateTokenKind;

constexpr char BLANK = ' ';
constexpr char LINE_FEED = '\n';
constexpr char APOSTROPHE = '\'';
constexpr char BACKSLASH = '\\';
constexpr char FULL_STOP = '.';
constexpr char WIDE_PREFIX = 'L';
constexpr std::string_view TYPE_KEYWORD_TEXT = "$typeId";

constexpr std::pair<std::string_view, Kind> KEYWORDS[] = {
    {"AND", Kind::AND},
    {"OR", Kind::OR},
    {"NOT", Kind::NOT},
    {"CONTAINS", Kind::CONTAINS},
    {"BEGINSWITH", Kind::BEGINS_WITH},
    {"ENDSWITH", Kind::ENDS_WITH},
};

struct Match {
  Kind kind;
  std::size_t length;
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isLetter(c) || isDigit(c); }

// The character at `index`, or NUL past the end, which no rule accepts.
char charAt(std::string_view text, std::size_t index) { return index < text.size() ? text[index] : '\0'; }

std::size_t skipDigits(std::string_view text, std::size_t index) {
  while (isDigit(charAt(text, index))) ++index;
  return index;
}

// An integer, or a float when a full stop with a digit after it follows the digits.
Match matchNumber(std::string_view rest) {
  const std::size_t digits = skipDigits(rest, 0);
  if (charAt(rest, digits) == FULL_STOP && isDigit(charAt(rest, digits + 1)))
    return {Kind::FLOAT, skipDigits(rest, digits + 1)};
  return {Kind::INTEGER, digits};
}

// An identifier, or the keyword it spells out in full.
Match matchWord(std::string_view rest) {
  std::size_t end = 1;
  for (;;) {
    while (isLetterOrDigit(charAt(rest, end))) ++end;
    if (charAt(rest, end) != FULL_STOP || !isLetter(charAt(rest, end + 1))) break;
    end += 2;
  }
  const std::string_view word = rest.substr(0, end);
  for (const auto& [text, kind] : KEYWORDS) {
    if (word == text) return {kind, end};
  }
  return {Kind::IDENTIFIER, end};
}

// The length of the string token at the start of `rest` (which begins with an apostrophe
// or the L prefix and one), or none when the string is never closed.
std::optional<std::size_t> stringLength(std::string_view rest) {
  std::size_t index = rest.front() == WIDE_PREFIX ? 2 : 1;
  while (index < rest.size()) {
    const char c = rest[index];
    if (c == APOSTROPHE) return index + 1;
    if (c == BACKSLASH) {
      // A backslash takes any next character but a line feed into the string.
      if (charAt(rest, index + 1) == LINE_FEED || index + 1 == rest.size()) return std::nullopt;
      index += 2;
      continue;
    }
    ++index;
  }
  return std::nullopt;
}

Match matchAt(std::string_view rest) {
  const char c = rest.front();
  const bool equalSignFollows = charAt(rest, 1) == '=';
  switch (c) {
    case '!':
      return equalSignFollows ? Match{Kind::NOT_EQUAL, 2} : Match{Kind::ILLEGAL, 1};
    case '=':
      return equalSignFollows ? Match{Kind::EQUAL, 2} : Match{Kind::ILLEGAL, 1};
    case '>':
      return equalSignFollows ? Match{Kind::GREATER_OR_EQUAL, 2} : Match{Kind::GREATER, 1};
    case '<':
      return equalSignFollows ? Match{Kind::LESS_OR_EQUAL, 2} : Match{Kind::LESS, 1};
    case '(':
      return {Kind::OPEN_PARENTHESIS, 1};
    case ')':
      return {Kind::CLOSE_PARENTHESIS, 1};
    case '[':
      return {Kind::OPEN_BRACKET, 1};
    case ']':
      return {Kind::CLOSE_BRACKET, 1};
    default:
      break;
  }
  if (rest.starts_with(TYPE_KEYWORD_TEXT)) return {Kind::TYPE_KEYWORD, TYPE_KEYWORD_TEXT.size()};
  if (isDigit(c)) return matchNumber(rest);
  if (c == APOSTROPHE || (c == WIDE_PREFIX && charAt(rest, 1) == APOSTROPHE)) {
    if (const auto length = stringLength(rest)) return {Kind::STRING, *length};
  }
  if (isLetter(c)) return matchWord(rest);
  return {Kind::ILLEGAL, 1};
}

}  // namespace

PredicateScanner::PredicateScanner(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

PredicateToken PredicateScanner::next() {
  while (position_ < text_.size() && (text_[position_] == BLANK || text_[position_] == LINE_FEED)) ++position_;
  if (position_ == text_.size()) return {Kind::END, {}};
  const std::string_view rest = text_.substr(position_);
  const Match match = matchAt(rest);
  position_ += match.length;
  return {match.kind, rest.substr(0, match.length)};
}

std::int32_t integerTokenValue(std::string_view digits) {
  constexpr std::int64_t LARGEST = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (const char digit : digits) {
    value = value * 10 + (digit - '0');
    if (value > LARGEST) return static_cast<std::int32_t>(LARGEST);
  }
  return static_cast<std::int32_t>(value);
}

float floatTokenValue(std::string_view digits) {
  float value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc::result_out_of_range) return value;
  // Out of range either way: too large when a digit before the full stop is not zero.
  const std::string_view whole = digits.substr(0, digits.find(FULL_STOP));
  const bool large = whole.find_first_not_of('0') != std::string_view::npos;
  return large ? std::numeric_limits<float>::infinity() : 0.0f;
}

std::string stringTokenValue(std::string_view token) {
  const std::size_t opening = token.find(APOSTROPHE);
  if (opening == std::string_view::npos || token.size() < opening + 2) return {};
  const std::string_view inside = token.substr(opening + 1, token.size() - opening - 2);
  std::string value;
  value.reserve(inside.size());
  for (std::size_t index = 0; index < inside.size(); ++index) {
    if (inside[index] == BACKSLASH && index + 1 < inside.size()) ++index;
    value += inside[index];
  }
  return value;
}

}  // namespace transport
