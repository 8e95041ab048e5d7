/*
 * Defines the transport layer's warning types and builds warnings that carry a message text for
 * their type. One macro list pairs each type with the text resource that describes it, and is
 * expanded twice: once into the integer constants, once into the table from type number to
 * resource name. Creating a warning looks its type up in that table, fetches the text from the
 * shared resource manager and hands type, level and text to the base warning. A new type therefore
 * needs a row in the list, or it has neither a constant here nor a text.
 */
#include "transport/protocol/TransportWarning.h"

#include <unordered_map>

#include "vorn/system/ResourceManager.h"

namespace transport {

namespace {

constexpr const char* BUNDLE = "transport";

// Both expansions of the list get their numbers here from the same qualified name, so the
// constants and the table keys agree only as long as the two spell that name alike.
int registered(const char* name) { return vorn::Warning::getWarningTypeForName(name); }

}  // namespace

// clang-format off
#define TRANSPORT_WARNING_TYPES(X)                                                                \
  X(NETWORK_UNAVAILABLE, "warning.network.unavailable.txt")                                       \
  X(SERVER_UNAVAILABLE, "warning.server.unavailable.txt")                                         \
  X(SERVER_VERSION_NOT_SUPPORTED, "warning.server.version.not.supported.txt")                     \
  X(CERTIFICATE_ERROR, "warning.certificate.error.txt")                                           \
  X(UNSUPPORTED_REQUEST, "warning.unsupported.request.txt")                                       \
  X(INVALID_ARGUMENTS, "warning.invalid.arguments.txt")                                           \
  X(UNAUTHORIZED, "warning.unauthorized.txt")                                                     \
  X(BLACKLISTED, "warning.blacklisted.txt")                                                       \
  X(NOT_IN_WHITELIST, "warning.not.in.whitelist.txt")                                             \
  X(RESOURCE_NOT_FOUND, "warning.resource.not.found.txt")                                         \
  X(INVALID_MEDIA, "warning.invalid.media.txt")                                                   \
  X(LOCAL_RESOURCE_EXPIRED, "warning.local.resource.expired.txt")                                 \
  X(DUPLICATE_CONNECTION, "warning.duplicate.connection.txt")                                     \
  X(DUPLICATE_CONNECTION_DESCRIPTION, "warning.duplicate.connection.description.txt")             \
  X(DUPLICATE_REPORT, "warning.duplicate.report.txt")                                             \
  X(DUPLICATE_COLLECTION, "warning.duplicate.collection.txt")                                     \
  X(DUPLICATE_FOLDER, "warning.duplicate.folder.txt")                                             \
  X(SERVICE_FAILURE, "warning.service.failure.txt")                                               \
  X(LOCAL_OPERATION_FAILED, "warning.local.operation.failed.txt")                                 \
  X(PASSWORD_STORAGE_FAILED, "warning.password.storage.failed.txt")                               \
  X(PASSWORD_LOOKUP_FAILED, "warning.password.lookup.failed.txt")                                 \
  X(REQUEST_CANCELLED, "warning.request.cancelled.txt")                                           \
  X(UNABLE_TO_CANCEL_REQUEST_COMPLETE, "warning.unable.to.cancel.request.complete.txt")           \
  X(SYSTEM_QUIESCED, "warning.system.quiesced.txt")                                               \
  X(CONFIGURATION_ERROR, "warning.configuration.error.txt")                                       \
  X(TIMEOUT, "warning.timeout.txt")                                                               \
  X(COMPLETE_WITH_WARNINGS, "warning.complete.with.warnings.txt")                                 \
  X(STATUS_UNAVAILABLE, "warning.status.unavailable.txt")
// clang-format on

#define TRANSPORT_WARNING_DEFINE(name, resource) \
  const int TransportWarning::name = registered("TransportWarning::" #name);
// The row for TIMEOUT, for example, becomes `const int TransportWarning::TIMEOUT =
// registered("TransportWarning::TIMEOUT");`. The values come from calls at start-up, so they
// cannot serve as case labels, and a static initializer in another source file may run before they
// are set.
TRANSPORT_WARNING_TYPES(TRANSPORT_WARNING_DEFINE)
#undef TRANSPORT_WARNING_DEFINE

const char* TransportWarning::getResourceName(int type) {
  // Built once, under the guard of a function-local static, since servicers make warnings
  // on their queues while the main thread makes its own; only read afterwards.
  static const std::unordered_map<int, const char*> resources = [] {
    std::unordered_map<int, const char*> table;
// Asks for the number by name instead of reading the constant, so the table is right even when it
// is first built before the constants are initialized.
#define TRANSPORT_WARNING_ROW(name, resource) table.emplace(registered("TransportWarning::" #name), resource);
    TRANSPORT_WARNING_TYPES(TRANSPORT_WARNING_ROW)
#undef TRANSPORT_WARNING_ROW
    return table;
  }();
  auto found = resources.find(type);
  // The result points to a string literal from the list, so it stays valid for the whole run and
  // the caller must not free it.
  return found == resources.end() ? nullptr : found->second;
}

TransportWarning::TransportWarning(int type, vorn::WarningLevel::type level, vorn::Text message)
    : vorn::Warning(type, level, std::move(message)) {}

std::shared_ptr<TransportWarning> TransportWarning::create(int type, vorn::WarningLevel::type level) {
  vorn::Text text;
  // A type outside the list has no resource: the warning is still made, with its type and level
  // but an empty text.
  if (const char* resource = getResourceName(type))
    text = vorn::ResourceManager::getSharedInstance()->getString(BUNDLE, resource);
  return std::shared_ptr<TransportWarning>(new TransportWarning(type, level, std::move(text)));
}

}  // namespace transport
