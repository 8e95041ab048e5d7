#pragma once

#include <cstddef>
#include <memory>

#include "transport/Export.h"
#include "vorn/xml/AbstractDeserializer.h"

namespace transport {

/// What a server's answer may cost the client: it is refused past `maxAnswerBytes`, before
/// it is parsed, and when its models would take more than `budgetTimesAnswer` times its
/// size (or `budgetFloorBytes` for a small answer), once that budget is spent.
struct TRANSPORT_EXPORT AnswerLimits {
  static constexpr std::size_t DEFAULT_MAX_ANSWER_BYTES = std::size_t{64} << 20;
  static constexpr std::size_t DEFAULT_BUDGET_TIMES_ANSWER = 20;
  static constexpr std::size_t DEFAULT_BUDGET_FLOOR_BYTES = std::size_t{4} << 20;

  std::size_t maxAnswerBytes = DEFAULT_MAX_ANSWER_BYTES;
  std::size_t budgetTimesAnswer = DEFAULT_BUDGET_TIMES_ANSWER;
  std::size_t budgetFloorBytes = DEFAULT_BUDGET_FLOOR_BYTES;
};

/// Reads one document of the library into its root model: cache files in version 0 (the
/// default), server answers in their connection's version. The whole document is checked
/// before any model is made; one that is malformed, truncated, nested deeper than 512
/// elements, carries a document type declaration or has a root that names no class a
/// document may have at its root (`ClassSchema::root`) gives no model and says why.
///
/// A cache file is the library's own: it is read whatever its size, so that whatever the
/// library wrote reads back. A server answer (versions 1 to 8) is held to its
/// `AnswerLimits`; an answer that passes them gives no model and a reason that names the
/// limit: "larger than 67108864 bytes", or "its models would take more than 83886080
/// bytes, 20 times its size". An answer holding bytes that are not UTF-8, which no cache
/// file could keep as they are, gives no model either ("not well formed at offset 4: bytes
/// that are not UTF-8"). Constant once made: any thread.
class TRANSPORT_EXPORT TransportDeserializer : public vorn::AbstractDeserializer {
public:
  static std::shared_ptr<TransportDeserializer> create(int schemaVersion = 0);
  /// A reader of server answers held to `limits`; in version 0 the limits do not apply.
  static std::shared_ptr<TransportDeserializer> create(int schemaVersion, const AnswerLimits& limits);

protected:
  TransportDeserializer(int schemaVersion, const AnswerLimits& limits);
};

}  // namespace transport
