#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

/// Lists the labels of a report's data items.
class TRANSPORT_EXPORT GetDuidLabelsRequest : public Model<GetDuidLabelsRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 3, 7},
                                      .element = "GetDuidLabelsRequest",
                                      .route = service<VectorPropertyResponse>(Verb::GET, "getDuidLabels")};

  TRANSPORT_FIELD(TextProperty, location, .wire(3, QUERY_PARAMETER).required());

protected:
  GetDuidLabelsRequest();
  ~GetDuidLabelsRequest() override;
};

}  // namespace transport
