#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// Lists a folder.
class TRANSPORT_EXPORT GetFolderContentRequest : public Model<GetFolderContentRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "GetFolderContentRequest",
                                      .route = service<FolderContentResponse>(Verb::GET, "getFolderContent")};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, QUERY_PARAMETER).required());

protected:
  GetFolderContentRequest();
  ~GetFolderContentRequest() override;
};

}  // namespace transport
