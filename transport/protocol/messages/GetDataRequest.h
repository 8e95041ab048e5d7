#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// A data query whose address and body the caller supplies whole. Its route leads nowhere, so its `url` placeholder
/// finds nothing to replace.
class TRANSPORT_EXPORT GetDataRequest : public Model<GetDataRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "queryRequests", .rootAliases{"queryRequests"}, .route = emptyRoute};

  TRANSPORT_FIELD(TextProperty, url, .wire(1, PATH_PLACEHOLDER).required());
  TRANSPORT_FIELD(TextProperty, body, .wire(1, REQUEST_BODY).required());

protected:
  GetDataRequest();
  ~GetDataRequest() override;
};

}  // namespace transport
