// The constructors and destructors of the record classes, out of line: each class's
// properties are built and torn down here once, not in every file that makes one.

#include "transport/records/ActivityLog.h"
#include "transport/records/AlertableElement.h"
#include "transport/records/BaseReport.h"
#include "transport/records/BaseReportCollectionOwner.h"
#include "transport/records/BatchUpdateStatus.h"
#include "transport/records/Comment.h"
#include "transport/records/CommentAttachment.h"
#include "transport/records/CommentThread.h"
#include "transport/records/CommentTree.h"
#include "transport/records/Connection.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DepotData.h"
#include "transport/records/DeviceInfo.h"
#include "transport/records/DisplayRecord.h"
#include "transport/records/DownloadStatus.h"
#include "transport/records/Duid.h"
#include "transport/records/Favorite.h"
#include "transport/records/FileData.h"
#include "transport/records/FileLocation.h"
#include "transport/records/Folder.h"
#include "transport/records/FolderCollection.h"
#include "transport/records/FolderMetadata.h"

namespace transport {

ActivityLog::ActivityLog() = default;
ActivityLog::~ActivityLog() = default;
AlertableElement::AlertableElement() = default;
AlertableElement::~AlertableElement() = default;
BaseReport::BaseReport() = default;
BaseReport::~BaseReport() = default;
BaseReportCollectionOwner::BaseReportCollectionOwner() = default;
BaseReportCollectionOwner::~BaseReportCollectionOwner() = default;
BatchUpdateStatus::BatchUpdateStatus() = default;
BatchUpdateStatus::~BatchUpdateStatus() = default;
Comment::Comment() = default;
Comment::~Comment() = default;
CommentAttachment::CommentAttachment() = default;
CommentAttachment::~CommentAttachment() = default;
CommentThread::CommentThread() = default;
CommentThread::~CommentThread() = default;
CommentTree::CommentTree() = default;
CommentTree::~CommentTree() = default;
Connection::Connection() = default;
Connection::~Connection() = default;
DepotConfiguration::DepotConfiguration() = default;
DepotConfiguration::~DepotConfiguration() = default;
DepotData::DepotData() = default;
DepotData::~DepotData() = default;
DeviceInfo::DeviceInfo() = default;
DeviceInfo::~DeviceInfo() = default;
DisplayRecord::DisplayRecord() = default;
DisplayRecord::~DisplayRecord() = default;
DownloadStatus::DownloadStatus() = default;
DownloadStatus::~DownloadStatus() = default;
Duid::Duid() = default;
Duid::~Duid() = default;
Favorite::Favorite() = default;
Favorite::~Favorite() = default;
FileData::FileData() = default;
FileData::~FileData() = default;
FileLocation::FileLocation() = default;
FileLocation::~FileLocation() = default;
Folder::Folder() = default;
Folder::~Folder() = default;
FolderCollection::FolderCollection() = default;
FolderCollection::~FolderCollection() = default;
FolderMetadata::FolderMetadata() = default;
FolderMetadata::~FolderMetadata() = default;

}  // namespace transport
