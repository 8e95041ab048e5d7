#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Catalog.h"

namespace sampleserver {

/// One logged-on session: the token that the logon answer carried and every cookie value
/// issued for it, in the order of issue.
struct Session {
  std::string user;
  std::string token;
  std::vector<std::string> cookies;
};

/// A generation under way: the report and data level asked for and the checks it still
/// waits for before it is ready.
struct Generation {
  std::string location;
  std::string dataLevel;
  int checksLeft = 0;
};

/// Everything the routes read and change, guarded by `mutex`: the catalog, the sessions
/// and the generations. A handler runs with the lock held.
struct State {
  std::mutex mutex;
  Catalog catalog;
  std::map<std::string, Session> sessions;
  std::map<std::string, Generation> generations;
  /// Lines received by the log-messages route, in order.
  std::vector<std::string> serverLog;
  int generationChecks = 0;
  int nextCommentId = 1000;
  /// When set, the removal of a comment answers with this return code and removes nothing.
  std::optional<int> commentRemovalCode;
  int nextGeneration = 1;
  /// Whether the control route may change the state.
  bool controlEnabled = false;

  /// Appends a line to an asset's content and gives it a new content key, which it
  /// returns; the report's version rises. Empty when there is no such asset.
  std::string changeAsset(const std::string& location, const std::string& assetName);

  Session* sessionForToken(const std::string& token);
  /// The session whose cookie value `value` is, with the value's issue number from 1.
  Session* sessionForCookie(const std::string& value, int& issue);
  /// A new session for `user`, with a fresh token and a first cookie value.
  Session& openSession(const std::string& user);
  /// Issues a further cookie value for `session` and returns it.
  const std::string& rotateCookie(Session& session);
};

/// The name of the session cookie that the server sets.
inline constexpr const char* SESSION_COOKIE = "TVXSESSION";
/// The value of the Set-Cookie line that hands out the session cookie value `value`.
std::string setCookieLine(const std::string& value);

/// A request as the routes see it.
struct Call {
  std::string verb;
  /// Raw path and query as they travelled.
  std::string path;
  std::string query;
  /// Query parameters, percent-decoded ("+" stays "+"); the first of a repeated name.
  std::map<std::string, std::string> parameters;
  std::string body;
  /// The text in place of a path placeholder (":token"), empty for other routes.
  std::string placeholder;
  /// The request's "Accept" and "Authorization" header values, empty without them.
  std::string accept;
  std::string authorization;
  /// The caller's session, null for the routes that need none.
  Session* session = nullptr;
  /// The schema version that the server speaks.
  int version = 0;

  std::string parameter(const std::string& name) const;
};

/// What a route answers.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/xml; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

/// One route: its name (the last part of its path, or "files"), verb, whole path, the
/// schema version from which it exists, and whether it needs a session. A path that ends
/// in "/" takes the rest of the request path as its placeholder.
struct Route {
  std::string name;
  std::string verb;
  std::string path;
  int firstVersion = 1;
  bool needsSession = true;
  std::function<Reply(State&, const Call&)> handle;
};

/// The path prefixes of the protocol.
inline constexpr const char* TRANSPORT_PREFIX = "/QOVTarvenixTransport/velmo/";
inline constexpr const char* SERVICES_PREFIX = "/QOVTarvenixTransport/velmo/services/";
inline constexpr const char* FILES_PREFIX = "/files/";

std::vector<Route> connectionRoutes();
std::vector<Route> reportRoutes();
std::vector<Route> libraryRoutes();
std::vector<Route> controlRoutes();

/// Answers shared by the routes.
Reply xmlReply(std::string body);
Reply textReply(int status, std::string body);
Reply notFound(const std::string& what);
/// 400 with the failure reason "invalid_request": a body or parameter that makes no sense.
Reply badRequest();

}  // namespace sampleserver
