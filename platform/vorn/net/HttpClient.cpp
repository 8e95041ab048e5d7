#include "vorn/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vorn/net/DownloadSealer.h"
#include "vorn/net/HttpExchange.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"

namespace vorn {

namespace {

/// How long the I/O thread waits at most when nothing is due; a send or cancel wakes it
/// at once, so this only bounds the wait.
constexpr int IDLE_WAIT_MS = 1000;
/// Easy handles kept for reuse; each keeps its resolved names and buffers.
constexpr std::size_t SPARE_HANDLES = 16;
/// Idle connections kept for reuse, over every server. Left to itself, libcurl keeps four
/// for each transfer on the multi handle, so with one transfer at a time a host that has
/// spoken to a few servers loses the connection to its own: when a fifth goes idle, the
/// one unused longest is closed, counted in whole milliseconds, which may be the one that
/// has just carried an answer. libcurl drops the idle ones whose servers have closed them
/// as a transfer starts, at most once a second.
constexpr long KEPT_CONNECTIONS = 32;

void initializeLibcurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

/// The I/O thread and what it shares with the threads that send. Sends and cancels wait
/// in `commands` under the mutex, in the order they were made, so that a cancel touches
/// only the exchanges sent before it; the exchanges, the multi handle's transfers and the
/// spare handles belong to the I/O thread alone. Complete downloads go to the sealer,
/// whose threads answer them once they are on the disk.
class HttpClient::Engine {
public:
  explicit Engine(MainLoop& loop) : loop_(loop), sealer_(std::make_unique<DownloadSealer>()) {
    initializeLibcurlOnce();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, KEPT_CONNECTIONS);
  }

  ~Engine() {
    stop();
    for (CURL* easy : spare_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
  }

  void stop() {
    std::deque<Command> unstarted;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    taken_.notify_all();
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    sealer_.reset();  // answers the downloads it still seals
    {
      std::lock_guard lock(mutex_);
      unstarted.swap(commands_);
    }
    // Requests that came while no thread ran are answered here.
    for (auto& command : unstarted)
      if (!command.isCancel) answer(command.request, failedAnswer(command.request, HttpFailureCode::CANCELLED));
  }

  void setSettings(const HttpClientSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }

  HttpClientSettings getSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

  void send(std::shared_ptr<NetworkDataEvent> request) {
    std::deque<Command> unsent;
    int unsentCode = HttpFailureCode::NETWORK_CONNECTION_LOST;
    {
      std::lock_guard lock(mutex_);
      inFlight_.fetch_add(1, std::memory_order_relaxed);
      if (stopping_) {
        // A stopped client starts nothing more: the request is answered as a given-up one.
        unsent.push_back({std::move(request), false, nullptr});
        unsentCode = HttpFailureCode::CANCELLED;
      } else {
        commands_.push_back({std::move(request), false, &FileOperations::current()});
        ++issued_;
        if (!thread_.joinable()) {
          try {
            thread_ = std::thread([this] { serve(); });
          } catch (const std::system_error&) {
            // The system has no thread to spare: what waits for the I/O thread fails as an
            // exchange that cannot be sent, and the next send tries again.
            unsent.swap(commands_);
          }
        }
      }
    }
    for (auto& command : unsent)
      if (!command.isCancel) answer(command.request, failedAnswer(command.request, unsentCode));
    if (unsent.empty()) curl_multi_wakeup(multi_);
  }

  void cancel(const std::shared_ptr<NetworkDataEvent>& request) {
    {
      std::lock_guard lock(mutex_);
      // A stopped client has answered everything; no thread would take the command, which
      // would keep the request for the rest of the process.
      if (stopping_) return;
      commands_.push_back({request, true, nullptr});
      ++issued_;
    }
    curl_multi_wakeup(multi_);
  }

  void cancelAndSettle(std::span<const std::shared_ptr<NetworkDataEvent>> requests) {
    std::uint64_t mine = 0;
    bool running = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (const auto& request : requests) {
        if (!request) continue;
        commands_.push_back({request, true, nullptr});
        ++issued_;
      }
      mine = issued_;
      running = thread_.joinable();
    }
    curl_multi_wakeup(multi_);
    // Once the I/O thread has taken the cancels up, no exchange of the requests runs there
    // any more: each was given up, or had its whole download handed to the sealer, with a
    // gate that is found here.
    std::vector<std::shared_ptr<SealGate>> gates;
    {
      std::unique_lock lock(mutex_);
      if (running) taken_.wait(lock, [&] { return takenCommands_ >= mine || stopping_; });
      for (const auto& request : requests) {
        const auto [first, last] = sealing_.equal_range(request.get());
        for (auto at = first; at != last; ++at) gates.push_back(at->second);
      }
    }
    // A seal renaming its file, or making a small one, holds its gate: this waits for
    // that, and any later seal makes and puts nothing in place. A large file that is not
    // in place goes here, with the folders it made, rather than later on a sealing thread.
    for (const auto& gate : gates) gate->withdraw();
  }

