#pragma once

#include <limits>

#include "vorn/geometry/GeometryUtilities.h"

/// The numeric and geometry constants of the diagram library. An undefined value has
/// every component NaN.

namespace kro::DiagramConstants {

inline constexpr float FLOAT_NAN = std::numeric_limits<float>::quiet_NaN();
inline constexpr double DOUBLE_NAN = std::numeric_limits<double>::quiet_NaN();
inline constexpr vorn::GeometryUtilities::Rect ZERO_RECT{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr vorn::GeometryUtilities::Point UNDEFINED_POINT = vorn::GeometryUtilities::Point::undefined();
inline constexpr vorn::GeometryUtilities::Size UNDEFINED_SIZE = vorn::GeometryUtilities::Size::undefined();
inline constexpr vorn::GeometryUtilities::Rect UNDEFINED_RECT = vorn::GeometryUtilities::Rect::undefined();
inline constexpr vorn::GeometryUtilities::Point ZERO_PAIR{0.0f, 0.0f};

}  // namespace kro::DiagramConstants
