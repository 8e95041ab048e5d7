#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/FolderMetadata.h"
#include "transport/records/ReportMetadata.h"

namespace transport {

/// The content of a folder: its sub-folders and its reports.
class TRANSPORT_EXPORT FolderContentResponse : public Model<FolderContentResponse, Response> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1}, .element = "folderContentResponse", .rootAliases{"folderContentResponse"}};

  TRANSPORT_FIELD(ModelVectorProperty<FolderMetadata>, folderMetadatas,
                  .in("folderMetadatas").wire(1, MODEL_ELEMENTS).alias("folderMetadata"));
  TRANSPORT_FIELD(ModelVectorProperty<ReportMetadata>, reportMetadatas,
                  .in("reportMetadatas").wire(1, MODEL_ELEMENTS).alias("reportMetadata"));

protected:
  FolderContentResponse();
  ~FolderContentResponse() override;
};

}  // namespace transport
