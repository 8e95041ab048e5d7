// The library commands of favorites, collections and the search over every connection:
// `favorites`, `collections` and `search`.

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <transport/transport.h>

#include "Command.h"
#include "DepotHost.h"
#include "DownloadProgress.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/MainLoop.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

/// How many hits a server returns at most for one search.
constexpr unsigned SEARCH_MAXIMUM = 50;
/// How far below its parent a line of the tree is indented.
constexpr const char* INDENT = "  ";

struct Target {
  Command app{nullptr};
  std::string connection;
  std::string passwordFile;
  std::filesystem::path depotFolder() const {
    const std::string folder = app.optionText("--depot");
    return folder.empty() ? defaultDepotFolder() : std::filesystem::path(folder);
  }
};

std::string nameOf(const std::shared_ptr<transport::Folder>& folder) {
  const auto& meta = folder ? folder->meta.get() : nullptr;
  return meta && meta->shortName.get() ? *meta->shortName.get() : "";
}

std::string locationOf(const std::shared_ptr<transport::Folder>& folder) {
  const auto& meta = folder ? folder->meta.get() : nullptr;
  return meta && meta->resourceId.get() ? *meta->resourceId.get() : "";
}

/// A report's location, or what stands for it when a damaged cache left it without its
/// metadata.
std::string reportLocationOf(const std::shared_ptr<transport::BaseReport>& report) {
  const auto& meta = report ? report->meta.get() : nullptr;
  if (meta && meta->location.get()) return vorn::printableText(vorn::textView(meta->location.get()));
  return report && report->uuid.get() ? "(no metadata: " + vorn::printableText(*report->uuid.get()) + ")"
                                      : "(no metadata)";
}

void printReports(const std::shared_ptr<transport::Folder>& folder, const std::string& indent) {
  if (!folder || !folder->reports.get()) return;
  for (const auto& report : *folder->reports.get()) {
    const auto& meta = report ? report->meta.get() : nullptr;
    std::cout << indent << reportLocationOf(report);
    if (meta) std::cout << "  " << vorn::printableText(vorn::textView(meta->displayName.get()));
    std::cout << "\n";
  }
}

/// The tree one level below the root, as the managers keep it.
void printTree(const std::shared_ptr<transport::Folder>& root, const char* groupWord) {
  if (!root) return;
  printReports(root, INDENT);
  if (!root->folders.get()) return;
  for (const auto& group : *root->folders.get()) {
    if (!group) continue;
    std::cout << INDENT << "[" << groupWord << "] ";
    if (group->meta.get())
      std::cout << vorn::printableText(nameOf(group)) << " (" << vorn::printableText(locationOf(group)) << ")";
    else
      std::cout << "(no metadata)";
    std::cout << (group->isSubscribed.get() ? " subscribed" : "") << "\n";
    printReports(group, std::string(INDENT) + INDENT);
  }
}

/// Logs the connection on; false, saying so, when the server cannot be reached, so that
/// the command shows what the device's cache holds. A refused logon throws.
bool goOnline(DepotHost& host, const std::shared_ptr<transport::Connection>& connection, const Target& target) {
  std::string reason;
  if (logOnUnlessUnreachable(host, connection, target.passwordFile, reason)) return true;
  std::cout << "offline: the server cannot be reached (" << vorn::printableText(reason)
            << "); from the device's cache\n";
  return false;
}

/// Runs a fetch of the tree; a failure leaves what the cache holds.
void refresh(DepotHost& host, const std::shared_ptr<transport::Voucher>& voucher) {
  try {
    host.await(voucher);
  } catch (const Failure& failure) {
    std::cout << "(not refreshed: " << vorn::printableText(failure.what()) << ")\n";
  }
}

// ----- favorites

struct FavoriteRequest {
  std::string action;
  std::vector<std::string> locations;
  std::string group;
  std::string groupAction;
  std::string name;
  std::string newName;
};

