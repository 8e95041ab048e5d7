// The depot's favorites and collections managers, the mux manager, and their part of
// the depot's periodic work.
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/library/CollectionsManager.h"
#include "transport/library/FavoritesManager.h"
#include "transport/library/HistoryManager.h"
#include "transport/library/MuxManager.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/SubscribedCollection.h"

namespace transport {

namespace {

/// The manager in `slot` of the connection's slots, of class `Manager`, made with `make`
/// when missing and `create` is set. `afterStore` runs once the new one is in its slot.
template <class Manager, class Make, class AfterStore>
std::shared_ptr<Manager> slotManager(ManagerSlots& slots, const std::shared_ptr<Connection>& connection,
                                     std::size_t slot, bool create, const std::shared_ptr<Depot>& depot, Make make,
                                     AfterStore afterStore) {
  // The slots belong to the connection; without them there is nowhere to keep a manager, so none
  // is made even with `create` set.
  ManagerSlots::Slots* managers = slots.getSlots(connection);
  if (managers == nullptr) return nullptr;
  // A reference, so that the assignment further down fills the slot itself and not a copy of its
  // pointer.
  auto& held = (*managers)[slot];
  // The cast is unchecked: a caller must pair each slot index with the one class that is ever
  // stored there.
  if (held) return std::static_pointer_cast<Manager>(held);
  if (!create) return nullptr;
  std::shared_ptr<Manager> manager = make(connection);
  manager->setDepot(depot);
  // The depot link is set before this and `afterStore` runs after it. A callback that asks the
  // depot for the same manager therefore finds this one instead of making a second.
  held = manager;
  afterStore(*manager);
  return manager;
}

}  // namespace

// The favorites cache is read once, by the call that makes the manager; later calls return the
// held manager without touching the cache. With `create` false and an empty slot the result is
// null and nothing is read.
std::shared_ptr<FavoritesManager> Depot::getFavoritesManager(const std::shared_ptr<Connection>& connection,
                                                             bool create) {
  if (!isRegisteredConnection(connection)) return nullptr;
  return slotManager<FavoritesManager>(*slots_, connection, ManagerSlots::FAVORITES_MANAGER_SLOT, create, getSelf(),
                                       &createFavoritesManager,
                                       [](FavoritesManager& manager) { (void)manager.restoreFromCache(); });
}

// The callback is empty, so making this manager restores no cache here, unlike the favorites
// manager.
std::shared_ptr<CollectionsManager> Depot::getCollectionsManager(const std::shared_ptr<Connection>& connection,
                                                                 bool create) {
  if (!isRegisteredConnection(connection)) return nullptr;
  return slotManager<CollectionsManager>(*slots_, connection, ManagerSlots::COLLECTIONS_MANAGER_SLOT, create, getSelf(),
                                         &createCollectionsManager, [](CollectionsManager&) {});
}

std::shared_ptr<MuxManager> Depot::getMuxManager() {
  // One mux manager serves the whole depot, so it sits in a member and not in a connection's
  // slots, and no connection is checked.
  if (!muxManager_) muxManager_ = createMuxManager(getSelf());
  return muxManager_;
}

// Gives one entry per subscribed collection, in the order of the depot's list. The subscriptions
// are looked at first, so a connection without any never causes a collections manager to be asked
// for.
std::vector<std::shared_ptr<Voucher>> Depot::checkSubscribedCollections(const std::shared_ptr<Connection>& connection) {
  std::vector<std::shared_ptr<Voucher>> started;
  const auto subscribed = getAllSubscribedCollections(connection);
  if (subscribed.empty()) return started;
  std::shared_ptr<CollectionsManager> collections = getCollectionsManager(connection);
  if (!collections) return started;
  for (const auto& collection : subscribed) started.push_back(collections->checkForUpdates(collection));
  return started;
}

// Each of the three switches is judged on its own, and a manager that is missing skips only its
// own part. With all switches on, personalization enabled and every manager present, an initial
// run returns four vouchers (history, favorites tree, report flags, collections) and a later run
// three. Without a configuration nothing starts.
std::vector<std::shared_ptr<Voucher>> Depot::refreshLibrary(const std::shared_ptr<Connection>& connection,
                                                            bool initial) {
  std::vector<std::shared_ptr<Voucher>> started;
  if (!configuration_) return started;
  if (configuration_->shouldAutoRefreshHistory.get()) {
    // History has a second condition besides its switch: the connection must have personalization
    // enabled. It is tested before the history manager is asked for.
    std::shared_ptr<ConnectionManager> manager = getConnectionManager(connection);
    if (manager && manager->isPersonalizationEnabled())
      if (auto history = getHistoryManager(connection)) started.push_back(history->getHistory());
  }
  if (configuration_->shouldAutoRefreshFavorites.get()) {
    if (auto favorites = getFavoritesManager(connection)) {
      started.push_back(favorites->getFavorites(favorites->getRootFavoritesFolder(), true));
      // The flags of every report are fetched once, when the refresh is installed; later
      // runs keep them through the tree's answers and the favorites' own changes.
      if (initial) started.push_back(favorites->updateFavoriteReportStatus());
    }
  }
  if (configuration_->shouldAutoRefreshCollections.get())
    if (auto collections = getCollectionsManager(connection)) started.push_back(collections->getCollections(true));
  return started;
}

}  // namespace transport
