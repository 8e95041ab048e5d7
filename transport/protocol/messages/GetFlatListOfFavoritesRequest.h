#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

/// Lists every favorite in one list; from version 7 of one group.
class TRANSPORT_EXPORT GetFlatListOfFavoritesRequest : public Model<GetFlatListOfFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "GetFlatListOfFavoritesRequest",
                                      .route = service<VectorPropertyResponse>(Verb::GET, "getFlatListOfFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(7, QUERY_PARAMETER));

protected:
  GetFlatListOfFavoritesRequest();
  ~GetFlatListOfFavoritesRequest() override;
};

}  // namespace transport
