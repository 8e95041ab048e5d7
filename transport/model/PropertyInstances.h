#pragma once

#include <memory>

#include "transport/model/ClassList.h"
#include "transport/templates/TransportWeakProperty.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/events/MonitoredVector.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/properties/WeakProperty.h"

/// The property templates over the library's own model classes, compiled once.
///
/// A record declares its fields in its class body, and a field's initializer names its
/// property's constructor, so every file that includes a record header would compile the
/// whole of `vorn::Property` (with its virtual functions), of `vorn::VectorProperty` with
/// its `MonitoredVector` and events, and of the weak property, for each class the record
/// holds. The lists below name the classes held so, grouped by the floor that defines
/// them; one unit of that floor compiles the instances, and every other unit of the
/// library sees them declared `extern`. (The enumerations' properties are listed beside
/// them, in `transport/records/Enumerations.h`.)
///
/// Those instances are the library's own: their member functions stay out of its
/// exported interface (`transport/exports.map`), and a host compiles the copies it uses,
/// as for any template. Hence only the library's units and the programs built from its
/// objects see the declarations: they define `TRANSPORT_OWN_INSTANCES`. A host may do the
/// same if it compiles the units named below into itself, as the example host does.

// clang-format off
/// Held by `ModelProperty` (MODEL), `ModelVectorProperty` (VECTOR) or `WeakModelProperty`
/// (WEAK); compiled in `transport/model/PropertyInstances.cpp`.
#define TRANSPORT_MODEL_FLOOR_INSTANCES(X) \
  X(MODEL, Collection)                     \
  X(MODEL, TransportModel)

/// The records from A to C, compiled in `transport/records/PropertyInstancesAtoC.cpp`.
#define TRANSPORT_RECORD_INSTANCES_A_TO_C(X)                                                    \
  X(VECTOR, AlertableElement) X(VECTOR, BaseReport)                                             \
  X(MODEL, Comment) X(VECTOR, Comment) X(WEAK, Comment)                                         \
  X(VECTOR, CommentAttachment) X(VECTOR, CommentAttachmentInfo) X(VECTOR, CommentThread)        \
  X(MODEL, CommentTree)                                                                         \
  X(MODEL, Connection) X(VECTOR, Connection) X(WEAK, Connection)

/// The records from D to F, compiled in `transport/records/PropertyInstancesDtoF.cpp`.
#define TRANSPORT_RECORD_INSTANCES_D_TO_F(X)                                                    \
  X(MODEL, DepotConfiguration) X(MODEL, DeviceInfo) X(MODEL, DisplayRecord)                     \
  X(MODEL, DownloadStatus) X(VECTOR, Duid) X(VECTOR, Favorite) X(MODEL, FileData)               \
  X(MODEL, Folder) X(VECTOR, Folder) X(WEAK, Folder)                                            \
  X(MODEL, FolderMetadata) X(VECTOR, FolderMetadata)

/// The records from P to R, compiled in `transport/records/PropertyInstancesPtoR.cpp`.
#define TRANSPORT_RECORD_INSTANCES_P_TO_R(X)                                                    \
  X(MODEL, PrintSetup)                                                                          \
  X(VECTOR, Report) X(WEAK, Report)                                                             \
  X(VECTOR, ReportAsset) X(MODEL, ReportAssetURL) X(VECTOR, ReportAssetURL)                     \
  X(MODEL, ReportAuxiliary) X(MODEL, ReportManifest) X(VECTOR, ReportManifest)                  \
  X(MODEL, ReportMetadata) X(VECTOR, ReportMetadata)

/// The records from S to U, compiled in `transport/records/PropertyInstancesStoU.cpp`.
#define TRANSPORT_RECORD_INSTANCES_S_TO_U(X)                                                    \
  X(VECTOR, SearchMetadata) X(MODEL, Server) X(MODEL, ServerConfig)                             \
  X(VECTOR, SubscribedCollection) X(VECTOR, SupportedType) X(MODEL, UserInfo)

/// The messages, compiled in `transport/protocol/messages/PropertyInstances.cpp`.
#define TRANSPORT_MESSAGE_INSTANCES(X)                                                          \
  X(VECTOR, LogMessage) X(VECTOR, ReportCheckRequest) X(VECTOR, ReportWarning)                  \
  X(VECTOR, Request) X(MODEL, ResponseStatus)
// clang-format on

/// The instances of one kind for one class, as declarations (`prefix` extern) or as
/// definitions (`prefix` empty). At namespace scope outside any namespace.
#define TRANSPORT_INSTANCES_MODEL(prefix, C) prefix template class vorn::Property<std::shared_ptr<::transport::C>>;
#define TRANSPORT_INSTANCES_VECTOR(prefix, C) TRANSPORT_VALUE_VECTOR_INSTANCES(prefix, std::shared_ptr<::transport::C>)
#define TRANSPORT_INSTANCES_WEAK(prefix, C)                 \
  prefix template class vorn::WeakProperty<::transport::C>; \
  prefix template class transport::TransportWeakProperty<::transport::C>;
/// A vector property of elements E with its vector, its handle's property and their events.
#define TRANSPORT_VALUE_VECTOR_INSTANCES(prefix, E)                                           \
  prefix template class vorn::MonitoredVector<E>;                                             \
  prefix template class vorn::VectorChangeEvent<E>;                                           \
  prefix template class vorn::Property<std::shared_ptr<vorn::MonitoredVector<E>>>;            \
  prefix template class vorn::PropertyChangeEvent<std::shared_ptr<vorn::MonitoredVector<E>>>; \
  prefix template class vorn::VectorProperty<E>;

#define TRANSPORT_DECLARE_INSTANCES(kind, C) TRANSPORT_INSTANCES_##kind(extern, C)
#define TRANSPORT_DEFINE_INSTANCES(kind, C) TRANSPORT_INSTANCES_##kind(, C)

#ifdef TRANSPORT_OWN_INSTANCES
TRANSPORT_MODEL_FLOOR_INSTANCES(TRANSPORT_DECLARE_INSTANCES)
TRANSPORT_RECORD_INSTANCES_A_TO_C(TRANSPORT_DECLARE_INSTANCES)
TRANSPORT_RECORD_INSTANCES_D_TO_F(TRANSPORT_DECLARE_INSTANCES)
TRANSPORT_RECORD_INSTANCES_P_TO_R(TRANSPORT_DECLARE_INSTANCES)
TRANSPORT_RECORD_INSTANCES_S_TO_U(TRANSPORT_DECLARE_INSTANCES)
TRANSPORT_MESSAGE_INSTANCES(TRANSPORT_DECLARE_INSTANCES)
#endif
