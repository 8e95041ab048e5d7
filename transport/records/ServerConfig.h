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

  FIELD(TextProperty, bannerMessage, .cache(ELEMENT).wire(1, ELEMENT));
  FIELD(DoubleProperty, comparisonEpsilon, .cache(ELEMENT).wire(2, ELEMENT));
  FIELD(TextProperty, logoUrl, .cache(ELEMENT).wire(1, ELEMENT));
  FIELD_INIT(IntProperty, passcodeAttempts, DEFAULT_PASSCODE_ATTEMPTS, .cache(ELEMENT).wire(2, ELEMENT));
  FIELD_INIT(FloatProperty, passcodeTimeout, DEFAULT_PASSCODE_TIMEOUT, .cache(ELEMENT).wire(2, ELEMENT));
  FIELD(BoolProperty, searchAvailable, .cache(ELEMENT).wire(3, ELEMENT));
  FIELD(ModelVectorProperty<SupportedType>, supportedTypes, .in("supportedTypes").wire(2, MODEL_ELEMENTS));
  FIELD(TextProperty, title, .cache(ELEMENT).wire(1, ELEMENT));
  FIELD(TextProperty, transportServicesVersion, .cache(ELEMENT).wire(1, ELEMENT).required());
  FIELD(BoolProperty, allowGuest, .cache(ELEMENT).wire(3, ELEMENT));
  FIELD(BoolProperty, printAvailable, .cache(ELEMENT).wire(7, ELEMENT));
  /// Days.
  FIELD(FloatProperty, offlineLimit, .cache(ELEMENT).wire(7, ELEMENT));

protected:
  ServerConfig();
  ~ServerConfig() override;
};

}  // namespace transport
