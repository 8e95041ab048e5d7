// The constructors and destructors of the message classes, out of line: each class's
// properties are built and torn down here once, not in every file that makes one.

#include "transport/protocol/messages/AddCommentRequest.h"
#include "transport/protocol/messages/AddToFavoritesBeforeRequest.h"
#include "transport/protocol/messages/AddToFavoritesRequest.h"
#include "transport/protocol/messages/AddToHistoryRequest.h"
#include "transport/protocol/messages/CheckDeviceRequest.h"
#include "transport/protocol/messages/CheckForReportUpdatesRequest.h"
#include "transport/protocol/messages/CheckReportGenerationRequest.h"
#include "transport/protocol/messages/ClearFavoritesRequest.h"
#include "transport/protocol/messages/ClearHistoryRequest.h"
#include "transport/protocol/messages/CreateFavoritesGroupRequest.h"
#include "transport/protocol/messages/DeleteFavoritesGroupRequest.h"
#include "transport/protocol/messages/EditCommentRequest.h"
#include "transport/protocol/messages/FileDownloadRequest.h"
#include "transport/protocol/messages/FindAndRemoveFromFavoritesRequest.h"
#include "transport/protocol/messages/FolderContentResponse.h"
#include "transport/protocol/messages/GenerateReportRequest.h"
#include "transport/protocol/messages/GetAlertableItemsRequest.h"
#include "transport/protocol/messages/GetCollectionsRequest.h"
#include "transport/protocol/messages/GetCommentsRequest.h"
#include "transport/protocol/messages/GetDataRequest.h"
#include "transport/protocol/messages/GetDuidLabelsRequest.h"
#include "transport/protocol/messages/GetFavoritesRequest.h"
#include "transport/protocol/messages/GetFlatListOfFavoritesRequest.h"
#include "transport/protocol/messages/GetFolderContentRequest.h"
#include "transport/protocol/messages/GetHistoryRequest.h"
#include "transport/protocol/messages/GetReportRequest.h"
#include "transport/protocol/messages/GetSharedUrlRequest.h"
#include "transport/protocol/messages/LogMessage.h"
#include "transport/protocol/messages/LogMessagesRequest.h"
#include "transport/protocol/messages/LogoffRequest.h"
#include "transport/protocol/messages/LogonRequest.h"
#include "transport/protocol/messages/MuxUpdate.h"
#include "transport/protocol/messages/PrintReportRequest.h"
#include "transport/protocol/messages/RemoveCommentRequest.h"
#include "transport/protocol/messages/RemoveFromFavoritesRequest.h"
#include "transport/protocol/messages/RemoveFromHistoryRequest.h"
#include "transport/protocol/messages/RenameFavoritesGroupRequest.h"
#include "transport/protocol/messages/ReportCheckRequest.h"
#include "transport/protocol/messages/ReportWarning.h"
#include "transport/protocol/messages/ReportsUpdatedResponse.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/Response.h"
#include "transport/protocol/messages/ResponseStatus.h"
#include "transport/protocol/messages/SaveReportRequest.h"
#include "transport/protocol/messages/SearchRequest.h"
#include "transport/protocol/messages/ServerConfigRequest.h"
#include "transport/protocol/messages/SingleEmbeddedPropertyResponse.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/protocol/messages/SubscribeRequest.h"
#include "transport/protocol/messages/UnsubscribeRequest.h"
#include "transport/protocol/messages/UserCapabilitiesRequest.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

