/*
 * Routes each text conversion to the hooks of a property's value type. A type id is first matched
 * against the primitive types, then looked up in a table that enumerations fill by registering.
 * The public functions call the one hook they need and answer false, or zero for a count, when no
 * hooks are found. An enumeration therefore has to be registered before its first conversion.
 */
#include "transport/model/PropertyValues.h"

#include <array>
#include <utility>

#include "transport/model/PropertyValueHooks.h"
#include "transport/model/Schema.h"

namespace transport {

namespace values {

namespace {

// Room for every enumeration of the schema, and more.
constexpr std::size_t MAX_ENUMERATIONS = 32;

struct Registered {
  std::array<std::pair<int, const ValueHooks*>, MAX_ENUMERATIONS> entries{};
  std::size_t count = 0;
};

// A function-local static is built on the first call, so registrations made while other units
// initialise their statics find the table ready, whatever the order.
Registered& registered() {
  static Registered table;
  return table;
}

}  // namespace

bool registerEnumerationHooks(int typeId, const ValueHooks& hooks) {
  Registered& table = registered();
  // The first registration wins: a repeat answers true but keeps the earlier hooks. Only a new id
  // on a full table answers false.
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.entries[i].first == typeId) return true;
  if (table.count == MAX_ENUMERATIONS) return false;
  table.entries[table.count++] = {typeId, &hooks};
  return true;
}

const ValueHooks* enumerationHooks(int typeId) {
  const Registered& table = registered();
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.entries[i].first == typeId) return table.entries[i].second;
  return nullptr;
}

}  // namespace values

namespace {

using values::ValueHooks;

/// The hooks of the value type `typeId` names; null for one that names no value type.
const ValueHooks* hooksFor(int typeId) {
  namespace id = PrimitiveTypeId;
  switch (typeId) {
    case id::BOOL:
      return &values::hooksOf<bool>;
    case id::DOUBLE:
    // This id and the two beside it share the double hooks, so a date and time is converted as a
    // plain number, with up to 16 significant digits.
    case id::EXTENDED_DOUBLE:
    case id::DATE_TIME:
      return &values::hooksOf<double>;
    case id::FLOAT:
      return &values::hooksOf<float>;
    case id::INT:
      return &values::hooksOf<int>;
    case id::UNSIGNED:
    case id::UNSIGNED_INT:
      return &values::hooksOf<unsigned>;
    case id::TEXT:
      return &values::hooksOf<vorn::Text>;
    default:
      return values::enumerationHooks(typeId);
  }
}

}  // namespace

bool appendValueText(const vorn::AbstractProperty& property, int typeId, std::string& out) {
  const ValueHooks* hooks = hooksFor(typeId);
  return hooks && hooks->appendScalar(property, out);
}

bool appendElementText(const vorn::AbstractProperty& property, int typeId, std::size_t index, std::string& out) {
  const ValueHooks* hooks = hooksFor(typeId);
  return hooks && hooks->appendElement(property, index, out);
}

bool setValueFromText(vorn::AbstractProperty& property, int typeId, std::string_view text) {
  const ValueHooks* hooks = hooksFor(typeId);
  return hooks && hooks->setScalar(property, text);
}

bool appendElementFromText(vorn::AbstractProperty& property, int typeId, std::string_view text) {
  const ValueHooks* hooks = hooksFor(typeId);
  return hooks && hooks->appendFromText(property, text);
}

std::size_t elementCount(const vorn::AbstractProperty& property, int typeId) {
  const ValueHooks* hooks = hooksFor(typeId);
  // Zero covers an unknown type id and a property that holds no vector, as well as an empty
  // vector.
  return hooks ? hooks->countElements(property) : 0;
}

bool setEmptyValueVector(vorn::AbstractProperty& property, int typeId) {
  const ValueHooks* hooks = hooksFor(typeId);
  return hooks && hooks->makeEmptyVector(property);
}

}  // namespace transport
