// The property instances over the records from P to R (see
// transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/records/PrintSetup.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/records/ReportAuxiliary.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"

TRANSPORT_RECORD_INSTANCES_P_TO_R(TRANSPORT_DEFINE_INSTANCES)
