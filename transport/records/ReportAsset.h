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

  FIELD(ModelProperty<ReportAssetURL>, url);
  FIELD(TextProperty, localPath);
  FIELD(IntProperty, numberOfDownloadAttempts);
  FIELD(BoolProperty, isDownloadInProgress);
  FIELD(TextProperty, lastContentKey);
  /// Not a number until the first attempt ends, so that no comparison with it holds.
  FIELD_INIT(DateTimeProperty, lastAttemptTime, std::numeric_limits<double>::quiet_NaN());
  FIELD(WeakModelProperty<Report>, report);

protected:
  // Out of line, where `Report` is complete.
  ReportAsset();
  ~ReportAsset() override;
};

}  // namespace transport

// `report` needs `Report` complete by the end of a unit that includes this header alone;
// Report.h includes this one first, so it comes after the class.
#include "transport/records/Report.h"
