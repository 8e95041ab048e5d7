#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// Lists the collections tree; exists on the wire from version 7.
class TRANSPORT_EXPORT GetCollectionsRequest : public Model<GetCollectionsRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 7},
                                      .element = "GetCollectionsRequest",
                                      .route = service<FolderContentResponse>(Verb::GET, "getCollections")};

  TRANSPORT_FIELD(BoolProperty, expandSubFolders);

protected:
  GetCollectionsRequest();
  ~GetCollectionsRequest() override;
};

}  // namespace transport
