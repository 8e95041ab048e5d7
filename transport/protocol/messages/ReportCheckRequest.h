#pragma once

#include "transport/Export.h"
#include "transport/records/MediaType.h"

namespace transport {

/// One report of an update check, as the client holds it.
class TRANSPORT_EXPORT ReportCheckRequest : public Model<ReportCheckRequest, MediaType> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1}, .element = "reportCheckRequest", .rootAliases{"reportCheckRequest"}, .root = true};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, clientDate, .wire(1, ELEMENT).required());

protected:
  ReportCheckRequest();
  ~ReportCheckRequest() override;
};

}  // namespace transport
