#pragma once

#include <memory>
#include <vector>

#include "transport/records/Enumerations.h"

namespace transport {

class Report;
class ReportAsset;
class ReportManifest;

/// The asset list that a new package gives a subscribed report.
///
/// An asset keeps its identity across packages by its name: the asset of the report's
/// current download status with the same name is reused, with its file and download
/// state, and takes the new address; a new name makes a new asset. A URL becomes an asset
/// only when it has a name and a content key, a downloadable type (report, data, image,
/// XML, style sheet, resource) and a name that is safe as a path below the report's folder
/// (`DownloadManager::isSafeAssetName`); with a style adapter, each style sheet is
/// followed by an adapted copy under its own name. The report manager folds every package
/// through this; it runs in time linear in the number of assets. Main thread only.
struct PackageFold {
  /// The new list, in package order.
  std::vector<std::shared_ptr<ReportAsset>> assets;
  /// The old assets that the package no longer names.
  std::vector<std::shared_ptr<ReportAsset>> dropped;
  /// A content key differs, or an asset was added or dropped.
  bool changed = false;
};

PackageFold foldPackage(const std::shared_ptr<Report>& report, const ReportManifest& manifest,
                        CSSAdapter::type adapter);

/// The URL types whose files are downloaded.
bool isDownloadableAssetType(ReportAssetURLType::type type);

}  // namespace transport
