#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/PrintSetup.h"

namespace transport {

/// Asks the server to print a report; its body is the page setup. Exists on the wire from version 7.
class TRANSPORT_EXPORT PrintReportRequest : public Model<PrintReportRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 7},
                                      .element = "PrintReportRequest",
                                      .route = service<SinglePropertyResponse>(Verb::POST, "printReport")};

  TRANSPORT_FIELD(TextProperty, cacheKey, .wire(7, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(ModelProperty<PrintSetup>, printSetup, .wire(7, REQUEST_BODY).required());
  TRANSPORT_FIELD(TextProperty, filename, .wire(7, QUERY_PARAMETER));
  TRANSPORT_FIELD(BoolProperty, debug, .wire(7, HTTP_HEADER).alias("TVX-Debug").unwritten());

protected:
  PrintReportRequest();
  ~PrintReportRequest() override;
};

}  // namespace transport
