#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/UserInfo.h"

namespace transport {

/// The answer of logon, server configuration and user capabilities. Its payload is read
/// from the root element itself: only the model that the root's name calls for is made.
class TRANSPORT_EXPORT SingleEmbeddedPropertyResponse : public Model<SingleEmbeddedPropertyResponse, Response> {
public:
  static constexpr ClassSchema schema{.versions{0, 1},
                                      .element = "SingleEmbeddedPropertyResponse",
                                      .rootAliases{"capabilitiesResponse", "serverConfigResponse", "logonResponse"}};

  TRANSPORT_FIELD(ModelProperty<UserInfo>, userInfo,
                  .cache(SINGLE_MODEL_ELEMENT).wire(1, SINGLE_MODEL_ELEMENT).alias("capabilitiesResponse"));
  TRANSPORT_FIELD(
      ModelProperty<ServerConfig>, serverConfig,
      .cache(SINGLE_MODEL_ELEMENT).wire(1, SINGLE_MODEL_ELEMENT).alias("serverConfigResponse").alias("logonResponse"));

protected:
  SingleEmbeddedPropertyResponse();
  ~SingleEmbeddedPropertyResponse() override;
};

}  // namespace transport
