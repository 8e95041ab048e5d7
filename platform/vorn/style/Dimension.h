#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// A length with its unit, as a style or a template gives a font size: "11pt", "14px",
/// "1.2em", or a bare number, which means points. An immutable value, shared by handle
/// (`std::shared_ptr<const Dimension>`); any thread.
class VORN_EXPORT Dimension {
public:
  enum class Unit { POINTS, PIXELS, EMS };

  constexpr Dimension(float value, Unit unit) : value_(value), unit_(unit) {}

  /// The dimension that `text` spells: a decimal number (no exponent, no locale) directly
  /// followed by "pt", "px", "em" or nothing, with blanks around it ignored. Anything else,
  /// and a number that is not finite, gives no value.
  static std::optional<Dimension> fromString(std::string_view text);
  static std::shared_ptr<const Dimension> create(float value, Unit unit) {
    return std::make_shared<const Dimension>(value, unit);
  }

  float getValue() const { return value_; }
  Unit getUnit() const { return unit_; }

  /// The length in points: a pixel is three quarters of one, an em twelve.
  float inPoints() const;

  /// The shortest form that `fromString` reads back as this value: "11pt", "1.2em".
  std::string toString() const;

  friend bool operator==(const Dimension&, const Dimension&) = default;

private:
  float value_;
  Unit unit_;
};

}  // namespace vorn
