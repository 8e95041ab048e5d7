#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <httplib.h>

#include "server/Misbehaviour.h"
#include "server/RawRequest.h"
#include "server/State.h"

namespace sampleserver {

/// What the misbehaviours that shape an answer do to it (see `Misbehaviour`); delays,
/// drops and cookie rotation need the connection and the state, and `Dispatcher` applies
/// them. Pure functions; any thread.

/// The answer that a status, redirect or HTML misbehaviour puts in place of the route's,
/// the first of them in order; nothing when none of them is among `spoilers`.
std::optional<Reply> answerInstead(const std::vector<Misbehaviour>& spoilers, const RawRequest& request);

/// Renames the root element of an XML answer as a wrong-root misbehaviour says.
void renameRoot(Reply& reply, const std::vector<Misbehaviour>& spoilers);

/// Puts `reply` into `response`: whole, or as the last of an oversize, cut or drip
/// misbehaviour says; nothing of it for a status whose answer has no body (1xx, 204,
/// 304), whatever the misbehaviours. A drip waits with `pause` (milliseconds) between
/// its pieces and stops when it returns false.
void deliver(httplib::Response& response, Reply reply, const std::vector<Misbehaviour>& spoilers,
             std::function<bool(long)> pause);

}  // namespace sampleserver
