/*
 * Describes a DELETE call to unsubscribe with the same two required query values as
 * SubscribeRequest, answered by a bare status.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Unsubscribes from a report's alert.
class TRANSPORT_EXPORT UnsubscribeRequest : public Model<UnsubscribeRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 3, 7}, .element = "UnsubscribeRequest", .route = service<Response>(Verb::DELETE, "unsubscribe")};

  TRANSPORT_FIELD(TextProperty, location, .wire(3, QUERY_PARAMETER).required());
  // The parameter is called name on the wire, so keep the alias in step with the one in
  // SubscribeRequest.
  TRANSPORT_FIELD(TextProperty, alertName, .wire(3, QUERY_PARAMETER).alias("name").required());

protected:
  UnsubscribeRequest();
  ~UnsubscribeRequest() override;
};

}  // namespace transport
