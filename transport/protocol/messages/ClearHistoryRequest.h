#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Empties the history.
class TRANSPORT_EXPORT ClearHistoryRequest : public Model<ClearHistoryRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "ClearHistoryRequest", .route = service<Response>(Verb::DELETE, "clearHistory")};

protected:
  ClearHistoryRequest();
  ~ClearHistoryRequest() override;
};

}  // namespace transport
