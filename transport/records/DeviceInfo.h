#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The device the host runs on, filled by the host in the depot's configuration. Servers
/// receive `deviceId` and, as the application's name, `mobileAppVersion`.
class TRANSPORT_EXPORT DeviceInfo : public Model<DeviceInfo> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DeviceInfo"};

  TRANSPORT_FIELD(TextProperty, deviceType);
  TRANSPORT_FIELD(TextProperty, deviceModel);
  TRANSPORT_FIELD(TextProperty, deviceId);
  TRANSPORT_FIELD(TextProperty, osVersion);
  TRANSPORT_FIELD(TextProperty, mobileAppVersion);

protected:
  DeviceInfo();
  ~DeviceInfo() override;
};

}  // namespace transport
