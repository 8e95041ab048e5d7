// The property instances over the model floor's own classes (see PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/model/Collection.h"
#include "transport/model/TransportModel.h"

TRANSPORT_MODEL_FLOOR_INSTANCES(TRANSPORT_DEFINE_INSTANCES)
