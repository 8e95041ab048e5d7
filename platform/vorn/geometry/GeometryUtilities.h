#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorn/Export.h"

/// Plain geometry values in diagram space (y points up): points, sizes and rectangles.
///
/// Values, not objects: copy them freely, on any thread. A component that is NaN means
/// "not yet known"; a point or size whose components are both NaN is undefined, and a
/// rectangle with a NaN component contains no point.

namespace vorn::GeometryUtilities {

template <class T>
struct VORN_EXPORT PointT {
  T x{};
  T y{};

  friend bool operator==(const PointT&, const PointT&) = default;

  /// A point whose components are NaN: a position not yet known.
  static constexpr PointT undefined() requires std::numeric_limits<T>::has_quiet_NaN {
    return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN()};
  }
  bool isUndefined() const { return std::isnan(x) && std::isnan(y); }
};

template <class T>
struct VORN_EXPORT SizeT {
  T width{};
  T height{};

  friend bool operator==(const SizeT&, const SizeT&) = default;

  static constexpr SizeT undefined() requires std::numeric_limits<T>::has_quiet_NaN {
    return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN()};
  }
  bool isUndefined() const { return std::isnan(width) && std::isnan(height); }
};

/// A rectangle given by a corner and an extent. Width and height may be negative, so the
/// corner (x, y) is not always the minimum: each edge is the smaller or larger of two values.
template <class T>
struct VORN_EXPORT RectT {
  T x{};
  T y{};
  T width{};
  T height{};

  friend bool operator==(const RectT&, const RectT&) = default;

  static constexpr RectT undefined() requires std::numeric_limits<T>::has_quiet_NaN {
    constexpr T nan = std::numeric_limits<T>::quiet_NaN();
    return {nan, nan, nan, nan};
  }

  T getMinX() const { return std::min(x, x + width); }
  T getMaxX() const { return std::max(x, x + width); }
  T getMidX() const { return (getMinX() + getMaxX()) * T(0.5); }
  T getMinY() const { return std::min(y, y + height); }
  T getMaxY() const { return std::max(y, y + height); }
  T getMidY() const { return (getMinY() + getMaxY()) * T(0.5); }

  /// Edges count as inside. A rectangle or a point with a NaN component never contains:
  /// the edges alone would not say so, since the smaller or larger of a value and NaN is
  /// the value, which would make a rectangle of unknown size hold its corner.
  bool containsPoint(const PointT<T>& point) const {
    if (std::isnan(x) || std::isnan(y) || std::isnan(width) || std::isnan(height)) return false;
    return getMinX() <= point.x && point.x <= getMaxX() && getMinY() <= point.y && point.y <= getMaxY();
  }
};

using Point = PointT<float>;
using Size = SizeT<float>;
using Rect = RectT<float>;

}  // namespace vorn::GeometryUtilities
