#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "vorn/Export.h"
#include "vorn/style/AttributeNames.h"
#include "vorn/style/Dimension.h"
#include "vorn/text/Text.h"

namespace vorn {

/// The styled attributes of one style element: a small table from attribute name to a
/// value of that name's kind (unsigned, float, text or dimension).
///
/// A bundle *overrides* a name when it holds a value for it; a getter of the right kind
/// answers that value and every other getter the caller's fallback. Bundles are shared by
/// handle between styles and legends; each change bumps the style revision
/// (`Style::getRevision`), so values that were resolved from a style are looked up again.
/// Main thread only.
class VORN_EXPORT AttributeBundle {
public:
  static std::shared_ptr<AttributeBundle> create() { return std::make_shared<AttributeBundle>(); }

  bool hasOverrideForAttributeName(AttributeNames::type name) const { return find(name) != nullptr; }

  unsigned getUnsignedAttribute(AttributeNames::type name, unsigned fallback) const;
  float getFloatAttribute(AttributeNames::type name, float fallback) const;
  Text getStringAttribute(AttributeNames::type name, const Text& fallback) const;
  std::shared_ptr<const Dimension> getDimensionAttribute(AttributeNames::type name,
                                                         const std::shared_ptr<const Dimension>& fallback) const;

  /// Each setter replaces any value the name held, of whatever kind.
  void setUnsignedAttribute(AttributeNames::type name, unsigned value);
  void setFloatAttribute(AttributeNames::type name, float value);
  void setStringAttribute(AttributeNames::type name, Text value);
  void setDimensionAttribute(AttributeNames::type name, std::shared_ptr<const Dimension> value);
  /// Makes the bundle stop overriding `name`.
  void removeAttribute(AttributeNames::type name);

  std::size_t size() const { return entries_.size(); }

private:
  using Value = std::variant<unsigned, float, Text, std::shared_ptr<const Dimension>>;
  struct Entry {
    AttributeNames::type name;
    Value value;
  };

  // A bundle holds a handful of names: a flat list beats a hash.
  const Value* find(AttributeNames::type name) const;
  void put(AttributeNames::type name, Value value);

  std::vector<Entry> entries_;
};

}  // namespace vorn
