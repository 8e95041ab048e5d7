/*
 * Turns a model tree into XML by walking the property definitions that the database holds for a
 * model's class and schema version. Both `serialize` overloads go through `writeRoot`, which picks
 * the root name and starts a recursion: `serializeModel` opens an element, `serializeProperties`
 * walks the definitions, and `serializeProperty` writes a value or descends into a vector or a
 * nested model. The recursion shares `value_` as a text buffer, `depth_` as its level and
 * `tooDeep_` as the failure flag, so one instance can write one document at a time.
 */
#include "vorn/model/ModelSerializer.h"

#include <ostream>

#include "vorn/properties/AbstractProperty.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/properties/WeakProperty.h"
#include "vorn/xml/XmlReader.h"

namespace vorn {

namespace {

// A weak reference is excluded although it may carry the model trait: its target is written as a
// key, and nesting the target here would duplicate it or recurse without end.
bool isOwnedModel(const PropertyDefinition& definition) {
  return (definition.traits & PropertyTrait::MODEL) != 0 && !definition.isWeakReference();
}

}  // namespace

int ModelSerializer::typeIdOf(const BaseModel& model) { return static_cast<int>(model.getWrapperTypeId()); }

std::string ModelSerializer::serialize(const std::shared_ptr<BaseModel>& model, int schemaVersion) {
  std::string out;
  if (!model) return out;
  XmlWriter writer(out);
  writeRoot(writer, *model, schemaVersion);
  // The writer appends to `out` as it goes, so a refused tree has left a partial document here
  // that must not reach the caller.
  if (tooDeep_) out.clear();
  return out;
}

void ModelSerializer::serialize(std::ostream& out, const std::shared_ptr<BaseModel>& model, int schemaVersion) {
  if (!model) return;
  XmlWriter writer(out);
  writeRoot(writer, *model, schemaVersion);
  if (tooDeep_) out.setstate(std::ios::failbit);
}

void ModelSerializer::writeRoot(XmlWriter& writer, const BaseModel& model, int schemaVersion) {
  // Both are reset for the new document; a flag left over from an earlier refusal would make
  // `serializeProperties` skip everything.
  tooDeep_ = false;
  depth_ = 0;
  if (getXmlDeclaration()) writer.writeDeclaration();
  const ModelDefinition& definition = database_->getModelDefinition(typeIdOf(model), schemaVersion);
  std::string_view name = definition.rootAliases.empty() ? definition.elementName : definition.rootAliases.front().name;
  for (const PropertyDefinition* property : definition.properties) {
    if (property->placement != Placement::SINGLE_MODEL_ELEMENT || property->aliases.empty()) continue;
    const AbstractProperty* member = propertyOf(model, *property);
    if (member && database_->getModel(*member, property->typeId)) {
      name = property->aliases.front().name;
      break;
    }
  }
  serializeModel(writer, model, name, schemaVersion);
  writer.finish();
}

void ModelSerializer::serializeModel(XmlWriter& writer, const BaseModel& model, std::string_view name,
                                     int schemaVersion) {
  // Containers and value children nest elements too: the model's element and a value
  // child of its own must stay within the depth a reader takes, or the library would
  // write a file that it then refuses to read.
  if (writer.getOpenElementCount() + ELEMENTS_PER_MODEL > static_cast<std::size_t>(XML_MAX_DEPTH)) {
    tooDeep_ = true;
    return;
  }
  writer.startElement(name);
  // Attributes belong to the start tag, so they must all be out, embedded models' included, before
  // the second walk writes text or a child element.
  serializeProperties(writer, model, Pass::ATTRIBUTES, schemaVersion);
  serializeProperties(writer, model, Pass::CONTENT, schemaVersion);
  writer.endElement();
}

void ModelSerializer::serializeProperties(XmlWriter& writer, const BaseModel& model, Pass pass, int schemaVersion) {
  // A tree deeper than a reader takes (a folder that holds itself never ends) is not
  // written: the write fails rather than the stack. Embedded models count as well.
  if (tooDeep_ || depth_ >= MAX_DEPTH) {
    // Once set, the flag stays for the rest of the document, so the properties of any model
    // reached later are skipped too.
    tooDeep_ = true;
    return;
  }
  // Restores `depth_` on every way out of the walk, so siblings and the second pass start from the
  // same level.
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(++d) {}
    ~Level() { --depth; }
  } level(depth_);
  const ModelDefinition& definition = database_->getModelDefinition(typeIdOf(model), schemaVersion);
  for (const PropertyDefinition* property : definition.properties) {
    if (!property->isWritten()) continue;
    if (const AbstractProperty* member = propertyOf(model, *property))
      serializeProperty(writer, model, *member, *property, pass, schemaVersion);
  }
}