std::shared_ptr<transport::Folder> groupNamed(transport::FavoritesManager& favorites, const std::string& name) {
  const auto& root = favorites.getRootFavoritesFolder();
  if (name.empty()) return root;
  if (root && root->folders.get())
    for (const auto& group : *root->folders.get())
      if (nameOf(group) == name || locationOf(group) == name) return group;
  throw Failure("no favorites group \"" + name + "\"");
}

/// Prints the server's tally of a batch; returns how many of its reports it did not take
/// (failed or invalid).
int printBatch(const std::shared_ptr<transport::TransportModel>& result) {
  auto status = std::dynamic_pointer_cast<transport::BatchUpdateStatus>(result);
  std::cout << *transport::FavoritesManager::getBatchUpdateCompletionStatus(status);
  return status ? std::max(status->unsuccessfulCount.get(), 0) + std::max(status->invalidCount.get(), 0) : 0;
}

void favoritesCommand(const Target& target, const FavoriteRequest& request) {
  // A command line short of a value is refused before any request.
  if (request.groupAction == "rename" && request.newName.empty()) throw UsageError("group rename needs the new name");
  // A second word would otherwise be dropped: "group add Weekly Reports" is no group "Weekly".
  if (!request.groupAction.empty() && request.groupAction != "rename" && !request.newName.empty())
    throw UsageError("group " + request.groupAction + " takes one NAME");
  DepotHost host(target.depotFolder());
  auto connection = host.find(target.connection);
  host.trustFor(*connection);
  auto favorites = host.depot().getFavoritesManager(connection);
  auto reports = host.depot().getReportManager(connection);
  const bool online = goOnline(host, connection, target);
  const bool changes = !request.action.empty() || !request.groupAction.empty();
  if (changes && !online) throw Failure("favorites change on the server only");
  // The device keeps the changed favorites in their tree, which the depot saves last.
  if (changes) host.noteChange();
  if (online) refresh(host, favorites->getFavorites(nullptr, true));
  // Reports of the batch that the server did not take, told once the tree is out.
  int notTaken = 0;
  if (request.action == "add" || request.action == "remove") {
    auto folder = groupNamed(*favorites, request.group);
    if (request.action == "add") {
      auto list = std::make_shared<std::vector<std::shared_ptr<transport::BaseReport>>>();
      for (const auto& location : request.locations)
        list->push_back(reports->getReportForLocation(vorn::makeText(location), true));
      notTaken = printBatch(host.await(favorites->addFavorites(list, folder)));
    } else {
      auto list = std::make_shared<std::vector<std::shared_ptr<transport::Report>>>();
      for (const auto& location : request.locations)
        list->push_back(reports->getReportForLocation(vorn::makeText(location), true));
      notTaken = printBatch(host.await(favorites->removeFavorites(list, folder)));
    }
  } else if (request.groupAction == "add") {
    auto made = std::dynamic_pointer_cast<transport::Folder>(
        host.await(favorites->addFavoriteGroup(vorn::makeText(request.name), favorites->getRootFavoritesFolder())));
    std::cout << "group made: " << vorn::printableText(locationOf(made)) << "\n";
  } else if (request.groupAction == "remove") {
    host.await(favorites->removeFavoriteGroup(groupNamed(*favorites, request.name)));
    std::cout << "group removed: " << vorn::printableText(request.name) << "\n";
  } else if (request.groupAction == "rename") {
    auto group = groupNamed(*favorites, request.name);
    host.await(favorites->renameFavoriteGroup(vorn::makeText(request.newName), group));
    std::cout << "group renamed: " << vorn::printableText(locationOf(group)) << "\n";
  }
  if (changes) refresh(host, favorites->getFavorites(nullptr, true));
  std::cout << "favorites of " << connectionName(connection) << ":\n";
  printTree(favorites->getRootFavoritesFolder(), "group");
  if (notTaken > 0)
    throw Failure("favorites " + request.action + ": the server did not take " + std::to_string(notTaken) + " of " +
                  std::to_string(request.locations.size()) + (request.locations.size() == 1 ? " report" : " reports"));
}

// ----- collections

