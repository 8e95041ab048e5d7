// The property instances over the records from M to U (see
// transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/records/PrintSetup.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/records/ReportAuxiliary.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/SearchMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/records/SupportedType.h"
#include "transport/records/UserInfo.h"

TRANSPORT_RECORD_INSTANCES_M_TO_U(TRANSPORT_DEFINE_INSTANCES)
