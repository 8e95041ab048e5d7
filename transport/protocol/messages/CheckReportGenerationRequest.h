#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"

namespace transport {

/// Polls a generation under way. `location` stays with the request.
class TRANSPORT_EXPORT CheckReportGenerationRequest : public Model<CheckReportGenerationRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 3, 7},
      .element = "CheckReportGenerationRequest",
      .route = service<SinglePropertyResponse>(Verb::GET, "checkReportGeneration/:token")};

  TRANSPORT_FIELD(TextProperty, location);
  TRANSPORT_FIELD(TextProperty, token, .wire(3, PATH_PLACEHOLDER).required());
  TRANSPORT_FIELD(IntProperty, timeout, .wire(3, QUERY_PARAMETER));

protected:
  CheckReportGenerationRequest();
  ~CheckReportGenerationRequest() override;
};

}  // namespace transport
