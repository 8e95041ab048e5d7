// The property instances over the records from D to F (see
// transport/model/PropertyInstances.h).

#include "transport/model/PropertyInstances.h"

#include "transport/records/DepotConfiguration.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/DisplayRecord.h"
#include "transport/records/DownloadStatus.h"
#include "transport/records/Duid.h"
#include "transport/records/Favorite.h"
#include "transport/records/FileData.h"
#include "transport/records/Folder.h"
#include "transport/records/FolderMetadata.h"

TRANSPORT_RECORD_INSTANCES_D_TO_F(TRANSPORT_DEFINE_INSTANCES)
