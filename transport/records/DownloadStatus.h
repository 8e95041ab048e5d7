#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/ReportAsset.h"

namespace transport {

/// The assets of a report and the counters of their download.
class TRANSPORT_EXPORT DownloadStatus : public Model<DownloadStatus> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DownloadStatus"};

  FIELD(ModelVectorProperty<ReportAsset>, assets);
  FIELD(IntProperty, numberOfRequiredAssets);
  FIELD(IntProperty, numberOfAvailableAssets);
  FIELD(IntProperty, numberOfPendingDownloads);
  FIELD(IntProperty, numberOfFailedDownloads);
  FIELD(IntProperty, numberOfDownloadsInProgress);
  FIELD(BoolProperty, isPaused);

protected:
  DownloadStatus();
  ~DownloadStatus() override;
};

}  // namespace transport
