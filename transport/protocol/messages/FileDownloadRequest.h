#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/records/FileLocation.h"

namespace transport {

/// Fetches one file from `url`, which is the whole address; callers set `directDownloadPath`.
class TRANSPORT_EXPORT FileDownloadRequest : public Model<FileDownloadRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 7}, .element = "FileDownloadRequest", .route = wholeAddress<FileLocation>(Verb::GET, ":url")};

  TRANSPORT_FIELD(TextProperty, url, .wire(1, PATH_PLACEHOLDER).required());

protected:
  FileDownloadRequest();
  ~FileDownloadRequest() override;
};

}  // namespace transport
