// The property instances over the enumerations (see transport/records/Enumerations.h).

#include "transport/records/Enumerations.h"

TRANSPORT_ENUMERATION_INSTANCES(TRANSPORT_DEFINE_INSTANCES)
