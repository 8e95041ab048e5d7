#include "vorn/system/Warning.h"

#include "vorn/text/NameRegistry.h"

namespace vorn {

namespace {

/// Built on first use, so that the constants of any library may be initialised from it
/// in any order.
NameRegistry& warningTypeRegistry() {
  static NameRegistry registry;
  return registry;
}

}  // namespace

int Warning::getWarningTypeForName(std::string_view name) { return warningTypeRegistry().idForName(name); }

std::string Warning::getWarningTypeName(int type) { return warningTypeRegistry().nameForId(type); }

}  // namespace vorn
