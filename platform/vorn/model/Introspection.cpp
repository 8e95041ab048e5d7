/*
 * Resolves dotted property names such as "a.b" against models, and compares the values they reach.
 * Each segment is looked up among the definitions a registry gives for a class. Each segment but
 * the last must name a single held model, from which the next segment is read. The registry of the
 * starting class serves the whole path, so inner models are described by it too. Comparisons
 * reduce both sides to texts, numbers, flags or text forms, and answer -1, 0, 1 or `INCOMPARABLE`.
 * `Path` splits a name once and remembers what each segment meant for each class it met, which
 * spares repeated reads the search by name.
 */
#include "vorn/model/Introspection.h"

#include <cmath>
#include <string>

#include "vorn/properties/Property.h"
#include "vorn/properties/PropertyOwner.h"

namespace vorn {

namespace {

/// The cache form's definitions are the ones that name every property.
constexpr int CACHE_SCHEMA_VERSION = 0;

// Scans the list in order and takes the first exact match; null entries are skipped.
const PropertyDefinition* definitionNamed(const ModelDefinition& model, std::string_view name) {
  for (const PropertyDefinition* property : model.properties)
    if (property != nullptr && property->name == name) return property;
  return nullptr;
}

// NaN gives 0, as neither test holds for it, so callers rule NaN out before they come here.
int sign(auto difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

/// A number a property holds, of whichever kind.
struct Number {
  // `kind` tells which of the two fields counts; the other stays 0.
  enum Kind { NONE, INTEGER, REAL } kind = NONE;
  std::int64_t integer = 0;
  double real = 0;
};

// Each kind widens without loss: int and unsigned both fit in 64 signed bits, and a float is exact
// as a double. Anything else, a `Property<bool>` included, comes back as `NONE`.
Number numberOf(const AbstractProperty& property) {
  if (auto* p = dynamic_cast<const Property<int>*>(&property)) return {Number::INTEGER, p->get(), 0};
  if (auto* p = dynamic_cast<const Property<unsigned>*>(&property)) return {Number::INTEGER, p->get(), 0};
  if (auto* p = dynamic_cast<const Property<float>*>(&property)) return {Number::REAL, 0, p->get()};
  if (auto* p = dynamic_cast<const Property<double>*>(&property)) return {Number::REAL, 0, p->get()};
  return {};
}

/// Compares a double with a 64-bit integer without rounding either.
int compareRealWithInteger(double real, std::int64_t integer) {
  if (std::isnan(real)) return Introspection::INCOMPARABLE;
  constexpr double TWO_TO_63 = 9223372036854775808.0;
  // The range is tested before the cast below, because converting a double outside the 64-bit
  // range is undefined. The bounds differ in kind: -2^63 is itself a valid integer, while 2^63 is
  // already one too large.
  if (real < -TWO_TO_63) return -1;
  if (real >= TWO_TO_63) return 1;
  // The whole parts decide first, and the fraction only when they are equal. 2.5 against 2
  // truncates to 2, and the remaining 0.5 gives 1; -2.5 against -2 leaves -0.5 and gives -1.
  const double whole = std::trunc(real);
  const auto truncated = static_cast<std::int64_t>(whole);
  if (truncated != integer) return sign(truncated < integer ? -1 : 1);
  return sign(real - whole);
}

int compareNumbers(const Number& x, const Number& y) {
  if (x.kind == Number::NONE || y.kind == Number::NONE) return Introspection::INCOMPARABLE;
  if (x.kind == Number::INTEGER && y.kind == Number::INTEGER)
    return sign(x.integer < y.integer ? -1 : (x.integer > y.integer ? 1 : 0));
  if (x.kind == Number::REAL && y.kind == Number::REAL) {
    if (std::isnan(x.real) || std::isnan(y.real)) return Introspection::INCOMPARABLE;
    return x.real < y.real ? -1 : (x.real > y.real ? 1 : 0);
  }
  if (x.kind == Number::REAL) return compareRealWithInteger(x.real, y.integer);
  // The helper wants the real number first, so the operands are swapped and the answer is negated:
  // for 3 against 2.5 it answers -1, which becomes 1. `INCOMPARABLE` passes through as it is,
  // since it has no opposite.
  const int reversed = compareRealWithInteger(y.real, x.integer);
  return reversed == Introspection::INCOMPARABLE ? reversed : -reversed;
}

const Property<Text>* textOf(const AbstractProperty& property) {
  return dynamic_cast<const Property<Text>*>(&property);
}

}  // namespace

const ModelDatabase* Introspection::findDatabase(int typeId) {
  // A registry stays registered, and so alive, for the rest of the process.
  return ModelDatabase::findModelDatabase(typeId, CACHE_SCHEMA_VERSION).get();
}

// Follows declared types only, with no model at hand. A property that only a subclass of the
// declared inner type has is therefore not found here, though `find` can reach it through a model
// that holds such an object.
const PropertyDefinition* Introspection::getPropertyDefinition(int typeId, std::string_view name) {
  const ModelDatabase* database = findDatabase(typeId);
  if (database == nullptr || name.empty()) return nullptr;
  for (;;) {
    // Without a further dot, `dot` is npos and `substr(0, dot)` is the whole remaining name.
    const std::size_t dot = name.find('.');
    const PropertyDefinition* definition =
        definitionNamed(database->getModelDefinition(typeId, CACHE_SCHEMA_VERSION), name.substr(0, dot));
    if (definition == nullptr || dot == std::string_view::npos) return definition;
    if (!database->isModelType(definition->typeId) || definition->isVector()) return nullptr;
    typeId = definition->typeId;
    name.remove_prefix(dot + 1);
  }
}

namespace {

/// What `name` reaches from `model`, calling `passing` with each property that holds the
/// next model of the path before it is read.
template <class Passing>
Introspection::Found walk(const BaseModel& model, std::string_view name, Passing&& passing) {
  const BaseModel* current = &model;
  std::shared_ptr<BaseModel> held;  // the inner model on a path, kept while we read it
  const ModelDatabase* database = Introspection::findDatabase(static_cast<int>(model.getWrapperTypeId()));
  if (database == nullptr || name.empty()) return {};
  for (;;) {
    const std::size_t dot = name.find('.');
    // The class is asked of the model actually held, not taken from the declared type of the
    // property that holds it.
    const PropertyDefinition* definition = definitionNamed(
        database->getModelDefinition(static_cast<int>(current->getWrapperTypeId()), CACHE_SCHEMA_VERSION),
        name.substr(0, dot));
    if (definition == nullptr) return {};
    const AbstractProperty* property = propertyOf(*current, *definition);
    if (property == nullptr) return {};
    if (dot == std::string_view::npos) return {property, definition, database};
    if (!database->isModelType(definition->typeId) || definition->isVector()) return {};
    passing(*property);
    // The right side runs while `held` still keeps the model that `property` lies in; only the
    // assignment lets that model go. The last share ends with the walk, so the property returned
    // lives only as long as the models on the path keep holding one another.
    held = database->getModel(*property, definition->typeId);
    if (!held) return {};
    current = held.get();
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

Introspection::Found Introspection::find(const BaseModel& model, std::string_view name) {
  return walk(model, name, [](const AbstractProperty&) {});
}

// For "a.b.c" the holders `a` and `b` are watched, but not `c` itself. When the path breaks
// further on, the answer is null, yet the holders already passed have been watched.
AbstractProperty* Introspection::getWatchedProperty(BaseModel& model, std::string_view name) {
  // The properties lie in `model` and the models it holds, none of them constant.
  auto watch = [](const AbstractProperty& holder) { const_cast<AbstractProperty&>(holder).watchHeldModel(); };
  return const_cast<AbstractProperty*>(walk(model, name, watch).property);
}

// "a.b" gives two segments, and "a." gives "a" and an empty one. An empty name gives none, for
// which `find` answers an empty result.
Introspection::Path::Path(std::string_view name) {
  if (name.empty()) return;
  for (;;) {
    const std::size_t dot = name.find('.');
    segments_.push_back({name.substr(0, dot), {}});
    if (dot == std::string_view::npos) return;
    name.remove_prefix(dot + 1);
  }
}

Introspection::Path::Resolved& Introspection::Path::resolve(Segment& segment, unsigned typeId,
                                                            const ModelDatabase* database) {
  // Few classes meet one segment, so a short list beats a map.
  // Without a registry given (the first segment), the class's own is found and kept.
  for (Resolved& known : segment.byClass)
    if (known.typeId == typeId && (database == nullptr || known.database == database)) return known;
  // A miss is kept as well, with a null definition, so that an unknown name is searched only once
  // per class.
  const ModelDatabase* described = database != nullptr ? database : findDatabase(static_cast<int>(typeId));
  const PropertyDefinition* definition = nullptr;
  if (described != nullptr)
    definition =
        definitionNamed(described->getModelDefinition(static_cast<int>(typeId), CACHE_SCHEMA_VERSION), segment.name);
  // The reference points into a list that grows here, so `find` uses it only until it resolves the
  // next segment. Since lookups write to this list, one path must not be used by two threads at
  // once.
  return segment.byClass.emplace_back(Resolved{typeId, described, definition});
}

// Needs a `resolved` that has a definition and was made for the class of `model`. The first
// successful read stores how many bytes the property lies from its model, and later reads add that
// to the new model's address: a property found 48 bytes in is taken 48 bytes into every model with
// the same type id. This relies on one type id meaning one object layout. A null property is not
// remembered, so the next call looks again.
const AbstractProperty* Introspection::Path::propertyAt(const BaseModel& model, Resolved& resolved) {
  const auto* base = reinterpret_cast<const char*>(&model);
  if (resolved.offset == UNPLACED) {
    const AbstractProperty* property = propertyOf(model, *resolved.definition);
    if (property != nullptr) resolved.offset = reinterpret_cast<const char*>(property) - base;
    return property;
  }
  // The index must still be one of the model's properties, as a read through the list
  // would find.
  if (static_cast<std::size_t>(resolved.definition->index) >= model.getProperties().size()) return nullptr;
  return reinterpret_cast<const AbstractProperty*>(base + resolved.offset);
}

Introspection::Found Introspection::Path::find(const BaseModel& model) {
  if (segments_.empty()) return {};
  // Each model along the path is held by the property before it for the whole walk,
  // which changes nothing, so it is read by address without taking a share.
  const BaseModel* current = &model;
  // The first segment is resolved with the registry of the model's own class, and the
  // rest with that same registry, as `Introspection::find` does.
  Resolved* resolved = &resolve(segments_.front(), model.getWrapperTypeId(), nullptr);
  const ModelDatabase* database = resolved->database;
  if (database == nullptr) return {};
  for (std::size_t at = 0;;) {
    const PropertyDefinition* definition = resolved->definition;
    if (definition == nullptr) return {};
    const AbstractProperty* property = propertyAt(*current, *resolved);
    if (property == nullptr) return {};
    // `at` now counts the segments read, and so is also the index of the next one. With two
    // segments the first round goes on with index 1 and the second returns.
    if (++at == segments_.size()) return {property, definition, database};
    if (!database->isModelType(definition->typeId) || definition->isVector()) return {};
    current = database->findModel(*property, definition->typeId);
    if (current == nullptr) return {};
    // Passing the registry makes an entry match only if it was resolved with that same registry,
    // as one class may be reached from different starting classes.
    resolved = &resolve(segments_[at], current->getWrapperTypeId(), database);
  }
}

const AbstractProperty* Introspection::getProperty(const BaseModel& model, std::string_view name) {
  return find(model, name).property;
}

AbstractProperty* Introspection::getProperty(BaseModel& model, std::string_view name) {
  return const_cast<AbstractProperty*>(find(model, name).property);
}

// The answer places the property relative to `value`, although `value` comes first: a property "b"
// against the value "a" gives 1. The overloads for numbers answer in the same direction. An unset
// text is incomparable here, whereas comparing two models orders it before every text.
int Introspection::compare(std::string_view value, const BaseModel& model, std::string_view name) {
  const AbstractProperty* property = getProperty(model, name);
  const Property<Text>* text = property != nullptr ? textOf(*property) : nullptr;
  if (text == nullptr || !text->get()) return INCOMPARABLE;
  return sign(std::string_view(*text->get()).compare(value));
}

int Introspection::compare(std::int64_t value, const BaseModel& model, std::string_view name) {
  const AbstractProperty* property = getProperty(model, name);
  if (property == nullptr) return INCOMPARABLE;
  return compareNumbers(numberOf(*property), {Number::INTEGER, value, 0});
}

// Integer properties are compared exactly, not rounded to the value: 3 against 2.5 gives 1. A NaN
// on either side is incomparable.
int Introspection::compare(double value, const BaseModel& model, std::string_view name) {
  const AbstractProperty* property = getProperty(model, name);
  if (property == nullptr) return INCOMPARABLE;
  // A float property holds the nearest float to what was set, so 2.7 set there reads
  // back a little above 2.7 as a double: it is compared with the value rounded alike.
  if (dynamic_cast<const Property<float>*>(property) != nullptr) value = static_cast<double>(static_cast<float>(value));
  return compareNumbers(numberOf(*property), {Number::REAL, 0, value});
}

int Introspection::compare(const BaseModel& x, const BaseModel& y, std::string_view name) {
  return compare(find(x, name), find(y, name));
}

int Introspection::compare(const Found& left, const Found& right) { return compare(valueOf(left), valueOf(right)); }

// The kinds are tried in turn: text, number, flag, then whatever remains. Only that last kind pays
// for a conversion to text through the registry.
Introspection::Value Introspection::valueOf(const Found& found) {
  Value value;
  if (!found) return value;
  value.typeId = found.definition->typeId;
  if (const Property<Text>* text = textOf(*found.property)) {
    if (!text->get()) {
      value.kind = Value::UNSET_TEXT;
      return value;
    }
    value.kind = Value::TEXT;
    value.text = *text->get();
    return value;
  }
  if (const Number number = numberOf(*found.property); number.kind != Number::NONE) {
    value.kind = number.kind == Number::INTEGER ? Value::INTEGER : Value::REAL;
    value.integer = number.integer;
    value.real = number.real;
    return value;
  }
  if (auto* flag = dynamic_cast<const Property<bool>*>(found.property)) {
    value.kind = Value::FLAG;
    value.integer = flag->get() ? 1 : 0;
    return value;
  }
  // Values of this kind are later ordered by the characters of their text form, so "10" goes
  // before "9".
  value.kind = Value::OTHER;
  value.textForm = found.database->getPropertyAsString(*found.property, found.definition->typeId);
  return value;
}

int Introspection::compare(const Value& left, const Value& right) {
  if (left.kind == Value::MISSING || right.kind == Value::MISSING) return INCOMPARABLE;
  auto isText = [](const Value& v) { return v.kind == Value::TEXT || v.kind == Value::UNSET_TEXT; };
  if (isText(left) || isText(right)) {
    // A text never compares with a number or flag, not even when its characters spell one.
    if (!isText(left) || !isText(right)) return INCOMPARABLE;
    // An unset text goes before every text; two unset texts are equal.
    if (left.kind == Value::UNSET_TEXT || right.kind == Value::UNSET_TEXT)
      return (left.kind == Value::TEXT ? 1 : 0) - (right.kind == Value::TEXT ? 1 : 0);
    return sign(left.text.compare(right.text));
  }
  auto numberOfValue = [](const Value& v) -> Number {
    if (v.kind == Value::INTEGER) return {Number::INTEGER, v.integer, 0};
    if (v.kind == Value::REAL) return {Number::REAL, 0, v.real};
    return {};
  };
  const Number leftNumber = numberOfValue(left);
  const Number rightNumber = numberOfValue(right);
  // One number is enough to enter: if the other side is none, `compareNumbers` answers
  // `INCOMPARABLE`. An integer and a real compare by value, whatever their type ids.
  if (leftNumber.kind != Number::NONE || rightNumber.kind != Number::NONE)
    return compareNumbers(leftNumber, rightNumber);
  // Flags hold 0 or 1, so the difference is already -1, 0 or 1, with false before true.
  if (left.kind == Value::FLAG && right.kind == Value::FLAG) return static_cast<int>(left.integer - right.integer);
  // Text forms are compared only within one type, since equal characters from different types need
  // not mean equal values.
  if (left.typeId != right.typeId || left.kind != right.kind) return INCOMPARABLE;
  const Text& a = left.textForm;
  const Text& b = right.textForm;
  // A missing text form goes before a present one, and two missing ones are equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return sign(a->compare(*b));
}

// The listener is added to the property the name reaches at this moment. If a model on the path is
// replaced later, the registration does not move to the new model's property.
bool Introspection::addEventListener(BaseModel& model, std::string_view name, int type,
                                     std::shared_ptr<AbstractEventCallback> callback) {
  AbstractProperty* property = getProperty(model, name);
  if (property == nullptr) return false;
  property->addEventListener(type, std::move(callback));
  return true;
}

// The name is resolved anew, so this acts on the property it reaches now, which is the one
// listened to only if the models on the path are still the same. True means that a property was
// found, not that a listener was removed.
bool Introspection::removeEventListener(BaseModel& model, std::string_view name, int type, const void* listener) {
  AbstractProperty* property = getProperty(model, name);
  if (property == nullptr) return false;
  property->removeEventListener(type, listener);
  return true;
}

std::shared_ptr<CompoundSortComparator> CompoundSortComparator::create(
    std::vector<std::shared_ptr<SortComparator>> comparators) {
  return std::make_shared<CompoundSortComparator>(std::move(comparators));
}

// Each comparator is asked both ways, since a single false may mean either "after" or "equal";
// only a tie passes on to the next. If the first ties rows 4 and 7 and the second puts 7 before 4,
// `compare(4, 7)` is false. Null comparators are skipped.
bool CompoundSortComparator::compare(unsigned a, unsigned b) const {
  for (const auto& comparator : comparators_) {
    if (!comparator) continue;
    if (comparator->compare(a, b)) return true;
    if (comparator->compare(b, a)) return false;
  }
  // A tie throughout must be false both ways round, as a sort requires of equal elements.
  return false;
}

}  // namespace vorn
