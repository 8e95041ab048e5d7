#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Connection.h"

namespace transport {

/// One connection's share of an operation run on every connection: the leg's model, its
/// result and its connection. Made in memory only.
class TRANSPORT_EXPORT MuxUpdate : public Model<MuxUpdate> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "MuxUpdate"};

  TRANSPORT_FIELD(ModelProperty<TransportModel>, source);
  TRANSPORT_FIELD(ModelProperty<TransportModel>, model);
  TRANSPORT_FIELD(ModelProperty<Connection>, connection);

protected:
  MuxUpdate();
  ~MuxUpdate() override;
};

}  // namespace transport
