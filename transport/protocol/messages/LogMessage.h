#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// One line of the server log, as the text of its own element.
class TRANSPORT_EXPORT LogMessage : public Model<LogMessage> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 2}, .element = "logMessageRequest", .rootAliases{"logMessageRequest"}, .root = true};

  TRANSPORT_FIELD(TextProperty, message, .cache(TEXT).wire(2, TEXT).required());

protected:
  LogMessage();
  ~LogMessage() override;
};

}  // namespace transport
