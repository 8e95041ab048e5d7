#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Asks whether the device may use the server; exists on the wire from version 5.
class TRANSPORT_EXPORT CheckDeviceRequest : public Model<CheckDeviceRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 5, 7},
                                      .element = "CheckDeviceRequest",
                                      .route = transportRoute<Response>(Verb::POST, "checkDevice")};

  TRANSPORT_FIELD(TextProperty, deviceId, .wire(5, QUERY_PARAMETER).alias("device").required());

protected:
  CheckDeviceRequest();
  ~CheckDeviceRequest() override;
};

}  // namespace transport
