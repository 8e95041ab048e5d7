#include "vorn/style/Dimension.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vorn {

namespace {

struct UnitSpelling {
  std::string_view suffix;
  Dimension::Unit unit;
};

constexpr std::array<UnitSpelling, 3> UNIT_SPELLINGS{{
    {"pt", Dimension::Unit::POINTS},
    {"px", Dimension::Unit::PIXELS},
    {"em", Dimension::Unit::EMS},
}};

constexpr std::string_view BLANKS = " \t\n\v\f\r";

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

}  // namespace

std::optional<Dimension> Dimension::fromString(std::string_view text) {
  text = trimBlanks(text);
  Unit unit = Unit::POINTS;
  for (const auto& spelling : UNIT_SPELLINGS) {
    if (text.size() > spelling.suffix.size() && text.ends_with(spelling.suffix)) {
      unit = spelling.unit;
      text.remove_suffix(spelling.suffix.size());
      break;
    }
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return Dimension(value, unit);
}

std::string Dimension::toString() const {
  std::array<char, 32> digits{};
  auto [stop, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value_);
  std::string text(digits.data(), error == std::errc() ? stop : digits.data());
  for (const auto& spelling : UNIT_SPELLINGS)
    if (spelling.unit == unit_) text += spelling.suffix;
  return text;
}

}  // namespace vorn
