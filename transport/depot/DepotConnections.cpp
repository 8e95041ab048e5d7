// The depot's connection registry and the passcode policy of its connections.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "transport/depot/ActivityLogs.h"
#include "transport/depot/ConnectionFolder.h"
#include "transport/depot/ConnectionManager.h"
#include "transport/depot/ConnectionRegistry.h"
#include "transport/depot/Depot.h"
#include "transport/depot/DepotEvent.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DepotData.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

/// Server version texts and the schema versions they speak, in the order they are tried.
constexpr std::array<std::pair<std::string_view, int>, 7> SCHEMA_VERSIONS{{
    {"7.3", 8},
    {"7.2", 7},
    {"7.1", 5},
    {"6.4", 4},
    {"6.3", 3},
    {"6.2", 2},
    {"6.1", 1},
}};

std::shared_ptr<TransportWarning> refusal(int type) {
  return TransportWarning::create(type, vorn::WarningLevel::SEVERE_FAILURE);
}

bool isSet(const vorn::Text& text) { return text && !text->empty(); }

/// The uuid that `addConnection` gives a connection: the SHA-1 text of its composite
/// string with the port.
vorn::Text uuidOf(std::string_view composite) { return vorn::makeText(vorn::TranscodingUtilities::sha1Hex(composite)); }

bool isLoggedOnOrPending(const ConnectionManager& manager) {
  const LogonStatus::type status = manager.getLogonStatus();
  return status == LogonStatus::LOGGEDON || status == LogonStatus::LOGON_PENDING;
}

}  // namespace

vorn::Text Depot::getCompositeConnectionString(const std::shared_ptr<Connection>& connection, bool withPort) {
  return vorn::makeText(ConnectionRegistry::compositeString(connection, withPort));
}

std::shared_ptr<TransportWarning> Depot::verifyConnection(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->server.get()) return refusal(TransportWarning::INVALID_ARGUMENTS);
  const Server& server = *connection->server.get();
  if (server.versionId.get() == 0) return refusal(TransportWarning::SERVER_VERSION_NOT_SUPPORTED);
  if (!isSet(server.hostName.get()) || server.port.get() <= 0 || !server.meta.get())
    return refusal(TransportWarning::INVALID_ARGUMENTS);
  const bool guest = connection->useGuestCredentials.get();
  if (!guest && !isSet(connection->userId.get())) return refusal(TransportWarning::INVALID_ARGUMENTS);
  const DepotData& data = *ensureData();
  if (ConnectionRegistry::findAccount(data, server.hostName.get(), server.port.get(), connection->userId.get(), guest))
    return refusal(TransportWarning::DUPLICATE_CONNECTION);
  // Another account can spell the same composite string ("ann@corp" on "srv", "ann" on
  // "corp@srv"); it would share the uuid, and with it the folder and the stored password.
  if (getConnection(uuidOf(ConnectionRegistry::compositeString(connection, true))))
    return refusal(TransportWarning::DUPLICATE_CONNECTION);
  if (isSet(connection->description.get())) {
    if (ConnectionRegistry::findByDescription(data, connection->description.get()))
      return refusal(TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);
    return nullptr;
  }
  vorn::Text description = getCompositeConnectionString(connection, false);
  if (ConnectionRegistry::findByDescription(data, description))
    description = getCompositeConnectionString(connection, true);
  connection->description = description;
  if (ConnectionRegistry::findByDescription(data, description))
    return refusal(TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);
  return nullptr;
}

std::shared_ptr<TransportWarning> Depot::addConnection(const std::shared_ptr<Connection>& connection) {
  if (std::shared_ptr<TransportWarning> refused = verifyConnection(connection)) return refused;
  if (connection->userId.get() && connection->userId.get()->empty()) connection->userId = vorn::Text();
  if (connection->password.get() && connection->password.get()->empty()) connection->password = vorn::Text();
  const vorn::Text key = getCompositeConnectionString(connection, true);
  connection->uuid = uuidOf(*key);
  const bool storeGuest = configuration_ && configuration_->includeGuestAccountOnSecureStore.get();
  if (connection->password.get() || storeGuest) {
    connection->passwordKey = key;
    const vorn::Text group = configuration_ ? configuration_->passwordKeyChainGroup.get() : nullptr;
    // A guest stores an empty password, so that the account is known to the store.
    const vorn::Text password = connection->password.get() ? connection->password.get() : vorn::makeText("");
    if (!vorn::ResourceManager::getSharedInstance()->addPassword(group, key, password))
      return refusal(TransportWarning::PASSWORD_STORAGE_FAILED);
  }
  reclaimFolderOf(connection->uuid.get());
  registry_->add(*getDepotData(), connection);
  // Listeners run before this ends and may let the depot go; it stays until the end.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  dispatchEvent(DepotEvent::create(DEPOT_CONNECTION_ADDED, this, connection));
  std::shared_ptr<TransportWarning> written = commit();
  // A listener may have removed the connection again: a removed account adopts no session,
  // or a new manager would send its token and leave it logging on for good.
  const vorn::Text& token = connection->sessionToken.get();
  if (token && getConnection(connection.get()) == connection)
    if (auto manager = getConnectionManager(connection)) (void)manager->initializeSession(token);
  return written;
}

