// The request engine, each figure beside a baseline in the same run:
// - EngineOverRawCurl: 1,000 small exchanges on loopback through servicer, relay and HTTP
//   client, against libcurl's multi interface sending the same requests with the same
//   header lines, four at a time in both ("ratio" is engine time over raw time);
// - ListingOnQueueOverDom: a 20,000-report folder listing read and validated on a
//   connection's queue thread, against the DOM parser's parse of it on a thread of the
//   same kind ("ratio");
// - CancelOpenOperations/N: N operations waiting for a logon, all cancelled until every
//   voucher has ended ("perOperation" should not grow with N);
// - SavePendingLogMessages/N: N log requests kept for retry, saved in one write
//   ("perMessage" should not grow with N).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "TransportDocuments.h"
#include "server/ReportServer.h"
#include "transport/protocol/ProbeManager.h"
#include "transport/protocol/ResponseReader.h"
#include "transport/transport.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/Operation.h"
#include "vorn/system/OperationManager.h"
#include "vorn/system/ResourceManager.h"

namespace {

using namespace transport;
using Clock = std::chrono::steady_clock;

constexpr int EXCHANGES = 1000;
constexpr std::size_t WINDOW = 4;
constexpr int LISTING_REPORTS = 20000;
constexpr int LISTING_VERSION = 2;
constexpr int SCHEMA_VERSION = 8;
constexpr auto PATIENCE = std::chrono::seconds(60);
constexpr const char* USER = "ann";
constexpr const char* PASSWORD = "north-star-7";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::filesystem::path freshFolder(const char* name) {
  std::random_device random;
  auto folder = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

/// A depot with its cache in a fresh folder and one connection to 127.0.0.1:`port`.
struct Engine {
  std::filesystem::path folder = freshFolder("engine-bench");
  std::shared_ptr<Depot> depot;
  std::shared_ptr<Connection> connection;
  std::shared_ptr<enginetest::ProbeManager> probe;

  explicit Engine(int port, bool autoConnect = true) {
    auto configuration = DepotConfiguration::create();
    configuration->cacheDirectoryPath = vorn::makeText(folder.string());
    auto device = DeviceInfo::create();
    device->deviceId = vorn::makeText("bench-device");
    configuration->deviceInfo = device;
    configuration->shouldAutoConnect = autoConnect;
    depot = Depot::create(configuration);
    connection = Connection::create();
    auto server = Server::create();
    server->hostName = vorn::makeText("127.0.0.1");
    server->port = port;
    server->versionId = SCHEMA_VERSION;
    connection->server = server;
    connection->userId = vorn::makeText(USER);
    connection->password = vorn::makeText(PASSWORD);
    connection->uuid = vorn::makeText("bench-connection");
    probe = enginetest::ProbeManager::create(connection, depot);
  }
  ~Engine() {
    probe.reset();
    depot.reset();
    vorn::MainLoop::current().runPending();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

bool waitFor(const std::function<bool()>& done) { return vorn::MainLoop::current().runUntil(done, PATIENCE); }

/// Runs `count` operations made by `start`, at most `WINDOW` open at a time.
void runWindowed(int count, const std::function<std::shared_ptr<Voucher>()>& start) {
  std::vector<std::shared_ptr<Voucher>> open;
  int started = 0;
  while (started < count || !open.empty()) {
    while (started < count && open.size() < WINDOW) {
      open.push_back(start());
      ++started;
    }
    waitFor([&] { return std::any_of(open.begin(), open.end(), [](auto& v) { return v->isCompleted(); }); });
    std::erase_if(open, [](auto& voucher) { return voucher->isCompleted(); });
  }
}

/// The same GET requests through libcurl's multi interface alone.
void runRawCurl(int count, const std::string& url, const std::vector<std::string>& headers) {
  CURLM* multi = curl_multi_init();
  curl_slist* lines = nullptr;
  for (const auto& header : headers) lines = curl_slist_append(lines, header.c_str());
  auto discard = +[](char*, size_t size, size_t count, void*) { return size * count; };
  auto add = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    // The transfer options the engine's client sets too, so that both pay the same.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_multi_add_handle(multi, easy);
  };
  int started = 0, finished = 0, running = 0;
  while (started < count && started < static_cast<int>(WINDOW)) {
    add();
    ++started;
  }
  while (finished < count) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      ++finished;
      if (started < count) {
        add();
        ++started;
      }
    }
    if (finished < count) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_slist_free_all(lines);
  curl_multi_cleanup(multi);
}

void EngineOverRawCurl(benchmark::State& state) {
  sampleserver::ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  sampleserver::ReportServer server(options);
  server.start();
  Engine engine(server.port());
  auto logon = engine.depot->getConnectionManager(engine.connection)->logon();
  if (!waitFor([&] { return logon->isCompleted(); }) || logon->getType() != Voucher::FULFILLED) {
    state.SkipWithError("logon failed");
    return;
  }
  // The raw client sends what the relay sends: the session and the application lines.
  auto relay = engine.depot->getConnectionManager(engine.connection)->getRelay();
  std::vector<std::string> headers{RequestBuilder::CONTENT_TYPE_LINE};
  for (const auto& set : {relay->getCookieHeaders(), relay->getAuthorizationHeaders()})
    if (set)
      for (const auto& line : *set) headers.push_back(*line);
  headers.push_back("TVX-AppName: ");
  headers.push_back("TVX-DeviceId: bench-device");
  headers.push_back("Accept:");
  headers.push_back("Expect:");
  const std::string url = server.origin() + "/QOVTarvenixTransport/velmo/services/getHistory";

  Clock::duration engineTime{}, rawTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    runWindowed(EXCHANGES, [&] { return engine.probe->sendRequest(GetHistoryRequest::create()); });
    auto t1 = Clock::now();
    runRawCurl(EXCHANGES, url, headers);
    auto t2 = Clock::now();
    engineTime += t1 - t0;
    rawTime += t2 - t1;
    server.clearLog();
  }
  state.counters["ratio"] = seconds(engineTime) / seconds(rawTime);
  state.counters["engineMs"] = 1000 * seconds(engineTime) / static_cast<double>(state.iterations());
  state.counters["rawMs"] = 1000 * seconds(rawTime) / static_cast<double>(state.iterations());
}

/// A piece of work on a queue thread that tells when it is done.
class Job : public vorn::Operation {
public:
  explicit Job(std::function<void()> work) : work_(std::move(work)) {}
  void run() override {
    work_();
    done_.set_value();
  }
  std::future<void> done() { return done_.get_future(); }
  unsigned getWrapperTypeId() const override { return 0; }

private:
  std::function<void()> work_;
  std::promise<void> done_;
};

Clock::duration timeOnQueue(vorn::OperationManager& queue, std::function<void()> work) {
  auto job = std::make_shared<Job>(std::move(work));
  auto done = job->done();
  auto t0 = Clock::now();
  queue.addOperation(job);
  done.wait();
  return Clock::now() - t0;
}

void ListingOnQueueOverDom(benchmark::State& state) {
  static const std::string listing = bench_documents::folderListing(LISTING_REPORTS);
  auto queue = vorn::ResourceManager::getSharedInstance()->createOperationManager();
  Clock::duration engineTime{}, domTime{};
  bool valid = true;
  for (auto _ : state) {
    domTime += timeOnQueue(*queue, [&] {
      pugi::xml_document dom;
      benchmark::DoNotOptimize(
          dom.load_buffer(listing.data(), listing.size(), pugi::parse_default, pugi::encoding_utf8));
    });
    engineTime += timeOnQueue(*queue, [&] {
      ResponseReader::Result read = ResponseReader::read(listing, LISTING_VERSION);
      valid = valid && read.response && !read.warning;
      benchmark::DoNotOptimize(read);
    });
  }
  if (!valid) state.SkipWithError("the listing did not read as a valid response");
  state.counters["ratio"] = seconds(engineTime) / seconds(domTime);
  state.counters["bytes"] = static_cast<double>(listing.size());
}

void CancelOpenOperations(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // Port 9 is never contacted: without auto-connect the requests wait for a logon.
  Engine engine(9, false);
  auto relay = engine.depot->getConnectionManager(engine.connection)->getRelay();
  Clock::duration cancelling{};
  for (auto _ : state) {
    std::vector<std::shared_ptr<Voucher>> open;
    open.reserve(count);
    for (std::size_t i = 0; i < count; ++i) open.push_back(engine.probe->sendRequest(GetHistoryRequest::create()));
    waitFor([&] { return relay->getOrdinaryQueueLength() == count; });
    auto t0 = Clock::now();
    for (auto& voucher : open) voucher->cancel();
    // They end in order; the mark moves on, so that asking costs nothing per round.
    std::size_t ended = 0;
    waitFor([&] {
      while (ended < open.size() && open[ended]->isCompleted()) ++ended;
      return ended == open.size();
    });
    cancelling += Clock::now() - t0;
  }
  state.counters["perOperationUs"] =
      1e6 * seconds(cancelling) / static_cast<double>(state.iterations() * static_cast<std::int64_t>(count));
}

void SavePendingLogMessages(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Engine engine(9, false);
  std::vector<std::shared_ptr<Request>> requests;
  for (std::size_t i = 0; i < count; ++i) {
    auto message = LogMessage::create();
    message->message = vorn::makeText("MOD,2026-03-01T08:00:00Z,report,/Sales/Q" + std::to_string(i) + ",opened");
    auto request = LogMessagesRequest::create();
    request->messages.setFromVector(std::make_shared<std::vector<std::shared_ptr<LogMessage>>>(1, message));
    requests.push_back(request);
  }
  engine.probe->saveForRetry(requests);
  Clock::duration saving{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(engine.probe->savePendingRequests());
    saving += Clock::now() - t0;
  }
  state.counters["perMessageUs"] =
      1e6 * seconds(saving) / static_cast<double>(state.iterations() * static_cast<std::int64_t>(count));
}

}  // namespace

BENCHMARK(EngineOverRawCurl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ListingOnQueueOverDom)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CancelOpenOperations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SavePendingLogMessages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
