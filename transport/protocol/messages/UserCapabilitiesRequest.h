/*
 * Describes a GET call to getUserCapabilities that adds no parameters to those inherited from
 * Request.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SingleEmbeddedPropertyResponse.h"

namespace transport {

/// Fetches what the signed-on user may do.
class TRANSPORT_EXPORT UserCapabilitiesRequest : public Model<UserCapabilitiesRequest, Request> {
public:
  // The answer class is shared with logon and server configuration; a root named
  // capabilitiesResponse makes it fill userInfo.
  static constexpr ClassSchema schema{
      .versions{0, 1, 7},
      .element = "UserCapabilitiesRequest",
      .route = service<SingleEmbeddedPropertyResponse>(Verb::GET, "getUserCapabilities")};

protected:
  UserCapabilitiesRequest();
  ~UserCapabilitiesRequest() override;
};

}  // namespace transport
