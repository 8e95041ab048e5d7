#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Deletes a favorites group.
class TRANSPORT_EXPORT DeleteFavoritesGroupRequest : public Model<DeleteFavoritesGroupRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "DeleteFavoritesGroupRequest",
                                      .route = service<Response>(Verb::DELETE, "deleteFavoritesGroup")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  DeleteFavoritesGroupRequest();
  ~DeleteFavoritesGroupRequest() override;
};

}  // namespace transport
