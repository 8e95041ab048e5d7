#include "transport/depot/Depot.h"

#include <array>
#include <string_view>
#include <utility>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/ManagerSlots.h"
#include "transport/depot/TimerList.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DeviceInfo.h"

namespace transport {

const int Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST");
const int Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED");
const int Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED =
    vorn::EventDispatcher::eventType("Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED");
const int Depot::DEPOT_QUIESCED = vorn::EventDispatcher::eventType("Depot::DEPOT_QUIESCED");
const int Depot::DEPOT_RESUMED = vorn::EventDispatcher::eventType("Depot::DEPOT_RESUMED");

namespace {

/// Server version texts and the schema versions they speak, in the order they are tried.
constexpr std::array<std::pair<std::string_view, int>, 7> SCHEMA_VERSIONS{{
    {"7.3", 8}, {"7.2", 7}, {"7.1", 5}, {"6.4", 4}, {"6.3", 3}, {"6.2", 2}, {"6.1", 1},
}};

}  // namespace

Depot::Depot(std::shared_ptr<DepotConfiguration> configuration)
    : configuration_(std::move(configuration)),
      slots_(std::make_unique<ManagerSlots>()),
      timers_(std::make_unique<TimerList>()) {}

Depot::~Depot() = default;

std::shared_ptr<Depot> Depot::create(std::shared_ptr<DepotConfiguration> configuration) {
  return std::shared_ptr<Depot>(new Depot(std::move(configuration)));
}

std::shared_ptr<DeviceInfo> Depot::getDeviceInfo() const {
  return configuration_ ? configuration_->deviceInfo.get() : nullptr;
}

void Depot::quiesce() {
  status_ = DepotStatus::QUIESCED;
  for (const auto& manager : slots_->getManagers()) manager->quiesce();
  dispatchEvent(vorn::PortableEvent::create(DEPOT_QUIESCED, this));
}

void Depot::resume() {
  status_ = DepotStatus::IDLE;
  dispatchEvent(vorn::PortableEvent::create(DEPOT_RESUMED, this));
}

std::shared_ptr<vorn::OperationManager> Depot::getConnectionQueue(const std::shared_ptr<Connection>& connection) {
  return slots_->getQueue(connection);
}

std::shared_ptr<ConnectionManager> Depot::getConnectionManager(const std::shared_ptr<Connection>& connection, bool) {
  ManagerSlots::Slots* slots = slots_->getSlots(connection);
  if (slots == nullptr) return nullptr;
  auto& slot = (*slots)[ManagerSlots::CONNECTION_MANAGER_SLOT];
  if (slot) return std::static_pointer_cast<ConnectionManager>(slot);
  std::shared_ptr<ConnectionManager> manager = ConnectionManager::create(connection);
  manager->setDepot(getSelf());
  manager->restorePendingRequests();
  slot = manager;
  return manager;
}

void Depot::handleConnectionVersionChanged(const std::shared_ptr<Connection>& connection) {
  for (const auto& manager : slots_->getManagers(connection.get())) manager->handleConnectionVersionChanged();
}

void Depot::addTimerCallback(std::shared_ptr<TimerCallback> timer) { timers_->add(std::move(timer)); }

void Depot::updateTimers() { timers_->update(); }

std::size_t Depot::getTimerCount() const { return timers_->size(); }

void Depot::dispatchEventIfBlacklistOrWhitelist(const std::shared_ptr<TransportWarning>& warning,
                                                const std::shared_ptr<Connection>& connection) {
  if (!warning || !connection) return;
  const int type = warning->getWarningType();
  const LogonStatus::type status = connection->logonStatus.get();
  const bool barredNow = type == TransportWarning::NOT_IN_WHITELIST || type == TransportWarning::BLACKLISTED;
  const bool barredBefore = status == LogonStatus::NOT_IN_WHITELIST || status == LogonStatus::BLACKLISTED;
  if (!barredNow && !barredBefore) return;
  if (type == TransportWarning::NOT_IN_WHITELIST) connection->logonStatus = LogonStatus::NOT_IN_WHITELIST;
  if (type == TransportWarning::BLACKLISTED) connection->logonStatus = LogonStatus::BLACKLISTED;
  dispatchEvent(vorn::PortableEvent::create(DEPOT_CONNECTION_BACKLIST_WHITELIST, connection.get()));
}

int Depot::getVersionForTransportVersion(const vorn::Text& version) {
  if (!version) return 0;
  for (const auto& [text, schemaVersion] : SCHEMA_VERSIONS)
    if (version->find(text) != std::string::npos) return schemaVersion;
  return 0;
}

}  // namespace transport
