/*
 * Converts link types to and from text through one table of upper-case names.
 */
#include "linvora/model/DecisionTreeLinkType.h"

#include <array>
#include <string_view>

#include "vorn/text/StringUtilities.h"

namespace kro::DecisionTreeLinkType {

namespace {

// Indexed by the enum's value, so the order here must follow the enum: NAMES[1] is ORTHOGONAL.
constexpr std::array<std::string_view, 3> NAMES{"CURVED", "ORTHOGONAL", "DIRECT"};
constexpr std::string_view UNKNOWN_XML_NAME = "curved";

// Guards the table lookups, since an enum can hold a cast number such as 7.
bool isKnown(type value) { return value >= CURVED && value <= DIRECT; }

}  // namespace

std::shared_ptr<const std::string> getStringFromValue(type value) {
  return std::make_shared<const std::string>(NAMES[isKnown(value) ? value : CURVED]);
}

std::shared_ptr<const std::string> getXmlRepresentation(type value) {
  return std::make_shared<const std::string>(isKnown(value) ? NAMES[value] : UNKNOWN_XML_NAME);
}

// For example, "direct" becomes "DIRECT" and gives 2.
type getValueFromString(const std::string& text, type fallback) {
  const std::string upper = vorn::StringUtilities::toUpper(text);
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if (upper == NAMES[i]) return static_cast<type>(i);
  return fallback;
}

}  // namespace kro::DecisionTreeLinkType
