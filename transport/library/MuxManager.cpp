/*
 * Spreads one call over the managers of several connections and gathers their vouchers as legs of
 * a single joined voucher. The operations follow one path: make the joined voucher, lock the
 * weakly held depot, refuse the call if there is nobody to ask, then add the legs. Where a manager
 * is missing, an already failed voucher takes its place, so the caller still gets an answer for
 * that connection or report. Favorites changes are first grouped by connection, thumbnails get one
 * leg per report, and the search alone is not refused as a whole but ends with a substitute leg.
 */
#include "transport/library/MuxManager.h"

#include <map>
#include <type_traits>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/library/FavoritesManager.h"
#include "transport/library/HistoryManager.h"
#include "transport/model/Collection.h"
#include "transport/protocol/MuxVoucher.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/records/Connection.h"
#include "transport/records/Report.h"
#include "transport/reports/ReportManager.h"

namespace transport {

namespace {

// These texts describe the joined voucher, not its legs. The two favorites changes have none and
// pass null to `joined`.
constexpr const char* ROOT_FAVORITES = "<MuxManager::getRootFavorites; Desc: Retrieving Root Favorites>";
constexpr const char* HISTORY = "<MuxManager::getHistory; Desc: Retrieving History>";
constexpr const char* CLEAR_HISTORY = "<MuxManager::clearHistory; Desc: Clearing history>";
constexpr const char* THUMBNAILS = "<MuxManager::getThumbnails; Desc: Retrieving thumbnails>";
constexpr const char* COLLECTION_THUMBNAILS =
    "<MuxManager::getThumbnails; Desc: Retrieving Thumbnails from Collection>";
constexpr const char* SEARCH = "<MuxManager::searchReports; Desc: Searching reports>";

using Connections = std::vector<std::shared_ptr<Connection>>;

std::shared_ptr<MuxVoucher> joined(const char* description) {
  std::shared_ptr<MuxVoucher> voucher = MuxVoucher::create();
  if (description != nullptr) voucher->setDescription(vorn::makeText(description));
  return voucher;
}

// Makes a voucher that is over before anyone sees it. The warning may be null, as for the local
// search result, which is fulfilled.
std::shared_ptr<Voucher> finished(int state, std::shared_ptr<TransportWarning> warning) {
  std::shared_ptr<Voucher> voucher = Voucher::create();
  voucher->setType(state);
  voucher->setWarning(std::move(warning));
  return voucher;
}

std::shared_ptr<Voucher> invalidLeg(vorn::WarningLevel::type level) {
  return finished(Voucher::WARNING, TransportWarning::create(TransportWarning::INVALID_ARGUMENTS, level));
}

/// The joined voucher refused as a whole.
template <class Result>
Result refuse(const std::shared_ptr<MuxVoucher>& voucher) {
  voucher->setType(Voucher::WARNING);
  voucher->setWarning(
      TransportWarning::create(TransportWarning::INVALID_ARGUMENTS, vorn::WarningLevel::SEVERE_FAILURE));
  // The choice must be made at compile time: with a plain `if`, `return voucher` would also have
  // to compile for the pair, which a lone voucher does not convert to.
  if constexpr (std::is_same_v<Result, MuxManager::Served>)
    return {voucher, nullptr};
  else
    return voucher;
}

/// Reports grouped by their connection at this moment, list order kept within a group.
template <class Item>
std::map<std::shared_ptr<Connection>, std::shared_ptr<std::vector<std::shared_ptr<Item>>>> byConnection(
    const std::vector<std::shared_ptr<Item>>& reports) {
  // The map is ordered by connection pointer, so the groups, and the legs made from them, do not
  // follow the order of the list. Reports a1, b1, a2 on connections A and B give the groups [a1,
  // a2] and [b1], in either order.
  std::map<std::shared_ptr<Connection>, std::shared_ptr<std::vector<std::shared_ptr<Item>>>> groups;
  for (const auto& report : reports) {
    // An empty element falls in the group without connection, whose leg fails at once.
    auto& group = groups[report ? report->connection.get() : nullptr];
    if (!group) group = std::make_shared<std::vector<std::shared_ptr<Item>>>();
    group->push_back(report);
  }
  return groups;
}

/// One leg a connection of `reports`: `change` asks the connection's favorites manager
/// for the change of its group; a connection without one has a failed leg.
template <class Item, class Change>
std::shared_ptr<MuxVoucher> favoritesLegs(const std::shared_ptr<Depot>& depot,
                                          const std::shared_ptr<std::vector<std::shared_ptr<Item>>>& reports,
                                          Change change) {
  std::shared_ptr<MuxVoucher> voucher = joined(nullptr);
  // The operand of `decltype` is not evaluated, so a null `reports` is not dereferenced there. A
  // null list, a depot that is gone and an empty list all give an empty map and are refused
  // together on the next line.
  const auto groups = reports && depot ? byConnection(*reports) : decltype(byConnection(*reports)){};
  if (groups.empty()) return refuse<std::shared_ptr<MuxVoucher>>(voucher);
  for (const auto& [connection, group] : groups) {
    std::shared_ptr<FavoritesManager> favorites = depot->getFavoritesManager(connection);
    std::shared_ptr<Voucher> leg =
        favorites ? change(*favorites, group) : invalidLeg(vorn::WarningLevel::SEVERE_FAILURE);
    voucher->addVoucher(leg, connection, nullptr);
  }
  return voucher;
}

}  // namespace

// The depot keeps this manager, so a strong link back would form a cycle and neither would be
// released.
MuxManager::MuxManager(const std::shared_ptr<Depot>& depot) : depot_(depot) {}

std::shared_ptr<MuxManager> MuxManager::create(const std::shared_ptr<Depot>& depot) {
  return std::shared_ptr<MuxManager>(new MuxManager(depot));
}

std::shared_ptr<MuxManager> createMuxManager(const std::shared_ptr<Depot>& depot) { return MuxManager::create(depot); }

MuxManager::Served MuxManager::getRootFavorites() {
  std::shared_ptr<MuxVoucher> voucher = joined(ROOT_FAVORITES);
  // The locked pointer keeps the depot alive through the loop. If the depot is already gone,
  // `connections` stays null and the call is refused before `depot` is dereferenced.
  std::shared_ptr<Depot> depot = depot_.lock();
  auto connections = depot ? depot->getAllConnections() : nullptr;
  if (!connections || connections->empty()) return refuse<Served>(voucher);
  for (const auto& connection : *connections) {
    std::shared_ptr<FavoritesManager> favorites = depot->getFavoritesManager(connection);
    std::shared_ptr<Voucher> leg = favorites ? favorites->getFavorites(favorites->getRootFavoritesFolder())
                                             : invalidLeg(vorn::WarningLevel::SEVERE_FAILURE);
    voucher->addVoucher(leg, connection, connection);
  }
  // Every connection got a leg, a failed one included, so the depot's answer is passed on as the
  // served list without building a second one.
  return {voucher, connections};
}

// Fetching and clearing differ only in the call made on the history manager, chosen by `clear`.
// The capability is checked before a leg is made, so a connection that lacks it is left out of
// both the voucher and the served list. With three connections, one of them lacking it, the caller
// gets two legs and two served connections. A connection that has the capability but no history
// manager still counts as served, with a failed leg.
MuxManager::Served MuxManager::historyLegs(const char* description, bool clear) {
  std::shared_ptr<MuxVoucher> voucher = joined(description);
  std::shared_ptr<Depot> depot = depot_.lock();
  auto connections = depot ? depot->getAllConnections() : nullptr;
  if (!connections || connections->empty()) return refuse<Served>(voucher);
  auto served = std::make_shared<Connections>();
  for (const auto& connection : *connections) {
    std::shared_ptr<ConnectionManager> manager = depot->getConnectionManager(connection);
    if (!manager || !ConnectionManager::hasCapability(manager->getConnection(), Capability::PERSONALIZATION)) continue;
    std::shared_ptr<HistoryManager> history = depot->getHistoryManager(connection);
    std::shared_ptr<Voucher> leg = !history ? invalidLeg(vorn::WarningLevel::SEVERE_FAILURE)
                                   : clear  ? history->clearHistory()
                                            : history->getHistory();
    voucher->addVoucher(leg, connection, connection);
    served->push_back(connection);
  }
  // A joined voucher without a leg would never end: no connection could be asked.
  if (served->empty()) return refuse<Served>(voucher);
  return {voucher, served};
}

MuxManager::Served MuxManager::getHistory() { return historyLegs(HISTORY, false); }

MuxManager::Served MuxManager::clearHistory() { return historyLegs(CLEAR_HISTORY, true); }

std::shared_ptr<MuxVoucher> MuxManager::addFavorites(
    const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports) {
  // The root folder is asked of the manager that receives the group, so reports of different
  // connections end up in different roots. The locked depot is a temporary that lives until
  // `favoritesLegs` returns.
  return favoritesLegs(depot_.lock(), reports, [](FavoritesManager& favorites, const auto& group) {
    return favorites.addFavorites(group, favorites.getRootFavoritesFolder());
  });
}

std::shared_ptr<MuxVoucher> MuxManager::removeFavorites(
    const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports) {
  return favoritesLegs(depot_.lock(), reports, [](FavoritesManager& favorites, const auto& group) {
    return favorites.removeFavorites(group, favorites.getRootFavoritesFolder());
  });
}

// The report itself is the leg's model, which lets the caller match an answer to its report.
// Duplicates are not merged: a report listed twice gets two legs. An empty report gives a failed
// leg with neither connection nor model.
void MuxManager::addThumbnailLeg(const std::shared_ptr<MuxVoucher>& voucher,
                                 const std::shared_ptr<BaseReport>& report) {
  std::shared_ptr<Depot> depot = depot_.lock();
  std::shared_ptr<Connection> connection = report ? report->connection.get() : nullptr;
  std::shared_ptr<ReportManager> reports = depot && connection ? depot->getReportManager(connection) : nullptr;
  // Every report is answered: one without a usable manager by a leg that failed at once.
  std::shared_ptr<Voucher> leg =
      reports ? reports->getThumbnail(report) : invalidLeg(vorn::WarningLevel::SEVERE_FAILURE);
  voucher->addVoucher(leg, connection, report);
}

std::shared_ptr<MuxVoucher> MuxManager::getThumbnails(
    const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports) {
  std::shared_ptr<MuxVoucher> voucher = joined(THUMBNAILS);
  if (!reports || reports->empty()) return refuse<std::shared_ptr<MuxVoucher>>(voucher);
  for (const auto& report : *reports) addThumbnailLeg(voucher, report);
  return voucher;
}

// A member that is not a `BaseReport` becomes null in the cast and so gets a failed leg instead of
// being skipped, which keeps one leg per visited member.
std::shared_ptr<MuxVoucher> MuxManager::getThumbnails(const std::shared_ptr<Collection>& collection) {
  std::shared_ptr<MuxVoucher> voucher = joined(COLLECTION_THUMBNAILS);
  if (!collection || collection->size() == 0) return refuse<std::shared_ptr<MuxVoucher>>(voucher);
  // The size is read again after each member: a leg's listener may change the collection.
  for (std::uint32_t at = 0; at < collection->size(); ++at)
    addThumbnailLeg(voucher, std::dynamic_pointer_cast<BaseReport>(collection->at(at)));
  return voucher;
}

MuxManager::Served MuxManager::searchReports(const vorn::Text& query, SearchLocations::type where, unsigned maximum) {
  std::shared_ptr<MuxVoucher> voucher = joined(SEARCH);
  // Legs that end while they are added are kept, not announced before the caller holds
  // the voucher.
  voucher->setDispatchIsEnabled(false);
  voucher->setCachingIsEnabled(true);
  std::shared_ptr<Depot> depot = depot_.lock();
  auto connections = depot ? depot->getAllConnections() : nullptr;
  auto served = std::make_shared<Connections>();
  // ALL turns on both halves; a value that is none of the three turns on neither, and only the
  // substitute leg at the end remains.
  const bool remote = where == SearchLocations::REMOTE || where == SearchLocations::ALL;
  const bool local = where == SearchLocations::LOCAL || where == SearchLocations::ALL;
  if (remote && connections) {
    for (const auto& connection : *connections) {
      std::shared_ptr<ReportManager> reports = depot->getReportManager(connection);
      std::shared_ptr<Voucher> leg = reports ? reports->searchForReports(query, maximum, vorn::makeText(""))
                                             : invalidLeg(vorn::WarningLevel::SEVERE_FAILURE);
      voucher->addVoucher(leg, connection, connection);
      served->push_back(connection);
    }
  }
  if (local && depot) {
    std::shared_ptr<Collection> found = depot->searchSubscribedReports(query);
    // A search without a local match adds no device leg, so the device appears in the served list
    // only when it has something to show.
    if (found && found->size() > 0) {
      // An empty connection stands for the device's own store.
      auto device = Connection::create();
      // The leg is complete, with its state and its collection, before it is added, because no
      // later event will deliver the result.
      std::shared_ptr<Voucher> leg = finished(Voucher::FULFILLED, nullptr);
      leg->setRequestedResource(found);
      voucher->addVoucher(leg, device, device);
      served->push_back(device);
    }
  }
  // The substitute leg is tied to no connection and is not entered in `served`, so the voucher can
  // hold a leg that the list does not name. A LOCAL search without a match reaches this point with
  // no leg added. Unlike the other operations, the returned list is then empty but not null.
  const auto& open = voucher->getVoucherCache();
  if (!open || open->empty()) voucher->addVoucher(invalidLeg(vorn::WarningLevel::REMARK), nullptr, nullptr);
  return {voucher, served};
}

}  // namespace transport
