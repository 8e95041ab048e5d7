#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/text/Text.h"

namespace transport {

class Connection;
class DepotData;

/// The depot's connections: the persisted list (the `connections` vector of the depot's
/// data, in the order they were added) and its index by uuid, kept in step. Lookups by
/// account, server and description read the list; passes of the depot read the index,
/// in uuid order. Owned by the depot, which hands it its data; main thread only.
class ConnectionRegistry {
public:
  /// Refills the index from `data`'s list; a later connection of a uuid wins.
  void rebuild(const DepotData& data);

  std::shared_ptr<Connection> get(const vorn::Text& uuid) const;
  /// The registered connections in uuid order.
  std::vector<std::shared_ptr<Connection>> inUuidOrder() const;
  std::size_t size() const { return byUuid_.size(); }

  /// Appends `connection` (its uuid set) to the list and the index.
  void add(DepotData& data, const std::shared_ptr<Connection>& connection);
  /// Erases the connections of the list with that uuid (more than one only in a depot
  /// file edited by hand), and the uuid from the index; false when the list holds none.
  bool remove(DepotData& data, const vorn::Text& uuid);

  /// The first connection of the list whose description is exactly `description`.
  static std::shared_ptr<Connection> findByDescription(const DepotData& data, const vorn::Text& description);
  /// The first connection of the list for the same account (`sameConnection`).
  static std::shared_ptr<Connection> findAccount(const DepotData& data, const vorn::Text& hostName, int port,
                                                 const vorn::Text& userId, bool guest);
  /// Every connection of the list to that host (exact) and port.
  static std::vector<std::shared_ptr<Connection>> findOnServer(const DepotData& data, const vorn::Text& hostName,
                                                               int port);

  /// Whether the connection is the account of host, port, user and guest flag: host names
  /// and user ids compared exactly (both missing are equal), the user ignored for guests.
  static bool sameConnection(const std::shared_ptr<Connection>& connection, const vorn::Text& hostName, int port,
                             const vorn::Text& userId, bool guest);
  static bool sameConnection(const std::shared_ptr<Connection>& a, const std::shared_ptr<Connection>& b);
  /// "user@host" (no user for a guest or without one), then ":port" when `withPort`.
  static std::string compositeString(const std::shared_ptr<Connection>& connection, bool withPort);

private:
  std::map<std::string, std::shared_ptr<Connection>> byUuid_;
};

}  // namespace transport
