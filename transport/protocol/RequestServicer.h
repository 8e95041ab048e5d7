#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <utility>

#include "transport/Export.h"
#include "transport/model/TransportDeserializer.h"
#include "vorn/events/PortableEvent.h"
#include "vorn/system/Operation.h"

namespace vorn {
class NetworkDataEvent;
}

namespace transport {

class ConnectionRelay;
class Request;
class Response;
class RequestServicer;
class SubserviceManager;
class TransportWarning;

/// What a servicer posts to the main thread: its own REQUEST_READY, and to its manager
/// UPDATE, WARNING or CANCELLED. It carries the outcome as it was when posted, so a
/// cancel that comes after an outcome was posted never relabels that outcome.
class TRANSPORT_EXPORT ServicerUpdate : public vorn::PortableEvent {
public:
  static const int UPDATE;
  static const int WARNING;
  static const int CANCELLED;

  /// An update without type, as `RequestServicer` sets it before posting.
  static std::shared_ptr<ServicerUpdate> create(std::shared_ptr<RequestServicer> servicer);

  explicit ServicerUpdate(std::shared_ptr<RequestServicer> servicer);

  const std::shared_ptr<RequestServicer>& getServicer() const { return servicer_; }
  /// The warning of the outcome: the servicer's for WARNING (and a level-0 remark for
  /// UPDATE), the cancellation's for CANCELLED.
  const std::shared_ptr<TransportWarning>& getWarning() const { return warning_; }
  void setWarning(std::shared_ptr<TransportWarning> warning) { warning_ = std::move(warning); }

private:
  std::shared_ptr<RequestServicer> servicer_;
  std::shared_ptr<TransportWarning> warning_;
};

/// One manager operation on its way to the server and back: a chain of requests served
/// in order on one connection.
///
/// It runs in turns. On the connection's queue (`run`) it validates its current request
/// at its schema version and builds the HTTP exchange, then posts REQUEST_READY; on the
/// main thread it hands the exchange to the connection's relay; when the answer comes it
/// is queued again and, on the queue, parses the answer and maps codes to a warning. Each
/// outcome reaches its manager as a `ServicerUpdate` on the main thread: UPDATE (answered,
/// at most a level-0 remark), WARNING or CANCELLED. The manager advances the chain with
/// `processNextRequest` or ends the operation.
///
/// A request whose body goes to a file gets a file of its own in the cache directory's
/// "serialization" folder (resolved on the main thread by `prepareForQueue`); the file is
/// removed when the answer comes, when the request is built again, and when the servicer
/// goes.
///
/// Owned by its manager's commitment, and by the queue and the relay while it waits
/// there; holds its manager weakly and stops quietly when it is gone. `run` and parsing
/// run on the queue's thread; everything else on the main thread. The cancel mark is
/// atomic and may be set while `run` reads it.
class TRANSPORT_EXPORT RequestServicer : public vorn::Operation, public std::enable_shared_from_this<RequestServicer> {
public:
  static const int REQUEST_READY;

  static std::shared_ptr<RequestServicer> create(const std::shared_ptr<SubserviceManager>& owner,
                                                 std::shared_ptr<Request> request, int schemaVersion);
  ~RequestServicer() override;

  const std::shared_ptr<Request>& getInitialRequest() const { return initialRequest_; }
  const std::shared_ptr<Request>& getRequest() const { return request_; }
  const std::shared_ptr<Response>& getResponse() const { return response_; }
  const std::shared_ptr<TransportWarning>& getWarning() const { return warning_; }
  void clearWarning() { warning_.reset(); }
  /// The answer of the current request, as the HTTP client delivered it.
  const std::shared_ptr<vorn::NetworkDataEvent>& getResponseEvent() const { return responseEvent_; }
  int getSchemaVersion() const { return schemaVersion_; }

  /// Queues a further request at the front or the back of the chain.
  void addRequest(std::shared_ptr<Request> request, bool atFront);
  /// Serves `request` next and the current one after it.
  void pushRequest(std::shared_ptr<Request> request);
  bool hasMoreRequests() const { return !requests_.empty(); }
  /// Takes the requests still queued behind the current one out of the chain, in
  /// order, so that they are never sent.
  std::deque<std::shared_ptr<Request>> takeQueuedRequests() { return std::exchange(requests_, {}); }
  /// Makes the next request of the chain current and queues the servicer again (through
  /// its manager's `scheduleNextRequest`, which refuses it on a connection locked out
  /// meanwhile). A warning of level above 0 stays, so the next turn posts it at once.
  void processNextRequest();

  /// Connection-level requests travel through the relay's priority queue under one id
  /// for the whole chain.
  void setIsPriorityRequest(bool priority) { isPriorityRequest_ = priority; }
  bool getIsPriorityRequest() const { return isPriorityRequest_; }
  /// Lets the relay send other priority requests again.
  void releasePriorityRequestId();

  /// The code to answer the relay's waiting requests with after this servicer failed:
  /// the answer's code, or the client code of its warning (-1004, -1009, -1200, -1001,
  /// -999) without one; 0 for success or another warning.
  int getResponseCode() const;
  /// Whether a request that failed so may be kept and sent again later.
  static bool isRetryableWarning(int type);

  /// Marks the servicer cancelled with `warning` (REQUEST_CANCELLED level 0 when empty).
  /// A request waiting in a suspended relay is withdrawn and answered -999 at once; one
  /// in flight is given up. The CANCELLED update follows on the next turn.
  void cancel(std::shared_ptr<TransportWarning> warning);

  /// Resolves on the main thread what `run` needs of the manager and the depot (the
  /// body-file folder, and the HTTP client's answer cap that parsing holds the answer to),
  /// so that the queue thread never reads main-thread models. The
  /// manager base calls it whenever it queues the servicer.
  void prepareForQueue();

  void run() override;
  void reset() override;
  void dropped() override;

private:
  RequestServicer(const std::shared_ptr<SubserviceManager>& owner, std::shared_ptr<Request> request, int schemaVersion);

  void post(int type, std::shared_ptr<TransportWarning> warning);
  void postCancelled();
  bool validate();
  void build();
  void parse();
  void handleRequestReady(std::shared_ptr<vorn::PortableEvent> event);
  void handleNetworkResponse(std::shared_ptr<vorn::PortableEvent> event);
  void resetForRetry();
  void discardBodyFile();

  std::weak_ptr<SubserviceManager> owner_;
  int schemaVersion_;
  bool isPriorityRequest_ = false;
  int relayRequestId_ = -1;
  std::deque<std::shared_ptr<Request>> requests_;
  std::shared_ptr<Request> initialRequest_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  std::shared_ptr<TransportWarning> warning_;
  // Written on the main thread before the atomic cancel mark, read after it.
  std::shared_ptr<TransportWarning> cancelWarning_;
  std::shared_ptr<vorn::NetworkDataEvent> requestEvent_;
  std::shared_ptr<vorn::NetworkDataEvent> responseEvent_;
  std::filesystem::path bodyFolder_;
  // The answer cap of the HTTP client, read on the main thread with the body folder.
  AnswerLimits answerLimits_;
  std::filesystem::path bodyFile_;
  // Whether `requestEvent_` has been handed to the relay and not yet answered.
  bool awaitingAnswer_ = false;
  // The relay `requestEvent_` was handed to: a cancel takes the request back from there
  // also when the manager has gone, which the manager's own relay lookup needs.
  std::weak_ptr<ConnectionRelay> relay_;
};

}  // namespace transport
