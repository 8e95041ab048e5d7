#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sampleserver {

/// A request as its bytes came: the verb, the path and query still percent-encoded, the
/// header lines in their order, and the bytes after the head. Plain data.
struct RawRequest {
  std::string verb;
  std::string path;
  std::string query;
  std::vector<std::string> headerLines;
  std::string body;

  /// Splits the bytes of one request; what does not parse stays empty.
  static RawRequest parse(const std::string& bytes);
  /// The value of the first header of that name (case ignored), trimmed; empty without.
  std::string header(const std::string& name) const;
  /// The value of cookie `name` in the Cookie lines, empty without one.
  std::string cookie(const std::string& name) const;
  /// The query's parameters percent-decoded, "+" left as it is; the first of a name wins.
  std::map<std::string, std::string> parameters() const;
};

/// Percent-decoding that leaves "+" alone; a malformed escape stays as it is.
std::string percentDecoded(const std::string& text);
/// Standard Base64 decoded; characters outside the alphabet are skipped, "=" ends it.
std::string base64Decoded(std::string_view text);

}  // namespace sampleserver
