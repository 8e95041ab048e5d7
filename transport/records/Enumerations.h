#pragma once

#include <cstdint>

#include "transport/model/Enumeration.h"
#include "transport/model/PropertyInstances.h"

/// The 22 enumerations of the data model, each one table of values (see
/// `transport/model/Enumeration.h` for what the text forms are and how they are read).
///
/// `TRANSPORT_ENUMERATION(Name, typeId, aliasForm, typesProperty, VALUES)` makes the
/// namespace `transport::Name` with `enum type` and the conversions, and the table of
/// rows; `VALUES(X)` lists `X(NAME, "xml form", [alias], [{further inputs}])` in value
/// order. The texts are the forms that servers and cache files carry: keep them byte for
/// byte.

#define TRANSPORT_ENUMERATION_VALUE(name, ...) name,
#define TRANSPORT_ENUMERATION_ROW(name, ...) ::transport::EnumerationRow{#name, __VA_ARGS__},
#define TRANSPORT_ENUMERATION(Name, id, form, property, VALUES)                   \
  namespace Name {                                                                \
  enum type : std::int32_t { VALUES(TRANSPORT_ENUMERATION_VALUE) };               \
  TRANSPORT_ENUMERATION_FUNCTIONS;                                                \
  TRANSPORT_ENUMERATION_ALIAS_FUNCTION;                                           \
  }                                                                               \
  template <>                                                                     \
  struct EnumerationTable<Name::type> {                                           \
    static constexpr int typeId = id;                                             \
    static constexpr AliasForm aliasForm = form;                                  \
    static constexpr bool typesProperty = property;                               \
    static constexpr EnumerationRow rows[] = {VALUES(TRANSPORT_ENUMERATION_ROW)}; \
  };

