#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

/// Lists the history.
class TRANSPORT_EXPORT GetHistoryRequest : public Model<GetHistoryRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "GetHistoryRequest",
                                      .route = service<VectorPropertyResponse>(Verb::GET, "getHistory")};

protected:
  GetHistoryRequest();
  ~GetHistoryRequest() override;
};

}  // namespace transport
