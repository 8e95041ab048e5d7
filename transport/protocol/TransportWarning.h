#pragma once

#include <memory>

#include "transport/Export.h"
#include "vorn/system/Warning.h"

namespace transport {

/// The one way in which the library says that an operation did not simply succeed.
///
/// A warning has a type (one of the constants below, each registered by name as
/// "TransportWarning::NAME"), a level and a text. Level 0 means the operation went through
/// with a remark (COMPLETE_WITH_WARNINGS, a cancel by the host); levels 1 and 2 mean it
/// failed. The text of each type is the English resource "warning.name.in.dots.txt" of
/// the resource bundle "transport"; a type outside the table (a manager's own) has none.
///
/// Immutable once made, so any thread may make or read one: servicers make them on their
/// connection's queue.
class TRANSPORT_EXPORT TransportWarning : public vorn::Warning {
public:
  static constexpr unsigned TYPE_ID = 50107;

  static const int NETWORK_UNAVAILABLE;
  static const int SERVER_UNAVAILABLE;
  static const int SERVER_VERSION_NOT_SUPPORTED;
  static const int CERTIFICATE_ERROR;
  static const int UNSUPPORTED_REQUEST;
  static const int INVALID_ARGUMENTS;
  static const int UNAUTHORIZED;
  static const int BLACKLISTED;
  static const int NOT_IN_WHITELIST;
  static const int RESOURCE_NOT_FOUND;
  static const int INVALID_MEDIA;
  static const int LOCAL_RESOURCE_EXPIRED;
  static const int DUPLICATE_CONNECTION;
  static const int DUPLICATE_CONNECTION_DESCRIPTION;
  static const int DUPLICATE_REPORT;
  static const int DUPLICATE_COLLECTION;
  static const int DUPLICATE_FOLDER;
  static const int SERVICE_FAILURE;
  static const int LOCAL_OPERATION_FAILED;
  static const int PASSWORD_STORAGE_FAILED;
  static const int PASSWORD_LOOKUP_FAILED;
  static const int REQUEST_CANCELLED;
  static const int UNABLE_TO_CANCEL_REQUEST_COMPLETE;
  static const int SYSTEM_QUIESCED;
  static const int CONFIGURATION_ERROR;
  static const int TIMEOUT;
  static const int COMPLETE_WITH_WARNINGS;
  static const int STATUS_UNAVAILABLE;

  /// A warning of `type` at `level`, with the type's text.
  static std::shared_ptr<TransportWarning> create(int type, vorn::WarningLevel::type level);

  /// The resource name of a type's text, or null for a type outside the table.
  static const char* getResourceName(int type);

  TransportWarning(const TransportWarning&) = default;
  TransportWarning& operator=(const TransportWarning&) = default;
  ~TransportWarning() override = default;

  unsigned getWrapperTypeId() const override { return TYPE_ID; }

protected:
  TransportWarning(int type, vorn::WarningLevel::type level, vorn::Text message);
};

}  // namespace transport
