#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Adds a report to the favorites before another favorite.
class TRANSPORT_EXPORT AddToFavoritesBeforeRequest : public Model<AddToFavoritesBeforeRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "AddToFavoritesBeforeRequest",
                                      .route = service<Response>(Verb::PUT, "addToFavoritesBefore")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, targetLocation, .wire(1, QUERY_PARAMETER));
  TRANSPORT_FIELD(TextProperty, favoriteLocation, .wire(1, QUERY_PARAMETER));

protected:
  AddToFavoritesBeforeRequest();
  ~AddToFavoritesBeforeRequest() override;
};

}  // namespace transport
