#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The progress of one batch of favorite changes, handed to the host with the batch's
/// voucher: items refused at once, requests pending, answered with success or a warning.
class TRANSPORT_EXPORT BatchUpdateStatus : public Model<BatchUpdateStatus> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "BatchUpdateStatus"};

  TRANSPORT_FIELD(IntProperty, invalidCount);
  TRANSPORT_FIELD(IntProperty, pendingCount);
  TRANSPORT_FIELD(IntProperty, successfulCount);
  TRANSPORT_FIELD(IntProperty, unsuccessfulCount);

protected:
  BatchUpdateStatus();
  ~BatchUpdateStatus() override;
};

}  // namespace transport
