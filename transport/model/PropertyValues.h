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
/// a number as "NaN". The largest doubles, which 16 digits would round past the range,
/// take the digits that read back as themselves. Flags as "true" and "false".
/// Enumerations in their XML form. Texts unchanged. Locale-independent; pure functions,
/// any thread.

/// Appends the value of a scalar property. False, appending nothing, when the property is
/// not of the class that `typeId` names, or holds no text (an empty handle).
bool appendValueText(const vorn::AbstractProperty& property, int typeId, std::string& out);

/// Appends element `index` of a vector property of element type `typeId`. False when the
/// property holds no vector, the index is past its end, or the class does not fit.
bool appendElementText(const vorn::AbstractProperty& property, int typeId, std::size_t index, std::string& out);

/// Stores the value that `text` holds into a scalar property of value type `typeId`:
/// texts as they stand, numbers and flags as `vorn::NumberConversions` reads them (an
/// integer too large saturates, "NaN" reads back), enumerations by their text forms with
/// the property's current value as the fallback. The caller trims what is not a text.
/// False, leaving the property untouched, when the class does not fit or a number or
/// flag is unreadable.
bool setValueFromText(vorn::AbstractProperty& property, int typeId, std::string_view text);

/// Appends the value that `text` holds to a vector property of element type `typeId`,
/// creating its vector, silently, when it holds none. An enumeration item that no value
/// accepts appends value 0. False, untouched, as above.
bool appendElementFromText(vorn::AbstractProperty& property, int typeId, std::string_view text);

/// How many elements a vector property of element type `typeId` holds.
std::size_t elementCount(const vorn::AbstractProperty& property, int typeId);

/// Gives a vector property of element type `typeId` an empty, silent vector when it holds
/// none; false when the class does not fit.
bool setEmptyValueVector(vorn::AbstractProperty& property, int typeId);

}  // namespace transport
