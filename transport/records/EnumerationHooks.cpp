// Each enumeration that types a property registers its value hooks as the library loads,
// so that the property value hooks name no enumeration of their own.

#include "transport/model/PropertyValueHooks.h"
#include "transport/records/Enumerations.h"

namespace transport {

namespace {

#define TRANSPORT_ENUMERATION_HOOKS(Name)             \
  [[maybe_unused]] const bool Name##HooksRegistered = \
      !EnumerationTable<Name::type>::typesProperty || \
      values::registerEnumerationHooks(enumerationTypeId<Name::type>, values::hooksOf<Name::type>);
TRANSPORT_ENUMERATIONS(TRANSPORT_ENUMERATION_HOOKS)
#undef TRANSPORT_ENUMERATION_HOOKS

}  // namespace

}  // namespace transport
