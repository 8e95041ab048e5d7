#include "vorn/net/NetworkDataEvent.h"

#include <optional>

#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

constexpr std::string_view SET_COOKIE = "Set-Cookie";
constexpr std::string_view AUTHORIZATION = "Authorization";
constexpr std::string_view SESSION_TOKEN_PREFIX = "QOVREST ";

/// The value of `line` when it is a header named `name` (ignoring case), trimmed.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (!StringUtilities::equalsIgnoreCase(StringUtilities::trim(line.substr(0, colon)), name)) return std::nullopt;
  return StringUtilities::trim(line.substr(colon + 1));
}

}  // namespace

std::shared_ptr<NetworkDataEvent> NetworkDataEvent::create(int type) {
  return std::make_shared<NetworkDataEvent>(type);
}

NetworkDataEvent::NetworkDataEvent(int type, EventDispatcher* source) : PortableEvent(type, source) {}

Text NetworkDataEvent::getResponseHeader(std::string_view name) const {
  if (!responseHeaders_) return nullptr;
  for (const Text& line : *responseHeaders_)
    if (auto value = headerValue(textView(line), name)) return makeText(*value);
  return nullptr;
}

std::map<std::string, Text> NetworkDataEvent::getCookies() const {
  std::map<std::string, Text> cookies;
  if (!responseHeaders_) return cookies;
  for (const Text& line : *responseHeaders_) {
    auto value = headerValue(textView(line), SET_COOKIE);
    if (!value) continue;
    std::string_view pair = StringUtilities::trim(value->substr(0, value->find(';')));
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = StringUtilities::trim(pair.substr(0, equals));
    if (name.empty()) continue;
    cookies.try_emplace(std::string(name), makeText(pair));
  }
  return cookies;
}

Text NetworkDataEvent::getAuthorization() const {
  Text value = getResponseHeader(AUTHORIZATION);
  if (!value || !value->starts_with(SESSION_TOKEN_PREFIX)) return value;
  return makeText(std::string_view(*value).substr(SESSION_TOKEN_PREFIX.size()));
}

std::shared_ptr<NetworkDataEvent> NetworkDataEvent::createResponse() {
  return std::make_shared<NetworkDataEvent>(RESPONSE, this);
}

void NetworkDataEvent::deliverResponse(std::shared_ptr<NetworkDataEvent> response) {
  if (response) dispatchEvent(std::move(response));
}

const int NetworkDataEvent::REQUEST = EventDispatcher::getNextAvailableEventTypeIndex("NetworkDataEvent::REQUEST");
const int NetworkDataEvent::RESPONSE = EventDispatcher::getNextAvailableEventTypeIndex("NetworkDataEvent::RESPONSE");

}  // namespace vorn
