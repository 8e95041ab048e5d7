#include "vorn/text/NumberConversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

constexpr std::string_view TRUE_TEXT = "true";
constexpr std::string_view FALSE_TEXT = "false";
constexpr std::string_view NAN_TEXT = "NaN";

// Room for the longest shortest form of a double ("-2.2250738585072014e-308").
constexpr std::size_t FORMAT_BUFFER_SIZE = 32;

// Bounds an exponent far beyond any floating-point range, so that adding to it never
// overflows.
constexpr long long EXPONENT_LIMIT = 1'000'000'000;

/// `text` without white space and without a leading `+`, which `<charconv>` does not take.
/// A `+` followed by another sign stays, so that "+-1" remains unreadable.
std::string_view numberPart(std::string_view text) {
  text = StringUtilities::trim(text);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

template <class Integer>
std::optional<Integer> parseInteger(std::string_view text) {
  text = numberPart(text);
  if (text.empty()) return std::nullopt;
  // A negative number read as unsigned saturates at 0, which `<charconv>` would refuse.
  if constexpr (std::is_unsigned_v<Integer>) {
    if (!text.empty() && text.front() == '-') {
      return isAllDigits(text.substr(1)) ? std::optional<Integer>(0) : std::nullopt;
    }
  }
  Integer value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range)
    return text.front() == '-' ? std::numeric_limits<Integer>::min() : std::numeric_limits<Integer>::max();
  if (error != std::errc()) return std::nullopt;
  return value;
}

/// Whether a decimal number that `<charconv>` found out of range is too large (rather
/// than too small) in magnitude: whether it is at least 1. The number's magnitude is the
/// position of its first non-zero digit relative to the decimal point, plus its exponent.
bool isAtLeastOne(std::string_view number) {
  std::size_t i = (!number.empty() && number.front() == '-') ? 1 : 0;
  long long magnitude = 0;
  bool afterPoint = false;
  bool seenNonZero = false;
  for (; i < number.size(); ++i) {
    char c = number[i];
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!isDigit(c)) break;
    if (seenNonZero) {
      if (!afterPoint && magnitude < EXPONENT_LIMIT) ++magnitude;
    } else if (c != '0') {
      seenNonZero = true;
      if (!afterPoint) magnitude = 1;
    } else if (afterPoint && magnitude > -EXPONENT_LIMIT) {
      --magnitude;
    }
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    std::string_view digits = number.substr(i + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    auto read = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (read.ec == std::errc::result_out_of_range || exponent > EXPONENT_LIMIT) exponent = EXPONENT_LIMIT;
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

template <class Floating>
std::optional<Floating> parseFloating(std::string_view text) {
  text = numberPart(text);
  if (text.empty()) return std::nullopt;
  Floating value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    bool negative = text.front() == '-';
    if (isAtLeastOne(text))
      return negative ? -std::numeric_limits<Floating>::infinity() : std::numeric_limits<Floating>::infinity();
    return negative ? -Floating{0} : Floating{0};
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StringUtilities::toLower(a) == b;
}

template <class Number>
std::string formatNumber(Number value) {
  char buffer[FORMAT_BUFFER_SIZE];
  // The buffer holds the longest form of every type we format, so this cannot fail.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::optional<bool> parseFlag(std::string_view text) {
  text = StringUtilities::trim(text);
  if (text == "1" || equalsIgnoringAsciiCase(text, TRUE_TEXT)) return true;
  if (text == "0" || equalsIgnoringAsciiCase(text, FALSE_TEXT)) return false;
  return std::nullopt;
}

}  // namespace

template <TextConvertible T>
std::optional<T> NumberConversions::parse(std::string_view text) {
  if constexpr (std::is_same_v<T, bool>)
    return parseFlag(text);
  else if constexpr (std::is_integral_v<T>)
    return parseInteger<T>(text);
  else
    return parseFloating<T>(text);
}

template <TextConvertible T>
std::string NumberConversions::format(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::string(value ? TRUE_TEXT : FALSE_TEXT);
  } else {
    if constexpr (std::is_floating_point_v<T>)
      if (std::isnan(value)) return std::string(NAN_TEXT);
    return formatNumber(value);
  }
}

template std::optional<bool> NumberConversions::parse<bool>(std::string_view);
template std::optional<int> NumberConversions::parse<int>(std::string_view);
template std::optional<unsigned> NumberConversions::parse<unsigned>(std::string_view);
template std::optional<float> NumberConversions::parse<float>(std::string_view);
template std::optional<double> NumberConversions::parse<double>(std::string_view);
template std::string NumberConversions::format<bool>(bool);
template std::string NumberConversions::format<int>(int);
template std::string NumberConversions::format<unsigned>(unsigned);
template std::string NumberConversions::format<float>(float);
template std::string NumberConversions::format<double>(double);

}  // namespace vorn
