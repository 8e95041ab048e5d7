#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SingleEmbeddedPropertyResponse.h"

namespace transport {

/// Opens a session. The password travels on the wire only: the cache form never writes it.
class TRANSPORT_EXPORT LogonRequest : public Model<LogonRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 7},
                                      .element = "logonRequest",
                                      .rootAliases{"logonRequest"},
                                      .route = transportRoute<SingleEmbeddedPropertyResponse>(Verb::POST, "logon")};

  TRANSPORT_FIELD(TextProperty, userId, .wire(1, ELEMENT).alias("userid").required().from(2).optional());
  TRANSPORT_FIELD(TextProperty, password, .unwritten().wire(1, ELEMENT).required().from(2).optional());
  TRANSPORT_FIELD(TextProperty, deviceId, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, deviceType, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, deviceModel, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, osVersion, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, mobileAppVersion, .wire(1, ELEMENT));
  /// The system's locale name; kept in the cache form, never sent.
  TRANSPORT_FIELD(TextProperty, locale);
  TRANSPORT_FIELD(BoolProperty, asGuest, .wire(2, ELEMENT));

protected:
  LogonRequest();
  ~LogonRequest() override;
};

}  // namespace transport
