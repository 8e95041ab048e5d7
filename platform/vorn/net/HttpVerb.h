#pragma once

#include "vorn/Export.h"

namespace vorn {

/// The method of an HTTP exchange. The numbers are the verb codes of the request routes
/// and are kept as they stand.
enum class HttpVerb : int {
  GET = 0,
  POST = 1,
  PUT = 2,
  DELETE = 3,
};

/// "GET", "POST", "PUT" or "DELETE"; "GET" for a number outside the list.
VORN_EXPORT const char* getHttpVerbName(HttpVerb verb);

}  // namespace vorn