namespace transport {

// clang-format off
/// The kind of work that the depot counts per connection in its activity logs.
#define TRANSPORT_ACTIVITY(X)                 \
  X(CHECK_FOR_UPDATES, "check_for_updates")   \
  X(GENERATE_REPORT, "generate_report")       \
  X(DOWNLOAD_REPORT, "download_report")       \
  X(PRINT_REPORT, "print_report")
TRANSPORT_ENUMERATION(Activity, -6001, AliasForm::None, true, TRANSPORT_ACTIVITY)

/// The step of an activity that a manager reports to the depot.
#define TRANSPORT_ACTIVITY_STATUS(X) \
  X(STARTED, "started")              \
  X(COMPLETED, "completed")          \
  X(FAILED, "failed")                \
  X(CANCELLED, "cancelled")
TRANSPORT_ENUMERATION(ActivityStatus, -6002, AliasForm::None, false, TRANSPORT_ACTIVITY_STATUS)

/// The unit of an alert's evaluation interval.
#define TRANSPORT_ALERT_INTERVAL(X) \
  X(SECOND, "second")               \
  X(MINUTE, "minute")               \
  X(HOUR, "hour")                   \
  X(DAY, "day")
TRANSPORT_ENUMERATION(AlertInterval, -6003, AliasForm::Xml, true, TRANSPORT_ALERT_INTERVAL)

/// How an alert is evaluated: when the server decides, or at a fixed interval.
#define TRANSPORT_ALERT_STRATEGY(X)         \
  X(SYSTEMCONTROLLED, "systemControlled")   \
  X(FIXEDINTERVAL, "fixedInterval")
TRANSPORT_ENUMERATION(AlertStrategy, -6004, AliasForm::Xml, true, TRANSPORT_ALERT_STRATEGY)

/// The style-sheet adapter asked of the server for subscribed reports.
#define TRANSPORT_CSS_ADAPTER(X) \
  X(NONE, "NONE")                \
  X(UI5, "CSS_UI5")
TRANSPORT_ENUMERATION(CSSAdapter, -6005, AliasForm::Xml, true, TRANSPORT_CSS_ADAPTER)

/// What the signed-on user may do.
#define TRANSPORT_CAPABILITY(X)                                  \
  X(UNKNOWN, "unknown")                                          \
  X(VIEW_REPORT, "ViewReport")                                   \
  X(CREATE_REPORT, "CreateReport")                               \
  X(CREATE_EXPLORATION, "CreateExploration")                     \
  X(BUILD_CUSTOM_GRAPH, "BuildCustomGraph")                      \
  X(COMMENTS, "Comments")                                        \
  X(EXPORT_DATA, "ExportData")                                   \
  X(EXPORT_PDF, "ExportPDF")                                     \
  X(PERSONALIZATION, "Personalization")                          \
  X(EMAIL, "Email")                                              \
  X(PREPARE_DATA, "PrepareData")                                 \
  X(MANAGE_ENVIRONMENT, "ManageEnvironment")                     \
  X(MANAGE_MOBILE_DEVICES, "ManageMobileDevices")                \
  X(CREATE_COLLECTIONS, "CreateCollections")                     \
  X(IMPORT_AND_LOAD_DATA, "ImportandLoadData")                   \
  X(PURGE_MOBILE_REPORT_DATA, "PurgeMobileReportData")           \
  X(REQUIRE_APPLICATION_PASSCODE, "RequireApplicationPasscode")  \
  X(MANAGE_CUSTOM_LISTS, "ManageCustomLists")                    \
  X(REFRESH_DATA, "RefreshData")                                 \
  X(EXPORT_IMAGE, "ExportImage")                                 \
  X(EXPORT_REPORT, "ExportReport")                               \
  X(MANAGE_ZEDR_SERVER, "ManageZEDRServer")                      \
  X(TKA_TABLE_AUTHORIZATION, "TKATableAuthorization")            \
  X(BROWSE_HDFS, "BrowseHDFS")                                   \
  X(MONITOR_ZEDR, "MonitorZEDR")                                 \
  X(WIP_COMMENT_EDIT, "WIP_COMMENT_EDIT")                        \
  X(WIP_COMMENT_DELETE, "WIP_COMMENT_DELETE")                    \
  X(LIMIT_OFFLINE_ACCESS, "LimitOfflineAccess")
TRANSPORT_ENUMERATION(Capability, -6006, AliasForm::Xml, true, TRANSPORT_CAPABILITY)

/// The state of the depot.
#define TRANSPORT_DEPOT_STATUS(X) \
  X(QUIESCED, "quiesced")         \
  X(IDLE, "idle")                 \
  X(BUSY, "busy")
TRANSPORT_ENUMERATION(DepotStatus, -6007, AliasForm::None, false, TRANSPORT_DEPOT_STATUS)

/// The reason text of a failed response status.
#define TRANSPORT_FAILURE_REASON_CODE(X)               \
  X(INVALID_REQUEST, "invalid_request")                \
  X(AUTHENTICATION_ERROR, "authentication_error")      \
  X(UNAUTHORIZED, "unauthorized")                      \
  X(UNSUPPORTED, "unsupported")                        \
  X(UNSUPPORTED_TYPE, "unsupported_type")              \
  X(READ_ERROR, "read_error")                          \
  X(PARSE_ERROR, "parse_error")                        \
  X(EXECUTION_FAILURE, "execution_failure")            \
  X(REPORT_ALREADY_EXISTS, "report_already_exists")    \
  X(FOLDER_ALREADY_EXISTS, "folder_already_exists")    \
  X(FOLDER_NOT_FOUND, "folder_not_found")              \
  X(UNKNOWN, "unknown")
TRANSPORT_ENUMERATION(FailureReasonCode, -6008, AliasForm::None, false, TRANSPORT_FAILURE_REASON_CODE)

/// Whether a report is a favorite and whether that may be edited.
#define TRANSPORT_FAVORITE_STATE(X)                                     \
  X(FALSE_EDITABLE, "false_editable", {}, {"FALSE_EDIT", "OFF"})        \
  X(TRUE_EDITABLE, "true_editable", {}, {"TRUE_EDIT", "ON"})            \
  X(FALSE_NON_EDITABLE, "false_non_editable", {}, {"FALSE_NOEDIT"})     \
  X(TRUE_NON_EDITABLE, "true_non_editable", {}, {"TRUE_NOEDIT"})
TRANSPORT_ENUMERATION(FavoriteState, -6009, AliasForm::None, false, TRANSPORT_FAVORITE_STATE)

/// The kind of a server folder.
#define TRANSPORT_FOLDER_TYPE(X)             \
  X(UNKNOWN, "UNKNOWN")                      \
  X(FOLDER, "Folder")                        \
  X(SEARCH_FOLDER, "SearchFolder")           \
  X(FAVORITES_FOLDER, "FavoritesFolder")     \
  X(FAVORITES_GROUP, "FavoritesGroup")
TRANSPORT_ENUMERATION(FolderType, -6010, AliasForm::Xml, true, TRANSPORT_FOLDER_TYPE)

/// The logon state of a connection.
#define TRANSPORT_LOGON_STATUS(X)                      \
  X(LOGGEDON, "loggedon")                              \
  X(LOGGEDOFF, "loggedoff")                            \
  X(LOGON_PENDING, "logon_pending")                    \
  X(LOGOFF_PENDING, "logoff_pending")                  \
  X(AUTHENTICATION_FAILED, "authentication_failed")    \
  X(BLACKLISTED, "blacklisted")                        \
  X(NOT_IN_WHITELIST, "not_in_whitelist")              \
  X(OFFLINE_LIMIT_EXCEEDED, "offline_limit_exceeded")
TRANSPORT_ENUMERATION(LogonStatus, -6011, AliasForm::None, true, TRANSPORT_LOGON_STATUS)

/// The paper size of a print job.
#define TRANSPORT_PAPER_TYPE(X) \
  X(LETTER, "letter")           \
  X(A3, "a3")                   \
  X(A4, "a4")                   \
  X(A5, "a5")                   \
  X(B4, "b4")                   \
  X(B5, "b5")                   \
  X(CSHEET, "csheet")           \
  X(DSHEET, "dsheet")           \
  X(ESHEET, "esheet")           \
  X(ENV_DL, "env_dl")           \
  X(EXECUTIVE, "executive")     \
  X(FOLIO, "folio")             \
  X(LEGAL, "legal")             \
  X(LEDGER, "ledger")           \
  X(JPOST, "jpost")             \
  X(CUSTOM, "custom")
TRANSPORT_ENUMERATION(PaperType, -6012, AliasForm::Name, true, TRANSPORT_PAPER_TYPE)

/// Whether a printed appendix shows comments; offered to hosts, typing no property.
#define TRANSPORT_PRINT_APPENDIX_DISPLAY_OPTION(X) \
  X(NOCOMMENTS, "noComments")                      \
  X(COMMENTS, "comments")
TRANSPORT_ENUMERATION(PrintAppendixDisplayOption, -6013, AliasForm::Xml, false,
                      TRANSPORT_PRINT_APPENDIX_DISPLAY_OPTION)

/// How clipped content is printed.
#define TRANSPORT_PRINT_FIT_OPTION(X) \
  X(NONE, "none")                     \
  X(EXPAND_CLIPPED_CONTENT_IN_APPENDIX, "expandClippedContentInAppendix")
TRANSPORT_ENUMERATION(PrintFitOption, -6014, AliasForm::Xml, true, TRANSPORT_PRINT_FIT_OPTION)

/// The page orientation of a print job.
#define TRANSPORT_PRINT_ORIENTATION(X) \
  X(LANDSCAPE, "landscape")            \
  X(PORTRAIT, "portrait")
TRANSPORT_ENUMERATION(PrintOrientation, -6015, AliasForm::Xml, true, TRANSPORT_PRINT_ORIENTATION)

/// The table of contents of a printed document.
#define TRANSPORT_PRINT_TABLE_OF_CONTENTS_DISPLAY_OPTION(X) \
  X(READERDEFAULT, "readerDefault")                         \
  X(NONE, "none")                                           \
  X(BOOKMARKS, "bookmarks")                                 \
  X(THUMBNAILS, "thumbnails")
TRANSPORT_ENUMERATION(PrintTableOfContentsDisplayOption, -6016, AliasForm::Xml, true,
                      TRANSPORT_PRINT_TABLE_OF_CONTENTS_DISPLAY_OPTION)

/// The kind of a report asset.
#define TRANSPORT_REPORT_ASSET_URL_TYPE(X) \
  X(REPORT, "report")                      \
  X(DATA, "data")                          \
  X(IMAGE, "image")                        \
  X(XML, "xml")                            \
  X(CSS, "css")                            \
  X(STP, "stp")                            \
  X(PACKAGE, "package")                    \
  X(REQUERY, "requery")                    \
  X(REPORTSTATE, "reportState")            \
  X(RESOURCE, "resource")
TRANSPORT_ENUMERATION(ReportAssetURLType, -6017, AliasForm::Xml, true, TRANSPORT_REPORT_ASSET_URL_TYPE)

/// How much data a generated report carries.
#define TRANSPORT_REPORT_DATA_LEVEL(X) \
  X(BASELINE, "baseline")              \
  X(INTERACTIVE, "interactive")        \
  X(NODATA, "nodata")                  \
  X(CUSTOM, "custom")
TRANSPORT_ENUMERATION(ReportDataLevel, -6018, AliasForm::Xml, true, TRANSPORT_REPORT_DATA_LEVEL)

/// The status of a report as the host shows it.
#define TRANSPORT_REPORT_STATUS(X)  \
  X(UNSUBSCRIBED, "unsubscribed")   \
  X(SUBSCRIBING, "subscribing")     \
  X(DOWNLOADING, "downloading")     \
  X(UNAVAILABLE, "unavailable")     \
  X(NORMAL, "normal")               \
  X(NEW, "new")                     \
  X(UPDATED, "updated")
TRANSPORT_ENUMERATION(ReportStatus, -6019, AliasForm::None, false, TRANSPORT_REPORT_STATUS)

/// Where a search across all connections looks.
#define TRANSPORT_SEARCH_LOCATIONS(X) \
  X(LOCAL, "local")                   \
  X(REMOTE, "remote")                 \
  X(ALL, "all")
TRANSPORT_ENUMERATION(SearchLocations, -6020, AliasForm::None, false, TRANSPORT_SEARCH_LOCATIONS)

/// How a report was subscribed.
#define TRANSPORT_SUBSCRIBE_METHOD(X) \
  X(MANUAL, "manual")                 \
  X(AUTO, "auto")
TRANSPORT_ENUMERATION(SubscribeMethod, -6021, AliasForm::None, true, TRANSPORT_SUBSCRIBE_METHOD)

/// How a report changes on the server. The second value's XML form is upper case, and is
/// also its alias.
#define TRANSPORT_UPDATE_CHARACTERISTIC(X)                               \
  X(AUTO_UPDATE, "auto_update")                                          \
  X(TIME_SENSITIVE, "EXPRESSION_WITH_TIME", "EXPRESSION_WITH_TIME")      \
  X(VOLATILE_DATA, "volatile_data")                                      \
  X(UNABLE_TO_DETECT_CHANGES, "unable_to_detect_changes")
TRANSPORT_ENUMERATION(UpdateCharacteristic, -6022, AliasForm::Name, true, TRANSPORT_UPDATE_CHARACTERISTIC)

}  // namespace transport

