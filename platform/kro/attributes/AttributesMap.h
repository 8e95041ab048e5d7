#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kro/Export.h"
#include "kro/model/KROModel.h"
#include "vorn/properties/Property.h"
#include "vorn/text/Text.h"

namespace kro {

/// A named mapping from data values to attributes, that a graph defines once and a role
/// then refers to by name (the role's attributes map).
class KRO_EXPORT AttributesMap : public KROModel {
public:
  /// The name by which roles refer to the map; compared exactly.
  vorn::Property<vorn::Text> name{this};

protected:
  AttributesMap() = default;
};

/// One band of a range attributes map: values from `min` up to `max` take `color`.
struct KRO_EXPORT AttributeRange {
  double min = 0;
  double max = 0;
  std::uint32_t color = 0;  // 32-bit ARGB

  friend bool operator==(const AttributeRange&, const AttributeRange&) = default;
};

/// An attributes map of numeric bands, in the order given; a colour mapper takes the
/// first band that holds a value.
class KRO_EXPORT RangeAttributesMap : public AttributesMap {
public:
  static std::shared_ptr<RangeAttributesMap> create() { return make<RangeAttributesMap>(); }

  void addRange(const AttributeRange& range) { ranges_.push_back(range); }
  const std::vector<AttributeRange>& getRanges() const { return ranges_; }

protected:
  RangeAttributesMap() = default;

private:
  std::vector<AttributeRange> ranges_;
};

}  // namespace kro