/// The reports that the collection brought, once each has its package and its files (or
/// gave up on them), shown on their way as `subscribe` shows one report's.
std::vector<std::shared_ptr<transport::Report>> awaitDownloads(
    DepotHost& host, transport::CollectionsManager& collections,
    const std::shared_ptr<transport::SubscribedCollection>& collection) {
  if (!collection) return {};
  std::vector<std::shared_ptr<transport::Report>> reports = *collections.getSubscribedReportsInCollection(collection);
  DownloadProgress(host.depot(), reports).run();
  return reports;
}

void collectionsCommand(const Target& target, const std::string& action, const std::string& location) {
  // A command line short of a value is refused before any request.
  if (action == "subscribe" && location.empty())
    throw UsageError("collections subscribe needs the collection's location");
  // An update checks every subscribed collection: a location would be dropped unread.
  if (action == "update" && !location.empty()) throw UsageError("collections update takes no location");
  DepotHost host(target.depotFolder());
  auto connection = host.find(target.connection);
  host.trustFor(*connection);
  auto collections = host.depot().getCollectionsManager(connection);
  // The host reads the cache back, so that the collections show offline too.
  (void)collections->restoreFromCache();
  const bool online = goOnline(host, connection, target);
  if (!action.empty() && !online) throw Failure("collections " + action + " needs the server");
  // What an update could not do, told once the listing is out.
  std::string unchecked;
  std::vector<std::shared_ptr<transport::Report>> waited;
  if (action == "subscribe") {
    auto collection = std::dynamic_pointer_cast<transport::SubscribedCollection>(
        host.await(collections->subscribeToCollection(vorn::makeText(location))));
    // The collection stays subscribed, and its reports with it.
    DownloadProgress::requireFiles(host.depot(), awaitDownloads(host, *collections, collection));
    std::cout << "subscribed: " << vorn::printableText(location) << "\n";
  } else if (action == "update") {
    for (const auto& collection : host.depot().getAllSubscribedCollections(connection)) {
      const std::string where(vorn::textView(collection->location.get()));
      auto voucher = collections->checkForUpdates(collection);
      try {
        host.await(voucher);
        for (const auto& report : awaitDownloads(host, *collections, collection))
          if (std::find(waited.begin(), waited.end(), report) == waited.end()) waited.push_back(report);
        std::cout << "checked: " << vorn::printableText(where) << "\n";
      } catch (const Failure& failure) {
        // A collection that the server deleted is no failure of the update.
        if (!collection->isZombie.get()) unchecked += (unchecked.empty() ? "" : ", ") + where;
        std::cout << (collection->isZombie.get() ? "deleted on the server: " : "not checked: ")
                  << vorn::printableText(where) << " (" << vorn::printableText(failure.what()) << ")\n";
      }
    }
  }
  if (online) refresh(host, collections->getCollections(true));
  std::cout << "collections of " << connectionName(connection) << ":\n";
  printTree(collections->getRootCollectionsFolder(), "collection");
  for (const auto& collection : host.depot().getAllSubscribedCollections(connection)) {
    std::cout << "subscribed collection " << vorn::printableText(vorn::textView(collection->location.get())) << ":";
    const auto reports = collections->getSubscribedReportsInCollection(collection);
    for (const auto& report : *reports) std::cout << " " << reportLocationOf(report);
    std::cout << "\n";
  }
  const std::string missing = DownloadProgress::missing(host.depot(), waited);
  if (!unchecked.empty() && !missing.empty())
    throw Failure("not checked: " + unchecked + "; files did not arrive: " + missing);
  if (!unchecked.empty()) throw Failure("not checked: " + unchecked);
  if (!missing.empty()) throw Failure("files did not arrive: " + missing);
}

// ----- search

void printHits(const std::string& where, const std::shared_ptr<transport::TransportModel>& result) {
  auto hits = std::dynamic_pointer_cast<transport::Collection>(result);
  if (!hits) return;
  for (std::uint32_t at = 0; at < hits->size(); ++at) {
    auto report = std::dynamic_pointer_cast<transport::BaseReport>(hits->at(at));
    if (!report || !report->meta.get()) continue;
    std::cout << "[" << where << "] " << vorn::printableText(vorn::textView(report->meta.get()->location.get())) << "  "
              << vorn::printableText(vorn::textView(report->meta.get()->displayName.get())) << "\n";
  }
}

