#pragma once

#include <memory>
#include <vector>

#include "transport/Export.h"
#include "transport/protocol/SubserviceManager.h"
#include "transport/records/Enumerations.h"
#include "vorn/net/NetworkDataEvent.h"

namespace transport {

class ServerConfig;
class TimerCallback;

/// The manager of one connection's session with its server.
///
/// It logs on (one servicer carries the logon and then the user-capabilities query, both
/// through the relay's priority queue) and off, keeps the connection's logon status, and
/// owns the connection's `ConnectionRelay`. A successful logon opens the relay: the
/// requests kept for retry go again and the waiting requests go out in order. A failed
/// one answers every waiting request with the failure's code (401 when it has none) and
/// may lock the connection out. When the server speaks another schema version than the
/// connection did, the version is changed and the waiting requests are answered -10000,
/// upon which their servicers build them again in the new version.
///
/// One per connection, made by the depot in the connection's first slot. The password
/// lives only on the connection in memory; it goes only into the logon body and the
/// Basic line of the logon, both to the server's own origin. Main thread only.
class TRANSPORT_EXPORT ConnectionManager : public SubserviceManager {
public:
  static constexpr unsigned TYPE_ID = 50028;

  /// Logs on with the connection's user id and password (none for a guest). Refused at
  /// once: LOCAL_RESOURCE_EXPIRED without depot, PASSWORD_LOOKUP_FAILED without password
  /// (then the waiting requests are answered 401), or the admission warning. Fulfilled
  /// with the user's `UserInfo` once the capabilities are in.
  std::shared_ptr<Voucher> logon();
  /// Ends the session; also on a quiesced depot, and on a locked-out connection, which
  /// keeps its status. Any answer clears the relay's session.
  std::shared_ptr<Voucher> logoff();
  /// Adopts a session token obtained elsewhere and checks it with a capabilities query.
  /// Refused at once as that query is (LOCAL_RESOURCE_EXPIRED without depot, or the
  /// admission warning): the connection is then logged off and the waiting requests are
  /// answered 401.
  std::shared_ptr<Voucher> initializeSession(vorn::Text token);
  /// Forgets the session and holds the relay back.
  void clearSessionToken();
  /// The relay's call when an ordinary request waits: logs on when the configuration
  /// lets the connection do so by itself, or re-validates a logged-on session whose relay
  /// is held.
  void autoConnect();
  /// Asks for the user's capabilities (a priority request). An answer without the user's
  /// information ends as an unreadable one (INVALID_MEDIA) and changes nothing.
  std::shared_ptr<Voucher> getUserCapabilities();
  /// Asks for the server's configuration (a priority request). What it learns, with the
  /// version the server speaks, is written with the depot's data at once. On a logged-on
  /// connection the waiting requests go on once it has been answered, unless a quiesce
  /// left them to a check of the session.
  std::shared_ptr<Voucher> getServerConfig();
  /// Locks the connection out when it has stayed offline past its server's limit: its
  /// password is forgotten (also in the password store), the status becomes
  /// OFFLINE_LIMIT_EXCEEDED and the depot dispatches DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED.
  void checkOfflineLimit();
  /// Asks the server whether this device may still use it (from schema version 5 on);
  /// on older servers the connection is recycled instead and the voucher is FULFILLED at
  /// once with STATUS_UNAVAILABLE. LOCAL_RESOURCE_EXPIRED without depot, INVALID_ARGUMENTS
  /// without server version.
  std::shared_ptr<Voucher> checkDevice();
  /// Logs a logged-on connection off and on again; while the depot is busy with the
  /// connection, tries again `deviceCheckStatusInterval` seconds later. A call while such
  /// a try is still to come leaves the recycling to it. Does nothing once the depot is
  /// gone or the connection removed, nor while the depot is quiesced (its logon would be
  /// refused after the logoff): the first device check after the resume recycles.
  void recycleConnection();
  /// Sends lines of the server log (see ServerLog.h) in one request. UNSUPPORTED_REQUEST
  /// while the configuration switches server logging off, LOCAL_RESOURCE_EXPIRED
  /// without depot. A send that fails, or is refused before it goes, for a cause outside
  /// the request (a quiesced depot, a locked-out connection) is kept and sent again after
  /// the next logon.
  std::shared_ptr<Voucher> log(const vorn::Text& line);
  std::shared_ptr<Voucher> log(const std::vector<vorn::Text>& lines);
  /// Reads the kept lines back from the pending-requests file (`restorePendingRequests`);
  /// the depot calls it once, as it makes the manager. Their answers are read, never put
  /// in a file, whatever the file says; a request of another kind in the file (none that
  /// this manager keeps) is dropped. False as `restorePendingRequests` is.
  bool restorePendingLog();
  /// Sends the kept lines again; a manager of a copy keeps none and leaves the file alone.
  void retryPendingRequests() override;
  /// Logs that the connection is established; sent after each successful logon.
  std::shared_ptr<Voucher> logConnectionEstablished();