/// Every enumeration, for code that handles them all by type id.
#define TRANSPORT_ENUMERATIONS(X)                                                                          \
  X(Activity) X(ActivityStatus) X(AlertInterval) X(AlertStrategy) X(CSSAdapter) X(Capability) X(DepotStatus) \
  X(FailureReasonCode) X(FavoriteState) X(FolderType) X(LogonStatus) X(PaperType) X(PrintAppendixDisplayOption) \
  X(PrintFitOption) X(PrintOrientation) X(PrintTableOfContentsDisplayOption) X(ReportAssetURLType)              \
  X(ReportDataLevel) X(ReportStatus) X(SearchLocations) X(SubscribeMethod) X(UpdateCharacteristic)
// clang-format on

// clang-format off
/// The enumerations that type a record's property (ENUM) or vector property (ENUM_VECTOR),
/// compiled once in `transport/records/PropertyInstancesEnumerations.cpp` (see
/// `transport/model/PropertyInstances.h`).
#define TRANSPORT_ENUMERATION_INSTANCES(X)                                                          \
  X(ENUM, Activity) X(ENUM, AlertInterval) X(ENUM, AlertStrategy) X(ENUM, CSSAdapter)               \
  X(ENUM_VECTOR, Capability) X(ENUM, FolderType) X(ENUM, LogonStatus) X(ENUM, PaperType)            \
  X(ENUM, PrintFitOption) X(ENUM, PrintOrientation) X(ENUM, PrintTableOfContentsDisplayOption)      \
  X(ENUM, ReportAssetURLType) X(ENUM, ReportDataLevel) X(ENUM, SubscribeMethod)                     \
  X(ENUM, UpdateCharacteristic)
// clang-format on
#define TRANSPORT_INSTANCES_ENUM(prefix, E) prefix template class vorn::Property<::transport::E::type>;
#define TRANSPORT_INSTANCES_ENUM_VECTOR(prefix, E) TRANSPORT_VALUE_VECTOR_INSTANCES(prefix, ::transport::E::type)

#ifdef TRANSPORT_OWN_INSTANCES
TRANSPORT_ENUMERATION_INSTANCES(TRANSPORT_DECLARE_INSTANCES)
#endif
