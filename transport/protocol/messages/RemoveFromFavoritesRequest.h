/*
 * Describes a DELETE call to removeFromFavorites that carries its values in the query string and
 * gets a bare status back.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Report.h"

namespace transport {

/// Removes a report from the favorites or from one group of them.
class TRANSPORT_EXPORT RemoveFromFavoritesRequest : public Model<RemoveFromFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "RemoveFromFavoritesRequest",
                                      .route = service<Response>(Verb::DELETE, "removeFromFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  // Unlike location, it may be left unset.
  TRANSPORT_FIELD(TextProperty, targetLocation, .wire(1, QUERY_PARAMETER));
  // Has neither a wire form nor a written cache form, so a request reloaded from the
  // pending-requests file comes back without it.
  TRANSPORT_FIELD(WeakModelProperty<Report>, report, .unwritten());

protected:
  RemoveFromFavoritesRequest();
  ~RemoveFromFavoritesRequest() override;
};

}  // namespace transport
