#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "transport/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/text/Text.h"

namespace vorn {
class URL;
}

namespace transport {

class ConnectionManager;

/// The gate through which every request of one connection passes.
///
/// Holds ordinary requests back until a logon has succeeded and adds the session to
/// those addressed to the connection's own server. Connection-level requests (logon,
/// user capabilities, logoff, server configuration) travel through a priority queue
/// under a relay request id: sending one suspends the ordinary queue, and only the
/// holder of the id may send further priority requests until it releases the id.
/// Ordinary requests wait in order and all go out once `resume` runs; queuing one while
/// suspended lets the connection log on by itself. While the connection is barred none
/// goes: each is answered with the bar's synthetic code instead.
///
/// The session is the server's cookies and session token. They go only to the server's
/// own origin (scheme, host and port of its base URL): a request for any other address
/// gets the content type, its own header lines and the application lines, never the
/// session nor the user's credentials; and only answers of that origin may set them. A
/// logon clears the session before it is sent and carries the Basic credentials
/// instead; any answer to a logoff clears it. A session holds at most 50 cookies: names
/// that answers set past them are not taken in, but those of a logon's answer, for which
/// the others make room and whose texts replace those held. The session belongs to the origin that issued it: when the
/// connection's server address changes, it is dropped. Only the answer to a request sent
/// since the session was last cleared may set it: one on its way when the session was
/// cleared (the host's clear, an adoption, a logon) belongs to the session that went.
///
/// Owned by the connection manager, which it holds weakly. Main thread only.
class TRANSPORT_EXPORT ConnectionRelay : public vorn::EventDispatcher {
public:
  static constexpr int NO_REQUEST_ID = -1;

  static std::shared_ptr<ConnectionRelay> create(const std::shared_ptr<ConnectionManager>& manager);

  /// The next relay request id of the process: counts down from 2147483646 and never
  /// gives -1.
  static int getNextRequestId();

  /// Queues a request: with an id in the priority queue, with `NO_REQUEST_ID` in the
  /// ordinary queue (then the connection may log on by itself). Then sends what may go.
  /// An empty event is ignored.
  void queueRequest(std::shared_ptr<vorn::NetworkDataEvent> event, int requestId, bool isLogon = false);
  /// Sends at most one priority request, or else every ordinary request while running.
  void processQueue();
  void suspend() { suspended_ = true; }
  void resume();
  bool isSuspended() const { return suspended_; }
  /// Releases the hold of `requestId` (when it is held) and sends what may go.
  void releaseRequestId(int requestId);
  int getHeldRequestId() const { return heldRequestId_; }

  /// Takes a request that has not been sent out of the queues and answers it -999 at
  /// once; false when it was not waiting here.
  bool withdrawRequest(const std::shared_ptr<vorn::NetworkDataEvent>& event);

  /// Keeps the session that an answer to a request of class `requestTypeId` carries.
  void handleResponse(int requestTypeId, const std::shared_ptr<vorn::NetworkDataEvent>& response);
  /// Answers every waiting ordinary request with `code`, now, in order. Only the
  /// requests waiting when it began are answered; their listeners may queue new ones,
  /// which wait.
  void failPendingRequests(int code);
  /// Answers every request of both queues with `code`, for a relay that is going away.
  void failAllRequests(int code);

  void clearSession();
  /// The session token, while it belongs to the server at the connection's address.
  vorn::Text getSessionToken() const;
  /// Adopts `token` as the session of the server at the connection's address.
  void setSessionToken(vorn::Text token);
  /// "Authorization: QOVREST <token>", or empty without a token (or with one of another
  /// address, as the getter).
  std::shared_ptr<vorn::HeaderLines> getAuthorizationHeaders() const;
  /// One "Cookie: <name=value>" line per cookie, in name order; empty without cookies
  /// (or with those of another address).
  std::shared_ptr<vorn::HeaderLines> getCookieHeaders() const;
  /// Appends "TVX-Debug: true".
  static void addDebugHeader(const std::shared_ptr<vorn::NetworkDataEvent>& event);

  std::size_t getOrdinaryQueueLength() const { return ordinaryWaiting_.size(); }
  std::size_t getPriorityQueueLength() const { return priorityWaiting_.size(); }

private:
  explicit ConnectionRelay(const std::shared_ptr<ConnectionManager>& manager);

  struct Entry {
    int requestId = NO_REQUEST_ID;
    std::shared_ptr<vorn::NetworkDataEvent> event;
    bool isLogon = false;
  };

  void send(const Entry& entry);
  /// The synthetic answer for an ordinary request of a barred connection (blacklisted
  /// or not in the whitelist); 0 while the connection may send.
  int barredAnswerCode() const;
  /// Takes the entry's event off the set of those waiting; false for one withdrawn.
  bool take(const Entry& entry);
  void answerAll(std::deque<Entry>& entries, int code);
  void completeURL(vorn::NetworkDataEvent& event) const;
  void addSessionHeaders(vorn::NetworkDataEvent& event, bool isLogon);
  void addApplicationHeaders(vorn::NetworkDataEvent& event) const;
  vorn::Text getBasicAuthorizationHeader() const;
  /// The server's base URL, or null without manager, connection or server.
  std::shared_ptr<vorn::URL> getServerURL() const;
  bool isOwnOrigin(const std::shared_ptr<vorn::URL>& url) const;
  /// Whether the session was issued by the origin of `url`.
  bool isSessionOrigin(const vorn::URL& url) const;
  /// Whether the session was issued at another address than the connection's present one.
  bool isSessionMoved() const;
  /// Forgets such a session.
  void dropMovedSession();
  static void answer(const std::shared_ptr<vorn::NetworkDataEvent>& event, int code);
  /// Notes `event` as sent in the present session.
  void markSent(const std::shared_ptr<vorn::NetworkDataEvent>& event);
  /// Whether `response` answers a request sent in the present session; forgets that
  /// request.
  bool takeSent(const vorn::NetworkDataEvent& response);

  std::weak_ptr<ConnectionManager> manager_;
  // A withdrawn request stays in its queue, but not in its set, and is skipped there, so
  // that withdrawing one of many waiting requests costs no walk of the queue.
  std::deque<Entry> priorityQueue_;
  std::deque<Entry> ordinaryQueue_;
  std::unordered_set<const vorn::NetworkDataEvent*> priorityWaiting_;
  std::unordered_set<const vorn::NetworkDataEvent*> ordinaryWaiting_;
  std::map<std::string, vorn::Text> cookies_;
  vorn::Text sessionToken_;
  // The origin that issued the session. The session goes there alone: should the host
  // move the connection to another address, the old server's session is not handed on.
  std::shared_ptr<vorn::URL> sessionOrigin_;
  // The requests sent since the session was last cleared whose answers have not come; a
  // clear forgets them all. The handle tells a request still on its way from a later
  // event made at the address of one whose answer never came here.
  std::unordered_map<const vorn::NetworkDataEvent*, std::weak_ptr<vorn::NetworkDataEvent>> sentInSession_;
  // The count at which `markSent` next forgets the requests that went unanswered (a
  // cancelled request's answer does not come here).
  static constexpr std::size_t MIN_SWEEP = 64;
  std::size_t sweepAt_ = MIN_SWEEP;
  int heldRequestId_ = NO_REQUEST_ID;
  bool suspended_ = true;
};

}  // namespace transport
