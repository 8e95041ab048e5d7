#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"

namespace transport {

/// Fetches the comment tree of a report or data item; a PUT without a body.
class TRANSPORT_EXPORT GetCommentsRequest : public Model<GetCommentsRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 7},
                                      .element = "GetCommentsRequest",
                                      .route = service<SinglePropertyResponse>(Verb::PUT, "getComments")};

  TRANSPORT_FIELD(TextProperty, guid, .wire(1, QUERY_PARAMETER).alias("GUID").required().from(2).optional());
  TRANSPORT_FIELD(TextProperty, duid, .wire(1, QUERY_PARAMETER).alias("DUID").from(2).required());
  TRANSPORT_FIELD(TextProperty, location, .wire(2, QUERY_PARAMETER));

protected:
  GetCommentsRequest();
  ~GetCommentsRequest() override;
};

}  // namespace transport
