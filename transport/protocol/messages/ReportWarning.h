#pragma once

#include "transport/Export.h"
#include "transport/records/MediaType.h"

namespace transport {

/// One report that the server questions in its answer to an update check, with the
/// server's return code for it.
class TRANSPORT_EXPORT ReportWarning : public Model<ReportWarning, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "report", .rootAliases{"report"}, .root = true};

  TRANSPORT_FIELD(TextProperty, location, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(IntProperty, returnCode, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, reason, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, message, .wire(1, ELEMENT));

protected:
  ReportWarning();
  ~ReportWarning() override;
};

}  // namespace transport
