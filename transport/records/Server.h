#pragma once

#include "transport/model/TransportModel.h"
#include "transport/records/ServerConfig.h"
#include <memory>

namespace transport {

/// The address of a server and the configuration it announced last. `versionId` is the
/// schema version in which the library talks to it. Cache form only.
class Server : public Model<Server> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Server"};

  FIELD(IntProperty, versionId);
  FIELD(ModelProperty<ServerConfig>, meta);
  FIELD(BoolProperty, useSSL);
  FIELD(TextProperty, scheme);
  FIELD(TextProperty, hostName);
  FIELD(IntProperty, port);
};

}  // namespace transport