// Defaulted here rather than in its header, the constructor is user-provided, so its code is
// emitted in this file and other files call it. A message class that declares the pair without
// bodies needs both lines, or its users fail to link.
AddCommentRequest::AddCommentRequest() = default;
// The defaulted destructor has an empty body, but the object's properties are still destroyed
// after it, last declared first, and the base class part follows them.
AddCommentRequest::~AddCommentRequest() = default;
AddToFavoritesBeforeRequest::AddToFavoritesBeforeRequest() = default;
AddToFavoritesBeforeRequest::~AddToFavoritesBeforeRequest() = default;
AddToFavoritesRequest::AddToFavoritesRequest() = default;
AddToFavoritesRequest::~AddToFavoritesRequest() = default;
AddToHistoryRequest::AddToHistoryRequest() = default;
AddToHistoryRequest::~AddToHistoryRequest() = default;
CheckDeviceRequest::CheckDeviceRequest() = default;
CheckDeviceRequest::~CheckDeviceRequest() = default;
CheckForReportUpdatesRequest::CheckForReportUpdatesRequest() = default;
CheckForReportUpdatesRequest::~CheckForReportUpdatesRequest() = default;
CheckReportGenerationRequest::CheckReportGenerationRequest() = default;
CheckReportGenerationRequest::~CheckReportGenerationRequest() = default;
ClearFavoritesRequest::ClearFavoritesRequest() = default;
ClearFavoritesRequest::~ClearFavoritesRequest() = default;
ClearHistoryRequest::ClearHistoryRequest() = default;
ClearHistoryRequest::~ClearHistoryRequest() = default;
CreateFavoritesGroupRequest::CreateFavoritesGroupRequest() = default;
CreateFavoritesGroupRequest::~CreateFavoritesGroupRequest() = default;
DeleteFavoritesGroupRequest::DeleteFavoritesGroupRequest() = default;
DeleteFavoritesGroupRequest::~DeleteFavoritesGroupRequest() = default;
EditCommentRequest::EditCommentRequest() = default;
EditCommentRequest::~EditCommentRequest() = default;
FileDownloadRequest::FileDownloadRequest() = default;
FileDownloadRequest::~FileDownloadRequest() = default;
FindAndRemoveFromFavoritesRequest::FindAndRemoveFromFavoritesRequest() = default;
FindAndRemoveFromFavoritesRequest::~FindAndRemoveFromFavoritesRequest() = default;
FolderContentResponse::FolderContentResponse() = default;
FolderContentResponse::~FolderContentResponse() = default;
GenerateReportRequest::GenerateReportRequest() = default;
GenerateReportRequest::~GenerateReportRequest() = default;
GetAlertableItemsRequest::GetAlertableItemsRequest() = default;
GetAlertableItemsRequest::~GetAlertableItemsRequest() = default;
GetCollectionsRequest::GetCollectionsRequest() = default;
GetCollectionsRequest::~GetCollectionsRequest() = default;
GetCommentsRequest::GetCommentsRequest() = default;
GetCommentsRequest::~GetCommentsRequest() = default;
GetDataRequest::GetDataRequest() = default;
GetDataRequest::~GetDataRequest() = default;
GetDuidLabelsRequest::GetDuidLabelsRequest() = default;
GetDuidLabelsRequest::~GetDuidLabelsRequest() = default;
GetFavoritesRequest::GetFavoritesRequest() = default;
GetFavoritesRequest::~GetFavoritesRequest() = default;
GetFlatListOfFavoritesRequest::GetFlatListOfFavoritesRequest() = default;
GetFlatListOfFavoritesRequest::~GetFlatListOfFavoritesRequest() = default;
GetFolderContentRequest::GetFolderContentRequest() = default;
GetFolderContentRequest::~GetFolderContentRequest() = default;
GetHistoryRequest::GetHistoryRequest() = default;
GetHistoryRequest::~GetHistoryRequest() = default;
GetReportRequest::GetReportRequest() = default;
GetReportRequest::~GetReportRequest() = default;
GetSharedUrlRequest::GetSharedUrlRequest() = default;
GetSharedUrlRequest::~GetSharedUrlRequest() = default;
// LogMessage declares this constructor protected, so ordinary code cannot declare one as a local
// variable; it must come from code to which the class hierarchy gives access.
LogMessage::LogMessage() = default;
LogMessage::~LogMessage() = default;
LogMessagesRequest::LogMessagesRequest() = default;
LogMessagesRequest::~LogMessagesRequest() = default;
// The constructor takes no token. The required mark sits in the field definition, so a new request
// has to be given its token after it is made.
LogoffRequest::LogoffRequest() = default;
LogoffRequest::~LogoffRequest() = default;
// The nine properties are built in the order the header declares them, from userId to asGuest. A
// property added there needs no change to this line, but this file must be rebuilt, because the
// code for building the object lives here.
LogonRequest::LogonRequest() = default;
LogonRequest::~LogonRequest() = default;
MuxUpdate::MuxUpdate() = default;
// connection is destroyed first, then model, then source, the reverse of their declaration, so
// reordering the fields in the header also changes the order in which they are torn down.
MuxUpdate::~MuxUpdate() = default;
PrintReportRequest::PrintReportRequest() = default;
PrintReportRequest::~PrintReportRequest() = default;
RemoveCommentRequest::RemoveCommentRequest() = default;
RemoveCommentRequest::~RemoveCommentRequest() = default;
RemoveFromFavoritesRequest::RemoveFromFavoritesRequest() = default;
RemoveFromFavoritesRequest::~RemoveFromFavoritesRequest() = default;
RemoveFromHistoryRequest::RemoveFromHistoryRequest() = default;
RemoveFromHistoryRequest::~RemoveFromHistoryRequest() = default;
RenameFavoritesGroupRequest::RenameFavoritesGroupRequest() = default;
RenameFavoritesGroupRequest::~RenameFavoritesGroupRequest() = default;
ReportCheckRequest::ReportCheckRequest() = default;
ReportCheckRequest::~ReportCheckRequest() = default;
// ReportWarning extends MediaType, as ReportCheckRequest does, so that part is constructed before
// the four properties declared in the class itself; the constructor of MediaType is not among
// those defined in this file.
ReportWarning::ReportWarning() = default;
ReportWarning::~ReportWarning() = default;
ReportsUpdatedResponse::ReportsUpdatedResponse() = default;
ReportsUpdatedResponse::~ReportsUpdatedResponse() = default;
// The schema marks Request as not creatable, yet the constructor is needed: constructing a derived
// request such as LogoffRequest runs it for the inherited properties directDownloadPath,
// serializeToFile and acceptType.
Request::Request() = default;
// Runs after the derived request's own destructor has finished, so nothing added to it may rely on
// derived properties; they are already gone.
Request::~Request() = default;
// Serves two cases: the base part of answers such as ReportsUpdatedResponse, and a Response that
// stands on its own as the answer to calls such as logoff.
Response::Response() = default;
Response::~Response() = default;
// ResponseStatus is not a base of the answers; Response holds it through a model property, so
// building an answer's base part and building its status are separate steps.
ResponseStatus::ResponseStatus() = default;
ResponseStatus::~ResponseStatus() = default;
SaveReportRequest::SaveReportRequest() = default;
SaveReportRequest::~SaveReportRequest() = default;
// A search can be constructed without query or num; they are required by their field definitions,
// not by this constructor.
SearchRequest::SearchRequest() = default;
SearchRequest::~SearchRequest() = default;
// ServerConfigRequest declares no properties of its own, so this builds just what it inherits.
ServerConfigRequest::ServerConfigRequest() = default;
ServerConfigRequest::~ServerConfigRequest() = default;
// userInfo and serverConfig are both constructed in each answer, although the root's name selects
// which of them gets a model; the other is left without one.
SingleEmbeddedPropertyResponse::SingleEmbeddedPropertyResponse() = default;
SingleEmbeddedPropertyResponse::~SingleEmbeddedPropertyResponse() = default;
SinglePropertyResponse::SinglePropertyResponse() = default;
SinglePropertyResponse::~SinglePropertyResponse() = default;
SubscribeRequest::SubscribeRequest() = default;
SubscribeRequest::~SubscribeRequest() = default;
UnsubscribeRequest::UnsubscribeRequest() = default;
UnsubscribeRequest::~UnsubscribeRequest() = default;
UserCapabilitiesRequest::UserCapabilitiesRequest() = default;
UserCapabilitiesRequest::~UserCapabilitiesRequest() = default;
VectorPropertyResponse::VectorPropertyResponse() = default;
// The definitions follow the order of the includes above, which makes a missing pair easy to spot;
// their order in the file has no effect at run time.
VectorPropertyResponse::~VectorPropertyResponse() = default;

}  // namespace transport
