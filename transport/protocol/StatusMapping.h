#pragma once

#include <memory>
#include <string_view>

#include "transport/Export.h"
#include "transport/records/Enumerations.h"

namespace transport {

class TransportWarning;

/// How the request engine turns what a server or the HTTP client says into warnings.
/// Pure functions of their arguments; any thread.
namespace StatusMapping {

/// Codes beside the HTTP status and the client's own failures (`vorn::HttpFailureCode`):
/// those of the widely used numbering that other clients and synthetic answers give.
namespace Code {
inline constexpr int OK = 200;
inline constexpr int UNAUTHORIZED = 401;
inline constexpr int NAME_LOOKUP_FAILED = -1006;
inline constexpr int RESOURCE_UNAVAILABLE = -1008;
inline constexpr int AUTHENTICATION_CANCELLED = -1012;
inline constexpr int AUTHENTICATION_REQUIRED = -1013;
/// The first of the secure-connection failures (-1206 to -1200).
inline constexpr int SECURE_CONNECTION_FIRST = -1206;
/// A synthetic answer: the server's version changed, so the request is built again.
inline constexpr int VERSION_CHANGED = -10000;
/// Synthetic answers: the connection is barred (blacklisted, or not in the whitelist),
/// so the request did not go.
inline constexpr int BLACKLISTED = -10001;
inline constexpr int NOT_IN_WHITELIST = -10002;
}  // namespace Code

/// The synthetic answer to an ordinary request of a connection in `status`: the bar's
/// code while it is barred (blacklisted, or not in the whitelist), else 0.
int barredAnswerCode(LogonStatus::type status);

/// The warning type for an answer whose code is not 200, always of level 2.
TRANSPORT_EXPORT int warningTypeForResponseCode(int code);

/// The warning for a response status's return code and reason text; empty for 0 and for
/// codes outside -3..3, which leave the outcome as parsing left it.
TRANSPORT_EXPORT std::shared_ptr<TransportWarning> warningForReturnCode(int returnCode, std::string_view reason);

}  // namespace StatusMapping

}  // namespace transport
