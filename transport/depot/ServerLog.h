#pragma once

#include <memory>
#include <string>

#include "vorn/text/Text.h"

namespace transport {

class BaseReport;
class Connection;
class DeviceInfo;

/// The records that the library reports to a server about its use, each one line of
/// fields joined by "," without quoting: the device id, the kind ("MOD", "SUB", "DEL",
/// "MAI"), what the kind names, the user ("guest" for a guest) and an ISO 8601 time
/// stamp of now. A missing field is empty.
namespace serverlog {

/// "device,MOD,TET|OFF,user,time": the connection is established.
std::string connectionEstablished(const std::shared_ptr<DeviceInfo>& device, const Connection& connection,
                                  bool tethered);
/// "device,SUB|DEL,host,location,user,time": a report was subscribed or deleted.
std::string subscriptionStatus(const std::shared_ptr<DeviceInfo>& device, const BaseReport& report, const char* status);
/// "device,MAI,location,text,user,time": the host sent the report by e-mail.
std::string emailSent(const std::shared_ptr<DeviceInfo>& device, const BaseReport& report, const vorn::Text& text);

}  // namespace serverlog
}  // namespace transport
