#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro/Export.h"
#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesMap.h"
#include "kro/data/DataSource.h"

namespace kro {

/// The smallest and largest number of a column (NaN, NaN when it holds none).
struct KRO_EXPORT DataRange {
  double min = NAN, max = NAN;
  static DataRange of(const Variable& variable);
};

/// Maps a continuous value to a colour along a colour model's ramp.
class KRO_EXPORT ColorMapper {
public:
  static std::shared_ptr<ColorMapper> create() { return std::make_shared<ColorMapper>(); }
  void setDataRange(DataRange range) { range_ = range; }
  const DataRange& getDataRange() const { return range_; }
  void setColorModel(std::shared_ptr<ColorModel> model, bool) { model_ = std::move(model); }
  /// Bands that take precedence over the ramp; none (an empty handle) for the ramp alone.
  void setRangeAttributesMap(std::shared_ptr<RangeAttributesMap> map, int) { ranges_ = std::move(map); }
  const std::shared_ptr<RangeAttributesMap>& getRangeAttributesMap() const { return ranges_; }
  /// The colour of the first band that holds `value` (its ends included); else the colour
  /// at `value`'s place in the range: the ramp's start colour at the low end, its end
  /// colour at the high end; 0 (no colour) without a model, and for NaN or an infinity,
  /// which the range leaves out, before any band.
  std::uint32_t mapFloat(double value) const;

private:
  DataRange range_;
  std::shared_ptr<ColorModel> model_;
  std::shared_ptr<RangeAttributesMap> ranges_;
};

/// Maps the categories of a discrete column to fill colours: each category in order of
/// first appearance takes the next colour of a fixed palette.
class KRO_EXPORT DataStyleMapper {
public:
  /// A mapper over the categories of `variables`' columns: each non-empty value of each
  /// column is a category of its own, taken row by row and, within a row, column by column.
  static std::shared_ptr<DataStyleMapper> create(const std::vector<std::shared_ptr<Variable>>& variables);
  /// The categories, in order.
  const std::vector<std::string>& getDataRange() const { return categories_; }
  /// The fill colour of a category; no value for a category the column never had.
  std::optional<std::uint32_t> map(std::string_view category) const;

private:
  std::vector<std::string> categories_;
  std::unordered_map<std::string, std::uint32_t> colors_;
};

/// Maps a continuous value linearly from its data range onto a screen range.
class KRO_EXPORT PositionMapper {
public:
  void setDataRange(DataRange range) { range_ = range; }
  void setScreenMinMax(double min, double max) { screenMin_ = min, screenMax_ = max; }
  /// The screen value, values beyond the data range taking its nearer end (an infinity
  /// too); the middle of the screen range when the data range is one value; NaN for NaN.
  double mapContinuous(double value) const;

private:
  DataRange range_;
  double screenMin_ = 0, screenMax_ = 1;
};

/// Colour arithmetic of the display: ARGB, channel by channel.
KRO_EXPORT std::uint32_t interpolateColor(float factor, std::uint32_t from, std::uint32_t to);
/// The grey of the same luminance, alpha kept.
KRO_EXPORT std::uint32_t grayScale(std::uint32_t color);

}  // namespace kro
