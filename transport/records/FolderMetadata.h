#pragma once

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/records/MediaType.h"

namespace transport {

/// The server's description of a folder; `resourceId` is its location on the server.
class TRANSPORT_EXPORT FolderMetadata : public Model<FolderMetadata, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2}, .element = "folderMetadata", .rootAliases{"folderMetadata"}};

  TRANSPORT_FIELD(TextProperty, description, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, displayName, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, shortName, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, resourceId, .wire(1, ELEMENT).alias("storageLocation").required());
  TRANSPORT_FIELD(EnumProperty<FolderType::type>, type, .wire(2, ELEMENT).required());

protected:
  FolderMetadata();
  ~FolderMetadata() override;
};

}  // namespace transport
