/*
 * Describes a DELETE call to the removeComment service, answered by a plain Response, so the
 * outcome is read from its responseStatus.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Removes the comment numbered `id`.
class TRANSPORT_EXPORT RemoveCommentRequest : public Model<RemoveCommentRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 3, 7}, .element = "RemoveCommentRequest", .route = service<Response>(Verb::DELETE, "removeComment")};

  // Sent in the query string, from wire version 3 on.
  TRANSPORT_FIELD(IntProperty, id, .wire(3, QUERY_PARAMETER).required());

protected:
  RemoveCommentRequest();
  ~RemoveCommentRequest() override;
};

}  // namespace transport
