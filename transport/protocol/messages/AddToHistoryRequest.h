#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Report.h"

namespace transport {

/// Adds a report to the history.
class TRANSPORT_EXPORT AddToHistoryRequest : public Model<AddToHistoryRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "AddToHistoryRequest", .route = service<Response>(Verb::PUT, "addToHistory")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(WeakModelProperty<Report>, report, .unwritten());

protected:
  AddToHistoryRequest();
  ~AddToHistoryRequest() override;
};

}  // namespace transport
