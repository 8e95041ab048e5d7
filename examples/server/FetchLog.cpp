/*
 * Tracks asset requests between `begin` and `end`, which the caller must pair for each location.
 * `begin` appends to the history and raises the peaks; `end` only lowers the count in flight.
 */
#include "server/FetchLog.h"

#include <algorithm>

namespace sampleserver {

void FetchLog::begin(const std::string& location, const std::string& name) {
  std::lock_guard lock(mutex_);
  fetched_.emplace_back(location, name);
  const int now = ++inFlight_[location];
  peakPerReport_ = std::max(peakPerReport_, now);
  peakReports_ = std::max(peakReports_, static_cast<int>(inFlight_.size()));
}

void FetchLog::end(const std::string& location) {
  std::lock_guard lock(mutex_);
  const auto found = inFlight_.find(location);
  if (found == inFlight_.end()) return;
  // Erased at zero, because `begin` takes the map's size as the number of reports being served.
  if (--found->second == 0) inFlight_.erase(found);
}

std::vector<std::string> FetchLog::fetched(const std::string& location) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [of, name] : fetched_)
    if (of == location) names.push_back(name);
  return names;
}

std::vector<std::string> FetchLog::fetchedEverywhere() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> all;
  for (const auto& [location, name] : fetched_) all.push_back(location + " " + name);
  return all;
}

int FetchLog::peakPerReport() const {
  std::lock_guard lock(mutex_);
  return peakPerReport_;
}

int FetchLog::peakReports() const {
  std::lock_guard lock(mutex_);
  return peakReports_;
}

void FetchLog::clear() {
  // `inFlight_` stays, since requests still being served will call `end` later.
  std::lock_guard lock(mutex_);
  fetched_.clear();
  peakPerReport_ = 0;
  peakReports_ = 0;
}

}  // namespace sampleserver
