#pragma once

#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// `text` as a terminal, a log or a one-line listing may show it, whatever a server put
/// into it: a line feed, a tab and a carriage return read `\n`, `\t` and `\r`, every other
/// control character (C0, DEL and the C1 range U+0080 to U+009F) its code, as `\x1b` or
/// `\u009b`, and each byte that is not part of valid UTF-8 (overlong forms, surrogates and
/// code points past U+10FFFF included) a replacement character U+FFFD. Everything else
/// passes unchanged, so the result holds one line of valid UTF-8 and no control
/// character. Pure; any thread.
VORN_EXPORT std::string printableText(std::string_view text);

}  // namespace vorn
