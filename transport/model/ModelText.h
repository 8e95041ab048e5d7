#pragma once

#include <string>

#include "transport/Export.h"

namespace transport {

class TransportModel;

/// One line naming a model's class and its given values, in index order:
/// `<ReportAsset localPath="a.png" numberOfDownloadAttempts=1 url=<ReportAssetURL>>`.
/// A vector shows as `[...]`, an owned model by its class. Any thread that may read the
/// model.
TRANSPORT_EXPORT std::string describeModel(const TransportModel& model);

/// The whole tree of a model as its definition at `schemaVersion` sees it, one value per
/// line, indented by depth: given values, owned models and vectors with their items.
/// Owned models deeper than the change tree's depth limit show as "...".
TRANSPORT_EXPORT std::string describeModelTree(const TransportModel& model, int schemaVersion);

// Both show a text with its control characters spelled out and broken UTF-8 replaced
// (`vorn::printableText`), so that a value holds to its line. Neither form ever shows the value of a property that the
// cache form does not write (a password, a session token): only that it is set.

}  // namespace transport
