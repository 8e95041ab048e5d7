#include "vorn/model/OneParser.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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

/// Whether an embedded model belongs in the element named `elementName`: one with aliases
/// only in an element of one of them (a logon answer carries the server configuration and
/// never a user), one without in any.
bool embedsIn(const PropertyDefinition& property, std::string_view elementName) {
  return property.aliases.empty() || std::any_of(property.aliases.begin(), property.aliases.end(),
                                                 [&](const Alias& alias) { return alias.name == elementName; });
}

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
  if (!started_) {
    started_ = true;
    frames_.push_back({.model = model_, .typeId = typeId_});
    startOwnElement(frames_.back(), name);
    return;
  }
  Frame& frame = frames_.back();
  if (frame.definition == nullptr && frame.readingCount == 0) {
    // An owned model's element, whose model its parent's element made.
    startOwnElement(frame, name);
    return;
  }
  if (frame.readingCount == 0) return;
  const Reading& child = frame.reading[frame.readingCount - 1];
  if (child.role == NameEntry::CONTAINER) {
    // A container with no item in it still stands for a vector, an empty one.
    if (AbstractProperty* property = propertyOf(*child.owner, *child.property))
      database_->setEmptyVector(*property, child.property->typeId);
    return;
  }
  frame.hasText = false;
}

void OneParser::startOwnElement(Frame& frame, std::string_view name) {
  frame.elementName = name;
  if (!frame.model) {
    // The root: its name says which model the document makes.
    typeId_ = database_->getTypeIdForElementName(name);
    auto contexts = getParserContextManager();
    if (contexts) budget_ = contexts->getContext<ParseBudget>(ParseBudget::contextName);
    if (typeId_ != 0 && mayCreate(typeId_) && charge(database_->getModelFootprint(typeId_)))
      model_ = database_->createModelIn(typeId_, arena_);
    references_ = std::make_shared<ModelReferences>();
    texts_ = std::make_shared<DocumentTexts>();
    if (contexts) {
      auto context = createParserContext();
      context->setModel(model_);
      contexts->addContext(std::move(context));
    }
    frame.model = model_;
    frame.typeId = typeId_;
  }
  if (!frame.model) return;
  if (!references_) {
    // A root parser handed its model: it reads that one, and owns the document's keys.
    references_ = std::make_shared<ModelReferences>();
    texts_ = std::make_shared<DocumentTexts>();
  }
  frame.definition = &database_->getModelDefinition(frame.typeId, schemaVersion_);
  for (const PropertyDefinition* property : frame.definition->properties) {
    if (property->placement != Placement::ELEMENT_NAME) continue;
    AbstractProperty* member = propertyOf(*frame.model, *property);
    if (!member) continue;
    // The same name comes with every model of its kind (each cached package of a listing):
    // one shared text. Uncharged, as a name always was.
    auto* text = property->typeId == TEXT_TYPE_ID ? propertyAs<Property<Text>>(member) : nullptr;
    if (text != nullptr)
      text->set(texts_->get(name));
    else
      database_->setValueFromText(*member, property->typeId, name);
  }
}

const NameEntry** OneParser::sequelsOf(std::span<const NameEntry> table) {
  // A document's models are of a handful of classes: a short list, searched once a model.
  for (Sequels& known : sequels_)
    if (known.table.data() == table.data() && known.table.size() == table.size()) return known.next.get();
  auto& made = sequels_.emplace_back(Sequels{table, std::make_unique<const NameEntry*[]>(table.size() + 1)});
  return made.next.get();
}

const NameEntry* OneParser::findAfter(std::span<const NameEntry> table, std::string_view name, const NameEntry*& last,
                                      const NameEntry**& sequels) {
  if (sequels == nullptr) sequels = sequelsOf(table);
  const std::less<const NameEntry*> before;
  const bool inTable = last != nullptr && !before(last, table.data()) && before(last, table.data() + table.size());
  const NameEntry*& sequel = sequels[inTable ? static_cast<std::size_t>(last - table.data()) : table.size()];
  const NameEntry* guess = sequel;
  // The guess must be the entry of that name, the first of its name as a search finds it.
  if (guess != nullptr && guess->name == name && (guess == table.data() || guess[-1].name != name)) {
    last = guess;
    return guess;
  }
  const NameEntry* found = findName(table, name);
  if (found != nullptr) {
    sequel = found;
    last = found;
  }
  return found;
}

