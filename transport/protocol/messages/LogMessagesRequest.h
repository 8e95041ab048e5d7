#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/LogMessage.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

/// Sends lines to the server log. It is written in a fixed form of its own in every version.
class TRANSPORT_EXPORT LogMessagesRequest : public Model<LogMessagesRequest, Request> {
public:
  /// `<logMessageRequestArray>` with one `<logMessageRequest>` text per message; nothing
  /// without a vector of messages.
  static void writeElement(vorn::XmlWriter& writer, const vorn::BaseModel& request);

  static constexpr ClassSchema schema{.versions{0, 2, 7},
                                      .element = "logMessageRequestArray",
                                      .rootAliases{"logMessageRequestArray"},
                                      .route = service<Response>(Verb::POST, "logMessages"),
                                      .writeElement = &writeElement};

  TRANSPORT_FIELD(ModelVectorProperty<LogMessage>, messages, .wire(2, MODEL_ELEMENTS).required());

protected:
  LogMessagesRequest();
  ~LogMessagesRequest() override;
};

}  // namespace transport
