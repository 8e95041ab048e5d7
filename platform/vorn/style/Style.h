#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/style/AttributeBundle.h"

namespace vorn {

/// A style sheet: attribute bundles by style element id, a list of graph data styles (one
/// bundle per data series), names for style elements, and an optional parent.
///
/// Styled values resolve against a style and then its parents (see the styled properties
/// of the graph framework). A style's parent is fixed when the style is made, and a parent
/// must exist before its child, so a chain of parents always ends. Bundle 0 holds a
/// style's general defaults.
///
/// Held by shared handle; the shared instance is the style that every styled value without
/// a style of its own reads, and it comes with the defaults listed at `getSharedInstance`.
/// Every change to any style or bundle bumps one process-wide revision number, by which
/// resolved values know they must be resolved again. Main thread only.
class VORN_EXPORT Style {
public:
  static std::shared_ptr<Style> create(std::shared_ptr<const Style> parent = nullptr);

  /// The process-wide default style. Its bundle 0 holds: fill colour #FFFFFFFF at
  /// transparency 0; line colour #FF000000, thickness 1, solid, transparency 0; text colour
  /// #FF000000 in "Sans", 10pt, normal style and weight; colour ramp from #FF2B83BA to
  /// #FFD7191C; rendering mode 0. A host may change it like any other style.
  static const std::shared_ptr<Style>& getSharedInstance();

  const std::shared_ptr<const Style>& getParentStyle() const { return parent_; }

  /// The bundle of element `id` of this style alone (parents are not asked), or an empty
  /// handle.
  std::shared_ptr<AttributeBundle> getAttributeBundleForId(int id) const;
  /// The same without sharing the handle, for lookups on the hot path.
  const AttributeBundle* findAttributeBundleForId(int id) const;
  /// Gives element `id` a bundle, or takes it away with an empty handle.
  void setAttributeBundleForId(int id, std::shared_ptr<AttributeBundle> bundle);

  std::size_t getNumberOfGraphDataStyles() const { return graphDataStyles_.size(); }
  /// The bundle of data series `index`, or an empty handle past the end.
  std::shared_ptr<AttributeBundle> getGraphDataStyle(std::size_t index) const;
  const AttributeBundle* findGraphDataStyle(std::size_t index) const;
  void addGraphDataStyle(std::shared_ptr<AttributeBundle> bundle);

  /// Names a style element, so that a template can pick it as a user style by name.
  /// Names are case-sensitive; a later naming replaces an earlier one.
  void setElementIdForName(std::string name, int id);
  /// The element of that name in this style or, failing that, its parents; 0 when none.
  int getElementIdForName(std::string_view name) const;

  /// The number of changes made to styles and bundles so far, in the whole process.
  /// Inline, since every read of a styled value asks it.
  static std::uint64_t getRevision() { return revision_.load(std::memory_order_relaxed); }
  static void bumpRevision() { revision_.fetch_add(1, std::memory_order_relaxed); }

  explicit Style(std::shared_ptr<const Style> parent) : parent_(std::move(parent)) {}

private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  static std::atomic<std::uint64_t> revision_;

  std::shared_ptr<const Style> parent_;
  std::unordered_map<int, std::shared_ptr<AttributeBundle>> bundles_;
  std::vector<std::shared_ptr<AttributeBundle>> graphDataStyles_;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> elementNames_;
};

}  // namespace vorn
