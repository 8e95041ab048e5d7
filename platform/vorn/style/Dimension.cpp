#include "vorn/style/Dimension.h"

#include <array>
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
  std::string text = NumberConversions::format(value_);
  for (const auto& spelling : UNIT_SPELLINGS)
    if (spelling.unit == unit_) text += spelling.suffix;
  return text;
}

}  // namespace vorn
