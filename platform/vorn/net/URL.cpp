#include "vorn/net/URL.h"

namespace vorn {

std::shared_ptr<URL> URL::create(Text scheme, Text host, int port, Text path) {
  return std::make_shared<URL>(std::move(scheme), std::move(host), port, std::move(path));
}

std::string URL::toString() const {
  std::string text(textView(scheme_));
  text.append("://").append(textView(host_)).append(":").append(std::to_string(port_)).append(textView(path_));
  return text;
}

}  // namespace vorn
