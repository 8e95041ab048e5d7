#pragma once

#include <limits>
#include <optional>

#include "vorn/Export.h"

namespace vorn {

/// One value of a data column as a caller hands it around: a number, or no value.
/// A plain value; copy it freely, on any thread.
class VORN_EXPORT DataValue {
public:
  DataValue() = default;
  static DataValue numeric(double value) {
    DataValue result;
    result.number_ = value;
    return result;
  }

  /// The number, or NaN without one.
  double getNumericValue() const { return number_.value_or(std::numeric_limits<double>::quiet_NaN()); }

private:
  std::optional<double> number_;
};

}  // namespace vorn
