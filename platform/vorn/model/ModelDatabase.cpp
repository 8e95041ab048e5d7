/*
 * Keeps the process-wide table of schema registries and does the lookups that need no knowledge of
 * a concrete model class. Libraries put their registry in by package id, and searches by class ask
 * each candidate for its definition. The remaining functions work on the constant records such a
 * registry hands out: from definition to member, from name to table entry, from class to base.
 */
#include "vorn/model/ModelDatabase.h"

#include <algorithm>
#include <utility>

#include "vorn/properties/PropertyOwner.h"
#include "vorn/system/PackageRegistry.h"

namespace vorn {

namespace {

// Built on the first call, so a library registering during static initialisation still finds it
// constructed.
PackageRegistry<ModelDatabase>& registrations() {
  static PackageRegistry<ModelDatabase> instance;
  return instance;
}

}  // namespace

void ModelDatabase::registerModelDatabase(std::shared_ptr<ModelDatabase> database) {
  if (!database) return;
  // Read before the move below, since the order in which call arguments are evaluated is
  // unspecified.
  const int packageId = database->getPackageId();
  registrations().put(packageId, std::move(database));
}

std::shared_ptr<ModelDatabase> ModelDatabase::getModelDatabase(int packageId) { return registrations().get(packageId); }

std::shared_ptr<ModelDatabase> ModelDatabase::findModelDatabase(int typeId, int schemaVersion) {
  // An unknown class yields the empty definition, whose type id is 0, so nonzero means a match.
  return registrations().findIf(
      [&](const ModelDatabase& database) { return database.getModelDefinition(typeId, schemaVersion).typeId != 0; });
}

const AbstractProperty* propertyOf(const PropertyOwner& model, const PropertyDefinition& definition) {
  const auto& properties = model.getProperties();
  // With three properties, index 2 gives the last, while 3 and -1 give null.
  if (definition.index < 0 || static_cast<std::size_t>(definition.index) >= properties.size()) return nullptr;
  return properties[static_cast<std::size_t>(definition.index)];
}

AbstractProperty* propertyOf(PropertyOwner& model, const PropertyDefinition& definition) {
  // `std::as_const` picks the const overload; without it this function would call itself forever.
  return const_cast<AbstractProperty*>(propertyOf(std::as_const(model), definition));
}

const NameEntry* findName(std::span<const NameEntry> table, std::string_view name) {
  // Lands on the first entry not less than `name`: among "id" and "name", "label" stops at "name",
  // which the equality test then rejects.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const NameEntry& entry, std::string_view key) { return entry.name < key; });
  return it != table.end() && it->name == name ? &*it : nullptr;
}

bool ModelDefinition::isA(std::int32_t id) const {
  return typeId != 0 && std::find(typeIdChain.begin(), typeIdChain.end(), id) != typeIdChain.end();
}

Text ModelDatabase::getPropertyAsString(const AbstractProperty& property, int typeId, bool vectorElement,
                                        std::size_t index) const {
  std::string text;
  // `index` counts only for a vector element; a false answer, not an empty `text`, is what gives
  // null.
  const bool found =
      vectorElement ? appendElementText(property, typeId, index, text) : appendValueText(property, typeId, text);
  return found ? makeText(std::move(text)) : nullptr;
}

}  // namespace vorn
