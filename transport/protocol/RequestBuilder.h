#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "vorn/text/Text.h"

namespace transport {

class Request;

/// One request turned into the parts of an HTTP exchange, before the relay adds the
/// server's address and the session.
struct TRANSPORT_EXPORT BuiltRequest {
  /// 0 GET, 1 POST, 2 PUT, 3 DELETE.
  int verb = 0;
  /// The route's path with its placeholders filled, and the query when there is one.
  std::string target;
  /// "Content-Type" first, then the request's header properties in schema order.
  std::vector<vorn::Text> headers;
  /// The body text; empty when there is none or when it went to `bodyFile`.
  vorn::Text body;
  /// The file that holds the body, when the request asked for one; owned by the caller
  /// from here on (see `BodyFile`).
  std::filesystem::path bodyFile;
  vorn::Text directDownloadPath;
};

/// Builds the HTTP exchange of a request from its definition at one schema version alone:
/// nothing here is written per request class.
///
/// - Path: each path property (by its own name, ":token", ":url") replaces its
///   placeholder with its text, percent-encoded as one segment, or as it stands where the
///   placeholder is the whole path (":url", an address); one without text leaves the
///   placeholder.
/// - Query: each query property with text, in schema order, as `name=value` joined by
///   "&"; values are percent-encoded, names are not; an empty text is left out unless the
///   property is required, then it is sent as `name=`. It follows any query the path has.
/// - Headers: "Content-Type: application/xml; charset=utf-8" on every request, then each
///   header property with text as `Name: text`.
/// - Body: a body property's text (a primitive, unchanged) or its model's XML; otherwise,
///   when any other written property exists, the request's own XML document; otherwise
///   none. With `serializeToFile` the XML goes to a file of its own in `bodyFolder`
///   instead (never for a logon, whose body holds the password).
///
/// Validation (the servicer's) comes first; building assumes a request whose definition
/// at `schemaVersion` is its own and has a route. Any thread, one request at a time.
class TRANSPORT_EXPORT RequestBuilder {
public:
  static constexpr const char* CONTENT_TYPE_LINE = "Content-Type: application/xml; charset=utf-8";

  /// The parts, or nothing when the body had to go to a file and could not (no folder,
  /// or the file could not be written whole).
  static std::optional<BuiltRequest> build(const std::shared_ptr<const Request>& request, int schemaVersion,
                                           const std::filesystem::path& bodyFolder);
};

}  // namespace transport
