#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The server's status of an operation, carried by every answer.
class TRANSPORT_EXPORT ResponseStatus : public Model<ResponseStatus> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "ResponseStatus", .root = true};

  TRANSPORT_FIELD(TextProperty, message, .cache(ELEMENT).wire(1, ELEMENT));
  /// The text form of a `FailureReasonCode`.
  TRANSPORT_FIELD(TextProperty, reason, .cache(ELEMENT).wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, returnCode, .cache(ELEMENT).wire(1, ELEMENT).required());

protected:
  ResponseStatus();
  ~ResponseStatus() override;
};

}  // namespace transport