  /// Whether downloaded report data must not stay on the device.
  bool isTetheredConnection() const;
  bool isPersonalizationEnabled() const;

  /// The folder of the connection's files; empty when something it needs is missing or
  /// the uuid is not one plain path component.
  vorn::Text getConnectionSubdirectoryPath() const;
  /// Downloads the server's logo (the configuration's `logoUrl`, percent-decoded; a path
  /// alone is taken from the server's own address) into the file "logo" of the
  /// connection's folder, and fulfils the voucher with its `FileLocation`. The session
  /// goes with it only to the server's own origin. Refused at once: INVALID_ARGUMENTS
  /// without uuid or server configuration, RESOURCE_NOT_FOUND without `logoUrl`,
  /// CONFIGURATION_ERROR without a folder for the connection.
  std::shared_ptr<Voucher> getLogo();
  /// Forgets the password in memory and deletes the stored one (the key stays); false
  /// without depot, configuration or connection, or when the store cannot delete it.
  bool resetPassword();
  /// The connection's description, else its composite string with port.
  static vorn::Text getConnectionDescription(const std::shared_ptr<Connection>& connection);
  /// Whether two connections are the same account (host, port, guest flag, and the user
  /// unless guest; host names and users compared exactly).
  static bool sameConnection(const std::shared_ptr<Connection>& a, const std::shared_ptr<Connection>& b);
  static bool sameConnection(const std::shared_ptr<Connection>& connection, const vorn::Text& hostName, int port,
                             const vorn::Text& userId, bool guest);

  /// Cancels the open operations, holds the relay back and answers its waiting
  /// requests -999. The relay stays held until a logon or a check of the session lets it
  /// go (a good session, or with auto-connect a failed check); the end of a configuration
  /// query does not.
  std::shared_ptr<TransportWarning> quiesce() override;
  /// Ends this manager's operations, then answers every request still waiting in the
  /// relay -999, so that the other managers' operations end as well.
  void endAllCommitments() override;
  std::shared_ptr<ConnectionRelay> getRelay() override { return relay_; }
  vorn::Text getManagerType() const override;

  LogonStatus::type getLogonStatus() const;
  std::shared_ptr<vorn::HeaderLines> getAuthorizationHeaders() const;
  std::shared_ptr<vorn::HeaderLines> getCookieHeaders() const;
  static bool isConnectionLockedOut(const std::shared_ptr<Connection>& connection);
  /// Whether the user may use `capability` (servers below version 3 do not announce
  /// PERSONALIZATION, which they all offer).
  static bool hasCapability(const std::shared_ptr<Connection>& connection, Capability::type capability);
  /// The same for this manager's connection.
  bool hasCapability(Capability::type capability) const;
  /// Whether the library speaks with a server of that configuration: its
  /// `transportServicesVersion` maps to a schema version (see
  /// `Depot::getVersionForTransportVersion`); false for an empty one.
  static bool isVersionSupported(const std::shared_ptr<ServerConfig>& configuration);

  unsigned getWrapperTypeId() const override { return TYPE_ID; }

protected:
  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;
  void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) override;

private:
  /// Whether the session a logon opened still stands once its voucher's listener has run,
  /// given the status before it: not after the listener cleared it (the status turned
  /// LOGGEDOFF) or quiesced the depot.
  bool standsAfterListener(LogonStatus::type before) const;
  friend std::shared_ptr<ConnectionManager> createConnectionManager(std::shared_ptr<Connection> connection);

  explicit ConnectionManager(std::shared_ptr<Connection> connection);
  /// A new manager of `connection` with its relay; made only through
  /// `createConnectionManager`.
  static std::shared_ptr<ConnectionManager> create(std::shared_ptr<Connection> connection);

