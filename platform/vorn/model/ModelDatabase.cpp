#include "vorn/model/ModelDatabase.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vorn {

namespace {

struct Registrations {
  std::mutex mutex;
  std::map<int, std::shared_ptr<ModelDatabase>> byPackage;
};

Registrations& registrations() {
  static Registrations instance;
  return instance;
}

}  // namespace

void ModelDatabase::registerModelDatabase(std::shared_ptr<ModelDatabase> database) {
  if (!database) return;
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  all.byPackage[database->getPackageId()] = std::move(database);
}

std::shared_ptr<ModelDatabase> ModelDatabase::getModelDatabase(int packageId) {
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  auto it = all.byPackage.find(packageId);
  return it == all.byPackage.end() ? nullptr : it->second;
}

const NameEntry* findName(std::span<const NameEntry> table, std::string_view name) {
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
  const bool found = vectorElement ? appendElementText(property, typeId, index, text) : appendValueText(property, typeId, text);
  return found ? makeText(std::move(text)) : nullptr;
}

}  // namespace vorn
