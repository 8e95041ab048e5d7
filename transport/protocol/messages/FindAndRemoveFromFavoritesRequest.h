#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Removes a favorite wherever it is. Its location is a text and its path lies under the services path, like every
/// other.
class TRANSPORT_EXPORT FindAndRemoveFromFavoritesRequest : public Model<FindAndRemoveFromFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "FindAndRemoveFromFavoritesRequest",
                                      .route = service<Response>(Verb::DELETE, "findAndRemoveFromFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  FindAndRemoveFromFavoritesRequest();
  ~FindAndRemoveFromFavoritesRequest() override;
};

}  // namespace transport
