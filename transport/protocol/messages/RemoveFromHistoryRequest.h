/*
 * Describes a DELETE call to removeFromHistory that names the report by its location in the query
 * string and gets a bare status back.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Report.h"

namespace transport {

/// Removes a report from the history.
class TRANSPORT_EXPORT RemoveFromHistoryRequest : public Model<RemoveFromHistoryRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "RemoveFromHistoryRequest",
                                      .route = service<Response>(Verb::DELETE, "removeFromHistory")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  // Stays in memory: it is neither sent nor written to the pending-requests file, so location
  // alone must identify the report.
  TRANSPORT_FIELD(WeakModelProperty<Report>, report, .unwritten());

protected:
  RemoveFromHistoryRequest();
  ~RemoveFromHistoryRequest() override;
};

}  // namespace transport
