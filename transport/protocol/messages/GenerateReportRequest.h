#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/Enumerations.h"

namespace transport {

/// Asks the server to generate a report; from version 3 the answer may carry a token to poll with.
class TRANSPORT_EXPORT GenerateReportRequest : public Model<GenerateReportRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 3, 7},
                                      .element = "GenerateReportRequest",
                                      .route = service<SinglePropertyResponse>(Verb::POST, "generateReport")};

  TRANSPORT_FIELD(BoolProperty, bypassCache, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(EnumProperty<ReportDataLevel::type>, dataLevel, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, type, .wire(1, QUERY_PARAMETER));
  TRANSPORT_FIELD(IntProperty, timeout, .wire(3, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(BoolProperty, debug, .wire(3, HTTP_HEADER).alias("TVX-Debug").unwritten());
  TRANSPORT_FIELD(TextProperty, reportState, .wire(7, REQUEST_BODY));
  TRANSPORT_FIELD(TextProperty, reportElements, .wire(7, QUERY_PARAMETER));
  TRANSPORT_FIELD(BoolProperty, useHighContrastReportStyle, .wire(7, QUERY_PARAMETER));

protected:
  GenerateReportRequest();
  ~GenerateReportRequest() override;
};

}  // namespace transport
