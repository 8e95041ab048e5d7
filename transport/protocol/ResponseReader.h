#pragma once

#include <memory>
#include <string_view>

#include "transport/model/TransportDeserializer.h"

namespace transport {

class Response;
class TransportWarning;

/// Reads the body of a 200 answer into a response at one schema version, as a servicer
/// does on its connection's queue. Any thread; nothing shared.
struct ResponseReader {
  struct Result {
    /// Empty when the body made no response (malformed, or a root of another kind).
    std::shared_ptr<Response> response;
    /// The warning of a failing return code in the status table; else INVALID_MEDIA for a
    /// response that lacks what its version requires or has no return code that reads as
    /// a number; else empty (success, or a return code outside the table).
    std::shared_ptr<TransportWarning> warning;
  };

  /// Holds the body to `limits`: one past them reads as no response, which its manager
  /// ends as INVALID_MEDIA. A servicer passes the cap that the HTTP client was set to, so
  /// that an answer the client was allowed to take in is not refused while it is read.
  static Result read(std::string_view body, int schemaVersion, const AnswerLimits& limits = {});
};

}  // namespace transport
