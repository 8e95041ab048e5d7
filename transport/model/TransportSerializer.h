#pragma once

#include <memory>

#include "transport/Export.h"
#include "vorn/model/ModelSerializer.h"

namespace transport {

/// The library's XML writer: the platform's model serializer over the shared registry,
/// with the forms that classes give themselves through their schema's hooks, in every
/// version, the cache form included.
/// - A class with `writeElement` writes its whole element itself (`LogMessagesRequest`:
///   `<logMessageRequestArray>`, one `<logMessageRequest>` per message with its escaped
///   text; an empty list gives `<logMessageRequestArray/>`, no list nothing at all).
/// - A property holding a model of a class with `contentText` is one element, named as
///   the property, holding that text (`FileData`: the base64 of the whole file it names;
///   a missing, unreadable or directory path gives the element with nothing in it), and
///   an empty property nothing.
///
/// `create` makes a new serializer and registers it for the library's package. Cache files
/// are written in version 0, request bodies in the connection's version. One thread at a
/// time per serializer.
class TRANSPORT_EXPORT TransportSerializer : public vorn::ModelSerializer {
public:
  static std::shared_ptr<TransportSerializer> create();

protected:
  TransportSerializer();

  void serializeModel(vorn::XmlWriter& writer, const vorn::BaseModel& model, std::string_view name,
                      int schemaVersion) override;
  void serializeProperty(vorn::XmlWriter& writer, const vorn::BaseModel& owner, const vorn::AbstractProperty& property,
                         const vorn::PropertyDefinition& definition, Pass pass, int schemaVersion) override;
};

}  // namespace transport
