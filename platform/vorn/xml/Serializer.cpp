#include "vorn/xml/Serializer.h"

#include "vorn/system/PackageRegistry.h"

namespace vorn {
namespace {

// Built on first use, so that a library may register from its static initialisers.
PackageRegistry<Serializer>& registry() {
  static PackageRegistry<Serializer> instance;
  return instance;
}

}  // namespace

void Serializer::registerSerializer(int packageId, std::shared_ptr<Serializer> serializer) {
  registry().put(packageId, std::move(serializer));
}

std::shared_ptr<Serializer> Serializer::getSerializer(int packageId) { return registry().get(packageId); }

}  // namespace vorn