std::shared_ptr<TransportWarning> Depot::editConnectionDescription(const std::shared_ptr<Connection>& connection,
                                                                   const vorn::Text& description) {
  if (!connection || !description) return refusal(TransportWarning::INVALID_ARGUMENTS);
  if (getConnection(connection->uuid.get()) != connection) return refusal(TransportWarning::RESOURCE_NOT_FOUND);
  const vorn::Text& current = connection->description.get();
  if (current && *current == *description) return nullptr;
  if (ConnectionRegistry::findByDescription(*ensureData(), description))
    return refusal(TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);
  connection->description = description;
  // Listeners run before this ends and may let the depot go; it stays until the end.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  dispatchEvent(DepotEvent::create(DEPOT_CONNECTION_CHANGED, this, connection));
  return commit();
}

std::shared_ptr<TransportWarning> Depot::editConnectionPassword(const std::shared_ptr<Connection>& connection,
                                                                const vorn::Text& password) {
  // An empty password is no password, as in `addConnection`: it would be sent as one.
  if (!connection || !isSet(password)) return refusal(TransportWarning::INVALID_ARGUMENTS);
  if (getConnection(connection->uuid.get()) != connection) return refusal(TransportWarning::RESOURCE_NOT_FOUND);
  if (connection->useGuestCredentials.get()) return refusal(TransportWarning::INVALID_ARGUMENTS);
  if (!connection->passwordKey.get()) connection->passwordKey = getCompositeConnectionString(connection, true);
  auto resources = vorn::ResourceManager::getSharedInstance();
  const vorn::Text group = configuration_ ? configuration_->passwordKeyChainGroup.get() : nullptr;
  vorn::Text old = connection->password.get();
  if (!old) old = resources->getPassword(group, connection->passwordKey.get());
  if (old && *old == *password) return nullptr;
  std::shared_ptr<ConnectionManager> manager = getConnectionManager(connection);
  if (manager && isLoggedOnOrPending(*manager)) listenForLogoff(manager->logoff());
  if (!resources->addPassword(group, connection->passwordKey.get(), password))
    return refusal(TransportWarning::PASSWORD_STORAGE_FAILED);
  connection->password = password;
  return commit();
}

std::shared_ptr<TransportWarning> Depot::removeConnection(const std::shared_ptr<Connection>& given) {
  if (!given || !given->uuid.get()) return refusal(TransportWarning::INVALID_ARGUMENTS);
  // Every step works on the registered connection, whatever copy the caller holds: the
  // managers, queue and logs are keyed by that object.
  const std::shared_ptr<Connection> registered = getConnection(given->uuid.get());
  const std::shared_ptr<Connection>& connection = registered ? registered : given;
  // The uuid the caller names: the registered object's own may have been unset since.
  const std::string uuid = *given->uuid.get();
  // Listeners run before this ends and may let the depot go; it stays until the end.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  // One write for the whole removal, and no DEPOT_IDLE before it: the listeners are told
  // that the data is written, and it must not still hold a connection whose files and
  // password are already gone.
  CommitBatch batch(*this);
  (void)removeAllCollections(connection);
  (void)removeAllReports(connection);
  // Managers are kept per connection object, so a copy of the connection (same uuid,
  // another object, such as a second entry of an edited depot file or a copy the host
  // made) has managers and a queue of its own: they end with the connection, or one of
  // them would log the removed account on again and bring its deleted folder back.
  std::vector<std::shared_ptr<Connection>> objects{connection};
  for (auto& copy : slots_->getObjectsOf(uuid))
    if (copy != connection) objects.push_back(std::move(copy));
  const bool autoConnect = configuration_ && configuration_->shouldAutoConnect.get();
  for (const auto& object : objects) {
    const auto managers = slots_->getManagers(object.get());
    for (const auto& manager : managers) {
      (void)manager->quiesce();
      manager->retire();
    }
    // The registered object always gets its connection manager, to log it off; a copy
    // only has one to log off when it made one.
    std::shared_ptr<ConnectionManager> manager =
        object == connection ? getConnectionManager(object)
                             : std::static_pointer_cast<ConnectionManager>(
                                   (*slots_->getSlots(object))[ManagerSlots::CONNECTION_MANAGER_SLOT]);
    if (manager) manager->retire();
    std::shared_ptr<Voucher> logoff =
        manager && autoConnect && isLoggedOnOrPending(*manager) ? manager->logoff() : nullptr;
    if (logoff && !logoff->isCompleted()) {
      listenForLogoff(logoff);
      pendingLogoffs_[logoff.get()] = manager;
    } else {
      // What still waits on the queue goes with it and would never answer: the operations
      // of the connection end here, also those of a manager the host still holds.
      for (const auto& each : managers)
        if (each != manager) each->endAllCommitments();
      if (manager) manager->endAllCommitments();
      slots_->releaseQueue(object.get());
    }
  }
  removeFolderOnceWritten(getConnectionFolderPath(configuration_, connection), connection->uuid.get());
  for (const auto& object : objects) slots_->releaseManagers(object.get());
  // The activities of its copies end with it too: nothing would end them now.
  const bool ownCleared = activityLogs_->clearForConnection(connection.get());
  const bool copiesCleared = activityLogs_->clearForUuid(uuid);
  if ((ownCleared || copiesCleared) && status_ == DepotStatus::BUSY) updateDepotStatus();
  if (configuration_ && connection->passwordKey.get())
    (void)vorn::ResourceManager::getSharedInstance()->deletePassword(configuration_->passwordKeyChainGroup.get(),
                                                                     connection->passwordKey.get());
  connection->password = vorn::Text();
  if (!registry_->remove(*ensureData(), connection->uuid.get())) return refusal(TransportWarning::RESOURCE_NOT_FOUND);
  dispatchEvent(DepotEvent::create(DEPOT_CONNECTION_REMOVED, this, connection));
  (void)commit();
  return batch.close();
}

