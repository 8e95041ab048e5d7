#pragma once

#include <memory>
#include "transport/model/TransportModel.h"
#include "transport/records/ServerConfig.h"

#include "transport/Export.h"
#include "vorn/net/URL.h"

namespace transport {

/// The address of a server and the configuration it announced last. `versionId` is the
/// schema version in which the library talks to it. Cache form only.
class TRANSPORT_EXPORT Server : public Model<Server> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Server"};

  /// The server's address without a path: `scheme` when it is set (an empty one too),
  /// else "https" or "http" by `useSSL`. Empty when `hostName` is unset or `port` is 0.
  std::shared_ptr<vorn::URL> getBaseURL() const;

  TRANSPORT_FIELD(IntProperty, versionId);
  TRANSPORT_FIELD(ModelProperty<ServerConfig>, meta);
  TRANSPORT_FIELD(BoolProperty, useSSL);
  TRANSPORT_FIELD(TextProperty, scheme);
  TRANSPORT_FIELD(TextProperty, hostName);
  TRANSPORT_FIELD(IntProperty, port);

protected:
  Server();
  ~Server() override;
};

}  // namespace transport
