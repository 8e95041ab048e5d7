/*
 * Looks up user-visible texts in a table compiled into the library. The bundle name selects the
 * table, then a binary search finds the key, so the table's order is part of the lookup's
 * correctness and is checked at compile time. An unknown bundle and an unknown key both end in an
 * empty view, which `ResourceManager::getString` turns into a null `Text`. The views returned
 * point at string literals, so they stay valid for the whole process and nobody frees them.
 */
#include "vorn/system/ResourceBundles.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vorn {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr std::string_view TRANSPORT_BUNDLE = "transport";

/// The warnings of the transport library, one text per warning type, sorted by key.
constexpr std::array TRANSPORT = std::to_array<Entry>({
    {"warning.blacklisted.txt", "This device has been blocked by the server administrator."},
    {"warning.certificate.error.txt",
     "The server's certificate could not be verified, so no secure connection was made."},
    {"warning.complete.with.warnings.txt", "The operation completed with warnings."},
    {"warning.configuration.error.txt", "The server is not configured for this operation."},
    {"warning.duplicate.collection.txt", "This collection already exists."},
    {"warning.duplicate.connection.description.txt", "A connection with this description already exists."},
    {"warning.duplicate.connection.txt", "This connection already exists."},
    {"warning.duplicate.folder.txt", "A folder with this name already exists."},
    {"warning.duplicate.report.txt", "A report with this name already exists."},
    {"warning.invalid.arguments.txt", "The request was not valid."},
    {"warning.invalid.media.txt", "The server sent an answer that could not be read."},
    {"warning.local.operation.failed.txt", "The operation could not be carried out on this device."},
    {"warning.local.resource.expired.txt", "The item is no longer available on this device."},
    {"warning.network.unavailable.txt", "The network is not available. Check the connection and try again."},
    {"warning.not.in.whitelist.txt", "This device has not been approved by the server administrator."},
    {"warning.password.lookup.failed.txt", "The saved password could not be found. Enter it again."},
    {"warning.password.storage.failed.txt", "The password could not be saved on this device."},
    {"warning.request.cancelled.txt", "The request was cancelled."},
    {"warning.resource.not.found.txt", "The item could not be found on the server."},
    {"warning.server.unavailable.txt", "The server is not available. Try again later."},
    {"warning.server.version.not.supported.txt", "This version of the server is not supported."},
    {"warning.service.failure.txt", "The server could not carry out the request."},
    {"warning.status.unavailable.txt", "The status of this device could not be checked."},
    {"warning.system.quiesced.txt", "The application is paused; the request was not sent."},
    {"warning.timeout.txt", "The server took too long to answer."},
    {"warning.unable.to.cancel.request.complete.txt",
     "The request has already completed and can no longer be cancelled."},
    {"warning.unauthorized.txt", "The user name or password is not correct, or access was denied."},
    {"warning.unsupported.request.txt", "The server does not support this request."},
});

// Pairs compare by key first, byte by byte, so a new entry goes where its bytes put it:
// "warning.duplicate.connection.description.txt" stands before "warning.duplicate.connection.txt"
// because 'd' is less than 't'. An entry out of order stops the build here.
static_assert(std::is_sorted(TRANSPORT.begin(), TRANSPORT.end()), "keys are looked up by binary search");

}  // namespace

std::string_view findBundleString(std::string_view bundle, std::string_view key) {
  // The match is exact, case included. Another bundle would need its own table and its own branch
  // here.
  if (bundle != TRANSPORT_BUNDLE) return {};
  // Finds the first entry whose key is not less than `key`, comparing keys only.
  auto found = std::lower_bound(TRANSPORT.begin(), TRANSPORT.end(), key,
                                [](const Entry& entry, std::string_view wanted) { return entry.first < wanted; });
  // That entry may be a mere neighbour: "warning.timeout" lands on "warning.timeout.txt", and the
  // equality test rejects it. A key after the last one gives `end()`, which must be ruled out
  // before it is dereferenced.
  return found != TRANSPORT.end() && found->first == key ? found->second : std::string_view();
}

}  // namespace vorn
