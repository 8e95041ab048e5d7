/*
 * Describes a PUT call to renameFavoritesGroup that has no body field of its own: both values
 * travel in the query string, and the answer is a bare status.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Renames a favorites group.
class TRANSPORT_EXPORT RenameFavoritesGroupRequest : public Model<RenameFavoritesGroupRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "RenameFavoritesGroupRequest",
                                      .route = service<Response>(Verb::PUT, "renameFavoritesGroup")};

  TRANSPORT_FIELD(TextProperty, name, .wire(1, QUERY_PARAMETER));
  // The one required value here; the definition lets name stay unset.
  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  RenameFavoritesGroupRequest();
  ~RenameFavoritesGroupRequest() override;
};

}  // namespace transport
