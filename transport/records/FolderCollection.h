#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Folder.h"

namespace transport {

/// A list of folders, offered to hosts.
class TRANSPORT_EXPORT FolderCollection : public Model<FolderCollection> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "FolderCollection"};

  TRANSPORT_FIELD(ModelVectorProperty<Folder>, folders);

protected:
  FolderCollection();
  ~FolderCollection() override;
};

}  // namespace transport
