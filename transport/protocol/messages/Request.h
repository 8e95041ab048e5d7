#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The base of every request of the server protocol. A request is plain data: the request
/// engine builds the HTTP exchange (verb, path, query, headers, body) from its definition
/// at the connection's schema version; the cache form keeps it in a pending-requests file.
class TRANSPORT_EXPORT Request : public Model<Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7}, .element = "Request", .root = true, .creatable = false};

  /// When set, a successful answer's body goes to this file and is not parsed.
  TRANSPORT_FIELD(TextProperty, directDownloadPath, .wire(1, ATTRIBUTE).unwritten());
  /// When true, the XML body is written to a temporary file that the request names.
  TRANSPORT_FIELD(BoolProperty, serializeToFile, .wire(1, ATTRIBUTE).unwritten());
  TRANSPORT_FIELD(TextProperty, acceptType, .wire(7, HTTP_HEADER).alias("Accept"));

protected:
  Request();
  ~Request() override;
};

}  // namespace transport
