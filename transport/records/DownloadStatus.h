#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/ReportAsset.h"

namespace transport {

/// The assets of a report and the counters of their download.
class TRANSPORT_EXPORT DownloadStatus : public Model<DownloadStatus> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DownloadStatus"};

  TRANSPORT_FIELD(ModelVectorProperty<ReportAsset>, assets);
  TRANSPORT_FIELD(IntProperty, numberOfRequiredAssets);
  TRANSPORT_FIELD(IntProperty, numberOfAvailableAssets);
  TRANSPORT_FIELD(IntProperty, numberOfPendingDownloads);
  TRANSPORT_FIELD(IntProperty, numberOfFailedDownloads);
  TRANSPORT_FIELD(IntProperty, numberOfDownloadsInProgress);
  TRANSPORT_FIELD(BoolProperty, isPaused);

protected:
  DownloadStatus();
  ~DownloadStatus() override;
};

}  // namespace transport
