// The property instances over the records from A to C (see
// transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/records/AlertableElement.h"
#include "transport/records/BaseReport.h"
#include "transport/records/Comment.h"
#include "transport/records/CommentAttachment.h"
#include "transport/records/CommentAttachmentInfo.h"
#include "transport/records/CommentThread.h"
#include "transport/records/CommentTree.h"
#include "transport/records/Connection.h"

TRANSPORT_RECORD_INSTANCES_A_TO_C(TRANSPORT_DEFINE_INSTANCES)
