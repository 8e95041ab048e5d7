#pragma once

#include "transport/Export.h"

/// The one list of the library's model classes: each class's type id and name.
///
/// It is a class's only mention outside its own file. From it follow the forward
/// declarations below, the type id that `typeIdOf<C>` answers (and so every
/// `getWrapperTypeId`), the registry's definitions, factories and element names.
/// Ids rise by one per class in ASCII order of the class names, from 50002; the gaps
/// belong to classes that are no models (managers, the depot, warnings, vouchers).

// clang-format off
#define TRANSPORT_MODEL_CLASSES(X)              \
  X(50002, ActivityLog)                         \
  X(50003, AddCommentRequest)                   \
  X(50004, AddToFavoritesBeforeRequest)         \
  X(50005, AddToFavoritesRequest)               \
  X(50006, AddToHistoryRequest)                 \
  X(50007, AlertableElement)                    \
  X(50008, BaseReport)                          \
  X(50009, BaseReportCollectionOwner)           \
  X(50010, BatchUpdateStatus)                   \
  X(50011, CacheRoot)                           \
  X(50012, CheckDeviceRequest)                  \
  X(50013, CheckForReportUpdatesRequest)        \
  X(50014, CheckReportGenerationRequest)        \
  X(50015, ClearFavoritesRequest)               \
  X(50016, ClearHistoryRequest)                 \
  X(50017, Collection)                          \
  X(50018, CollectionDelta)                     \
  X(50021, Comment)                             \
  X(50022, CommentAttachment)                   \
  X(50023, CommentAttachmentInfo)               \
  X(50025, CommentThread)                       \
  X(50026, CommentTree)                         \
  X(50027, Connection)                          \
  X(50029, CreateFavoritesGroupRequest)         \
  X(50030, DeleteFavoritesGroupRequest)         \
  X(50032, DepotConfiguration)                  \
  X(50033, DepotData)                           \
  X(50034, DeviceInfo)                          \
  X(50035, DisplayRecord)                       \
  X(50037, DownloadStatus)                      \
  X(50038, Duid)                                \
  X(50039, EditCommentRequest)                  \
  X(50040, Favorite)                            \
  X(50042, FileData)                            \
  X(50043, FileDownloadRequest)                 \
  X(50044, FileLocation)                        \
  X(50045, FindAndRemoveFromFavoritesRequest)   \
  X(50046, Folder)                              \
  X(50047, FolderCollection)                    \
  X(50048, FolderContentResponse)               \
  X(50050, FolderMetadata)                      \
  X(50051, GenerateReportRequest)               \
  X(50052, GetAlertableItemsRequest)            \
  X(50053, GetCollectionsRequest)               \
  X(50054, GetCommentsRequest)                  \
  X(50055, GetDataRequest)                      \
  X(50056, GetDuidLabelsRequest)                \
  X(50057, GetFavoritesRequest)                 \
  X(50058, GetFlatListOfFavoritesRequest)       \
  X(50059, GetFolderContentRequest)             \
  X(50060, GetHistoryRequest)                   \
  X(50061, GetReportRequest)                    \
  X(50062, GetSharedUrlRequest)                 \
  X(50064, LogMessage)                          \
  X(50065, LogMessagesRequest)                  \
  X(50066, LogoffRequest)                       \
  X(50067, LogonRequest)                        \
  X(50068, MediaType)                           \
  X(50070, MuxUpdate)                           \
  X(50071, PrintReportRequest)                  \
  X(50072, PrintSetup)                          \
  X(50073, RemoveCommentRequest)                \
  X(50074, RemoveFromFavoritesRequest)          \
  X(50075, RemoveFromHistoryRequest)            \
  X(50076, RenameFavoritesGroupRequest)         \
  X(50077, Report)                              \
  X(50078, ReportAsset)                         \
  X(50079, ReportAssetURL)                      \
  X(50080, ReportAuxiliary)                     \
  X(50081, ReportCheckRequest)                  \
  X(50082, ReportCollectionOwner)               \
  X(50084, ReportManifest)                      \
  X(50085, ReportMetadata)                      \
  X(50087, ReportWarning)                       \
  X(50088, ReportsUpdatedResponse)              \
  X(50089, Request)                             \
  X(50090, Response)                            \
  X(50091, ResponseStatus)                      \
  X(50092, SaveReportRequest)                   \
  X(50093, SearchMetadata)                      \
  X(50094, SearchRequest)                       \
  X(50095, Server)                              \
  X(50096, ServerConfig)                        \
  X(50097, ServerConfigRequest)                 \
  X(50098, SingleEmbeddedPropertyResponse)      \
  X(50099, SinglePropertyResponse)              \
  X(50101, SubscribeRequest)                    \
  X(50102, SubscribedCollection)                \
  X(50104, SupportedType)                       \
  X(50106, TransportModel)                      \
  X(50108, UnsubscribeRequest)                  \
  X(50109, UserCapabilitiesRequest)             \
  X(50110, UserInfo)                            \
  X(50111, VectorPropertyResponse)
// clang-format on

namespace transport {

// Declared with the export macro, so that a template instance over a class named before
// its definition (a property's typeinfo, a vector's virtual table) is exported as one made
// after it.
#define TRANSPORT_DECLARE_CLASS(id, Class) class TRANSPORT_EXPORT Class;
TRANSPORT_MODEL_CLASSES(TRANSPORT_DECLARE_CLASS)
#undef TRANSPORT_DECLARE_CLASS

/// The type id of a model class; 0 for anything that is not one of the list.
template <class C>
inline constexpr int typeIdOf = 0;

#define TRANSPORT_CLASS_ID(id, Class) \
  template <>                         \
  inline constexpr int typeIdOf<Class> = id;
TRANSPORT_MODEL_CLASSES(TRANSPORT_CLASS_ID)
#undef TRANSPORT_CLASS_ID

/// The range of class type ids, holes included.
inline constexpr int FIRST_CLASS_TYPE_ID = 50002;
inline constexpr int LAST_CLASS_TYPE_ID = 50111;

}  // namespace transport
