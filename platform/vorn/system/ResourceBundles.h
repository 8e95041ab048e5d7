#pragma once

#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// The texts of the resource bundles that ship inside the platform library, in English:
/// the text named `key` in `bundle`, or an empty view when there is none. The tables are
/// constant data, so any thread may read them.
VORN_EXPORT std::string_view findBundleString(std::string_view bundle, std::string_view key);

}  // namespace vorn
