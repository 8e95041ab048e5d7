/*
 * Builds usage records as comma-joined strings and hands them back to the caller; nothing is sent
 * or stored here. Each of the three public functions reads its fields from the device, the
 * connection or the report through small helpers, takes the time last, and passes the fields to
 * one joining function in the order of its record kind. The helpers turn an absent object into an
 * empty string, so its field keeps its place in the record. No state is kept between calls.
 */
#include "transport/depot/ServerLog.h"

#include <initializer_list>
#include <string_view>

#include "transport/records/BaseReport.h"
#include "transport/records/Connection.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/Server.h"
#include "vorn/system/Clock.h"
#include "vorn/text/TimeUtilities.h"

namespace transport::serverlog {

namespace {

/// Locations of this prefix carry a repository key that the record leaves out.
constexpr std::string_view KEYED_LOCATION_PREFIX = "KVRN:";
constexpr std::size_t KEYED_LOCATION_HEAD = 17;
constexpr const char* GUEST = "guest";

// The flag, not the emptiness of the record, decides about the comma: an empty first field still
// gets one after it. Without a device, a guest's untethered record thus starts ",MOD,OFF,guest,".
std::string join(std::initializer_list<std::string_view> fields) {
  std::string record;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) record.push_back(',');
    record.append(field);
    first = false;
  }
  return record;
}

std::string deviceId(const std::shared_ptr<DeviceInfo>& device) {
  return device ? std::string(vorn::textView(device->deviceId.get())) : std::string();
}

std::string userOf(const Connection* connection) {
  if (!connection) return "";
  return connection->useGuestCredentials.get() ? GUEST : std::string(vorn::textView(connection->userId.get()));
}

std::string hostOf(const Connection* connection) {
  const auto& server = connection ? connection->server.get() : nullptr;
  return server ? std::string(vorn::textView(server->hostName.get())) : std::string();
}

// A keyed location loses its first 17 characters, prefix included: one of 20 characters leaves the
// last 3, one of 6 to 17 leaves an empty field. The bare prefix is not longer than itself and
// passes unchanged, as does any other location.
std::string locationOf(const BaseReport& report) {
  const auto& meta = report.meta.get();
  std::string_view location = meta ? vorn::textView(meta->location.get()) : std::string_view();
  if (location.size() > KEYED_LOCATION_PREFIX.size() && location.starts_with(KEYED_LOCATION_PREFIX))
    return location.size() > KEYED_LOCATION_HEAD ? std::string(location.substr(KEYED_LOCATION_HEAD)) : std::string();
  return std::string(location);
}

std::string nowText() { return vorn::TimeUtilities::formatTimestamp(vorn::Clock::current().now()); }

}  // namespace

std::string connectionEstablished(const std::shared_ptr<DeviceInfo>& device, const Connection& connection,
                                  bool tethered) {
  // The fields are passed on as views, so these strings must live until the record is joined.
  const std::string id = deviceId(device), user = userOf(&connection), time = nowText();
  return join({id, "MOD", tethered ? "TET" : "OFF", user, time});
}

std::string subscriptionStatus(const std::shared_ptr<DeviceInfo>& device, const BaseReport& report,
                               const char* status) {
  const std::shared_ptr<Connection> connection = report.connection.get();
  const std::string id = deviceId(device), host = hostOf(connection.get()), location = locationOf(report),
                    user = userOf(connection.get()), time = nowText();
  // The status becomes a string view directly, so it must be a terminated string and not null.
  return join({id, status, host, location, user, time});
}

std::string emailSent(const std::shared_ptr<DeviceInfo>& device, const BaseReport& report, const vorn::Text& text) {
  const std::shared_ptr<Connection> connection = report.connection.get();
  const std::string id = deviceId(device), location = locationOf(report), user = userOf(connection.get()),
                    time = nowText();
  return join({id, "MAI", location, vorn::textView(text), user, time});
}

}  // namespace transport::serverlog
