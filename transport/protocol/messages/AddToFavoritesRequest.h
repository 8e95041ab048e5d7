#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Folder.h"
#include "transport/records/Report.h"

namespace transport {

/// Adds a report to the favorites, optionally into a group. `parent` and `report` are the local objects that the answer
/// updates; they never leave the process.
class TRANSPORT_EXPORT AddToFavoritesRequest : public Model<AddToFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "AddToFavoritesRequest", .route = service<Response>(Verb::PUT, "addToFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, targetLocation, .wire(1, QUERY_PARAMETER));
  TRANSPORT_FIELD(WeakModelProperty<Folder>, parent, .unwritten());
  TRANSPORT_FIELD(WeakModelProperty<Report>, report, .unwritten());

protected:
  AddToFavoritesRequest();
  ~AddToFavoritesRequest() override;
};

}  // namespace transport
