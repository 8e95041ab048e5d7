/*
 * Turns data into what is drawn: numbers into band or ramp colours, numbers into screen positions,
 * and category strings into palette colours. ColorMapper and PositionMapper both place a number
 * through fractionIn, which clamps it into the data range and answers NaN when the range has no
 * width; each then picks the middle of its own output. DataStyleMapper settles its colours in
 * create, and map only looks them up.
 */
#include "kro/render/Mappers.h"

#include <algorithm>
#include <array>

namespace kro {

namespace {

// Where `value` lies in `range`, from 0 at its low end to 1 at its high end, clamped; NaN
// for a range of one value or of none. A range wider than the largest double (its ends
// near both limits) is measured in halves, so that its span is still a number.
double fractionIn(const DataRange& range, double value) {
  const double span = range.max - range.min;
  // The negated test also catches a NaN span, which an empty range gives and which `span <= 0`
  // would let through.
  if (!(span > 0)) return NAN;
  const double fraction =
      std::isfinite(span) ? (value - range.min) / span : (value / 2 - range.min / 2) / (range.max / 2 - range.min / 2);
  return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace

DataRange DataRange::of(const Variable& variable) {
  DataRange range;
  for (std::size_t row = 0; row < variable.getObservationCount(); ++row) {
    const double value = variable.getNumericValue(row);
    // An infinite cell would stretch the range without limit and press every finite value against
    // one end.
    if (!std::isfinite(value)) continue;
    // The first finite value must replace the NaN outright: std::min(NaN, value) returns its first
    // argument, so the range would stay NaN.
    range.min = std::isnan(range.min) ? value : std::min(range.min, value);
    range.max = std::isnan(range.max) ? value : std::max(range.max, value);
  }
  return range;
}

// Alpha is blended like the other channels. Halfway from 0xFF000000 to 0xFFFFFFFF each colour
// channel is 127.5, rounded to 128, giving 0xFF808080. The clamp keeps a factor outside 0 to 1
// from spilling a channel into its neighbour's bits.
std::uint32_t interpolateColor(float factor, std::uint32_t from, std::uint32_t to) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFFu);
    const float b = static_cast<float>((to >> shift) & 0xFFu);
    const auto channel = static_cast<std::uint32_t>(std::lround(std::clamp(a + (b - a) * factor, 0.0f, 255.0f)));
    result |= channel << shift;
  }
  return result;
}

// The weights add up to 1, so the grey stays within 255. Pure red 0xFFFF0000 gives 0.299 * 255 =
// 76.2, hence 0xFF4C4C4C.
std::uint32_t grayScale(std::uint32_t color) {
  const double r = (color >> 16) & 0xFFu, g = (color >> 8) & 0xFFu, b = color & 0xFFu;
  const auto grey = static_cast<std::uint32_t>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
  return (color & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}

std::uint32_t ColorMapper::mapFloat(double value) const {
  if (!std::isfinite(value)) return 0;
  if (ranges_) {
    for (const auto& band : ranges_->getRanges()) {
      // Both ends count, so with bands 0 to 10 and 10 to 20 the value 10 takes the colour of
      // whichever comes first.
      if (value >= band.min && value <= band.max) return band.color;
    }
  }
  if (!model_) return 0;
  const std::uint32_t start = model_->startColor.get();
  const std::uint32_t end = model_->endColor.get();
  const double place = fractionIn(range_, value);
  const double fraction = std::isnan(place) ? 0.5 : place;
  return interpolateColor(static_cast<float>(fraction), start, end);
}

namespace {

// Distinct colours that read well with dark text, for categories.
constexpr std::array<std::uint32_t, 10> CATEGORY_PALETTE = {
    0xFF8DD3C7u, 0xFFFFFFB3u, 0xFFBEBADAu, 0xFFFB8072u, 0xFF80B1D3u,
    0xFFFDB462u, 0xFFB3DE69u, 0xFFFCCDE5u, 0xFFD9D9D9u, 0xFFBC80BDu,
};

}  // namespace

std::shared_ptr<DataStyleMapper> DataStyleMapper::create(const std::vector<std::shared_ptr<Variable>>& variables) {
  auto mapper = std::make_shared<DataStyleMapper>();
  std::size_t rows = 0;
  for (const auto& variable : variables) rows = std::max(rows, variable ? variable->getObservationCount() : 0);
  for (std::size_t row = 0; row < rows; ++row) {
    // Row-first order decides the colours: columns (x, y) and (z, x) give the categories x, z, y.
    for (const auto& variable : variables) {
      if (!variable) continue;
      std::string category(variable->getStringValue(row));
      if (category.empty() || mapper->colors_.contains(category)) continue;
      // The palette index is the number of categories so far, so the entry must be made before the
      // push below; the eleventh category has index 10 % 10 = 0 and shares the first colour. The
      // push also moves the string away.
      mapper->colors_.emplace(category, CATEGORY_PALETTE[mapper->categories_.size() % CATEGORY_PALETTE.size()]);
      mapper->categories_.push_back(std::move(category));
    }
  }
  return mapper;
}

std::optional<std::uint32_t> DataStyleMapper::map(std::string_view category) const {
  const auto found = colors_.find(std::string(category));
  if (found == colors_.end()) return std::nullopt;
  return found->second;
}

double PositionMapper::mapContinuous(double value) const {
  // Tested before the range, because fractionIn also answers NaN for a range without width, and a
  // missing value would then land in the middle of the screen.
  if (std::isnan(value)) return NAN;
  const double fraction = fractionIn(range_, value);
  if (std::isnan(fraction)) return (screenMin_ + screenMax_) * 0.5;
  // The screen range may run backwards: from 100 to 0, a fraction of 0.25 gives 75.
  return screenMin_ + (screenMax_ - screenMin_) * fraction;
}

}  // namespace kro
