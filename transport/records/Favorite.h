#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// One entry of the server's flat list of favorites: the report's location as the
/// element's text and a count.
class TRANSPORT_EXPORT Favorite : public Model<Favorite> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7}, .element = "favorite", .rootAliases{"favorite"}};
  static constexpr int UNCOUNTED = -1;

  TRANSPORT_FIELD(TextProperty, location, .cache(TEXT).wire(1, TEXT));
  TRANSPORT_FIELD_INIT(IntProperty, count, UNCOUNTED, .wire(7, ATTRIBUTE));

protected:
  Favorite();
  ~Favorite() override;
};

}  // namespace transport