  std::size_t getExchangesInFlight() const { return inFlight_.load(std::memory_order_relaxed); }

private:
  /// A send or a cancel of `request`, as a caller made it. A send keeps the file
  /// operations current when it was made, so that a test's replacement covers exactly
  /// the files of the requests it sent.
  struct Command {
    std::shared_ptr<NetworkDataEvent> request;
    bool isCancel;
    FileOperations* files;
  };

  void serve() {
    for (;;) {
      std::deque<Command> commands;
      HttpClientSettings settings;
      bool stopping = false;
      std::uint64_t taking = 0;
      {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        settings = settings_;
        stopping = stopping_;
        taking = issued_;
      }
      for (auto& command : commands) {
        if (command.isCancel)
          cancelExchangesOf(command.request.get());
        else
          start(std::move(command.request), settings, *command.files);
      }
      if (!commands.empty()) {
        {
          std::lock_guard lock(mutex_);
          takenCommands_ = taking;
        }
        taken_.notify_all();
      }
      if (stopping) {
        cancelAll();
        return;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      collectFinished();
      expireStalled();
      curl_multi_poll(multi_, nullptr, 0, nextWaitMs(), nullptr);
    }
  }

  void start(std::shared_ptr<NetworkDataEvent> request, const HttpClientSettings& settings, FileOperations& files) {
    auto exchange = std::make_unique<HttpExchange>(std::move(request), settings, files);
    CURL* easy = takeHandle();
    if (!exchange->prepare(easy)) {
      answer(exchange->getRequest(), exchange->finish(CURLE_OK));
      giveBackHandle(easy);
      return;
    }
    curl_multi_add_handle(multi_, easy);
    exchanges_.emplace(easy, std::move(exchange));
  }

  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      end(message->easy_handle, message->data.result);
    }
  }

  void expireStalled() {
    const auto now = HttpExchange::Clock::now();
    std::vector<CURL*> stalled;
    for (auto& [easy, exchange] : exchanges_)
      if (exchange->hasStalled(now)) stalled.push_back(easy);
    for (CURL* easy : stalled) end(easy, CURLE_OK);
  }

  void cancelExchangesOf(const NetworkDataEvent* request) {
    std::vector<CURL*> matching;
    for (auto& [easy, exchange] : exchanges_)
      if (exchange->getRequest().get() == request) matching.push_back(easy);
    for (CURL* easy : matching) {
      exchanges_.at(easy)->fail(HttpFailureCode::CANCELLED);
      end(easy, CURLE_OK);
    }
  }

  void cancelAll() {
    while (!exchanges_.empty()) {
      auto& [easy, exchange] = *exchanges_.begin();
      exchange->fail(HttpFailureCode::CANCELLED);
      end(easy, CURLE_OK);
    }
  }

