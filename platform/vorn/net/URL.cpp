#include "vorn/net/URL.h"

#include <algorithm>
#include <charconv>

#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

constexpr int HTTP_PORT = 80;
constexpr int HTTPS_PORT = 443;
constexpr int MAX_PORT = 65535;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

/// The length of the scheme at the start of `text` (without its colon), or 0.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return 0;
  std::size_t at = 1;
  while (at < text.size() && isSchemeCharacter(text[at])) ++at;
  return at < text.size() && text[at] == ':' ? at : 0;
}

/// Reads "host[:port]" (the host may be a bracketed IPv6 address). False when the port
/// is not a number in range.
bool readAuthority(std::string_view authority, Text& host, int& port) {
  std::size_t hostEnd = authority.size();
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostEnd = close + 1;
  } else {
    hostEnd = std::min(authority.rfind(':'), authority.size());
  }
  // Credentials in an address would be sent to whatever host it names.
  if (authority.substr(0, hostEnd).find('@') != std::string_view::npos) return false;
  host = makeText(authority.substr(0, hostEnd));
  std::string_view rest = authority.substr(hostEnd);
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  if (rest.empty()) return true;  // "host:" names no port
  int value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end != rest.data() + rest.size() || value < 0 || value > MAX_PORT) return false;
  port = value;
  return true;
}

/// Bytes that end a host in the text of an address or turn what comes before them into
/// user information: written as they stand, a host such as "own.example@other.example"
/// or "other.example/x" would have the text name another server than the parts do.
constexpr std::string_view HOST_DELIMITERS = "/?#@\\";

/// Appends `host`, with every delimiter in it percent-encoded: a host name holds none, so
/// a host that does gives an address that names no server rather than another one.
void appendHost(std::string& text, std::string_view host) {
  constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  for (std::size_t at = host.find_first_of(HOST_DELIMITERS); at != std::string_view::npos;
       at = host.find_first_of(HOST_DELIMITERS)) {
    const auto byte = static_cast<unsigned char>(host[at]);
    text.append(host.substr(0, at)).append({'%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0x0F]});
    host.remove_prefix(at + 1);
  }
  text.append(host);
}

}  // namespace

std::shared_ptr<URL> URL::create(Text scheme, Text host, int port, Text path) {
  return std::make_shared<URL>(std::move(scheme), std::move(host), port, std::move(path));
}

std::shared_ptr<URL> URL::create(std::string_view text) {
  if (text.empty()) return nullptr;
  text = text.substr(0, text.find('#'));
  Text scheme;
  if (std::size_t length = schemeLength(text); length > 0) {
    scheme = makeText(text.substr(0, length));
    text.remove_prefix(length + 1);
  }
  Text host;
  int port = NO_PORT;
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    std::size_t authorityEnd = std::min(text.find_first_of("/?"), text.size());
    if (!readAuthority(text.substr(0, authorityEnd), host, port)) return nullptr;
    text.remove_prefix(authorityEnd);
  }
  std::size_t queryStart = text.find('?');
  Text path = queryStart == 0 || text.empty() ? nullptr : makeText(text.substr(0, queryStart));
  auto url = create(std::move(scheme), std::move(host), port, std::move(path));
  if (queryStart != std::string_view::npos) url->setQuery(makeText(text.substr(queryStart + 1)));
  return url;
}

int URL::getEffectivePort() const {
  if (port_ != NO_PORT) return port_;
  if (StringUtilities::equalsIgnoreCase(textView(scheme_), "https")) return HTTPS_PORT;
  if (StringUtilities::equalsIgnoreCase(textView(scheme_), "http")) return HTTP_PORT;
  return NO_PORT;
}

bool URL::isSameOrigin(const URL& other) const {
  if (!scheme_ || !host_ || !other.scheme_ || !other.host_) return false;
  return StringUtilities::equalsIgnoreCase(*scheme_, *other.scheme_) &&
         StringUtilities::equalsIgnoreCase(*host_, *other.host_) && getEffectivePort() == other.getEffectivePort();
}

std::string URL::toString() const {
  std::string text;
  if (scheme_) text.append(*scheme_).append(":");
  if (host_) {
    text.append("//");
    appendHost(text, *host_);
    if (port_ != NO_PORT) text.append(":").append(std::to_string(port_));
    // Below a host a path starts with "/": without it, a path such as "@other/x" or
    // ".other/x" would become part of the host and the text would name another server.
    if (!textView(path_).empty() && !path_->starts_with('/')) text.push_back('/');
  }
  text.append(textView(path_));
  if (query_) text.append("?").append(*query_);
  return text;
}

}  // namespace vorn
