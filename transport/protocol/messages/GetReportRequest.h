#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"

namespace transport {

/// Fetches a report by location, or from version 7 by repository key. `isStatusCheck` stays with the request.
class TRANSPORT_EXPORT GetReportRequest : public Model<GetReportRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "GetReportRequest",
                                      .route = service<SinglePropertyResponse>(Verb::GET, "getReport")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required().from(7).optional());
  TRANSPORT_FIELD(TextProperty, reposKey, .wire(7, QUERY_PARAMETER));
  TRANSPORT_FIELD(BoolProperty, isStatusCheck);

protected:
  GetReportRequest();
  ~GetReportRequest() override;
};

}  // namespace transport
