#pragma once

#include <memory>
#include <string>

#include "vorn/text/Text.h"

namespace vorn {

/// An absolute address: scheme, host, port and path, each as given.
///
/// Made with `create` and never changed afterwards, so any thread may read one.
/// `toString` joins the parts as `scheme://host:port` followed by the path.
class URL {
public:
  static std::shared_ptr<URL> create(Text scheme, Text host, int port, Text path = nullptr);

  URL(Text scheme, Text host, int port, Text path)
      : scheme_(std::move(scheme)), host_(std::move(host)), port_(port), path_(std::move(path)) {}

  const Text& getScheme() const { return scheme_; }
  const Text& getHost() const { return host_; }
  int getPort() const { return port_; }
  /// Empty when the address has no path.
  const Text& getPath() const { return path_; }

  std::string toString() const;

private:
  Text scheme_;
  Text host_;
  int port_;
  Text path_;
};

}  // namespace vorn
