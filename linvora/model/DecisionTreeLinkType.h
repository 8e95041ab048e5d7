#pragma once

#include <memory>
#include <string>

#include "linvora/Export.h"

/// How a decision tree draws its links, with the text forms of each value.

namespace kro::DecisionTreeLinkType {

enum type : int { CURVED = 0, ORTHOGONAL = 1, DIRECT = 2 };

/// "CURVED", "ORTHOGONAL" or "DIRECT"; "CURVED" for any other value. A new string on
/// every call.
LINVORA_EXPORT std::shared_ptr<const std::string> getStringFromValue(type value);
/// The same upper-case names; for any other value "curved", in lower case, as stored
/// files have it. A new string on every call.
LINVORA_EXPORT std::shared_ptr<const std::string> getXmlRepresentation(type value);
/// The value whose name equals `text` after ASCII upper-casing, whole and exact (no
/// trimming, no abbreviation); `fallback` otherwise.
LINVORA_EXPORT type getValueFromString(const std::string& text, type fallback);

}  // namespace kro::DecisionTreeLinkType
