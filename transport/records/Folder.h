#pragma once

#include "transport/Export.h"
#include "transport/records/Connection.h"
#include "transport/records/FolderMetadata.h"
#include "transport/records/ReportCollectionOwner.h"
#include "transport/templates/TransportWeakProperty.h"

namespace transport {

/// A node of a connection's local folder tree (also favorites groups, history and
/// collections): it owns its sub-folders and holds the canonical reports of its content.
/// `parent` is not written; the managers set it again after reading a cache. Only
/// `isSubscribed` dispatches change events after `create`.
class TRANSPORT_EXPORT Folder : public Model<Folder, ReportCollectionOwner> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Folder"};

  void initialize() override;
  /// "<Folder name:" + the metadata's short name or "(NO NAME)" + " depth: " + depth + " >".
  virtual vorn::Text toString2() const;

  TRANSPORT_FIELD(ModelProperty<FolderMetadata>, meta);
  TRANSPORT_FIELD(ModelVectorProperty<Folder>, folders, .in("Folders"));
  TRANSPORT_FIELD(WeakModelProperty<Folder>, parent, .unwritten());
  TRANSPORT_FIELD(WeakModelProperty<Connection>, connection);
  TRANSPORT_FIELD(BoolProperty, isExpanded);
  TRANSPORT_FIELD(DateTimeProperty, lastUpdated);
  TRANSPORT_FIELD(DateTimeProperty, lastVisited);
  TRANSPORT_FIELD(IntProperty, depth);
  TRANSPORT_FIELD(BoolProperty, isSubscribed);

protected:
  Folder();
  ~Folder() override;
};

}  // namespace transport
