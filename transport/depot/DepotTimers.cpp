// The depot's timers and the periodic work they run.
#include <cstdint>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/depot/PeriodicRuns.h"
#include "transport/depot/TimerList.h"
#include "transport/protocol/TimerCallback.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "vorn/events/Callbacks.h"

namespace transport {

namespace {

constexpr std::int64_t SECONDS_PER_MINUTE = 60;

/// A configured number of minutes as seconds, computed in 64 bits so that no setting
/// can overflow into a negative or tiny interval.
double minutesToSeconds(int minutes) {
  return static_cast<double>(static_cast<std::int64_t>(minutes) * SECONDS_PER_MINUTE);
}

void cancelAndClear(std::shared_ptr<TimerCallback>& timer) {
  if (timer) timer->cancel();
  timer.reset();
}

}  // namespace

void Depot::addTimerCallback(std::shared_ptr<TimerCallback> timer) { timers_->add(std::move(timer)); }

void Depot::updateTimers() {
  // A timer's call may let the depot go; the list it walks stays until the tick ends.
  const std::shared_ptr<Depot> keepAlive = getSelf();
  timers_->update();
}

std::size_t Depot::getTimerCount() const { return timers_->size(); }

std::shared_ptr<TimerCallback> Depot::makeRepeatingTimer(void (Depot::*method)(), int minutes) {
  std::shared_ptr<TimerCallback> timer = TimerCallback::create(
      vorn::Callback<Depot>::create(getSelf(), method), minutesToSeconds(minutes), TimerCallback::getNewRepititionID());
  addTimerCallback(timer);
  return timer;
}

void Depot::installTimers() {
  if (!configuration_) return;
  const DepotConfiguration& settings = *configuration_;
  if (settings.shouldPerformPeriodicDeviceChecks.get() && !deviceCheckTimer_)
    deviceCheckTimer_ = makeRepeatingTimer(&Depot::performDeviceCheck, settings.deviceCheckFrequency.get());
  if (settings.shouldPerformPeriodicReportUpdateChecks.get() && !updateCheckTimer_) {
    checkForUpdates();
    updateCheckTimer_ = makeRepeatingTimer(&Depot::checkForUpdates, settings.autoUpdateFrequency.get());
  }
  const bool refreshes = settings.shouldAutoRefreshFavorites.get() || settings.shouldAutoRefreshHistory.get() ||
                         settings.shouldAutoRefreshCollections.get();
  if (refreshes && !portfolioRefreshTimer_) {
    refreshPortfolio(true);
    portfolioRefreshTimer_ = makeRepeatingTimer(&Depot::refreshPortfolio, settings.portfolioRefreshFrequency.get());
  }
}

void Depot::stopTimers() {
  cancelAndClear(portfolioRefreshTimer_);
  cancelAndClear(deviceCheckTimer_);
  cancelAndClear(updateCheckTimer_);
}

void Depot::changeAutoUpdateFrequency(int minutes) {
  cancelAndClear(updateCheckTimer_);
  if (!configuration_) return;
  if (minutes < 1) {
    configuration_->shouldPerformPeriodicReportUpdateChecks = false;
  } else {
    configuration_->shouldPerformPeriodicReportUpdateChecks = true;
    configuration_->autoUpdateFrequency = minutes;
    checkForUpdates();
    updateCheckTimer_ = makeRepeatingTimer(&Depot::checkForUpdates, minutes);
  }
  (void)commit();
}

void Depot::checkForUpdates() {
  for (const auto& connection : getConnectionsInUuidOrder()) {
    (void)getConnectionManager(connection);
    // The report manager runs one check at a time by itself.
    checkReportsForUpdates(connection);
    if (periodicRuns_->isWaiting(PeriodicRuns::Job::COLLECTION_UPDATE_CHECK, connection)) continue;
    periodicRuns_->started(PeriodicRuns::Job::COLLECTION_UPDATE_CHECK, connection,
                           checkSubscribedCollections(connection));
  }
}

void Depot::checkForUpdates(const std::shared_ptr<Connection>& connection) {
  // The subscribed reports and then the collections are checked by the report and
  // collections managers of the connection; the connection manager is made first, as
  // every pass over the connections does.
  (void)getConnectionManager(connection);
  checkReportsForUpdates(connection);
  (void)checkSubscribedCollections(connection);
}

void Depot::performDeviceCheck() {
  for (const auto& connection : getConnectionsInUuidOrder()) {
    std::shared_ptr<ConnectionManager> manager = getConnectionManager(connection);
    if (!manager || periodicRuns_->isWaiting(PeriodicRuns::Job::DEVICE_CHECK, connection)) continue;
    periodicRuns_->started(PeriodicRuns::Job::DEVICE_CHECK, connection, {manager->checkDevice()});
  }
}

void Depot::refreshPortfolio() { refreshPortfolio(false); }

void Depot::refreshPortfolio(bool initial) {
  // Favorites, history and collections are refreshed by their managers of each
  // connection; the connection manager is made first.
  for (const auto& connection : getConnectionsInUuidOrder()) {
    (void)getConnectionManager(connection);
    if (periodicRuns_->isWaiting(PeriodicRuns::Job::PORTFOLIO_REFRESH, connection)) continue;
    periodicRuns_->started(PeriodicRuns::Job::PORTFOLIO_REFRESH, connection, refreshLibrary(connection, initial));
  }
}

}  // namespace transport
