#pragma once

#include "vorn/Export.h"

namespace vorn {

/// The `HttpFailureCode` for a transfer that libcurl ended with `curlCode` (a CURLcode
/// other than success), given the operating system's error number of the transfer's
/// connection (CURLINFO_OS_ERRNO, 0 when none). Every code maps to exactly one failure;
/// those that name nothing more specific count as a lost connection. Used by the HTTP
/// client's I/O thread; a pure function, so any thread may call it.
VORN_EXPORT int mapTransferFailure(int curlCode, int osError);

}  // namespace vorn
