// Logon, logoff, capabilities, server configuration, device check and the server log.
#include <pugixml.hpp>

#include "server/RawRequest.h"
#include "server/State.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

// Answers the calls that open, describe and end a client's session, plus the device check and the
// log upload. Each handler reads or changes the shared State and returns an XML Reply; the
// Dispatcher picks it from the table at the end and runs it with the state locked, so handlers
// take no lock themselves. Logon opens the session and hands out its token and cookie, which later
// calls carry until logoff erases the session.
constexpr int RC_NOT_IN_WHITELIST = -3;
constexpr int RC_BLACKLIST = -2;
constexpr std::string_view BASIC = "Basic ";
constexpr const char* GUEST = "guest";
// The Dispatcher compares this with the catalog's schema version: at version 4 a device check gets
// a 404, at 5 it reaches the handler.
constexpr int CHECK_DEVICE_FROM = 5;
constexpr int LOG_MESSAGES_FROM = 2;

Reply failure(int status, const char* reason) {
  Reply reply = xmlReply(wire::status(RC_FAILED, reason));
  reply.status = status;
  return reply;
}

// Returns 0 for a device that is not listed. Any listed value other than "blacklisted" counts as
// not whitelisted.
int barredCode(const State& state, const std::string& device) {
  auto found = state.catalog.barredDevices.find(device);
  if (found == state.catalog.barredDevices.end()) return 0;
  return found->second == "blacklisted" ? RC_BLACKLIST : RC_NOT_IN_WHITELIST;
}

// Returns a copy. The fallback serves guest sessions, whose user need not be in the catalog.
User userOf(State& state, const Session& session) {
  auto found = state.catalog.users.find(session.user);
  if (found != state.catalog.users.end()) return found->second;
  return User{GUEST, "", "Guest", {"ViewReport"}};
}

// The Basic line names the user; a body that names one too must name the same user with
// the same password.
Reply logon(State& state, const Call& call) {
  pugi::xml_document body;
  if (!body.load_string(call.body.c_str()) || !body.child("logonRequest")) return badRequest();
  pugi::xml_node request = body.child("logonRequest");
  std::string device = request.child_value("deviceId");
  if (device.empty()) return badRequest();

  std::string user;
  if (call.authorization.rfind(BASIC, 0) == 0) {
    std::string pair = base64Decoded(std::string_view(call.authorization).substr(BASIC.size()));
    // Splits at the first colon, so a password may hold colons: "ann:a:b" gives user "ann" and
    // password "a:b".
    size_t colon = pair.find(':');
    if (colon == std::string::npos) return failure(HTTP_UNAUTHORIZED, "authentication_error");
    user = pair.substr(0, colon);
    std::string password = pair.substr(colon + 1);
    auto known = state.catalog.users.find(user);
    if (known == state.catalog.users.end() || known->second.password != password)
      return failure(HTTP_UNAUTHORIZED, "authentication_error");
    // An absent element is not compared, but one that is present and empty must match as an empty
    // string.
    pugi::xml_node bodyUser = request.child("userid");
    pugi::xml_node bodyPassword = request.child("password");
    if ((bodyUser && user != bodyUser.child_value()) || (bodyPassword && password != bodyPassword.child_value()))
      return failure(HTTP_UNAUTHORIZED, "authentication_error");
  } else if (request.child("asGuest").text().as_bool() && state.catalog.facts.allowGuest) {
    // Reached only without a Basic header, so wrong credentials never fall back to a guest logon.
    user = GUEST;
  } else {
    return failure(HTTP_UNAUTHORIZED, "authentication_error");
  }

  pugi::xml_document answer;
  // Checked after the credentials but before openSession, so a barred device learns its code and
  // leaves no session behind.
  if (int barred = barredCode(state, device)) {
    wire::startAnswer(answer, "logonResponse", barred, "unauthorized");
    return xmlReply(wire::text(answer));
  }
  Session& session = state.openSession(user);
  wire::serverConfig(wire::startAnswer(answer, "logonResponse"), state.catalog.facts, call.version);
  Reply reply = xmlReply(wire::text(answer));
  reply.headers.push_back({"Authorization", "QOVREST " + session.token});
  reply.headers.push_back({"Set-Cookie", setCookieLine(session.cookies.back())});
  return reply;
}

Reply logoff(State& state, const Call& call) {
  // The placeholder is the path after "logoff/"; erase returns 0 when no session has that key.
  if (!state.sessions.erase(call.placeholder)) return xmlReply(wire::status(RC_NOT_FOUND, "", "no such session"));
  return xmlReply(wire::status(0));
}

Reply capabilities(State& state, const Call& call) {
  pugi::xml_document answer;
  // The session pointer can be dereferenced because the route requires a session: the Dispatcher
  // answers 401 before calling here without one.
  wire::userInfo(wire::startAnswer(answer, "capabilitiesResponse"), userOf(state, *call.session), call.version);
  return xmlReply(wire::text(answer));
}

Reply serverConfig(State& state, const Call& call) {
  pugi::xml_document answer;
  wire::serverConfig(wire::startAnswer(answer, "serverConfigResponse"), state.catalog.facts, call.version);
  return xmlReply(wire::text(answer));
}

Reply checkDevice(State& state, const Call& call) {
  std::string device = call.parameter("device");
  if (device.empty()) return badRequest();
  int barred = barredCode(state, device);
  return xmlReply(wire::status(barred, barred ? "unauthorized" : ""));
}

Reply logMessages(State& state, const Call& call) {
  pugi::xml_document body;
  // The whole body is parsed before any line is stored, so a malformed batch adds nothing to the
  // log.
  if (!body.load_string(call.body.c_str()) || !body.child("logMessageRequestArray")) return badRequest();
  for (pugi::xml_node line : body.child("logMessageRequestArray").children("logMessageRequest"))
    state.serverLog.push_back(line.child_value());
  return xmlReply(wire::status(0));
}

}  // namespace

// Each row gives name, verb, path, first schema version, whether a session is needed, and handler.
// The trailing slash of "logoff/" makes it match by prefix; other paths must match exactly.
// Misbehaviours and gates find a route by its name.
std::vector<Route> connectionRoutes() {
  std::string transport = TRANSPORT_PREFIX;
  std::string services = SERVICES_PREFIX;
  return {
      {"logon", "POST", transport + "logon", 1, false, logon},
      {"getServerConfig", "GET", transport + "getServerConfig", 1, false, serverConfig},
      {"checkDevice", "POST", transport + "checkDevice", CHECK_DEVICE_FROM, true, checkDevice},
      {"logoff", "DELETE", services + "logoff/", 1, true, logoff},
      {"getUserCapabilities", "GET", services + "getUserCapabilities", 1, true, capabilities},
      {"logMessages", "POST", services + "logMessages", LOG_MESSAGES_FROM, true, logMessages},
  };
}

}  // namespace sampleserver
