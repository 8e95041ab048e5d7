#include "vorn/style/Dimension.h"

#include <array>
#include <charconv>
#include <cmath>

#include "vorn/text/NumberConversions.h"
#include "vorn/text/StringUtilities.h"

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

// Room for the longest fixed form of a finite float: 39 integer digits, or a point and 45
// decimals of the smallest subnormal, with a sign.
constexpr std::size_t FIXED_BUFFER_SIZE = 64;

}  // namespace

std::optional<Dimension> Dimension::fromString(std::string_view text) {
  text = StringUtilities::trim(text);
  Unit unit = Unit::POINTS;
  for (const auto& spelling : UNIT_SPELLINGS) {
    if (text.ends_with(spelling.suffix)) {
      unit = spelling.unit;
      text.remove_suffix(spelling.suffix.size());
      break;
    }
  }
  // The number must touch its unit and be a plain decimal: no blanks, no exponent.
  if (text.empty() || text != StringUtilities::trim(text) || text.find_first_of("eE") != std::string_view::npos)
    return std::nullopt;
  const std::optional<float> value = NumberConversions::parse<float>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return Dimension(*value, unit);
}

float Dimension::inPoints() const {
  constexpr float POINTS_PER_PIXEL = 0.75f;
  constexpr float POINTS_PER_EM = 12.0f;
  switch (unit_) {
    case Unit::PIXELS:
      return value_ * POINTS_PER_PIXEL;
    case Unit::EMS:
      return value_ * POINTS_PER_EM;
    case Unit::POINTS:
      break;
  }
  return value_;
}

std::string Dimension::toString() const {
  // Fixed notation, since `fromString` reads no exponent: the shortest form would write a
  // size below 0.0001 (or a very large one) as "1e-05", which no longer reads.
  char buffer[FIXED_BUFFER_SIZE];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value_, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  for (const auto& spelling : UNIT_SPELLINGS)
    if (spelling.unit == unit_) text += spelling.suffix;
  return text;
}

}  // namespace vorn
