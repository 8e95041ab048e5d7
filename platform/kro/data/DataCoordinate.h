#pragma once

#include "kro/Export.h"
#include "vorn/model/DataValue.h"

namespace kro {

/// A point in a diagram's data space, each axis a data value: what a drag writes as a
/// node's new position. A plain value.
class KRO_EXPORT DataCoordinate {
public:
  DataCoordinate() = default;
  DataCoordinate(vorn::DataValue x, vorn::DataValue y) : x_(x), y_(y) {}

  const vorn::DataValue& getX() const { return x_; }
  const vorn::DataValue& getY() const { return y_; }
  void setX(vorn::DataValue x) { x_ = x; }
  void setY(vorn::DataValue y) { y_ = y; }

private:
  vorn::DataValue x_, y_;
};

}  // namespace kro
