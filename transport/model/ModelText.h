#pragma once

#include <string>

namespace transport {

class TransportModel;

/// One line naming a model's class and its given properties, in index order:
/// `<ReportAsset localPath="a.png" numberOfDownloadAttempts=1 url=<ReportAssetURL> ...>`.
/// A vector shows its size, an owned model its class. The value of a property that the
/// cache form does not write (a password, a session token) is never shown, only that it
/// is set. Any thread that may read the model.
std::string describeModel(const TransportModel& model);

}  // namespace transport
