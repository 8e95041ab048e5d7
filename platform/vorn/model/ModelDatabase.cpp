#include "vorn/model/ModelDatabase.h"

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

}  // namespace vorn
