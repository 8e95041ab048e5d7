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

  FIELD(TextProperty, uuid, .key());
  FIELD(ModelProperty<Server>, server);
  FIELD(TextProperty, userId);
  /// The entry of the platform's password store that holds the password.
  FIELD(TextProperty, passwordKey);
  FIELD(TextProperty, password, .unwritten());
  FIELD(BoolProperty, useGuestCredentials);
  FIELD(TextProperty, description);
  FIELD(ModelProperty<UserInfo>, userInfo);
  FIELD(TextProperty, sessionToken, .unwritten());
  FIELD_INIT(EnumProperty<LogonStatus::type>, logonStatus, LogonStatus::LOGGEDOFF);
  FIELD(DateTimeProperty, lastSuccessfulLogon);

protected:
  Connection();
  ~Connection() override;
};

}  // namespace transport
