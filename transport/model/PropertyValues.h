#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {
class AbstractProperty;
}

namespace transport {

/// The text form of single property values, by the property's own value type id: the one
/// place where numbers, flags, enumerations and texts cross between a property and XML,
/// headers, query parameters or a dump.
///
/// Numbers: integers in decimal; a float with 7 significant digits and a double (or date
/// and time) with 16, in the shortest of plain and exponent notation; a value that is not
/// a number as "NaN". Flags as "true" and "false". Enumerations in their XML form. Texts
/// unchanged. Locale-independent; pure functions, any thread.

/// Appends the value of a scalar property. False, appending nothing, when the property is
/// not of the class that `typeId` names, or holds no text (an empty handle).
bool appendValueText(const vorn::AbstractProperty& property, int typeId, std::string& out);

/// Appends element `index` of a vector property of element type `typeId`. False when the
/// property holds no vector, the index is past its end, or the class does not fit.
bool appendElementText(const vorn::AbstractProperty& property, int typeId, std::size_t index, std::string& out);

/// Whether `typeId` is one of the enumerations that type a property of the schema.
bool isPropertyEnumeration(int typeId);

}  // namespace transport
