#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The base of the records that travel to and from the server in versioned form. Its one
/// property, `version`, is an attribute in the cache form and a child element on the wire.
class TRANSPORT_EXPORT MediaType : public Model<MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "MediaType"};

  TRANSPORT_FIELD(IntProperty, version, .wire(1, ELEMENT));

protected:
  MediaType();
  ~MediaType() override;
};

}  // namespace transport
