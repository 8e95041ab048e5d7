/*
 * Keeps the context an attribute object's styled values resolve in; setters only store state, and
 * values not explicitly set resolve again at their next read.
 */
#include "kro/attributes/AttributesModel.h"

#include <algorithm>

#include "kro/attributes/StyleAttributeProperty.h"

namespace kro {

// Leaves out `styledValues_`, whose pointers lead to the source's own members.
AttributesModel::AttributesModel(const AttributesModel& other)
    : KROModel(other),
      elementId_(other.elementId_),
      dataStyleIndex_(other.dataStyleIndex_),
      styleChain_(other.styleChain_),
      userStyleName_(other.userStyleName_) {}

// Every context change bumps the style revision, which is what resolved values compare.
void AttributesModel::setStyle(std::shared_ptr<const vorn::Style> style) {
  KROModel::setStyle(std::move(style));
  // Must follow the base call, because the lookup reads the style set there.
  if (userStyleName_) lookUpUserStyle();
  vorn::Style::bumpRevision();
}

// Does not clear a user style name: with one kept, the next `setStyle` overwrites this id.
void AttributesModel::setElementId(std::int32_t elementId) {
  elementId_ = elementId;
  vorn::Style::bumpRevision();
}

void AttributesModel::setGraphDataStyleIndex(std::int32_t index) {
  dataStyleIndex_ = index;
  vorn::Style::bumpRevision();
}

void AttributesModel::setStyleChain(StyleChain chain) {
  styleChain_ = std::move(chain);
  vorn::Style::bumpRevision();
}

bool AttributesModel::setUserStyleName(vorn::Text name) {
  userStyleName_ = std::move(name);
  const bool found = lookUpUserStyle();
  vorn::Style::bumpRevision();
  return found;
}

bool AttributesModel::lookUpUserStyle() {
  const std::int32_t id = getResolutionStyle().getElementIdForName(vorn::textView(userStyleName_));
  elementId_ = id;
  return id != NO_ELEMENT;
}

// Erasing keeps the remaining values in order; a pointer not in the list changes nothing.
void AttributesModel::removeStyledValue(StyleBinding* value) { std::erase(styledValues_, value); }

}  // namespace kro
