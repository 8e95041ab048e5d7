// The depot's slots of the library managers of a connection: made on first use, linked
// to the depot, and their caches restored and saved.
#include "transport/depot/ConnectionFolder.h"
#include "transport/depot/Depot.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/library/CollectionsManager.h"
#include "transport/library/FavoritesManager.h"
#include "transport/library/FolderManager.h"
#include "transport/library/HistoryManager.h"
#include "transport/records/Connection.h"

namespace transport {

bool Depot::isRegisteredConnection(const std::shared_ptr<Connection>& connection) const {
  if (!connection || !connection->uuid.get()) return false;
  return getConnection(connection->uuid.get()) != nullptr;
}

std::shared_ptr<FolderManager> Depot::getFolderManager(const std::shared_ptr<Connection>& connection, bool create) {
  if (!isRegisteredConnection(connection) || !connection->uuid.hasOverride()) return nullptr;
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::FOLDER_MANAGER_SLOT];
  if (slot || !create) return std::static_pointer_cast<FolderManager>(slot);
  std::shared_ptr<FolderManager> manager = createFolderManager(connection);
  manager->setDepot(getSelf());
  // Stored first: restoring asks the depot for the connection's report manager.
  slot = manager;
  manager->restoreFromCache();
  return manager;
}

std::shared_ptr<HistoryManager> Depot::getHistoryManager(const std::shared_ptr<Connection>& connection, bool create) {
  if (!isRegisteredConnection(connection)) return nullptr;
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::HISTORY_MANAGER_SLOT];
  if (slot || !create) return std::static_pointer_cast<HistoryManager>(slot);
  std::shared_ptr<HistoryManager> manager = createHistoryManager(connection);
  manager->setDepot(getSelf());
  slot = manager;
  return manager;
}

void Depot::saveManagerCaches() {
  treeCachesUnsaved_ = false;
  for (const auto& connection : getConnectionsInUuidOrder())
    if (!saveTreeCaches(connection)) treeCachesUnsaved_ = true;
}

bool Depot::saveTreeCaches(const std::shared_ptr<Connection>& connection) {
  // A connection without a folder of its own (a depot configured without a cache folder)
  // keeps no tree, as a depot without a data folder keeps no data: nothing was lost.
  if (!getConnectionFolderPath(configuration_, connection)) return true;
  bool saved = true;
  if (auto folders = getFolderManager(connection, false); folders && folders->hasRootFolder())
    saved = folders->saveToCache();
  if (auto favorites = getFavoritesManager(connection, false); favorites && favorites->getRootFavoritesFolder())
    saved = favorites->saveToCache() && saved;
  if (auto collections = getCollectionsManager(connection, false);
      collections && collections->hasRootCollectionsFolder())
    saved = collections->saveToCache() && saved;
  return saved;
}

}  // namespace transport
