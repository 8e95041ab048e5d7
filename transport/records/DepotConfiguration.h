#pragma once

#include <memory>
#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/Enumerations.h"

namespace transport {

/// The depot's configuration, filled by the host: directories of the cache, the group of
/// the password store, the switches and intervals of the periodic work (minutes), the
/// download limits and the parameters of report generation. A new one holds the defaults
/// below.
class TRANSPORT_EXPORT DepotConfiguration : public Model<DepotConfiguration> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DepotConfiguration"};

  /// The password store's default group, the same handle on every call.
  static vorn::Text getDefaultPasswordGroup();

  FIELD(ModelProperty<DeviceInfo>, deviceInfo, .required());
  FIELD(TextProperty, cacheDirectoryPath, .required());
  FIELD_INIT(TextProperty, reportSubdirectory, vorn::makeText("reports"));
  FIELD_INIT(TextProperty, thumbnailSubdirectory, vorn::makeText("thumbnails"));
  FIELD_INIT(TextProperty, connectionSubdirectory, vorn::makeText("connectionData"));
  FIELD(TextProperty, persistentStorageDirectoryPath);
  FIELD_INIT(TextProperty, passwordKeyChainGroup, getDefaultPasswordGroup());
  FIELD(BoolProperty, includeGuestAccountOnSecureStore);
  FIELD_INIT(BoolProperty, shouldAutoConnect, true);
  FIELD_INIT(BoolProperty, shouldPerformPeriodicDeviceChecks, true);
  FIELD_INIT(IntProperty, deviceCheckFrequency, 15);
  /// Seconds.
  FIELD_INIT(IntProperty, deviceCheckStatusInterval, 60);
  FIELD_INIT(BoolProperty, shouldPerformPeriodicReportUpdateChecks, true);
  FIELD_INIT(BoolProperty, shouldAutoUpdateSubscribedReports, true);
  FIELD_INIT(IntProperty, autoUpdateFrequency, 15);
  FIELD_INIT(BoolProperty, shouldAutoStartReportAssetDownloads, true);
  FIELD_INIT(IntProperty, maximumNumberOfConcurrentReportDownloads, 4);
  FIELD_INIT(IntProperty, maximumNumberOfConcurrentAssetDownloadsPerReport, 5);
  FIELD_INIT(EnumProperty<ReportDataLevel::type>, generateReportDataLevel, ReportDataLevel::INTERACTIVE);
  FIELD_INIT(IntProperty, generateReportTimeout, 60);
  /// Seconds between two status checks of a generation that the server has not finished.
  FIELD_INIT(IntProperty, generateReportStatusInterval, 15);
  FIELD_INIT(IntProperty, generateReportStatusTimeout, 5);
  FIELD_INIT(BoolProperty, shouldAutoDownloadPrintedReports, true);
  FIELD_INIT(IntProperty, expandedFolderReportCacheLimit, 800);
  FIELD_INIT(BoolProperty, supportsTethered, true);
  FIELD_INIT(EnumProperty<CSSAdapter::type>, cssAdapter, CSSAdapter::NONE);
  FIELD(BoolProperty, useHighContrastReportStyle);
  FIELD_INIT(BoolProperty, shouldAutoCleanupCollectionBasedReportSubscriptions, true);
  FIELD_INIT(BoolProperty, shouldEnforceOfflineLimit, true);
  FIELD_INIT(BoolProperty, supportsTransportServerLogging, true);
  FIELD(BoolProperty, shouldAutoRefreshFavorites);
  FIELD(BoolProperty, shouldAutoRefreshHistory);
  FIELD(BoolProperty, shouldAutoRefreshCollections);
  FIELD_INIT(IntProperty, portfolioRefreshFrequency, 15);

protected:
  DepotConfiguration();
  ~DepotConfiguration() override;
};

}  // namespace transport
