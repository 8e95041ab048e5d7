#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

/// Lists the alerts a report offers.
class TRANSPORT_EXPORT GetAlertableItemsRequest : public Model<GetAlertableItemsRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 3, 7},
                                      .element = "GetAlertableItemsRequest",
                                      .route = service<VectorPropertyResponse>(Verb::GET, "getAlertableItems")};

  TRANSPORT_FIELD(TextProperty, location, .wire(3, QUERY_PARAMETER).required());

protected:
  GetAlertableItemsRequest();
  ~GetAlertableItemsRequest() override;
};

}  // namespace transport
