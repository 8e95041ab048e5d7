#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/text/Text.h"

/// Turning text into XML character data: escaping, and dropping what XML cannot carry.
///
/// Both forms replace `&` `<` `>` `"` `'` with `&amp;` `&lt;` `&gt;` `&quot;` `&apos;`
/// and a carriage return with `&#13;` (a reader would turn a literal one into a line
/// feed). The attribute form also writes tab and line feed as `&#9;` and `&#10;`, since
/// a reader turns literal ones in an attribute into blanks.
///
/// Characters that XML 1.0 does not allow are dropped: control characters other than tab,
/// line feed and carriage return, U+FFFE and U+FFFF, and every byte that is not part of
/// well-formed UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate
/// encoded in UTF-8, a code point beyond U+10FFFF); the rest of the text stays as it was.
/// So whatever text goes in, what comes out is XML that reads back as the same text less
/// the dropped characters.
///
/// Pure functions: any thread.

namespace vorn {

enum class XmlEscape {
  Text,       // element content
  Attribute,  // a quoted attribute value
};

/// Appends `text`, escaped for where it goes, to `out`.
VORN_EXPORT void appendEscapedXml(std::string& out, std::string_view text, XmlEscape form);

inline std::string escapeXml(std::string_view text, XmlEscape form = XmlEscape::Text) {
  std::string out;
  appendEscapedXml(out, text, form);
  return out;
}

/// Where the first byte that is not part of well-formed UTF-8 stands in `text` (the bytes
/// the functions above drop, U+FFFE and U+FFFF aside); nothing when all of it is.
VORN_EXPORT std::optional<std::size_t> findMalformedUtf8(std::string_view text);

/// The text escaped for element content; an empty handle for an empty handle.
VORN_EXPORT Text createStringByEscapingXMLChars(const Text& text);

}  // namespace vorn
