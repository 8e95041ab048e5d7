/*
 * Builds a connection's folder path from the configuration and the uuid, giving an empty result
 * before the resource manager is asked if a part is missing or the uuid fails the component check.
 */
#include "transport/depot/ConnectionFolder.h"

#include <string_view>

#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "vorn/system/ResourceManager.h"

namespace transport {

bool isPlainPathComponent(const vorn::Text& text) {
  if (!text || text->empty() || *text == "." || *text == "..") return false;
  // The length 2 is needed to include the NUL, which would otherwise end the literal and leave
  // only "/" searched for.
  return text->find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

vorn::Text getConnectionFolderPath(const std::shared_ptr<DepotConfiguration>& configuration,
                                   const std::shared_ptr<Connection>& connection) {
  if (!configuration || !connection || !isPlainPathComponent(connection->uuid.get())) return nullptr;
  if (!configuration->cacheDirectoryPath.get() || !configuration->connectionSubdirectory.get()) return nullptr;
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {configuration->cacheDirectoryPath.get(), configuration->connectionSubdirectory.get(), connection->uuid.get()});
}

}  // namespace transport