const NameEntry* OneParser::find(Frame& frame, std::string_view name, bool attribute, BaseModel*& owner) {
  auto tableOf = [attribute](const ModelDefinition& definition) {
    return attribute ? definition.attributeNames : definition.childNames;
  };
  const NameEntry* own = findAfter(tableOf(*frame.definition), name, attribute ? frame.lastAttribute : frame.lastChild,
                                   attribute ? frame.attributeSequels : frame.childSequels);
  // An embedded model's own element (`<responseStatus>`) counts only where the model
  // belongs: a logon answer's `<userInfo>` makes no user.
  if (own &&
      (own->property->placement != Placement::SINGLE_MODEL_ELEMENT || embedsIn(*own->property, frame.elementName))) {
    owner = frame.model.get();
    return own;
  }
  // The values of an embedded model stand directly in this element.
  for (const PropertyDefinition* property : frame.definition->properties) {
    if (property->placement != Placement::SINGLE_MODEL_ELEMENT || !property->isWritten()) continue;
    if (!embedsIn(*property, frame.elementName)) continue;
    const ModelDefinition& embedded = database_->getModelDefinition(property->typeId, schemaVersion_);
    const NameEntry* entry = findName(tableOf(embedded), name);
    if (!entry) continue;
    AbstractProperty* member = propertyOf(*frame.model, *property);
    if (!member) continue;
    std::shared_ptr<BaseModel> model = database_->getModel(*member, property->typeId);
    if (!model) {
      if (!mayCreate(property->typeId) || !charge(database_->getModelFootprint(property->typeId))) continue;
      model = database_->createModelIn(property->typeId, arena_);
      if (!model || !database_->setModelValue(*member, model, property->typeId, false)) continue;
    }
    owner = model.get();
    return entry;
  }
  return nullptr;
}

bool OneParser::setAttribute(std::string_view name, std::string_view value) {
  if (frames_.empty()) return false;
  Frame& frame = frames_.back();
  if (!frame.model || frame.readingCount != 0) return false;
  BaseModel* owner = nullptr;
  const NameEntry* entry = find(frame, name, true, owner);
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
  if (frames_.empty()) return;
  Frame& frame = frames_.back();
  if (!frame.model) return;
  if (frame.readingCount != 0) {
    const Reading& child = frame.reading[frame.readingCount - 1];
    if (child.role == NameEntry::CONTAINER) return;
    // The text comes once, right before the element's end: store it now, uncopied.
    storeValue(*child.owner, *child.property, text, child.role == NameEntry::VALUE_ITEM);
    frame.hasText = true;
    return;
  }
  storeOwnText(frame, text);
  frame.hasOwnText = true;
}

void OneParser::storeOwnText(const Frame& frame, std::string_view text) {
  for (const PropertyDefinition* property : frame.definition->properties)
    if (property->placement == Placement::TEXT && property->isWritten())
      storeValue(*frame.model, *property, text, false);
}

bool OneParser::endElement(std::string_view) {
  if (frames_.empty()) return true;
  Frame& frame = frames_.back();
  if (frame.model && frame.readingCount != 0) {
    const Reading child = frame.reading[--frame.readingCount];
    // An element without text holds the empty text.
    if ((child.role == NameEntry::VALUE || child.role == NameEntry::VALUE_ITEM) && !frame.hasText)
      storeValue(*child.owner, *child.property, {}, child.role == NameEntry::VALUE_ITEM);
    return true;
  }
  if (frame.model) {
    // An element without text of its own holds the empty text, as a value child does.
    if (!frame.hasOwnText && frame.definition != nullptr) storeOwnText(frame, {});
    registerKey(frame);
  }
  frames_.pop_back();
  rootEnded_ = frames_.empty();
  // The document's models are made: their blocks are theirs from now on.
  if (rootEnded_) arena_.close();
  return true;
}

std::shared_ptr<Parser> OneParser::getParserForElementName(std::string_view name, const XmlAttributes&) {
  return takeChild(name) ? shared_from_this() : nullptr;
}

Parser* OneParser::getParserForChild(std::string_view name, const XmlAttributes&, std::shared_ptr<Parser>&) {
  return takeChild(name) ? this : nullptr;
}

