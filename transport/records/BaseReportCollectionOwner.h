#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/BaseReport.h"

namespace transport {

/// A holder of report identities, with lookup by key.
class TRANSPORT_EXPORT BaseReportCollectionOwner : public Model<BaseReportCollectionOwner> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "BaseReportCollectionOwner"};

  /// The first report whose `uuid` equals `key` byte for byte; empty when none does, when
  /// the key is empty or when no vector is set.
  std::shared_ptr<BaseReport> getReportForName(vorn::Text key) const;

  TRANSPORT_FIELD(ModelVectorProperty<BaseReport>, reports);

protected:
  BaseReportCollectionOwner();
  ~BaseReportCollectionOwner() override;
};

}  // namespace transport
