/*
 * Picks the attribute bundle that decides a styled value, trying the owner's element id first,
 * then its graph data style, then the ids of its style chain in order, and last the NO_ELEMENT
 * bundle. A binding is registered with its owner from construction to destruction, so the owner
 * must outlive it.
 */
#include "kro/attributes/StyleAttributeProperty.h"

namespace kro {

StyleBinding::StyleBinding(AttributesModel* owner, vorn::AttributeNames::type name)
    : owner_(owner), attributeName_(name) {
  owner_->addStyledValue(this);
}

StyleBinding::StyleBinding(AttributesModel* owner, const StyleBinding& other)
    : owner_(owner), attributeName_(other.attributeName_), resolveFromStyle_(other.resolveFromStyle_) {
  owner_->addStyledValue(this);
}

StyleBinding::~StyleBinding() { owner_->removeStyledValue(this); }

const vorn::AttributeBundle* StyleBinding::findDecidingBundle() const {
  const vorn::Style& style = owner_->getResolutionStyle();
  const vorn::AttributeNames::type name = attributeName_;

  // The first bundle along the style and its parents that overrides the attribute.
  auto alongParents = [&](auto&& bundleOf) -> const vorn::AttributeBundle* {
    for (const vorn::Style* level = &style; level != nullptr; level = level->getParentStyle().get()) {
      const vorn::AttributeBundle* bundle = bundleOf(*level);
      // A bundle that exists but does not override this attribute doesn't end the walk; a parent's
      // may still decide.
      if (bundle != nullptr && bundle->hasOverrideForAttributeName(name)) return bundle;
    }
    return nullptr;
  };
  auto elementBundle = [](std::int32_t id) {
    return [id](const vorn::Style& level) { return level.findAttributeBundleForId(id); };
  };

  if (const std::int32_t element = owner_->getElementId(); element > 0)
    if (const auto* bundle = alongParents(elementBundle(element))) return bundle;

  const std::int32_t dataIndex = owner_->getGraphDataStyleIndex();
  if (const std::size_t count = style.getNumberOfGraphDataStyles(); dataIndex >= 0 && count > 0) {
    // The index wraps by the resolution style's own count, and parents are asked for that same
    // wrapped index: with 5 styles, 7 becomes 2 at each level.
    const std::size_t index = static_cast<std::size_t>(dataIndex) % count;
    if (const auto* bundle =
            alongParents([index](const vorn::Style& level) { return level.findGraphDataStyle(index); }))
      return bundle;
  }

  if (const StyleChain& chain = owner_->getStyleChain())
    for (const std::int32_t id : *chain)
      if (const auto* bundle = alongParents(elementBundle(id))) return bundle;

  // Asked of the resolution style alone, without the walk along its parents.
  const vorn::AttributeBundle* defaults = style.findAttributeBundleForId(AttributesModel::NO_ELEMENT);
  return defaults != nullptr && defaults->hasOverrideForAttributeName(name) ? defaults : nullptr;
}

}  // namespace kro