bool OneParser::takeChild(std::string_view name) {
  if (frames_.empty()) return false;
  Frame& frame = frames_.back();
  if (!frame.model) return false;
  BaseModel* owner = nullptr;
  const NameEntry* entry = nullptr;
  NameEntry found;
  if (frame.readingCount == 0) {
    entry = find(frame, name, false, owner);
  } else {
    const Reading& current = frame.reading[frame.readingCount - 1];
    if (current.role != NameEntry::CONTAINER) return false;  // a value has no children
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
  if (!entry) return false;
  switch (entry->role) {
    case NameEntry::MODEL:
    case NameEntry::MODEL_ITEM:
      // The new frame may move the stack: `frame` is not used after it.
      return openModel(*owner, *entry, entry->role == NameEntry::MODEL_ITEM);
    case NameEntry::VALUE:
    case NameEntry::VALUE_ITEM:
    case NameEntry::CONTAINER:
      if (frame.readingCount == MAX_READING) return false;  // only a container's items nest
      frame.reading[frame.readingCount++] = {entry->role, entry->property, owner};
      return true;
    case NameEntry::ATTRIBUTE:
      break;
  }
  return false;
}

bool OneParser::openModel(BaseModel& owner, const NameEntry& entry, bool item) {
  if (entry.property->placement == Placement::SINGLE_MODEL_ELEMENT) {
    // The embedded model's element adds to what the values beside it began (a status whose
    // return code stands under the root and whose message stands in `<responseStatus>`).
    AbstractProperty* member = propertyOf(owner, *entry.property);
    if (std::shared_ptr<BaseModel> model = member ? database_->getModel(*member, entry.property->typeId) : nullptr) {
      frames_.push_back({.model = std::move(model), .typeId = entry.typeId});
      return true;
    }
  }
  if (!mayCreate(entry.typeId) || !charge(database_->getModelFootprint(entry.typeId) + (item ? ITEM_BYTES : 0)))
    return false;
  std::shared_ptr<BaseModel> model = database_->createModelIn(entry.typeId, arena_);
  AbstractProperty* member = propertyOf(owner, *entry.property);
  if (!model || !member || !database_->setModelValue(*member, model, entry.property->typeId, item)) return false;
  frames_.push_back({.model = std::move(model), .typeId = entry.typeId});
  return true;
}

void OneParser::storeValue(BaseModel& owner, const PropertyDefinition& property, std::string_view text, bool item) {
  AbstractProperty* member = propertyOf(owner, property);
  if (!member) return;
  // The one place where values are trimmed: every kind but texts.
  if (property.typeId != TEXT_TYPE_ID) text = StringUtilities::trim(text);
  if (property.typeId == TEXT_TYPE_ID && !item && texts_) {
    if (auto* textProperty = propertyAs<Property<Text>>(member)) {
      storeText(*textProperty, text);
      return;
    }
  }
  if (property.typeId == TEXT_TYPE_ID && item && texts_) {
    if (auto* textVector = propertyAs<VectorProperty<Text>>(member)) {
      DocumentTexts::Lookup lookup = texts_->lookUp(text);
      if (!charge((lookup.found ? 0 : TEXT_OVERHEAD_BYTES + text.size()) + ITEM_BYTES)) return;
      if (lookup.found)
        textVector->fill(*lookup.found);
      else
        textVector->fill(texts_->make(text, lookup.hash));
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
  DocumentTexts::Lookup lookup = texts_->lookUp(text);
  // A shared text adds no handle and no characters: only the first one is charged.
  if (!charge(lookup.found ? 0 : TEXT_OVERHEAD_BYTES + text.size())) return;
  if (lookup.found)
    property.set(*lookup.found);
  else
    property.set(texts_->make(text, lookup.hash));
}

void OneParser::registerKey(const Frame& frame) {
  for (const PropertyDefinition* property : frame.definition->properties) {
    if (!property->isKey()) continue;
    AbstractProperty* member = propertyOf(*frame.model, *property);
    std::string key;
    if (member && database_->appendValueText(*member, property->typeId, key)) references_->addKey(key, frame.model);
  }
}

bool OneParser::charge(std::size_t bytes) { return !budget_ || budget_->charge(bytes); }

bool OneParser::needsResolution() const {
  // Asked after each element this parser reads: the references wait for the root's end.
  return rootEnded_ && references_ && !references_->empty();
}

bool OneParser::resolveWithContextManager(ParserContextManager&) {
  references_->resolve();
  return true;
}

}  // namespace vorn
