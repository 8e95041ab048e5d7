#include "transport/model/TransportSerializer.h"

#include "transport/model/TransportModelDatabase.h"
#include "transport/protocol/messages/LogMessagesRequest.h"
#include "transport/records/FileData.h"
#include "vorn/system/FileOperations.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr std::string_view LOG_MESSAGES_ELEMENT = "logMessageRequestArray";
constexpr std::string_view LOG_MESSAGE_ELEMENT = "logMessageRequest";

/// The base64 of the file's bytes; nothing for a path that names no readable file.
std::string fileContentAsBase64(const FileData& file) {
  const vorn::Text& path = file.path.get();
  if (!path || path->empty()) return {};
  auto contents = vorn::FileOperations::current().readFile(*path);
  if (!contents) return {};
  return vorn::TranscodingUtilities::base64Encode(*contents);
}

}  // namespace

TransportSerializer::TransportSerializer() : vorn::ModelSerializer(TransportModelDatabase::getSharedInstance()) {}

std::shared_ptr<TransportSerializer> TransportSerializer::create() {
  struct Made final : TransportSerializer {};
  std::shared_ptr<TransportSerializer> serializer = std::make_shared<Made>();
  vorn::Serializer::registerSerializer(TransportModelDatabase::PACKAGE_ID, serializer);
  return serializer;
}

void TransportSerializer::serializeModel(vorn::XmlWriter& writer, const vorn::BaseModel& model, std::string_view name,
                                         int schemaVersion) {
  const auto* request = dynamic_cast<const LogMessagesRequest*>(&model);
  if (!request) {
    vorn::ModelSerializer::serializeModel(writer, model, name, schemaVersion);
    return;
  }
  const auto& messages = request->messages.get();
  if (!messages) return;
  writer.startElement(LOG_MESSAGES_ELEMENT);
  for (const auto& message : *messages)
    writer.writeTextElement(LOG_MESSAGE_ELEMENT, message ? vorn::textView(message->message.get()) : std::string_view());
  writer.endElement();
}

void TransportSerializer::serializeProperty(vorn::XmlWriter& writer, const vorn::BaseModel& owner,
                                            const vorn::AbstractProperty& property, const vorn::PropertyDefinition& definition,
                                            Pass pass, int schemaVersion) {
  if (definition.typeId != transport::typeIdOf<FileData>) {
    vorn::ModelSerializer::serializeProperty(writer, owner, property, definition, pass, schemaVersion);
    return;
  }
  if (pass != Pass::CONTENT) return;
  auto file = std::dynamic_pointer_cast<FileData>(getDatabase().getModel(property, definition.typeId));
  if (!file) return;
  writer.startElement(definition.writtenName());
  writer.writeText(fileContentAsBase64(*file));
  writer.endElement();
}

}  // namespace transport
