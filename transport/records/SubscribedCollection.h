#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Connection.h"
#include "transport/templates/TransportWeakProperty.h"

namespace transport {

/// A collection the user subscribed to. `isZombie` marks one that the server no longer
/// has. `COLLECTION_DELETED` and `COLLECTION_UPDATED` are dispatched on it.
class TRANSPORT_EXPORT SubscribedCollection : public Model<SubscribedCollection> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "SubscribedCollection"};
  static const int COLLECTION_DELETED;
  static const int COLLECTION_UPDATED;

  TRANSPORT_FIELD(TextProperty, uuid, .key());
  TRANSPORT_FIELD(TextProperty, location);
  TRANSPORT_FIELD(WeakModelProperty<Connection>, connection);
  TRANSPORT_FIELD(BoolProperty, isZombie);

protected:
  SubscribedCollection();
  ~SubscribedCollection() override;
};

}  // namespace transport
