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

  TRANSPORT_FIELD(ModelProperty<DeviceInfo>, deviceInfo, .required());
  TRANSPORT_FIELD(TextProperty, cacheDirectoryPath, .required());
  TRANSPORT_FIELD_INIT(TextProperty, reportSubdirectory, vorn::makeText("reports"));
  TRANSPORT_FIELD_INIT(TextProperty, thumbnailSubdirectory, vorn::makeText("thumbnails"));
  TRANSPORT_FIELD_INIT(TextProperty, connectionSubdirectory, vorn::makeText("connectionData"));
  TRANSPORT_FIELD(TextProperty, persistentStorageDirectoryPath);
  TRANSPORT_FIELD_INIT(TextProperty, passwordKeyChainGroup, getDefaultPasswordGroup());
  TRANSPORT_FIELD(BoolProperty, includeGuestAccountOnSecureStore);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldAutoConnect, true);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldPerformPeriodicDeviceChecks, true);
  TRANSPORT_FIELD_INIT(IntProperty, deviceCheckFrequency, 15);
  /// Seconds.
  TRANSPORT_FIELD_INIT(IntProperty, deviceCheckStatusInterval, 60);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldPerformPeriodicReportUpdateChecks, true);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldAutoUpdateSubscribedReports, true);
  TRANSPORT_FIELD_INIT(IntProperty, autoUpdateFrequency, 15);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldAutoStartReportAssetDownloads, true);
  TRANSPORT_FIELD_INIT(IntProperty, maximumNumberOfConcurrentReportDownloads, 4);
  TRANSPORT_FIELD_INIT(IntProperty, maximumNumberOfConcurrentAssetDownloadsPerReport, 5);
  TRANSPORT_FIELD_INIT(EnumProperty<ReportDataLevel::type>, generateReportDataLevel, ReportDataLevel::INTERACTIVE);
  TRANSPORT_FIELD_INIT(IntProperty, generateReportTimeout, 60);
  /// Seconds between two status checks of a generation that the server has not finished.
  TRANSPORT_FIELD_INIT(IntProperty, generateReportStatusInterval, 15);
  TRANSPORT_FIELD_INIT(IntProperty, generateReportStatusTimeout, 5);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldAutoDownloadPrintedReports, true);
  TRANSPORT_FIELD_INIT(IntProperty, expandedFolderReportCacheLimit, 800);
  TRANSPORT_FIELD_INIT(BoolProperty, supportsTethered, true);
  TRANSPORT_FIELD_INIT(EnumProperty<CSSAdapter::type>, cssAdapter, CSSAdapter::NONE);
  TRANSPORT_FIELD(BoolProperty, useHighContrastReportStyle);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldAutoCleanupCollectionBasedReportSubscriptions, true);
  TRANSPORT_FIELD_INIT(BoolProperty, shouldEnforceOfflineLimit, true);
  TRANSPORT_FIELD_INIT(BoolProperty, supportsTransportServerLogging, true);
  TRANSPORT_FIELD(BoolProperty, shouldAutoRefreshFavorites);
  TRANSPORT_FIELD(BoolProperty, shouldAutoRefreshHistory);
  TRANSPORT_FIELD(BoolProperty, shouldAutoRefreshCollections);
  TRANSPORT_FIELD_INIT(IntProperty, portfolioRefreshFrequency, 15);

protected:
  DepotConfiguration();
  ~DepotConfiguration() override;
};

}  // namespace transport
