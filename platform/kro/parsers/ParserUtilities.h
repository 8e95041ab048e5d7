#pragma once

#include <string_view>

#include "kro/model/KROModel.h"
#include "kro/parsers/GraphParserResults.h"
#include "vorn/properties/Property.h"
#include "vorn/text/Text.h"

namespace kro::ParserUtilities {

/// Stores a template's text setting, verbatim, in a text property of `model`. Answers
/// whether it was stored; a text always is.
inline bool parseString(GraphParserResults*, KROModel*, vorn::Property<vorn::Text>& property, std::string_view value) {
  property = vorn::makeText(value);
  return true;
}

}  // namespace kro::ParserUtilities