void ModelSerializer::serializeProperty(XmlWriter& writer, const BaseModel&, const AbstractProperty& property,
                                        const PropertyDefinition& definition, Pass pass, int schemaVersion) {
  const std::string_view name = definition.writtenName();
  // Tested before the pass, because an embedded model can add to both. Going to
  // `serializeProperties` rather than `serializeModel` opens no element, yet still uses up a level
  // of `depth_`.
  if (definition.placement == Placement::SINGLE_MODEL_ELEMENT) {
    if (auto embedded = database_->getModel(property, definition.typeId))
      serializeProperties(writer, *embedded, pass, schemaVersion);
    return;
  }
  if (pass == Pass::ATTRIBUTES) {
    if (definition.placement != Placement::ATTRIBUTE) return;
    if (definition.isWeakReference()) {
      writeWeakReference(writer, property, definition);
      return;
    }
    // The database appends, so the buffer must be emptied first. A false result leaves the
    // attribute out, while true with no text writes an empty one.
    value_.clear();
    if (database_->appendValueText(property, definition.typeId, value_)) writer.writeAttribute(name, value_);
    return;
  }
  switch (definition.placement) {
    case Placement::TEXT:
      value_.clear();
      if (database_->appendValueText(property, definition.typeId, value_)) writer.writeText(value_);
      return;
    case Placement::ELEMENT:
    case Placement::MODEL_ELEMENTS:
      // The vector test comes first because a vector of models also counts as an owned model.
      if (definition.isVector()) {
        writeVector(writer, property, definition, schemaVersion);
      } else if (isOwnedModel(definition)) {
        if (auto model = database_->getModel(property, definition.typeId))
          serializeModel(writer, *model, name, schemaVersion);
      } else {
        value_.clear();
        if (database_->appendValueText(property, definition.typeId, value_)) writer.writeTextElement(name, value_);
      }
      return;
    default:
      return;  // the element's name, and what travels outside the XML
  }
}

void ModelSerializer::writeVector(XmlWriter& writer, const AbstractProperty& property,
                                  const PropertyDefinition& definition, int schemaVersion) {
  if (!property.hasNonNullOverride()) return;  // no vector
  const bool contained = !definition.containerName.empty();
  if (contained) writer.startElement(definition.containerName);
  if (isOwnedModel(definition)) {
    for (const auto& item : database_->getModels(property, definition.typeId)) {
      if (!item) continue;
      const int itemType = typeIdOf(*item);
      // The class's own element name is the fallback. With aliases for types 7 and 9, an item of
      // type 9 takes the second alias, and one of type 11 keeps this name.
      std::string_view name = database_->getModelDefinition(itemType, schemaVersion).elementName;
      for (const Alias& alias : definition.aliases) {
        if (alias.typeId != itemType) continue;
        name = alias.name;
        break;
      }
      serializeModel(writer, *item, name, schemaVersion);
    }
  } else {
    const std::string_view name = definition.writtenName();
    const std::size_t count = database_->getElementCount(property, definition.typeId);
    // The model's own check leaves room for its element and one child of it; the items
    // inside a container nest one element deeper than that.
    if (count > 0 && writer.getOpenElementCount() >= static_cast<std::size_t>(XML_MAX_DEPTH)) {
      tooDeep_ = true;
      return;
    }
    for (std::size_t index = 0; index < count; ++index) {
      value_.clear();
      if (database_->appendElementText(property, definition.typeId, index, value_))
        writer.writeTextElement(name, value_);
    }
  }
  if (contained) writer.endElement();
}

void ModelSerializer::writeWeakReference(XmlWriter& writer, const AbstractProperty& property,
                                         const PropertyDefinition& definition) {
  auto target = database_->getModel(property, definition.typeId);
  if (!target) {
    // A name that found nothing when it was read is written back as it came, so that a
    // record whose target is missing from this file keeps its reference.
    const auto* weak = dynamic_cast<const AbstractWeakProperty*>(&property);
    if (weak && weak->getUnresolvedName() && !weak->getUnresolvedName()->empty())
      writer.writeAttribute(definition.writtenName(), *weak->getUnresolvedName());
    return;
  }
  // The key is looked up at schema version 0, whatever version is being written.
  const ModelDefinition& targetDefinition = database_->getModelDefinition(typeIdOf(*target), 0);
  for (const PropertyDefinition* key : targetDefinition.properties) {
    if (!key->isKey()) continue;
    const AbstractProperty* member = propertyOf(*target, *key);
    value_.clear();
    if (member && database_->appendValueText(*member, key->typeId, value_))
      writer.writeAttribute(definition.writtenName(), value_);
    // The first key property decides: if it yields no text, the attribute is left out and no later
    // key is tried.
    return;
  }
}

}  // namespace vorn
