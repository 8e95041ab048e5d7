#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace transport {

class Connection;
class ConnectionRelay;
class Depot;
class Folder;
class Request;
class Response;
class RequestServicer;
class ServicerUpdate;
class TransportModel;
class TransportWarning;
class Voucher;

/// The base of every per-connection manager: it runs the manager's operations on the
/// request engine and ends each voucher exactly once.
///
/// An operation is a voucher paired with a servicer (a commitment). `send` makes both,
/// admits the servicer (`scheduleServicer`) and registers the pair; a refusal comes back
/// as a voucher already in state WARNING, without event. The servicer's outcomes arrive
/// on the main thread at `handleServicerUpdate` and `handleServicerWarning`; a manager
/// that only answers with the response overrides nothing, one with rules of its own
/// overrides them and ends its vouchers through `endVoucher`, the one way a voucher ends.
///
/// Requests that must survive a failure wait in `pendingRequests`, mirrored in the
/// connection's "pendingRequests.<type>.xml", which is replaced whole and removed when
/// none remain.
///
/// Owned by the depot's manager slot of its connection; holds the depot weakly. Before
/// the depot lets a manager go it calls `endAllCommitments`, so no voucher is left open.
/// Main thread only.
class TRANSPORT_EXPORT SubserviceManager : public vorn::EventDispatcher,
                                           public std::enable_shared_from_this<SubserviceManager> {
public:
  using Commitment = std::pair<std::shared_ptr<RequestServicer>, std::shared_ptr<Voucher>>;

  ~SubserviceManager() override;

  const std::shared_ptr<Connection>& getConnection() const { return connection_; }
  std::shared_ptr<Depot> getDepot() const { return depot_.lock(); }
  void setDepot(const std::shared_ptr<Depot>& depot) { depot_ = depot; }
  /// The connection has been removed: from now on nothing is saved for retry, so no
  /// pending-requests file appears again in its deleted folder.
  void retire() { retired_ = true; }

  /// Admits and queues a servicer; an empty result means queued. Refusals, all level 2:
  /// INVALID_ARGUMENTS (no servicer or request), SYSTEM_QUIESCED (depot gone or quiesced;
  /// a logoff still passes a quiesced depot), BLACKLISTED, NOT_IN_WHITELIST, UNAUTHORIZED
  /// (authentication failed, after the offline-limit check, or offline limit exceeded;
  /// a server-configuration query still passes). A logoff passes every lock-out check, so
  /// that the server's session ends also for a barred or locked-out connection.
  std::shared_ptr<TransportWarning> scheduleServicer(const std::shared_ptr<RequestServicer>& servicer);
  /// Queues the servicer again without admission (the servicer's own next turn). Without
  /// depot or queue the servicer is not run: it is answered SYSTEM_QUIESCED instead.
  void reschedule(const std::shared_ptr<RequestServicer>& servicer);
  /// Queues the servicer for the next request of its chain. An ordinary request that is
  /// not cancelled passes the connection's lock-out checks of `scheduleServicer` first
  /// and, refused, is answered WARNING with the refusal instead of being sent.
  void scheduleNextRequest(const std::shared_ptr<RequestServicer>& servicer);

  /// Cancels the open operation of `voucher` (REQUEST_CANCELLED, level 0); the voucher
  /// ends CANCELLED when the cancellation comes back. INVALID_ARGUMENTS without voucher,
  /// LOCAL_RESOURCE_EXPIRED when its operation is not open.
  virtual std::shared_ptr<TransportWarning> cancel(const std::shared_ptr<Voucher>& voucher);
  /// The relay of this manager's connection (through the depot's connection manager).
  virtual std::shared_ptr<ConnectionRelay> getRelay();
  /// Cancels every open operation with SYSTEM_QUIESCED (level 2); each ends through its
  /// handler.
  virtual std::shared_ptr<TransportWarning> quiesce();
  virtual void handleConnectionVersionChanged() {}
  /// Sends the pending requests again, in order, until one is refused; saves the rest.
  virtual void retryPendingRequests();
  virtual vorn::Text getManagerType() const;

  /// Ends every open operation at once, CANCELLED with SYSTEM_QUIESCED (level 2), one
  /// voucher event each, and lets their servicers go. The depot calls it before it
  /// releases the manager; afterwards no voucher of this manager is open.
  virtual void endAllCommitments();

  /// Reads the pending-requests file into `pendingRequests` (after what is there). True
  /// when there was nothing to read or it was read; false without a path or for a file
  /// that is not a cache root.
  bool restorePendingRequests();
  /// Replaces the pending-requests file with what waits, or removes it when nothing
  /// does. False without a path or when the file system refused.
  bool savePendingRequests();
  /// Saves the pending requests again when their last save was refused (a full disk):
  /// they live in memory meanwhile, and would otherwise wait for a next change that a
  /// host about to end never makes. True when nothing waits to be saved or it was saved.
  bool savePendingRequestsIfUnsaved() { return !pendingRequestsUnsaved_ || savePendingRequests(); }

  /// The folder for request bodies that go to files: [cacheDirectoryPath,
  /// "serialization"]; empty without depot or configuration.
  vorn::Text getBodyFileFolder() const;

  const std::deque<std::shared_ptr<Request>>& getPendingRequests() const { return pendingRequests_; }
  /// How many operations are open.
  std::size_t getOpenCommitmentCount() const { return commitments_.size() / 2; }

protected:
  explicit SubserviceManager(std::shared_ptr<Connection> connection);

  std::shared_ptr<SubserviceManager> getSelf() { return shared_from_this(); }

  /// Starts one operation on a request: voucher, servicer at the connection's version,
  /// admission, commitment. The one way a manager starts an operation.
  std::shared_ptr<Voucher> send(std::shared_ptr<Request> request);
  /// The same for a servicer that the manager prepared (a chain, a priority request).
  std::shared_ptr<Voucher> start(const std::shared_ptr<RequestServicer>& servicer);
  /// A servicer for `request` at the connection's schema version.
  std::shared_ptr<RequestServicer> makeServicer(std::shared_ptr<Request> request);

  static Commitment makeCommitment(std::shared_ptr<RequestServicer> servicer, std::shared_ptr<Voucher> voucher);
  void registerCommitment(const Commitment& commitment);
  Commitment lookupCommitment(const void* address) const;
  /// The voucher the commitment of `servicer` holds; when it holds none, what is left of
  /// the commitment is cleared and the result is empty, so an answer to a voucher that
  /// has gone is dropped.
  std::shared_ptr<Voucher> openVoucherOrClear(const std::shared_ptr<RequestServicer>& servicer);
  virtual void clearCommitment(const void* address);

  /// The warning type that a non-zero return code in `response`'s status stands for:
  /// RESOURCE_NOT_FOUND for "not found", SERVICE_FAILURE for any other; 0 when the
  /// response carries no status or a return code of 0.
  static int returnCodeFailure(const std::shared_ptr<Response>& response);
  /// A voucher already in state WARNING with `type` at level 2; dispatches nothing.
  static std::shared_ptr<Voucher> getWarningVoucher(int type);

  /// The one way a voucher ends: FULFILLED with `resource` for `ServicerUpdate::UPDATE`
  /// (unless it carries neither a response nor a downloaded file: then WARNING
  /// INVALID_MEDIA, level 2), WARNING or CANCELLED with `warning` otherwise; one voucher
  /// event; the commitment cleared; a failure handed to the depot's barred-device check
  /// (unless `reportBarred` is false, for a manager that made that check itself).
  void endVoucher(const std::shared_ptr<RequestServicer>& servicer, int updateType,
                  std::shared_ptr<TransportModel> resource, std::shared_ptr<TransportWarning> warning,
                  bool reportBarred = true);

  /// Ends one answered link of a chain. While the servicer has requests left the chain
  /// moves on and the voucher stays open (a link's `warning` is kept on it for the
  /// record); otherwise the voucher ends in `voucherState` (Voucher::FULFILLED, WARNING or
  /// CANCELLED) with `resource` when given and `warning`, one voucher event, the
  /// commitment cleared, and a failure handed to the depot's barred-device check when
  /// `reportBarred`. Nothing happens for a servicer without an open voucher.
  void endLink(const std::shared_ptr<RequestServicer>& servicer, int voucherState,
               std::shared_ptr<TransportModel> resource, std::shared_ptr<TransportWarning> warning, bool reportBarred);
  /// Ends an answered link of a chain by what reading its answer gave: `failure` is the
  /// warning type (level 2) that ends the voucher in WARNING, 0 for FULFILLED. An answer is
  /// no refusal of the device, so the depot's barred-device check is not asked.
  void endAnsweredLink(const std::shared_ptr<RequestServicer>& servicer, int failure);
  /// A failed or cancelled link of a chain that has links left is skipped: the chain goes
  /// on with the next one and the voucher stays open; the link's warning is dropped unless
  /// the chain was cancelled. False, doing nothing, for the last link.
  bool skipFailedLink(const std::shared_ptr<RequestServicer>& servicer, bool cancelled);
  /// Ends the voucher of a chain whose last link failed or was cancelled: CANCELLED for a
  /// cancellation, else WARNING, with the link's warning (`linkWarning`), or REQUEST_CANCELLED
  /// or SERVICE_FAILURE (level 2) when there is none; the depot hears of a barred device.
  void endFailedChain(const ServicerUpdate& update);
  /// The warning of a failed link: the servicer's, else the one the update carries.
  static std::shared_ptr<TransportWarning> linkWarning(const ServicerUpdate& update);
  /// Ends the voucher FULFILLED with `resource`, which may be empty (an answer that
  /// carries nothing but its success); one voucher event; the commitment cleared.
  void fulfil(const std::shared_ptr<RequestServicer>& servicer, std::shared_ptr<TransportModel> resource);

  /// By default an update ends the voucher with the response, a warning or cancellation
  /// with the servicer's warning.
  virtual void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event);
  virtual void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event);

  vorn::Text getPendingRequestsCacheFilePath() const;
  /// Takes the waiting requests for which `drops` holds out of the queue; the file
  /// follows at the next save.
  template <class Predicate>
  void dropPendingRequests(Predicate drops) {
    std::erase_if(pendingRequests_, drops);
  }

  /// A new empty root of a folder tree: depth 0, of this manager's connection.
  std::shared_ptr<Folder> createRootFolder() const;

  /// The cache file `fileName` in the connection's folder [cacheDirectoryPath,
  /// connectionSubdirectory, uuid]; empty without depot, configuration or a uuid that is
  /// one plain path component, and once the manager is retired.
  vorn::Text getConnectionCacheFilePath(std::string_view fileName) const;
  /// The one way a manager writes a cache file: `root` in the cache form (schema version
  /// 0), written whole beside the old file and renamed over it, every write and the
  /// close checked, so that a failure leaves the old file as it was. False without a path
  /// or root, or when the file system refused.
  static bool saveCacheFile(const vorn::Text& path, const std::shared_ptr<TransportModel>& root);
  /// Reads a cache file back; empty when there is no path, no file, or nothing readable.
  static std::shared_ptr<TransportModel> restoreCacheFile(const vorn::Text& path);
  /// Writes the folder tree `root` as the cache file at `path`, inside the cache root
  /// that every manager cache has as its document; fails as saveCacheFile does, and
  /// without a tree.
  static bool saveFolderCacheFile(const vorn::Text& path, const std::shared_ptr<Folder>& root);
  /// The folder tree of the cache file at `path`; empty when restoreCacheFile finds
  /// nothing or the file holds no cache root with a tree.
  static std::shared_ptr<Folder> restoreFolderCacheFile(const vorn::Text& path);
  /// Reads the folder tree of the cache file at `path` into `root`, for a manager that
  /// keeps one tree and an `index` of its folders: true with the tree read, whose index
  /// the caller then rebuilds; false with a fresh root and an empty index when the file
  /// holds no tree; false, changing nothing, without a path.
  bool restoreFolderTree(const vorn::Text& path, std::shared_ptr<Folder>& root,
                         std::map<std::string, std::shared_ptr<Folder>>& index) const;
  void saveForRetry(std::shared_ptr<Request> request);
  /// Keeps several requests for a retry with one write of the file.
  void saveForRetry(const std::vector<std::shared_ptr<Request>>& requests);

private:
  /// BLACKLISTED, NOT_IN_WHITELIST or UNAUTHORIZED (level 2) while the connection is in
  /// that state, as `scheduleServicer` refuses a request of `requestType`; empty otherwise.
  std::shared_ptr<TransportWarning> lockoutRefusal(Depot& depot, int requestType) const;
  /// Ends the servicer's turn on the main thread with a WARNING of `warning`, unsent.
  static void answerRefused(const std::shared_ptr<RequestServicer>& servicer,
                            std::shared_ptr<TransportWarning> warning);

  std::shared_ptr<Connection> connection_;
  std::weak_ptr<Depot> depot_;
  bool retired_ = false;
  std::map<const void*, Commitment> commitments_;
  std::deque<std::shared_ptr<Request>> pendingRequests_;
  /// The last save of the pending requests was refused by the file system.
  bool pendingRequestsUnsaved_ = false;
};

}  // namespace transport
