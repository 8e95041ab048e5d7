#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Enumerations.h"
#include "transport/records/Server.h"
#include "transport/records/UserInfo.h"

namespace transport {

/// One user account on one server, with its session and logon state. The password and
/// the session token live in memory only: the cache form never writes them, and no dump
/// shows them. `uuid` is the key by which reports and collections refer to it.
class TRANSPORT_EXPORT Connection : public Model<Connection> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Connection"};

  TRANSPORT_FIELD(TextProperty, uuid, .key());
  TRANSPORT_FIELD(ModelProperty<Server>, server);
  TRANSPORT_FIELD(TextProperty, userId);
  /// The entry of the platform's password store that holds the password.
  TRANSPORT_FIELD(TextProperty, passwordKey);
  TRANSPORT_FIELD(TextProperty, password, .unwritten());
  TRANSPORT_FIELD(BoolProperty, useGuestCredentials);
  TRANSPORT_FIELD(TextProperty, description);
  TRANSPORT_FIELD(ModelProperty<UserInfo>, userInfo);
  TRANSPORT_FIELD(TextProperty, sessionToken, .unwritten());
  TRANSPORT_FIELD_INIT(EnumProperty<LogonStatus::type>, logonStatus, LogonStatus::LOGGEDOFF);
  TRANSPORT_FIELD(DateTimeProperty, lastSuccessfulLogon);

protected:
  Connection();
  ~Connection() override;
};

}  // namespace transport
