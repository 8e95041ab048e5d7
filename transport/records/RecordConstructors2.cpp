// The constructors and destructors of the record classes (the rest are in
// RecordConstructors.cpp), out of line: see there.

#include "transport/records/MediaType.h"
#include "transport/records/PrintSetup.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/records/ReportAuxiliary.h"
#include "transport/records/ReportCollectionOwner.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/SearchMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/SubscribedCollection.h"
#include "transport/records/SupportedType.h"
#include "transport/records/UserInfo.h"

namespace transport {

MediaType::MediaType() = default;
MediaType::~MediaType() = default;
PrintSetup::PrintSetup() = default;
PrintSetup::~PrintSetup() = default;
Report::Report() = default;
Report::~Report() = default;
ReportAssetURL::ReportAssetURL() = default;
ReportAssetURL::~ReportAssetURL() = default;
ReportAuxiliary::ReportAuxiliary() = default;
ReportAuxiliary::~ReportAuxiliary() = default;
ReportCollectionOwner::ReportCollectionOwner() = default;
ReportCollectionOwner::~ReportCollectionOwner() = default;
ReportManifest::ReportManifest() = default;
ReportManifest::~ReportManifest() = default;
ReportMetadata::ReportMetadata() = default;
ReportMetadata::~ReportMetadata() = default;
SearchMetadata::SearchMetadata() = default;
SearchMetadata::~SearchMetadata() = default;
Server::Server() = default;
Server::~Server() = default;
ServerConfig::ServerConfig() = default;
ServerConfig::~ServerConfig() = default;
SubscribedCollection::SubscribedCollection() = default;
SubscribedCollection::~SubscribedCollection() = default;
SupportedType::SupportedType() = default;
SupportedType::~SupportedType() = default;
UserInfo::UserInfo() = default;
UserInfo::~UserInfo() = default;

}  // namespace transport
