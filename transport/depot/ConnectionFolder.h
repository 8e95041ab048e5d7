#pragma once

#include <memory>

#include "vorn/text/Text.h"

namespace transport {

class Connection;
class DepotConfiguration;

/// Whether `text` can name one entry of a folder: not empty, not "." or "..", without
/// "/" or NUL. A connection uuid is used in a path only when it is one.
bool isPlainPathComponent(const vorn::Text& text);

/// The folder of the connection's files, [`cacheDirectoryPath`, `connectionSubdirectory`,
/// uuid], fully qualified; empty when one of them is missing or the uuid is not a plain
/// path component, so that a hostile uuid can never name another folder.
vorn::Text getConnectionFolderPath(const std::shared_ptr<DepotConfiguration>& configuration,
                                   const std::shared_ptr<Connection>& connection);

}  // namespace transport
