#include "vorn/model/OneParser.h"

#include <algorithm>
#include <typeinfo>

#include "vorn/properties/AbstractProperty.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

// What a value costs beyond the model that holds it: a text's shared handle with its
// string, and a vector item's slot (twice its handle, for the vector's growth).
constexpr std::size_t TEXT_OVERHEAD_BYTES = 64;
constexpr std::size_t ITEM_BYTES = 32;

}  // namespace

void ModelReferences::resolve() {
  for (const auto& resolver : pending_) resolver->resolve(keys_);
  pending_.clear();
}

OneParser::OneParser(std::weak_ptr<ParserContextManager> contextManager, std::shared_ptr<const ModelDatabase> database,
                     std::shared_ptr<BaseModel> model, int typeId, int schemaVersion)
    : Parser(std::move(contextManager)),
      database_(std::move(database)),
      model_(std::move(model)),
      typeId_(typeId),
      schemaVersion_(schemaVersion) {}

void OneParser::startElement(std::string_view name, const XmlAttributes&) {
  if (definition_ == nullptr && readingCount_ == 0) {
    startOwnElement(name);
    return;
  }
  if (readingCount_ == 0) return;
  const Reading& child = reading_[readingCount_ - 1];
  if (child.role == NameEntry::CONTAINER) {
    // A container with no item in it still stands for a vector, an empty one.
    if (AbstractProperty* property = propertyOf(*child.owner, *child.property))
      database_->setEmptyVector(*property, child.property->typeId);
    return;
  }
  hasText_ = false;
}

void OneParser::startOwnElement(std::string_view name) {
  elementName_ = name;
  if (!model_) {
    // The root: its name says which model the document makes.
    root_ = true;
    typeId_ = database_->getTypeIdForElementName(name);
    auto contexts = getParserContextManager();
    if (contexts) budget_ = contexts->getContext<ParseBudget>(ParseBudget::contextName);
    if (typeId_ != 0 && mayCreate(typeId_) && charge(database_->getModelFootprint(typeId_)))
      model_ = database_->createModel(typeId_);
    references_ = std::make_shared<ModelReferences>();
    texts_ = std::make_shared<DocumentTexts>();
    if (contexts) {
      auto context = createParserContext();
      context->setModel(model_);
      contexts->addContext(std::move(context));
    }
  }
  if (!model_) return;
  if (!references_) {
    // A root parser handed its model: it reads that one, and owns the document's keys.
    root_ = true;
    references_ = std::make_shared<ModelReferences>();
    texts_ = std::make_shared<DocumentTexts>();
  }
  definition_ = &database_->getModelDefinition(typeId_, schemaVersion_);
  for (const PropertyDefinition* property : definition_->properties) {
    if (property->placement != Placement::ELEMENT_NAME) continue;
    if (AbstractProperty* member = propertyOf(*model_, *property))
      database_->setValueFromText(*member, property->typeId, name);
  }
}

const NameEntry* OneParser::find(std::string_view name, bool attribute, BaseModel*& owner) {
  auto tableOf = [attribute](const ModelDefinition& definition) {
    return attribute ? definition.attributeNames : definition.childNames;
  };
  if (const NameEntry* entry = findName(tableOf(*definition_), name)) {
    owner = model_.get();
    return entry;
  }
  // The values of an embedded model stand directly in this element.
  for (const PropertyDefinition* property : definition_->properties) {
    if (property->placement != Placement::SINGLE_MODEL_ELEMENT || !property->isWritten()) continue;
    if (!property->aliases.empty() && std::none_of(property->aliases.begin(), property->aliases.end(),
                                                   [&](const Alias& alias) { return alias.name == elementName_; }))
      continue;
    const ModelDefinition& embedded = database_->getModelDefinition(property->typeId, schemaVersion_);
    const NameEntry* entry = findName(tableOf(embedded), name);
    if (!entry) continue;
    AbstractProperty* member = propertyOf(*model_, *property);
    if (!member) continue;
    std::shared_ptr<BaseModel> model = database_->getModel(*member, property->typeId);
    if (!model) {
      if (!mayCreate(property->typeId) || !charge(database_->getModelFootprint(property->typeId))) continue;
      model = database_->createModel(property->typeId);
      if (!model || !database_->setModelValue(*member, model, property->typeId, false)) continue;
    }
    owner = model.get();
    return entry;
  }
  return nullptr;
}

bool OneParser::setAttribute(std::string_view name, std::string_view value) {
  if (!model_ || readingCount_ != 0) return false;
  BaseModel* owner = nullptr;
  const NameEntry* entry = find(name, true, owner);
  if (!entry) return false;
  AbstractProperty* member = propertyOf(*owner, *entry->property);
  if (!member) return false;
  if (entry->property->isWeakReference()) {
    auto* weak = dynamic_cast<AbstractWeakProperty*>(member);
    if (!weak) return false;
    references_->addReference(weak->getAbstractNamedObjectResolver(makeText(value), owner->getSelfAsPropertyOwner()));
    return true;
  }
  storeValue(*owner, *entry->property, value, false);
  return true;
}

void OneParser::setCharacters(std::string_view text) {
  if (!model_) return;
  if (readingCount_ != 0) {
    const Reading& child = reading_[readingCount_ - 1];
    if (child.role == NameEntry::CONTAINER) return;
    // The text comes once, right before the element's end: store it now, uncopied.
    storeValue(*child.owner, *child.property, text, child.role == NameEntry::VALUE_ITEM);
    hasText_ = true;
    return;
  }
  storeOwnText(text);
  hasOwnText_ = true;
}

void OneParser::storeOwnText(std::string_view text) {
  for (const PropertyDefinition* property : definition_->properties)
    if (property->placement == Placement::TEXT && property->isWritten()) storeValue(*model_, *property, text, false);
}

