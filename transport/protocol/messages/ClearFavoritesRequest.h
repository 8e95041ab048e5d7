#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Empties a favorites group.
class TRANSPORT_EXPORT ClearFavoritesRequest : public Model<ClearFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "ClearFavoritesRequest",
                                      .route = service<Response>(Verb::DELETE, "clearFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  ClearFavoritesRequest();
  ~ClearFavoritesRequest() override;
};

}  // namespace transport
