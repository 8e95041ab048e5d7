/*
 * Describes a POST call to subscribe that sends its two required values in the query string rather
 * than in a body.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Subscribes to a report's alert.
class TRANSPORT_EXPORT SubscribeRequest : public Model<SubscribeRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 3, 7}, .element = "SubscribeRequest", .route = service<Response>(Verb::POST, "subscribe")};

  TRANSPORT_FIELD(TextProperty, location, .wire(3, QUERY_PARAMETER).required());
  // Goes out as name: location A and alertName B give location=A and name=B.
  TRANSPORT_FIELD(TextProperty, alertName, .wire(3, QUERY_PARAMETER).alias("name").required());

protected:
  SubscribeRequest();
  ~SubscribeRequest() override;
};

}  // namespace transport
