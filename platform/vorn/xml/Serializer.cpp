#include "vorn/xml/Serializer.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace vorn {
namespace {

struct SerializerRegistry {
  std::mutex mutex;
  std::unordered_map<int, std::shared_ptr<Serializer>> byPackage;
};

// Built on first use, so that a library may register from its static initialisers.
SerializerRegistry& registry() {
  static SerializerRegistry instance;
  return instance;
}

}  // namespace

void Serializer::registerSerializer(int packageId, std::shared_ptr<Serializer> serializer) {
  SerializerRegistry& r = registry();
  std::shared_ptr<Serializer> replaced;
  {
    std::lock_guard lock(r.mutex);
    replaced = std::exchange(r.byPackage[packageId], std::move(serializer));
  }
  // The one replaced dies, if it does, outside the lock.
}

std::shared_ptr<Serializer> Serializer::getSerializer(int packageId) {
  SerializerRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.byPackage.find(packageId);
  return found == r.byPackage.end() ? nullptr : found->second;
}

}  // namespace vorn
