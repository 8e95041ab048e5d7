#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "vorn/Export.h"
#include "vorn/net/HttpClientSettings.h"
#include "vorn/net/NetworkDataEvent.h"

namespace vorn {

class MainLoop;

/// The asynchronous HTTP client: sends request events and hands their answers to a main
/// loop.
///
/// All exchanges of a client run on one I/O thread of its own, started with the first
/// exchange, which keeps connections open for reuse (HTTP keep-alive; closed on exec, so
/// that a program the host starts holds none of them) and accepts gzip.
/// A direct download is written to a hidden file beside its target; once its body is
/// whole, a few sealing threads sync it and rename it over the target, so that the disk
/// never holds up the other transfers. A small body (up to a few hundred KiB) waits in
/// memory and the sealing thread makes and writes its file in one go, so that the I/O
/// thread does no disk work for it; a larger one goes to its file as it arrives. Its
/// answer goes only after the rename; the file that the target named before is freed
/// after the answer. A request that leaves the sync to its caller
/// (`NetworkDataEvent::setSyncsDirectDownload`) is renamed by them without the sync. A
/// direct download's folders are made, and its file synced, with the `FileOperations`
/// current when its request was sent: they must outlive its seal.
/// The process normally has one client, the resource manager's
/// (`ResourceManager::processAsynchronousRequest`); a test or a benchmark may make one of
/// its own.
///
/// What goes on the wire: the request's verb, URL and header lines as they stand, with
/// no "Accept" line of the client's own and no "Expect: 100-continue"; the body text or
/// the body file, and "Content-Length: 0" on a POST or PUT without a body. The client
/// keeps no cookies. Only http and https are spoken, for requests and for redirects;
/// certificates and host names are always checked; at most
/// `HttpClientSettings::MAX_REDIRECTS` redirects are followed, and after a hop over https
/// none goes over http (also when the chain began with http); a redirect to another scheme, host or port leaves the
/// request's "Authorization" and "Cookie" lines behind, and a 307 or 308 that would send the body again is followed
/// only within the request's origin (else `UNSUPPORTED_URL`). Nothing of an exchange is logged.
///
/// Every request sent gets exactly one answer, a `NetworkDataEvent::RESPONSE` made with
/// the request's `createResponse`, delivered on the loop's thread (posted, so never
/// during `send`) with `deliverResponse`. The answer carries the final URL (after
/// redirects), the direct-download path of the request, the response code, the header
/// lines of the final answer and, unless the body went to a file, its body. Failures come
/// as the negative codes of `HttpFailureCode`.
///
/// Thread-safe: any thread may send, cancel or change the settings. The loop must
/// outlive the client.
class VORN_EXPORT HttpClient {
public:
  explicit HttpClient(MainLoop& loop);
  /// Gives up every exchange still running, answering each `HttpFailureCode::CANCELLED`
  /// on the loop, seals the downloads already whole, and stops its threads before it
  /// returns.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Applies to exchanges sent from now on.
  void setSettings(const HttpClientSettings& settings);
  HttpClientSettings getSettings() const;

  /// Starts the exchange of `request`. An empty handle is ignored. A request that is
  /// sent again while its first exchange runs gets a second exchange and a second answer.
  void send(std::shared_ptr<NetworkDataEvent> request);

  /// Gives up the exchanges of `request` that still run: each is answered
  /// `HttpFailureCode::CANCELLED` instead, once. An exchange whose answer is already on
  /// its way to the loop, or whose download is whole and being sealed, keeps that
  /// answer; cancelling a request that is not in flight does nothing.
  void cancel(const std::shared_ptr<NetworkDataEvent>& request);

  /// Cancels each of `requests` as `cancel` does, and returns only once none of their
  /// exchanges writes a file any more: for one whose owner is going and would neither take
  /// its file in nor remove it. A download that is whole but not yet in place is given up
  /// as well (answered `HttpFailureCode::CANCELLED`, its file and the folders it made
  /// removed before this returns, also while its sealing thread still syncs it); one
  /// whose file is being renamed into place, or a small one kept in memory whose file is
  /// being made, is waited for. Waits for the I/O thread to take the cancels up, which
  /// costs it no more than a turn of its loop.
  void cancelAndSettle(std::span<const std::shared_ptr<NetworkDataEvent>> requests);

  /// Gives up and seals as the destructor does, and stops the threads, leaving the client
  /// in place: a later send is answered `HttpFailureCode::CANCELLED` (posted, as every
  /// answer), a cancel does nothing. For the end of the process, where objects still to go
  /// may call the client as they go. Once; later calls do nothing.
  void stop();

  /// How many exchanges have been sent and not yet answered (answers on their way to the
  /// loop count as answered, downloads being sealed do not).
  std::size_t getExchangesInFlight() const;

private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace vorn
