// The property instances over the messages (see transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/protocol/messages/LogMessage.h"
#include "transport/protocol/messages/ReportCheckRequest.h"
#include "transport/protocol/messages/ReportWarning.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/ResponseStatus.h"

// The instances are defined over complete model types, so a message added to the list needs its
// header included above.
TRANSPORT_MESSAGE_INSTANCES(TRANSPORT_DEFINE_INSTANCES)