bool OneParser::endElement(std::string_view) {
  if (!model_) return true;
  if (readingCount_ == 0) {
    // An element without text of its own holds the empty text, as a value child does.
    if (!hasOwnText_ && definition_ != nullptr) storeOwnText({});
    registerKey();
    return true;
  }
  const Reading child = reading_[--readingCount_];
  // An element without text holds the empty text.
  if ((child.role == NameEntry::VALUE || child.role == NameEntry::VALUE_ITEM) && !hasText_)
    storeValue(*child.owner, *child.property, {}, child.role == NameEntry::VALUE_ITEM);
  return true;
}

std::shared_ptr<Parser> OneParser::getParserForElementName(std::string_view name, const XmlAttributes&) {
  if (!model_) return nullptr;
  BaseModel* owner = nullptr;
  const NameEntry* entry = nullptr;
  NameEntry found;
  if (readingCount_ == 0) {
    entry = find(name, false, owner);
  } else {
    const Reading& current = reading_[readingCount_ - 1];
    if (current.role != NameEntry::CONTAINER) return nullptr;  // a value has no children
    owner = current.owner;
    entry = findName(current.property->itemNames, name);
    if (!entry && current.property->traits & PropertyTrait::MODEL) {
      // An item may be of any class derived from the vector's: a document root of its own.
      const int typeId = database_->getTypeIdForElementName(name);
      if (typeId != 0 && database_->getModelDefinition(typeId, 0).isA(current.property->typeId)) {
        found = {name, NameEntry::MODEL_ITEM, current.property, typeId};
        entry = &found;
      }
    }
  }
  if (!entry) return nullptr;
  switch (entry->role) {
    case NameEntry::MODEL:
      return openModel(*owner, *entry, false);
    case NameEntry::MODEL_ITEM:
      return openModel(*owner, *entry, true);
    case NameEntry::VALUE:
    case NameEntry::VALUE_ITEM:
    case NameEntry::CONTAINER:
      if (readingCount_ == MAX_READING) return nullptr;  // only a container's items nest
      reading_[readingCount_++] = {entry->role, entry->property, owner};
      return std::static_pointer_cast<Parser>(shared_from_this());
    case NameEntry::ATTRIBUTE:
      break;
  }
  return nullptr;
}

std::shared_ptr<Parser> OneParser::openModel(BaseModel& owner, const NameEntry& entry, bool item) {
  if (!mayCreate(entry.typeId) || !charge(database_->getModelFootprint(entry.typeId) + (item ? ITEM_BYTES : 0)))
    return nullptr;
  std::shared_ptr<BaseModel> model = database_->createModel(entry.typeId);
  AbstractProperty* member = propertyOf(owner, *entry.property);
  if (!model || !member || !database_->setModelValue(*member, model, entry.property->typeId, item)) return nullptr;
  std::shared_ptr<OneParser> child =
      createChildParser(getParserContextManager(), std::move(model), entry.typeId, schemaVersion_);
  if (child) {
    child->references_ = references_;
    child->texts_ = texts_;
    child->budget_ = budget_;
  }
  return child;
}

void OneParser::storeValue(BaseModel& owner, const PropertyDefinition& property, std::string_view text, bool item) {
  AbstractProperty* member = propertyOf(owner, property);
  if (!member) return;
  // The one place where values are trimmed: every kind but texts.
  if (property.typeId != TEXT_TYPE_ID) text = StringUtilities::trim(text);
  if (property.typeId == TEXT_TYPE_ID && !item && texts_) {
    // The plain text property is told by its exact class; only a subclass needs the cast.
    auto* textProperty = typeid(*member) == typeid(Property<Text>) ? static_cast<Property<Text>*>(member)
                                                                   : dynamic_cast<Property<Text>*>(member);
    if (textProperty != nullptr) {
      storeText(*textProperty, text);
      return;
    }
  }
  if (property.typeId == TEXT_TYPE_ID && item && texts_) {
    if (auto* textVector = dynamic_cast<VectorProperty<Text>*>(member)) {
      Text value = texts_->find(text);
      if (!charge((value ? 0 : TEXT_OVERHEAD_BYTES + text.size()) + ITEM_BYTES)) return;
      textVector->fill(value ? value : texts_->make(text));
      return;
    }
  }
  const std::size_t cost =
      (property.typeId == TEXT_TYPE_ID ? TEXT_OVERHEAD_BYTES + text.size() : 0) + (item ? ITEM_BYTES : 0);
  if (!charge(cost)) return;
  if (item)
    database_->appendElementFromText(*member, property.typeId, text);
  else
    database_->setValueFromText(*member, property.typeId, text);
}

void OneParser::storeText(Property<Text>& property, std::string_view text) {
  Text value = texts_->find(text);
  // A shared text adds no handle and no characters: only the first one is charged.
  if (!charge(value ? 0 : TEXT_OVERHEAD_BYTES + text.size())) return;
  property.set(value ? value : texts_->make(text));
}

void OneParser::registerKey() {
  for (const PropertyDefinition* property : definition_->properties) {
    if (!property->isKey()) continue;
    AbstractProperty* member = propertyOf(*model_, *property);
    std::string key;
    if (member && database_->appendValueText(*member, property->typeId, key)) references_->addKey(key, model_);
  }
}

bool OneParser::charge(std::size_t bytes) { return !budget_ || budget_->charge(bytes); }

bool OneParser::needsResolution() const { return root_ && references_ && !references_->empty(); }

bool OneParser::resolveWithContextManager(ParserContextManager&) {
  references_->resolve();
  return true;
}

}  // namespace vorn
