#pragma once

#include "transport/Export.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/ReportCollectionOwner.h"
#include "transport/records/SubscribedCollection.h"

namespace transport {

/// The root of the depot's cache file: the subscribed reports, the configuration the
/// depot last ran with, the connections and the subscribed collections.
class TRANSPORT_EXPORT DepotData : public Model<DepotData, ReportCollectionOwner> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DepotData", .root = true};

  /// The first connection, or collection, whose `uuid` equals `key` byte for byte; empty
  /// when none does, the key is empty or no vector is set.
  std::shared_ptr<Connection> getConnectionForName(vorn::Text key) const;
  std::shared_ptr<SubscribedCollection> getCollectionForName(vorn::Text key) const;

  TRANSPORT_FIELD(ModelProperty<DepotConfiguration>, lastUsedConfiguration);
  TRANSPORT_FIELD(ModelVectorProperty<Connection>, connections, .in("Connections"));
  TRANSPORT_FIELD(ModelVectorProperty<SubscribedCollection>, collections, .in("Collections"));

protected:
  DepotData();
  ~DepotData() override;
};

}  // namespace transport
