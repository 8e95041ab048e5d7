// 1,000 small exchanges on loopback, one after the other, through the HTTP client (its
// I/O thread, the answer posted to a main loop and dispatched to a listener) beside raw
// libcurl multi doing the same requests on one thread. ClientOverRawMulti gives the
// ratio of the two; the aim is at most 1.5.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "net/LoopbackServer.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpClient.h"
#include "vorn/system/MainLoop.h"

namespace {

using namespace std::chrono_literals;

// Both sides run this many exchanges per call, and the benchmarks multiply their iterations by it,
// so 5 iterations count as 5,000 items and the rate reads as exchanges per second.
constexpr int EXCHANGES = 1000;
constexpr auto ANSWER_WAIT = 30s;
// An upper limit only: the poll returns earlier when a socket has something to do.
constexpr int POLL_WAIT_MS = 1000;
constexpr char SMALL_ANSWER[] = "<ok returnCode=\"0\"/>";

testsupport::LoopbackServer& server() {
  static testsupport::LoopbackServer instance;
  // Initialised once, on the first call, so the route is in place before the server starts and
  // later calls go straight to the return.
  static const bool started = [] {
    instance.onGet("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(SMALL_ANSWER, "application/xml");
    });
    instance.start();
    return true;
  }();
  (void)started;
  return instance;
}

// libcurl takes a return value other than size * count as a write error and ends the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

/// The same requests on raw libcurl multi: one easy handle, reused, driven on this thread.
class RawMulti {
public:
  RawMulti() : multi_(curl_multi_init()), easy_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Content-Type: application/xml; charset=utf-8");
    // A header name with nothing after the colon tells libcurl to leave out the header it would
    // otherwise add itself.
    headers_ = curl_slist_append(headers_, "Accept:");
    headers_ = curl_slist_append(headers_, "Expect:");
  }
  // The easy handle goes before the multi handle, as libcurl asks; run() has already detached it.
  ~RawMulti() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }

  std::size_t run(const std::string& url) {
    std::size_t bytes = 0;
    for (int i = 0; i < EXCHANGES; ++i) {
      std::string body;
      curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
      curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
      curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &appendBody);
      // Set anew each round because body is a new local string; the handle is detached below
      // before that string dies.
      curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body);
      curl_multi_add_handle(multi_, easy_);
      // Starts at 1 so that the transfer is driven at least once.
      int running = 1;
      while (running > 0) {
        curl_multi_perform(multi_, &running);
        // Skipped once nothing is running, since a poll with no activity would sit out its whole
        // timeout.
        if (running > 0) curl_multi_poll(multi_, nullptr, 0, POLL_WAIT_MS, nullptr);
      }
      int left = 0;
      while (curl_multi_info_read(multi_, &left) != nullptr) {
      }
      // A finished easy handle has to be removed and added again to start another transfer. The
      // multi handle lives on and keeps its connections for reuse.
      curl_multi_remove_handle(multi_, easy_);
      bytes += body.size();
    }
    return bytes;
  }

private:
  CURLM* multi_;
  CURL* easy_;
  curl_slist* headers_ = nullptr;
};

// answers is what the wait in throughClient watches, so it is raised last, after the bytes are
// added.
struct Counter {
  void onResponse(std::shared_ptr<vorn::PortableEvent> event) {
    auto answer = std::static_pointer_cast<vorn::NetworkDataEvent>(event);
    bytes += vorn::textView(answer->getContent()).size();
    ++answers;
  }
  std::size_t bytes = 0;
  int answers = 0;
};

/// The same requests through the client, each waited for on the loop before the next.
std::size_t throughClient(vorn::HttpClient& client, vorn::MainLoop& loop, const std::string& url) {
  // New for each call, so answers starts at 0 and can be compared with the loop index.
  auto counter = std::make_shared<Counter>();
  auto headers = std::make_shared<vorn::HeaderLines>(
      vorn::HeaderLines{vorn::makeText("Content-Type: application/xml; charset=utf-8")});
  auto address = vorn::URL::create(url);
  for (int i = 0; i < EXCHANGES; ++i) {
    auto request = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
    request->setURL(address);
    request->setHeaders(headers);
    request->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                              vorn::EventCallback<Counter>::create(counter, &Counter::onResponse));
    client.send(request);
    // Holds the exchanges to one at a time: with i at 0 it waits for the first answer, with i at
    // 999 for the thousandth.
    loop.runUntil([&] { return counter->answers > i; }, ANSWER_WAIT);
  }
  return counter->bytes;
}

void RawMultiAlone(benchmark::State& state) {
  const std::string url = server().url("/small");
  // Built outside the timed loop, so handle setup is not measured and connections can carry over
  // between iterations.
  RawMulti raw;
  for (auto _ : state) benchmark::DoNotOptimize(raw.run(url));
  state.SetItemsProcessed(state.iterations() * EXCHANGES);
}

void ClientAlone(benchmark::State& state) {
  const std::string url = server().url("/small");
  // Declared before the client that is given it, so it is destroyed after the client.
  vorn::MainLoop loop;
  vorn::HttpClient client(loop);
  for (auto _ : state) benchmark::DoNotOptimize(throughClient(client, loop, url));
  state.SetItemsProcessed(state.iterations() * EXCHANGES);
}

// The counter is the client's time over raw multi's, the two taking turns.
void ClientOverRawMulti(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string url = server().url("/small");
  RawMulti raw;
  vorn::MainLoop loop;
  vorn::HttpClient client(loop);
  Clock::duration baseline{};
  Clock::duration measured{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(raw.run(url));
    // One reading ends the raw run and starts the client's, so no time falls between the two.
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(throughClient(client, loop, url));
    auto t2 = Clock::now();
    baseline += t1 - t0;
    measured += t2 - t1;
  }
  // A ratio of sums, not a mean of ratios: 200 ms of raw runs against 260 ms through the client
  // gives 1.3.
  state.counters["ratio"] =
      std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(baseline).count();
}

BENCHMARK(RawMultiAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientOverRawMulti)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
