#include "transport/depot/ConnectionRegistry.h"

#include "transport/records/DepotData.h"
#include "transport/records/Server.h"

namespace transport {

namespace {

bool sameText(const vorn::Text& a, const vorn::Text& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

template <class Visit>
void forEachListed(const DepotData& data, Visit visit) {
  if (const auto& list = data.connections.get())
    for (const auto& connection : *list)
      if (connection && visit(connection)) return;
}

}  // namespace

void ConnectionRegistry::rebuild(const DepotData& data) {
  forEachListed(data, [&](const std::shared_ptr<Connection>& connection) {
    if (const vorn::Text& uuid = connection->uuid.get()) byUuid_[*uuid] = connection;
    return false;
  });
}

std::shared_ptr<Connection> ConnectionRegistry::get(const vorn::Text& uuid) const {
  if (!uuid) return nullptr;
  const auto found = byUuid_.find(*uuid);
  return found == byUuid_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Connection>> ConnectionRegistry::inUuidOrder() const {
  std::vector<std::shared_ptr<Connection>> connections;
  connections.reserve(byUuid_.size());
  for (const auto& [uuid, connection] : byUuid_) connections.push_back(connection);
  return connections;
}

void ConnectionRegistry::add(DepotData& data, const std::shared_ptr<Connection>& connection) {
  if (!data.connections.get()) data.connections = vorn::MonitoredVector<std::shared_ptr<Connection>>::create();
  data.connections.get()->push_back(connection);
  byUuid_[*connection->uuid.get()] = connection;
}

bool ConnectionRegistry::remove(DepotData& data, const vorn::Text& uuid) {
  if (!uuid) return false;
  const auto list = data.connections.get();
  bool erased = false;
  // A depot file edited by hand may list one uuid twice; the index names only the last,
  // so a later copy left in the list would stay unseen by the depot's passes and come
  // back on the next start. Every copy goes; the walk goes by position, since the
  // vector's listeners run inside each erase.
  if (list) {
    for (std::size_t at = 0; at < list->size();) {
      const auto& each = (*list)[at];
      if (each && sameText(each->uuid.get(), uuid)) {
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(at));
        erased = true;
      } else {
        ++at;
      }
    }
  }
  byUuid_.erase(*uuid);
  return erased;
}

std::shared_ptr<Connection> ConnectionRegistry::findByDescription(const DepotData& data,
                                                                  const vorn::Text& description) {
  std::shared_ptr<Connection> found;
  if (!description) return found;
  forEachListed(data, [&](const std::shared_ptr<Connection>& connection) {
    const vorn::Text& own = connection->description.get();
    if (own && *own == *description) found = connection;
    return found != nullptr;
  });
  return found;
}

std::shared_ptr<Connection> ConnectionRegistry::findAccount(const DepotData& data, const vorn::Text& hostName, int port,
                                                            const vorn::Text& userId, bool guest) {
  std::shared_ptr<Connection> found;
  if (!hostName || port <= 0 || (!guest && !userId)) return found;
  forEachListed(data, [&](const std::shared_ptr<Connection>& connection) {
    if (sameConnection(connection, hostName, port, userId, guest)) found = connection;
    return found != nullptr;
  });
  return found;
}

std::vector<std::shared_ptr<Connection>> ConnectionRegistry::findOnServer(const DepotData& data,
                                                                          const vorn::Text& hostName, int port) {
  std::vector<std::shared_ptr<Connection>> found;
  if (!hostName || port < 1) return found;
  forEachListed(data, [&](const std::shared_ptr<Connection>& connection) {
    const auto& server = connection->server.get();
    if (server && sameText(server->hostName.get(), hostName) && server->port.get() == port) found.push_back(connection);
    return false;
  });
  return found;
}

bool ConnectionRegistry::sameConnection(const std::shared_ptr<Connection>& connection, const vorn::Text& hostName,
                                        int port, const vorn::Text& userId, bool guest) {
  if (!connection || !connection->server.get()) return false;
  const Server& server = *connection->server.get();
  if (!sameText(server.hostName.get(), hostName) || server.port.get() != port) return false;
  if (connection->useGuestCredentials.get() != guest) return false;
  return guest || sameText(connection->userId.get(), userId);
}

bool ConnectionRegistry::sameConnection(const std::shared_ptr<Connection>& a, const std::shared_ptr<Connection>& b) {
  if (!a || !b || !a->server.get() || !b->server.get()) return false;
  return sameConnection(a, b->server.get()->hostName.get(), b->server.get()->port.get(), b->userId.get(),
                        b->useGuestCredentials.get());
}

std::string ConnectionRegistry::compositeString(const std::shared_ptr<Connection>& connection, bool withPort) {
  std::string composite;
  if (!connection) return composite;
  if (!connection->useGuestCredentials.get() && connection->userId.get())
    composite.append(*connection->userId.get()).push_back('@');
  const auto& server = connection->server.get();
  if (server && server->hostName.get()) composite.append(*server->hostName.get());
  if (server && withPort) composite.append(1, ':').append(std::to_string(server->port.get()));
  return composite;
}

}  // namespace transport
