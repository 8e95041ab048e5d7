#pragma once

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/records/MediaType.h"

namespace transport {

/// The signed-on user as the last successful logon described them: what they may do and
/// how they are called.
class TRANSPORT_EXPORT UserInfo : public Model<UserInfo, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 7}, .element = "UserInfo"};

  /// One "capability" item per value, holding its XML form.
  TRANSPORT_FIELD(
      EnumVectorProperty<Capability::type>, capabilities,
      .cache(ELEMENT).alias("capability", PrimitiveTypeId::TEXT).in("capabilities").wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, userDisplayName, .cache(ELEMENT).wire(2, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, userId, .cache(ELEMENT).wire(7, ELEMENT));

protected:
  UserInfo();
  ~UserInfo() override;
};

}  // namespace transport
