#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// Saves a report's XML under a name in a folder. Its route leads nowhere; it is offered to hosts.
class TRANSPORT_EXPORT SaveReportRequest : public Model<SaveReportRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 3, 7}, .element = "saveReportRequest", .rootAliases{"saveReportRequest"}, .route = emptyRoute};

  TRANSPORT_FIELD(TextProperty, name, .wire(3, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, location, .wire(3, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, description, .wire(3, QUERY_PARAMETER));
  TRANSPORT_FIELD(BoolProperty, overwrite, .wire(3, QUERY_PARAMETER));
  TRANSPORT_FIELD(TextProperty, reportXml, .wire(3, REQUEST_BODY).required());

protected:
  SaveReportRequest();
  ~SaveReportRequest() override;
};

}  // namespace transport
