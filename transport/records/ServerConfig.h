#pragma once

#include "transport/Export.h"
#include "transport/records/MediaType.h"
#include "transport/records/SupportedType.h"

namespace transport {

/// The configuration that a server announces at logon and on request, kept with the
/// connection's server. Unlike most versioned records it writes every property but
/// `version` as a child element, in the cache form too.
class TRANSPORT_EXPORT ServerConfig : public Model<ServerConfig, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 3, 7}, .element = "ServerConfig"};
  static constexpr int DEFAULT_PASSCODE_ATTEMPTS = 5;
  static constexpr float DEFAULT_PASSCODE_TIMEOUT = 15.0f;

  TRANSPORT_FIELD(TextProperty, bannerMessage, .cache(ELEMENT).wire(1, ELEMENT));
  TRANSPORT_FIELD(DoubleProperty, comparisonEpsilon, .cache(ELEMENT).wire(2, ELEMENT));
  TRANSPORT_FIELD(TextProperty, logoUrl, .cache(ELEMENT).wire(1, ELEMENT));
  TRANSPORT_FIELD_INIT(IntProperty, passcodeAttempts, DEFAULT_PASSCODE_ATTEMPTS, .cache(ELEMENT).wire(2, ELEMENT));
  TRANSPORT_FIELD_INIT(FloatProperty, passcodeTimeout, DEFAULT_PASSCODE_TIMEOUT, .cache(ELEMENT).wire(2, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, searchAvailable, .cache(ELEMENT).wire(3, ELEMENT));
  TRANSPORT_FIELD(ModelVectorProperty<SupportedType>, supportedTypes, .in("supportedTypes").wire(2, MODEL_ELEMENTS));
  TRANSPORT_FIELD(TextProperty, title, .cache(ELEMENT).wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, transportServicesVersion, .cache(ELEMENT).wire(1, ELEMENT).required());
  TRANSPORT_FIELD(BoolProperty, allowGuest, .cache(ELEMENT).wire(3, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, printAvailable, .cache(ELEMENT).wire(7, ELEMENT));
  /// Days.
  TRANSPORT_FIELD(FloatProperty, offlineLimit, .cache(ELEMENT).wire(7, ELEMENT));

protected:
  ServerConfig();
  ~ServerConfig() override;
};

}  // namespace transport
