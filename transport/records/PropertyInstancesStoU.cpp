// The property instances over the records from S to U (see
// transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/records/SearchMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/records/SupportedType.h"
#include "transport/records/UserInfo.h"

TRANSPORT_RECORD_INSTANCES_S_TO_U(TRANSPORT_DEFINE_INSTANCES)
