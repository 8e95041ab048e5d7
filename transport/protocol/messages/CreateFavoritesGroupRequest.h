#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Makes a favorites group.
class TRANSPORT_EXPORT CreateFavoritesGroupRequest : public Model<CreateFavoritesGroupRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "CreateFavoritesGroupRequest",
                                      .route = service<Response>(Verb::PUT, "createFavoritesGroup")};

  TRANSPORT_FIELD(TextProperty, name, .wire(1, QUERY_PARAMETER));
  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  CreateFavoritesGroupRequest();
  ~CreateFavoritesGroupRequest() override;
};

}  // namespace transport
