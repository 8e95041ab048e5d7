/*
 * Writes models as XML, letting a class's schema hooks replace the platform's form. Both overrides
 * look up a `ClassSchema` in the shared registry, by the model's own type id for a whole element
 * and by the property's value type id for a property, and hand over to the base serializer when
 * the hook is absent.
 */
#include "transport/model/TransportSerializer.h"

#include "transport/model/Schema.h"
#include "transport/model/TransportModelDatabase.h"

namespace transport {

TransportSerializer::TransportSerializer() : vorn::ModelSerializer(TransportModelDatabase::getSharedInstance()) {}

std::shared_ptr<TransportSerializer> TransportSerializer::create() {
  // `make_shared` needs a public constructor, which this local type has and the protected one of
  // its base is not.
  struct Made final : TransportSerializer {};
  std::shared_ptr<TransportSerializer> serializer = std::make_shared<Made>();
  vorn::Serializer::registerSerializer(TransportModelDatabase::PACKAGE_ID, serializer);
  return serializer;
}

void TransportSerializer::serializeModel(vorn::XmlWriter& writer, const vorn::BaseModel& model, std::string_view name,
                                         int schemaVersion) {
  const ClassSchema* schema = TransportModelDatabase::getSharedInstance()->getClassSchema(typeIdOf(model));
  // The hook chooses its own element name and form, so `name` and `schemaVersion` have no effect
  // on this branch.
  if (schema && schema->writeElement) {
    schema->writeElement(writer, model);
    return;
  }
  vorn::ModelSerializer::serializeModel(writer, model, name, schemaVersion);
}

void TransportSerializer::serializeProperty(vorn::XmlWriter& writer, const vorn::BaseModel& owner,
                                            const vorn::AbstractProperty& property,
                                            const vorn::PropertyDefinition& definition, Pass pass, int schemaVersion) {
  const ClassSchema* held = TransportModelDatabase::getSharedInstance()->getClassSchema(definition.typeId);
  if (!held || !held->contentText) {
    vorn::ModelSerializer::serializeProperty(writer, owner, property, definition, pass, schemaVersion);
    return;
  }
  // The value is an element, so it belongs to the content pass alone; other passes write nothing
  // for it.
  if (pass != Pass::CONTENT) return;
  auto model = getDatabase().getModel(property, definition.typeId);
  if (!model) return;
  writer.startElement(definition.writtenName());
  writer.writeText(held->contentText(*model));
  writer.endElement();
}

}  // namespace transport
