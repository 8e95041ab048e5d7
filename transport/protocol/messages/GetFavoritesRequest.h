#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// Lists a favorites group. `expandSubFolders` stays with the request for the manager that reads the answer.
class TRANSPORT_EXPORT GetFavoritesRequest : public Model<GetFavoritesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "GetFavoritesRequest",
                                      .route = service<FolderContentResponse>(Verb::GET, "getFavorites")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER));
  TRANSPORT_FIELD(BoolProperty, expandSubFolders);

protected:
  GetFavoritesRequest();
  ~GetFavoritesRequest() override;
};

}  // namespace transport