  /// Takes the transfer off the multi handle and answers its request; a complete
  /// download is answered once the sealer has put it in place.
  void end(CURL* easy, CURLcode result) {
    auto found = exchanges_.find(easy);
    if (found == exchanges_.end()) return;
    std::unique_ptr<HttpExchange> exchange = std::move(found->second);
    exchanges_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    std::shared_ptr<NetworkDataEvent> response = exchange->finish(result);
    DownloadFile download = exchange->takeSealableDownload();
    std::shared_ptr<NetworkDataEvent> request = exchange->getRequest();
    exchange.reset();
    giveBackHandle(easy);
    if (!download.isSealable()) {
      answer(std::move(request), std::move(response));
      return;
    }
    // Also a download that is not synced goes to the sealer: closing it and renaming it
    // over an older file may wait for the disk, which would hold up every transfer here.
    // The sealer's call takes this thread's references along, so the request and its
    // listeners are never let go here, on the I/O thread, after the answer went.
    // Its gate is found by a settling cancel from the moment the exchange is gone from
    // here, so that such a cancel can still withdraw it, and remove its file.
    const bool syncs = request->getSyncsDirectDownload();
    auto gate = std::make_shared<SealGate>();
    download.entrustTo(*gate);
    {
      std::lock_guard lock(mutex_);
      sealing_.emplace(request.get(), gate);
    }
    sealer_->seal(
        std::move(download), syncs,
        [this, request = std::move(request), response = std::move(response), gate](bool sealed) mutable {
          forgetGate(request.get(), gate);
          if (!sealed) {
            std::lock_guard lock(gate->mutex);
            response->setResponseCode(gate->withdrawn ? HttpFailureCode::CANCELLED
                                                      : HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
          }
          answer(std::move(request), std::move(response));
        },
        gate);
  }

  void forgetGate(const NetworkDataEvent* request, const std::shared_ptr<SealGate>& gate) {
    std::lock_guard lock(mutex_);
    const auto [first, last] = sealing_.equal_range(request);
    for (auto at = first; at != last; ++at)
      if (at->second == gate) {
        sealing_.erase(at);
        return;
      }
  }

  int nextWaitMs() const {
    long curlWait = -1;
    curl_multi_timeout(multi_, &curlWait);
    long wait = curlWait < 0 ? IDLE_WAIT_MS : std::min<long>(curlWait, IDLE_WAIT_MS);
    const auto now = HttpExchange::Clock::now();
    for (const auto& [easy, exchange] : exchanges_) {
      const auto deadline = exchange->getStallDeadline();
      if (deadline == HttpExchange::Clock::time_point::max()) continue;
      auto untilStall = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      wait = std::min<long>(wait, std::max<long>(0, static_cast<long>(untilStall)));
    }
    return static_cast<int>(wait);
  }

  CURL* takeHandle() {
    if (spare_.empty()) return curl_easy_init();
    CURL* easy = spare_.back();
    spare_.pop_back();
    return easy;
  }

  void giveBackHandle(CURL* easy) {
    if (spare_.size() >= SPARE_HANDLES) {
      curl_easy_cleanup(easy);
      return;
    }
    curl_easy_reset(easy);
    spare_.push_back(easy);
  }

  std::shared_ptr<NetworkDataEvent> failedAnswer(const std::shared_ptr<NetworkDataEvent>& request, int code) {
    auto response = request->createResponse();
    response->setURL(request->getURL());
    response->setDirectDownloadPath(request->getDirectDownloadPath());
    response->setResponseCode(code);
    return response;
  }

  void answer(std::shared_ptr<NetworkDataEvent> request, std::shared_ptr<NetworkDataEvent> response) {
    inFlight_.fetch_sub(1, std::memory_order_relaxed);
    loop_.post([request = std::move(request), response = std::move(response)]() mutable {
      request->deliverResponse(std::move(response));
    });
  }

  MainLoop& loop_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::atomic<std::size_t> inFlight_{0};

  mutable std::mutex mutex_;
  HttpClientSettings settings_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  /// Commands handed in, and how many of them the I/O thread has taken up, which
  /// `taken_` announces.
  std::uint64_t issued_ = 0;
  std::uint64_t takenCommands_ = 0;
  std::condition_variable taken_;
  /// The gates of the downloads in the sealer, by request.
  std::unordered_multimap<const NetworkDataEvent*, std::shared_ptr<SealGate>> sealing_;

  std::unordered_map<CURL*, std::unique_ptr<HttpExchange>> exchanges_;
  std::vector<CURL*> spare_;
  std::unique_ptr<DownloadSealer> sealer_;
};

HttpClient::HttpClient(MainLoop& loop) : engine_(std::make_unique<Engine>(loop)) {}
HttpClient::~HttpClient() = default;

void HttpClient::setSettings(const HttpClientSettings& settings) { engine_->setSettings(settings); }
HttpClientSettings HttpClient::getSettings() const { return engine_->getSettings(); }

void HttpClient::send(std::shared_ptr<NetworkDataEvent> request) {
  if (request) engine_->send(std::move(request));
}

void HttpClient::cancel(const std::shared_ptr<NetworkDataEvent>& request) {
  if (request) engine_->cancel(request);
}

void HttpClient::cancelAndSettle(std::span<const std::shared_ptr<NetworkDataEvent>> requests) {
  engine_->cancelAndSettle(requests);
}

void HttpClient::stop() { engine_->stop(); }

std::size_t HttpClient::getExchangesInFlight() const { return engine_->getExchangesInFlight(); }

}  // namespace vorn
