/*
 * Writes a LogMessagesRequest to an XmlWriter as an array element that holds one text element per
 * message, reading the text straight from each LogMessage.
 */
#include "transport/protocol/messages/LogMessagesRequest.h"

#include <string_view>

#include "vorn/xml/XmlWriter.h"

namespace transport {

namespace {

constexpr std::string_view LOG_MESSAGES_ELEMENT = "logMessageRequestArray";
constexpr std::string_view LOG_MESSAGE_ELEMENT = "logMessageRequest";

}  // namespace

void LogMessagesRequest::writeElement(vorn::XmlWriter& writer, const vorn::BaseModel& model) {
  const auto* request = dynamic_cast<const LogMessagesRequest*>(&model);
  // A model of another type leaves the output untouched.
  if (!request) return;
  const auto& messages = request->messages.get();
  if (!messages) return;
  writer.startElement(LOG_MESSAGES_ELEMENT);
  // An empty vector still yields the array element, and a null entry yields an empty text element,
  // so the element count matches the vector's size.
  for (const auto& message : *messages)
    writer.writeTextElement(LOG_MESSAGE_ELEMENT, message ? vorn::textView(message->message.get()) : std::string_view());
  writer.endElement();
}

}  // namespace transport
