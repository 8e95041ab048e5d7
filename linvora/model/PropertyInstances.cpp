// The property instances that the diagram models hold (see PropertyInstances.h).

#include "linvora/model/PropertyInstances.h"

LINVORA_PROPERTY_INSTANCES(LINVORA_DEFINE_INSTANCES)