/// Listens to a joined voucher and prints each leg as it ends.
struct LegPrinter {
  std::shared_ptr<transport::Connection> device;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    auto voucherEvent = std::dynamic_pointer_cast<transport::VoucherEvent>(event);
    if (!voucherEvent) return;
    const auto& voucher = voucherEvent->getVoucher();
    // The joined voucher keeps the last leg's result and the last failed leg's warning.
    if (event->getType() == transport::Voucher::FULFILLED) {
      if (auto update = std::dynamic_pointer_cast<transport::MuxUpdate>(voucher->getRequestedResource()))
        printHits(placeOf(update->connection.get()), update->model.get());
      return;
    }
    if (auto warning = std::dynamic_pointer_cast<transport::MuxWarning>(voucher->getWarning()))
      if (warning->getConnection() && warning->getLevel() > vorn::WarningLevel::REMARK)
        std::cout << "[" << placeOf(warning->getConnection())
                  << "] not searched: " << vorn::printableText(*warning->getMessage()) << "\n";
  }
  std::string placeOf(const std::shared_ptr<transport::Connection>& connection) const {
    if (!connection || connection == device || !connection->uuid.get()) return "device";
    return connectionName(connection);
  }
};

/// Whether every connection trusts the same certificates (the system's, or one file).
bool trustAlike(const DepotHost& host, const std::vector<std::shared_ptr<transport::Connection>>& connections) {
  return std::all_of(connections.begin(), connections.end(), [&](const auto& connection) {
    return host.caFileOf(*connection) == host.caFileOf(*connections.front());
  });
}

/// The search of one connection and the device, for connections that trust different
/// certificates: the others are named as not searched and send nothing.
void searchAlone(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                 const std::vector<std::shared_ptr<transport::Connection>>& all, const std::string& query,
                 const std::string& passwordFile) {
  const std::string place = connectionName(connection);
  for (const auto& other : all)
    if (other != connection)
      std::cout << "[" << connectionName(other) << "] not searched: it trusts other certificates than " << place
                << "; search it on its own\n";
  printHits("device", host.depot().searchSubscribedReports(vorn::makeText(query)));
  try {
    std::string unreachable;
    (void)logOnUnlessUnreachable(host, connection, passwordFile, unreachable);
    auto reports = host.depot().getReportManager(connection);
    if (!reports) throw Failure("the connection has no report manager");
    printHits(place, host.await(reports->searchForReports(vorn::makeText(query), SEARCH_MAXIMUM, vorn::makeText(""))));
  } catch (const Failure& failure) {
    std::cout << "[" << place << "] not searched: " << vorn::printableText(failure.what()) << "\n";
  }
}

