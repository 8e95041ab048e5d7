#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "vorn/Export.h"
#include "vorn/net/DownloadFile.h"
#include "vorn/net/HttpClientSettings.h"
#include "vorn/net/NetworkDataEvent.h"

using CURL = void;
struct curl_slist;

namespace vorn {

class FileOperations;

/// One HTTP exchange on the client's I/O thread: the libcurl transfer of one request,
/// its answer as it arrives, and the answer event made from it at the end.
///
/// Owned by the client's engine from `start` until the engine takes its answer; used by
/// the I/O thread alone. The easy handle is the engine's; the exchange sets it up and
/// leaves it to the engine to add to and remove from the multi handle.
class VORN_EXPORT HttpExchange {
public:
  using Clock = std::chrono::steady_clock;

  /// A direct download's folders are made with `files`, the operations current when the
  /// request was sent.
  HttpExchange(std::shared_ptr<NetworkDataEvent> request, const HttpClientSettings& settings, FileOperations& files);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  /// Sets `easy` up for the request. False when the request cannot be sent at all; the
  /// failure code (`getFailure`) then says why and the handle must not be added.
  bool prepare(CURL* easy);

  /// Whether the connection has stood without a byte moving for longer than the stall
  /// time-out; marks the exchange timed out when it has.
  bool hasStalled(Clock::time_point now);
  /// When the stall time-out runs out, as of now; `time_point::max()` before the
  /// connection is made.
  Clock::time_point getStallDeadline() const;

  /// Marks the exchange as given up with `code` (cancelled, timed out), unless a failure
  /// is already recorded.
  void fail(int code);
  int getFailure() const { return failure_; }

  /// Ends the exchange with libcurl's result and makes its answer. What was written of an
  /// incomplete download is removed; a complete one (answered 200) waits in
  /// `takeSealableDownload` to be sealed over its target before the answer may go. A
  /// small body has not touched the disk yet: its file is made when it is sealed.
  std::shared_ptr<NetworkDataEvent> finish(int curlResult);
  /// The complete download of a finished exchange, once; an empty file when there is none.
  DownloadFile takeSealableDownload() { return std::move(sealable_); }

  const std::shared_ptr<NetworkDataEvent>& getRequest() const { return request_; }

  /// How the TLS connection of an answer that runs to the close ended, set as the
  /// connection is freed.
  struct TlsCloseWatch {
    bool closed = false;
    bool announced = false;  // the server's close_notify came first
  };

private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onReadBody(char* data, std::size_t size, std::size_t count, void* self);
  static int onSeekBody(void* self, long long offset, int origin);
  static int onConnected(void* self, char* conn_primary_ip, char* conn_local_ip, int conn_primary_port,
                         int conn_local_port);

  void watchTheClose();
  bool writeBody(const char* data, std::size_t length);
  bool writeDownload(const char* data, std::size_t length);
  bool carriesBodyElsewhere() const;
  bool redirectsToAddressWithCredentials() const;
  bool openDownload();
  int completeDownload();
  void setHeaders();
  bool setBody();

  std::shared_ptr<NetworkDataEvent> request_;
  HttpClientSettings settings_;
  FileOperations& files_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  int failure_ = 0;
  bool started_ = false;  // set up for libcurl

  Clock::time_point lastActivity_{};
  bool connected_ = false;
  bool wentSecure_ = false;  // a hop of the redirect chain went over https
  int lastStatus_ = 0;       // of the latest answer of the chain, interim answers included
  long sends_ = 0;           // times the request went out: once per hop, more when libcurl sent it again

  std::FILE* bodyFile_ = nullptr;
  long long bodyFileSize_ = 0;

  std::shared_ptr<HeaderLines> responseHeaders_ = std::make_shared<HeaderLines>();
  long headersHop_ = 0;  // the hop of the redirect chain that the header lines came from
  std::string body_;
  std::size_t headerBytes_ = 0;
  bool bodyStarted_ = false;
  std::shared_ptr<TlsCloseWatch> closeWatch_;  // of an answer over TLS that runs to the close

  bool toFile_ = false;       // the body goes to the direct-download file
  std::string downloadBody_;  // of that file, until it is too large to keep here
  DownloadFile download_;     // while the body arrives, once it went to its file
  DownloadFile sealable_;     // once it is complete
};

}  // namespace vorn