std::shared_ptr<TransportWarning> Depot::removeAllConnections() {
  // Listeners run before this ends and may let the depot go; it stays until the end.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  CommitBatch batch(*this);
  if (auto all = getAllConnections())
    for (const auto& connection : *all) (void)removeConnection(connection);
  // The removals write once, here: a failed write is the host's to hear.
  return batch.close();
}

std::shared_ptr<Connection> Depot::getConnection(const vorn::Text& uuid) const { return registry_->get(uuid); }

std::shared_ptr<Connection> Depot::getConnection(const Connection* connection) const {
  return connection ? registry_->get(connection->uuid.get()) : nullptr;
}

std::shared_ptr<Connection> Depot::getConnection(const vorn::Text& hostName, int port, const vorn::Text& userId,
                                                 bool guest) const {
  return depotData_ ? ConnectionRegistry::findAccount(*depotData_, hostName, port, userId, guest) : nullptr;
}

std::shared_ptr<std::vector<std::shared_ptr<Connection>>> Depot::getAllConnections() const {
  if (!depotData_ || !depotData_->connections.get()) return nullptr;
  const auto& list = *depotData_->connections.get();
  return std::make_shared<std::vector<std::shared_ptr<Connection>>>(list.begin(), list.end());
}

std::shared_ptr<std::vector<std::shared_ptr<Connection>>> Depot::getConnections(const vorn::Text& hostName,
                                                                                int port) const {
  auto found = std::make_shared<std::vector<std::shared_ptr<Connection>>>();
  if (depotData_) *found = ConnectionRegistry::findOnServer(*depotData_, hostName, port);
  return found;
}

int Depot::getVersionForTransportVersion(const vorn::Text& version) {
  if (!version) return 0;
  for (const auto& [text, schemaVersion] : SCHEMA_VERSIONS)
    if (version->find(text) != std::string::npos) return schemaVersion;
  return 0;
}

// ----- passcode policy

bool Depot::isPasscodeRequired() {
  bool required = false;
  for (const auto& connection : getConnectionsInUuidOrder()) {
    (void)getConnectionManager(connection);
    required = required || ConnectionManager::hasCapability(connection, Capability::REQUIRE_APPLICATION_PASSCODE);
  }
  return required;
}

namespace {

/// The smallest positive value among `candidate` and `strictest`; values of 0 or less
/// are settings left open, so they never win, and so is a timeout that is no number (a
/// server may announce "NaN"), which no comparison would ever let a stricter one replace.
template <class T>
T stricter(T strictest, T candidate) {
  if (!(candidate > 0)) return strictest;
  return strictest <= 0 || candidate < strictest ? candidate : strictest;
}

}  // namespace

int Depot::getPasscodeAttempts() {
  int attempts = 0;
  for (const auto& connection : getConnectionsInUuidOrder()) {
    const auto& server = connection->server.get();
    if (!server || !server->meta.get()) continue;
    (void)getConnectionManager(connection);
    if (ConnectionManager::hasCapability(connection, Capability::REQUIRE_APPLICATION_PASSCODE))
      attempts = stricter(attempts, server->meta.get()->passcodeAttempts.get());
  }
  return attempts;
}

float Depot::getPasscodeTimeout() {
  float timeout = 0.0F;
  for (const auto& connection : getConnectionsInUuidOrder()) {
    const auto& server = connection->server.get();
    if (!server || !server->meta.get()) continue;
    (void)getConnectionManager(connection);
    if (ConnectionManager::hasCapability(connection, Capability::REQUIRE_APPLICATION_PASSCODE))
      timeout = stricter(timeout, server->meta.get()->passcodeTimeout.get());
  }
  return timeout;
}

}  // namespace transport