void searchCommand(const Target& target, const std::vector<std::string>& words, bool localOnly) {
  std::string query;
  for (const auto& word : words) query += (query.empty() ? "" : " ") + word;
  DepotHost host(target.depotFolder());
  auto all = host.depot().getAllConnections();
  // The HTTP client checks every server against one set of certificates at a time, and a
  // joined search sends to all servers at once: where connections trust different ones,
  // a server would be checked against another's, and whoever holds those could take its
  // password and session. Then the named connection is searched alone.
  if (all && !all->empty() && !localOnly && !trustAlike(host, *all)) {
    if (target.connection.empty())
      throw Failure("the connections trust different certificates: name the one to search with --connection");
    searchAlone(host, host.find(target.connection), *all, query, target.passwordFile);
    return;
  }
  if (all && !all->empty() && !localOnly) {
    // A password given to the command belongs to the one connection it names (or the only
    // one); every other server logs on with its own stored credentials or not at all, so
    // that no server is ever sent another's password.
    std::shared_ptr<transport::Connection> named;
    if (!target.connection.empty() || all->size() == 1) named = host.find(target.connection);
    for (const auto& connection : *all) {
      if (connection != named && !hasOwnCredentials(host, *connection)) {
        std::cout << "[" << connectionName(connection) << "] not logged on: no stored password\n";
        continue;
      }
      // A server that cannot be reached is told as its leg's failure; one that refused
      // the logon has no leg, so it is told here.
      try {
        std::string unreachable;
        (void)logOnUnlessUnreachable(host, connection, connection == named ? target.passwordFile : std::string(),
                                     unreachable);
      } catch (const Failure& refused) {
        std::cout << "[" << connectionName(connection) << "] not logged on: " << vorn::printableText(refused.what())
                  << "\n";
      }
    }
  }
  const auto where = localOnly ? transport::SearchLocations::LOCAL : transport::SearchLocations::ALL;
  const auto search = host.depot().getMuxManager()->searchReports(vorn::makeText(query), where, SEARCH_MAXIMUM);
  const std::shared_ptr<transport::MuxVoucher> voucher = search.first;
  const auto& served = search.second;
  auto printer = std::make_shared<LegPrinter>();
  // The device's leg ended inside the call, before anyone listened: it is the last of the
  // served connections, and its hits are the device's own search.
  if (served && !served->empty() && !served->back()->uuid.get()) {
    printer->device = served->back();
    printHits("device", host.depot().searchSubscribedReports(vorn::makeText(query)));
  }
  voucher->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<LegPrinter>::create(printer, &LegPrinter::heard));
  voucher->setDispatchIsEnabled(true);
  if (!vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, std::chrono::seconds(60)))
    throw Failure("the servers did not answer in time");
}

}  // namespace

void addFavoriteCommands(Command app) {
  auto target = std::make_shared<Target>();
  target->app = app;

  auto favorites = app.subcommand("favorites", "List, add and remove favorites and their groups");
  auto request = std::make_shared<FavoriteRequest>();
  const auto common = [&](Command command) {
    command.option("--connection", target->connection, "Its description or a unique prefix of its uuid");
    command
        .option("--password-file", target->passwordFile,
                "Log on with the password of this file, in place of the stored one")
        .existingFile();
  };
  common(favorites);
  // `--connection` and `--password-file` may also follow `add`, `remove` or `group`.
  favorites.fallthrough();
  auto add = favorites.subcommand("add", "Add reports to the favorites");
  add.option("location", request->locations, "Report locations").required();
  add.option("--group", request->group, "The group; the root when left out");
  add.callback([=] { request->action = "add"; });
  auto remove = favorites.subcommand("remove", "Remove reports from the favorites");
  remove.option("location", request->locations, "Report locations").required();
  remove.option("--group", request->group, "The group; the root when left out");
  remove.callback([=] { request->action = "remove"; });
  auto group = favorites.subcommand("group", "Make, remove or rename a group");
  group.option("action", request->groupAction, "add, remove or rename").required().oneOf({"add", "remove", "rename"});
  group.option("name", request->name, "The group's name").required();
  group.option("new", request->newName, "The new name (rename)");
  favorites.finalCallback([=] { favoritesCommand(*target, *request); });

  auto collections = app.subcommand("collections", "List, subscribe and update collections");
  auto action = std::make_shared<std::string>();
  auto location = std::make_shared<std::string>();
  common(collections);
  collections.option("action", *action, "subscribe or update").oneOf({"subscribe", "update"});
  collections.option("location", *location, "The collection's location (subscribe)");
  collections.callback([=] { collectionsCommand(*target, *action, *location); });

  auto search = app.subcommand("search", "Search every connection and the reports on the device");
  auto words = std::make_shared<std::vector<std::string>>();
  auto localOnly = std::make_shared<bool>(false);
  search.option("words", *words, "What to look for").required();
  search.flag("--local", *localOnly, "Search the device only");
  search.option("--connection", target->connection,
                "The connection that `--password-file` belongs to (its description or a unique prefix of its uuid)");
  search
      .option("--password-file", target->passwordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  search.callback([=] { searchCommand(*target, *words, *localOnly); });
}

}  // namespace viewer
