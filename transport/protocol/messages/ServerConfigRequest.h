/*
 * Describes a GET call to getServerConfig that adds no parameters to those inherited from Request.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SingleEmbeddedPropertyResponse.h"

namespace transport {

/// Fetches the server's configuration.
class TRANSPORT_EXPORT ServerConfigRequest : public Model<ServerConfigRequest, Request> {
public:
  // The answer class is shared with logon; a root named serverConfigResponse makes it fill
  // serverConfig.
  static constexpr ClassSchema schema{
      .versions{0, 1, 7},
      .element = "ServerConfigRequest",
      .route = transportRoute<SingleEmbeddedPropertyResponse>(Verb::GET, "getServerConfig")};

protected:
  ServerConfigRequest();
  ~ServerConfigRequest() override;
};

}  // namespace transport
