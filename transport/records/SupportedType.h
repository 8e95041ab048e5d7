#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// A kind of report that a server serves, and whether comments on the whole report, on
/// single objects of it, and printing are offered for it.
class TRANSPORT_EXPORT SupportedType : public Model<SupportedType> {
public:
  static constexpr ClassSchema schema{.versions{0, 2, 7}, .element = "type", .rootAliases{"type"}};

  TRANSPORT_FIELD(TextProperty, name, .wire(2, ATTRIBUTE).required());
  TRANSPORT_FIELD(BoolProperty, supportsReportLevelComments, .wire(2, ATTRIBUTE));
  TRANSPORT_FIELD(BoolProperty, supportsObjectLevelComments, .wire(2, ATTRIBUTE));
  TRANSPORT_FIELD(BoolProperty, supportsPrinting, .wire(7, ATTRIBUTE));

protected:
  SupportedType();
  ~SupportedType() override;
};

}  // namespace transport
