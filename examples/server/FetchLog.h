#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sampleserver {

/// What the clients fetched of the report packages: each asset request in order of
/// arrival, and how many were being served at once, overall and per report. Any thread.
class FetchLog {
public:
  /// An asset request of `location`'s asset `name` begins to be served.
  void begin(const std::string& location, const std::string& name);
  /// It has been answered (or the connection dropped).
  void end(const std::string& location);

  /// The asset names of `location` fetched since the last `clear`, in order of arrival.
  std::vector<std::string> fetched(const std::string& location) const;
  /// Every asset request since the last `clear`, as "LOCATION NAME".
  std::vector<std::string> fetchedEverywhere() const;
  /// The most asset requests of one report served at once, over all reports.
  int peakPerReport() const;
  /// The most reports whose assets were being served at once.
  int peakReports() const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> fetched_;
  std::map<std::string, int> inFlight_;
  int peakPerReport_ = 0;
  int peakReports_ = 0;
};

}  // namespace sampleserver
