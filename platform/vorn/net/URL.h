#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/text/Text.h"

namespace vorn {

/// An address in parts: scheme, host name, port, path and query, each as given.
///
/// A URL may be partial: a request is first built as a path with its query, and the
/// scheme, host name and port of its server are filled in before it is sent. Parts are
/// kept as given, without encoding or decoding; an absent part is an empty handle (or
/// `NO_PORT`). One thread at a time may use a URL; once handed to the HTTP client it is
/// only read.
class VORN_EXPORT URL {
public:
  /// The port of an address that names none (its scheme's default applies).
  static constexpr int NO_PORT = -1;

  static std::shared_ptr<URL> create(Text scheme, Text host, int port, Text path = nullptr);

  /// Reads `scheme://host[:port]/path?query#fragment`, or a partial form such as
  /// `/path?query`. A scheme is a letter followed by letters, digits, "+", "-" or ".",
  /// and a colon; it is followed by "//" and a host when the address has one
  /// ("file:/etc/x" has a scheme and a path, no host). An IPv6 host keeps its brackets.
  /// The fragment is dropped. An empty port ("host:") names none. A port that is not a
  /// number from 0 to 65535, an unclosed bracket, anything but a port after the closing
  /// one, and user information ("user@host", which would send credentials to whatever
  /// host the text names) make the whole text unreadable: the result is then an empty
  /// handle, as for an empty text.
  static std::shared_ptr<URL> create(std::string_view text);

  URL(Text scheme, Text host, int port, Text path)
      : scheme_(std::move(scheme)), host_(std::move(host)), port_(port), path_(std::move(path)) {}

  const Text& getScheme() const { return scheme_; }
  void setScheme(Text scheme) { scheme_ = std::move(scheme); }
  const Text& getHostname() const { return host_; }
  void setHostname(Text host) { host_ = std::move(host); }
  /// `NO_PORT` when the address names none.
  int getPort() const { return port_; }
  void setPort(int port) { port_ = port; }
  /// Empty when the address has no path.
  const Text& getPath() const { return path_; }
  void setPath(Text path) { path_ = std::move(path); }
  /// The text after "?", without it; empty when there is none.
  const Text& getQuery() const { return query_; }
  void setQuery(Text query) { query_ = std::move(query); }

  /// The port a connection uses: the given one, else 443 for "https" and 80 for "http"
  /// (any case), else `NO_PORT`.
  int getEffectivePort() const;

  /// Whether `other` names the same origin: scheme and host name equal ignoring case,
  /// and the same effective port. Partial addresses (no scheme or no host) match none.
  bool isSameOrigin(const URL& other) const;

  /// Joins the parts: `scheme://host:port` (the port only when given), the path, and
  /// "?" with the query when there is one. A partial address gives its parts alone. With
  /// a host, a path that does not start with "/" gets one in front, and each "/", "?",
  /// "#", "@" or "\\" in the host is percent-encoded, so that the text never names another
  /// host than the parts.
  std::string toString() const;

private:
  Text scheme_;
  Text host_;
  int port_;
  Text path_;
  Text query_;
};

}  // namespace vorn
