#pragma once

#include <limits>
#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/templates/TransportWeakProperty.h"

namespace transport {

class Report;

/// One downloadable file of a report: its address, where it lies once downloaded, and
/// the bookkeeping of the download attempts. Cache form only.
class TRANSPORT_EXPORT ReportAsset : public Model<ReportAsset> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "ReportAsset"};

  TRANSPORT_FIELD(ModelProperty<ReportAssetURL>, url);
  TRANSPORT_FIELD(TextProperty, localPath);
  TRANSPORT_FIELD(IntProperty, numberOfDownloadAttempts);
  TRANSPORT_FIELD(BoolProperty, isDownloadInProgress);
  TRANSPORT_FIELD(TextProperty, lastContentKey);
  /// Not a number until the first attempt ends, so that no comparison with it holds.
  TRANSPORT_FIELD_INIT(DateTimeProperty, lastAttemptTime, std::numeric_limits<double>::quiet_NaN());
  TRANSPORT_FIELD(WeakModelProperty<Report>, report);

protected:
  // Out of line, where `Report` is complete.
  ReportAsset();
  ~ReportAsset() override;
};

}  // namespace transport

// `report` needs `Report` complete by the end of a unit that includes this header alone;
// Report.h includes this one first, so it comes after the class.
#include "transport/records/Report.h"
