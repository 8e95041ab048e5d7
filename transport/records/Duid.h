#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The label of one data item of a report: its kind, its name and the text to show.
class TRANSPORT_EXPORT Duid : public Model<Duid> {
public:
  static constexpr ClassSchema schema{.versions{0, 3}, .element = "duid", .rootAliases{"duid"}};

  TRANSPORT_FIELD(TextProperty, type, .wire(3, ATTRIBUTE).required());
  TRANSPORT_FIELD(TextProperty, name, .wire(3, ATTRIBUTE).required());
  TRANSPORT_FIELD(TextProperty, label, .wire(3, ATTRIBUTE));

protected:
  Duid();
  ~Duid() override;
};

}  // namespace transport