  std::shared_ptr<Voucher> startPriority(std::shared_ptr<RequestServicer> servicer);
  /// The failure and cancellation path of every request of this manager.
  void handleFailure(const std::shared_ptr<RequestServicer>& servicer, int updateType,
                     const std::shared_ptr<TransportWarning>& warning);
  /// Keeps a line of the server log for the next retry when `warning`, its failure or its
  /// refusal at admission, has a cause outside the request; any other request is not kept.
  void keepLogForRetry(const std::shared_ptr<Request>& request, const std::shared_ptr<TransportWarning>& warning);
  /// The manager whose list holds the lines kept in the connection's pending-requests
  /// file: this one, unless the connection is a copy of one the depot holds, whose
  /// manager it is then.
  std::shared_ptr<ConnectionManager> getPendingFileOwner();
  void updateConnection(const std::shared_ptr<ServerConfig>& configuration);
  void checkAuthenticationFailure(const std::shared_ptr<RequestServicer>& servicer);
  void checkBlacklistWhitelist(const std::shared_ptr<RequestServicer>& servicer);
  /// Releases the servicer's relay id; a server-configuration query of a logged-on
  /// connection then lets the waiting requests go on.
  void releasePriority(const std::shared_ptr<RequestServicer>& servicer);
  void setLogonStatus(LogonStatus::type status);
  /// Writes the depot's data when the connection is one the depot holds: what a logon
  /// learned, or a lock-out, must outlast a process that ends without a quiesce.
  void writeConnection();
  void failWaitingRequests(int code);
  /// Starts the capabilities query of `servicer`; with `takesUpSession`, the query is the
  /// one that takes up an adopted session (`initializeSession`), whose refusal ends the
  /// adoption.
  std::shared_ptr<Voucher> startCapabilitiesQuery(const std::shared_ptr<RequestServicer>& servicer,
                                                  bool takesUpSession);
  /// The success of a logon or capabilities query: the logon or adoption under way logs
  /// the connection on and sends the requests kept for retry; another one leaves the
  /// status to it. Whether the waiting requests may go now: not while an adoption's token
  /// waits for its check, nor after a check or adoption whose session the host cleared
  /// meanwhile.
  bool takeUpSession(const std::shared_ptr<RequestServicer>& servicer);
  /// Whether a session adoption is under way that `servicer`, a logon or check begun
  /// before it, does not speak for.
  bool adoptionSupersedes(const std::shared_ptr<RequestServicer>& servicer) const;
  /// After a success that left the relay held on a logged-off connection: `autoConnect`
  /// when requests wait there.
  void leaveWaitingRequestsToALogon();
  /// Whether `servicer` is an operation of this manager that has not ended nor been
  /// cancelled.
  bool isStillOnItsWay(const std::shared_ptr<RequestServicer>& servicer) const;
  /// The code that answers a request of the connection while it is barred, or 0.
  int barredCode() const;
  /// A check of the session for the requests held in the relay, unless the one
  /// `autoConnect` started before is still on its way.
  void checkSessionOnce();
  /// Makes `servicer` the logon or adoption under way; one it replaces while that one is
  /// still on its way is kept, should `servicer` end before it goes.
  void beginSession(const std::shared_ptr<RequestServicer>& servicer);
  /// When the logon or adoption under way ends without a verdict of its own while one it
  /// replaced is still on its way, as when the host cancels a logon still waiting behind
  /// the earlier one (the two go one at a time), that one is under way again: true.
  bool resumeEarlierSession(const std::shared_ptr<RequestServicer>& servicer);
  /// Lets the relay's ordinary queue go with a session that a logon or check found good.
  void openRelay();

  std::shared_ptr<ConnectionRelay> relay_;
  /// The servicer of the logon or session adoption under way, whose failure ends it: a
  /// check of the session begun before it may still fail while it runs.
  std::weak_ptr<RequestServicer> sessionServicer_;
  /// The logons and adoptions that a later one replaced while they were on their way,
  /// oldest first.
  std::vector<std::weak_ptr<RequestServicer>> earlierSessionServicers_;
  /// The logon or adoption for which this manager last set LOGON_PENDING, while it has
  /// set no other status since: a bar found in place of LOGON_PENDING then came from an
  /// answer (the depot sets it), not from the host.
  std::weak_ptr<RequestServicer> pendingFor_;
  /// Set by `quiesce`: the relay stays held until a logon or a check of the session lets
  /// it go, also when the host resumes the depot before the cancellations reach us.
  bool heldForSessionCheck_ = false;
  /// The check of the session that `autoConnect` started last; the requests queued while
  /// it is on its way wait for its end.
  std::weak_ptr<RequestServicer> sessionCheck_;
  /// The later try of `recycleConnection` while one is still to come; the depot's timer
  /// list holds it.
  std::weak_ptr<TimerCallback> recycleRetry_;
};

/// The only way to make a connection manager: the depot's factory for a connection's
/// first slot (`Depot::getConnectionManager` then links it to the depot and restores its
/// pending requests).
TRANSPORT_EXPORT std::shared_ptr<ConnectionManager> createConnectionManager(std::shared_ptr<Connection> connection);

}  // namespace transport
