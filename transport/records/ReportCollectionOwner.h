#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Report.h"

namespace transport {

/// A holder of full reports; the base of folders and of the depot's data.
class TRANSPORT_EXPORT ReportCollectionOwner : public Model<ReportCollectionOwner> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "ReportCollectionOwner"};

  TRANSPORT_FIELD(ModelVectorProperty<Report>, reports, .in("Reports"));

protected:
  ReportCollectionOwner();
  ~ReportCollectionOwner() override;
};

}  // namespace transport
