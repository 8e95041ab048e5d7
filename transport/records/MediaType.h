#pragma once

#include "transport/model/TransportModel.h"

namespace transport {

/// The base of the records that travel to and from the server in versioned form. Its one
/// property, `version`, is an attribute in the cache form and a child element on the wire.
class MediaType : public Model<MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "MediaType"};

  FIELD(IntProperty, version, .wire(1, ELEMENT));

protected:
  MediaType();
  ~MediaType() override;
};

}  // namespace transport
