#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Closes the session named by `token`.
class TRANSPORT_EXPORT LogoffRequest : public Model<LogoffRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "LogoffRequest", .route = service<Response>(Verb::DELETE, "logoff/:token")};

  /// The session token; never written to the pending-requests file.
  TRANSPORT_FIELD(TextProperty, token, .unwritten().wire(1, PATH_PLACEHOLDER).required());

protected:
  LogoffRequest();
  ~LogoffRequest() override;
};

}  // namespace transport
