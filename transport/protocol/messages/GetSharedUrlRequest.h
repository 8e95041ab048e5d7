#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"

namespace transport {

/// Asks for a link to share a report or one section.
class TRANSPORT_EXPORT GetSharedUrlRequest : public Model<GetSharedUrlRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 2, 7},
                                      .element = "GetSharedUrlRequest",
                                      .route = service<SinglePropertyResponse>(Verb::GET, "getSharedUrl")};

  TRANSPORT_FIELD(TextProperty, location, .wire(2, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, section, .wire(2, QUERY_PARAMETER));

protected:
  GetSharedUrlRequest();
  ~GetSharedUrlRequest() override;
};

}  // namespace transport
