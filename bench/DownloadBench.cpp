// Report downloads against the sample server in this process.
//
// - DownloadsOverRawCurl: 1,000 assets of 64 KiB of one report through the download
//   manager (relay, HTTP client, files written beside their target and renamed over it,
//   counters, voucher events) beside raw libcurl multi fetching the same URLs into plain
//   files with the same parallelism (5 at a time), as a user's program would. The counter
//   "ratio" is the manager's time to the report's end (every file in place) over raw
//   libcurl's; the aim is at most 1.3. "durable_ms" is the manager's time until the
//   download's activity has ended: its files synced in one group on the depot's writer
//   thread and the depot's data written. "ratio_to_synced" is the report's end over raw
//   libcurl that also syncs each file, and "sync_ms" the mean time to write and sync one
//   new file of 64 KiB here and now. "main_busy_ms" is the time the main loop spent in
//   its turns during the manager's run, "files_ms" the manager's time until the last
//   file's answer (the rest, to "manager_ms", is the wait for the sync of the last files).
// - LongestMainLoopTask: 200 MB in 40 assets of 5 MB; "longest_ms" is the longest single
//   turn of the main loop while they arrive and until the download's activity has ended
//   (each turn delivers what waited, so a turn bounds every task in it). The aim is below
//   10 ms, so that a host's interface never stalls. "longest_before_end_ms" leaves out
//   the turns from the report's end on, where the depot's data is written at once as its
//   last activity ends (its files already synced on the writer thread); "one_commit_ms"
//   is one such write beside it. The progress written while files arrive goes to the
//   depot's writer thread.
// - FoldLinearity: a package of 1,000 and one of 5,000 assets fetched and folded into
//   subscribed reports through the report manager; "ratio" is 5 for a fold that grows
//   linearly.
//
// Measured on a shared machine (15 cores, load 15 to 20), three runs each, the version
// before the sealing threads and the writer thread beside the one that synced each file
// before its answer, run in turn:
//   DownloadsOverRawCurl ratio  before 3.9, 5.4, 4.6   then 3.1, 3.1, 3.2 (sync_ms 0.5-0.8;
//                                                       ratio_to_synced 1.1, 1.1, 1.4)
//   LongestMainLoopTask ms      before 3.4, 245, 16    then 3.2, 3.3, 7.2
//                                                       (before the end 0.6, 0.5, 7.2)
//   FoldLinearity ratio         before 4.6, 3.9, 4.7   then 4.6, 4.3, 4.4
// With the files synced in one group on the depot's writer thread (load 19 to 20):
//   DownloadsOverRawCurl ratio  1.56, 1.80, 2.97 (raw_ms 1180, 465, 723; durable_ms 3902,
//                               1012, 3706; main_busy_ms 119, 83, 141; sync_ms 0.6-4.0)
//   LongestMainLoopTask ms      10.3, 11.0, 11.9 (before the end 10.2, 11.0, 9.9)
// With the group sync waited for on 16 threads, files synced in the background at most
// five times a second, and unsynced files renamed on the sealing threads after their
// writing was started; baseline with CURLOPT_NOSIGNAL as the manager's client (load 8 to
// 12, beside the version before, run in turn):
//   DownloadsOverRawCurl ratio  before 2.13, 1.46, 2.20 (raw_ms 363, 979, 346)
//                               then   1.85, 1.75, 1.72 (raw_ms 309, 423, 418; files_ms
//                                      524, 705, 692; manager_ms 573, 740, 717)
//   LongestMainLoopTask ms      before 1.8, 2.1, 1.8   then 1.9, 973, 1.8 (973 with a
//                               plain commit beside it of 1573 ms: the disk stalled)
//   FoldLinearity ratio         before 3.98, 3.93, 4.04   then 4.28, 5.27, 4.49
// With the old file that a rename replaces held open across it and freed after the answer,
// and bodies of up to 256 KiB written by the sealing threads instead of the I/O thread
// (busy for about 70 % of the download, its file work about 200 us of each asset, the
// file's creation about 110 us of that, so that a new request waited about 300 us for
// it), and from the fourth run on the copies of a growing body spared (load 9 to 21,
// beside the version before, run in turn; both pay for freeing each old file, raw
// libcurl in its open, the manager off the way of the transfers):
//   DownloadsOverRawCurl ratio  before 1.26, 1.41, 1.46, 1.72, 1.42 (raw_ms 368, 634, 325,
//                                      319, 301; files_ms 450, 863, 454, 527, 400)
//                               then   1.07, 0.96, 0.82, 1.02, 1.56, 1.00, 0.98, 0.98
//                                      (raw_ms 333, 336, 293, 308, 376, 312, 297, 308;
//                                      files_ms 336, 283, 177, 280, 546, 282, 267, 261;
//                                      1.56 with main_busy_ms 133 against 84 to 101)
//   LongestMainLoopTask ms      before 2.1, 12.4, 2.0, 12.1, 2.3   then 4.0, 2.6, 2.7,
//                                      3.5, 9.8
//   FoldLinearity ratio         before 4.39, 4.72, 4.04, 4.16, 4.61   then 4.03, 4.46,
//                                      4.33, 3.98, 4.58

#include <curl/curl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "server/ReportServer.h"
#include "transport/transport.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/PasswordStore.h"

namespace {

using namespace std::chrono_literals;
using namespace transport;
using Clock = std::chrono::steady_clock;

constexpr int SMALL_ASSETS = 1000;
constexpr std::size_t SMALL_SIZE = 64 * 1024;
constexpr int LARGE_ASSETS = 40;
constexpr std::size_t LARGE_SIZE = 5 * 1000 * 1000;
constexpr int PARALLEL = 5;
constexpr int SYNC_SAMPLES = 50;
constexpr auto PATIENCE = 300s;
constexpr int POLL_WAIT_MS = 1000;
constexpr const char* USER = "ann";
constexpr const char* PASSWORD = "north-star-7";

/// The sample server, a depot over a temporary folder and one logged-on connection.
class Setup {
public:
  /// With `persistent`, the depot's data is written as in a host, so that the commits of
  /// a download count.
  explicit Setup(bool persistent) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("download-bench-" + std::to_string(random()));
    sampleserver::ReportServer::Options options;
    options.root = SAMPLE_SERVER_ROOT;
    server = std::make_unique<sampleserver::ReportServer>(options);
    server->start();
    auto configuration = DepotConfiguration::create();
    configuration->cacheDirectoryPath = vorn::makeText((root_ / "cache").string());
    if (persistent) configuration->persistentStorageDirectoryPath = vorn::makeText((root_ / "data").string());
    configuration->shouldPerformPeriodicDeviceChecks = false;
    configuration->shouldPerformPeriodicReportUpdateChecks = false;
    auto device = DeviceInfo::create();
    device->deviceId = vorn::makeText("bench-device");
    configuration->deviceInfo = device;
    depot = Depot::create(configuration);
    connection = Connection::create();
    auto address = Server::create();
    address->hostName = vorn::makeText("127.0.0.1");
    address->port = server->port();
    address->versionId = server->schemaVersion();
    auto meta = ServerConfig::create();
    meta->transportServicesVersion = vorn::makeText("7.3");
    address->meta = meta;
    connection->server = address;
    connection->userId = vorn::makeText(USER);
    connection->password = vorn::makeText(PASSWORD);
    (void)depot->addConnection(connection);
    auto logon = depot->getConnectionManager(connection)->logon();
    vorn::MainLoop::current().runUntil([&] { return logon->isCompleted(); }, PATIENCE);
  }
  ~Setup() {
    depot.reset();
    vorn::MainLoop::current().runPending();
    server->stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  /// A report of the server's generated report at `location`, its assets not yet fetched.
  std::shared_ptr<Report> report(const std::string& location, int count, std::size_t size) {
    server->addGeneratedReport(location, count, size);
    auto made = Report::create();
    made->connection = connection;
    made->uuid = vorn::makeText("bench" + std::to_string(++reports_));
    auto assets = std::make_shared<std::vector<std::shared_ptr<ReportAsset>>>();
    for (int at = 1; at <= count; ++at) {
      const std::string name = "asset-" + std::to_string(at) + ".csv";
      auto url = ReportAssetURL::create();
      url->name = vorn::makeText(name);
      url->contentKey = vorn::makeText(server->contentKey(location, name));
      url->urlString = vorn::makeText(server->assetPath(location, name));
      auto asset = ReportAsset::create();
      asset->url = url;
      assets->push_back(asset);
      urls.push_back(server->origin() + server->assetPath(location, name));
    }
    auto status = DownloadStatus::create();
    status->assets.setFromVector(assets);
    made->downloadStatus = status;
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText(location);
    made->meta = meta;
    (void)depot->addReportToCache(made);
    return made;
  }

  /// Lets every file of the report be fetched again at the next start.
  static void forget(const std::shared_ptr<Report>& report) {
    for (const auto& asset : *report->downloadStatus.get()->assets.get()) asset->localPath = vorn::Text();
  }

  std::string token() const { return *depot->getConnectionManager(connection)->getRelay()->getSessionToken(); }
  std::filesystem::path folder(const std::string& name) const { return root_ / name; }

  std::unique_ptr<sampleserver::ReportServer> server;
  std::shared_ptr<Depot> depot;
  std::shared_ptr<Connection> connection;
  std::vector<std::string> urls;

private:
  std::filesystem::path root_;
  int reports_ = 0;
};

void keepPasswordsInMemory() {
  static vorn::MemoryPasswordStore passwords;
  static vorn::ScopedPasswordStore passwordScope{passwords};
}

Setup& setup() {
  keepPasswordsInMemory();
  static Setup instance(true);
  return instance;
}

/// For the fold alone: a depot that writes no data, so that the figure is the fold's.
Setup& foldSetup() {
  keepPasswordsInMemory();
  static Setup instance(false);
  return instance;
}

struct ReportEnd {
  bool ended = false;
  /// When the latest file's answer came.
  Clock::time_point lastFile{};
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    auto voucherEvent = std::dynamic_pointer_cast<VoucherEvent>(event);
    if (!voucherEvent) return;
    if (std::dynamic_pointer_cast<Report>(voucherEvent->getRequestedResource()))
      ended = true;
    else if (std::dynamic_pointer_cast<ReportAsset>(voucherEvent->getRequestedResource()))
      lastFile = Clock::now();
  }
};

/// The longest turns of the main loop during one download, and its times.
struct Turns {
  Clock::duration longest{};
  /// Of the turns before the one in which the report ends.
  Clock::duration longestBeforeEnd{};
  /// From the start to the report's end (every file in place), and to the end of the
  /// download's activity (the files synced, the depot's data written).
  Clock::duration untilEnd{};
  Clock::duration untilDurable{};
  /// From the start to the answer of the last file.
  Clock::duration untilLastFile{};
  /// The time spent in the main loop's turns.
  Clock::duration busy{};
};

/// Runs one download of the report until its files are synced and its activity has
/// ended, timing each turn of the main loop.
Turns downloadOnce(const std::shared_ptr<Report>& report) {
  Setup::forget(report);
  auto end = std::make_shared<ReportEnd>();
  report->downloadStatus.get()->addEventListener(vorn::EventDispatcher::ALL,
                                                 vorn::EventCallback<ReportEnd>::create(end, &ReportEnd::heard));
  const Clock::time_point start = Clock::now();
  (void)setup().depot->getDownloadManager()->start(report);
  Turns turns;
  const Clock::time_point deadline = Clock::now() + PATIENCE;
  auto& loop = vorn::MainLoop::current();
  auto durable = [&] { return end->ended && !setup().depot->isWaitingForFileSyncs(); };
  while (!durable() && Clock::now() < deadline) {
    pollfd wake{loop.wakeDescriptor(), POLLIN, 0};
    (void)::poll(&wake, 1, POLL_WAIT_MS);
    const Clock::time_point before = Clock::now();
    const bool endedBefore = end->ended;
    loop.runPending();
    const Clock::time_point after = Clock::now();
    turns.longest = std::max(turns.longest, after - before);
    turns.busy += after - before;
    if (!end->ended) turns.longestBeforeEnd = std::max(turns.longestBeforeEnd, after - before);
    if (end->ended && !endedBefore) turns.untilEnd = after - start;
  }
  turns.untilDurable = Clock::now() - start;
  turns.untilLastFile = end->lastFile - start;
  report->downloadStatus.get()->removeEventListener(vorn::EventDispatcher::ALL, end.get());
  return turns;
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

/// The same URLs on raw libcurl multi, `PARALLEL` at a time, each body into its own file.
void rawCurl(const std::vector<std::string>& urls, const std::filesystem::path& folder, const std::string& token,
             bool durable) {
  std::filesystem::create_directories(folder);
  CURLM* multi = curl_multi_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: QOVREST " + token).c_str());
  std::size_t next = 0;
  int running = 0;
  std::vector<std::FILE*> files(urls.size(), nullptr);
  auto add = [&] {
    CURL* easy = curl_easy_init();
    files[next] = std::fopen((folder / std::to_string(next)).c_str(), "wb");
    curl_easy_setopt(easy, CURLOPT_URL, urls[next].c_str());
    // As the manager's client: without it libcurl sets and restores the handler of
    // SIGPIPE around every call, which a program with threads does not want.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, files[next]);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, files[next]);
    curl_multi_add_handle(multi, easy);
    ++next;
  };
  while (next < urls.size() && next < static_cast<std::size_t>(PARALLEL)) add();
  do {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      std::FILE* file = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &file);
      if (durable) {
        std::fflush(file);
        (void)::fsync(::fileno(file));
      }
      std::fclose(file);
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      if (next < urls.size()) add();
    }
    if (running > 0 || next < urls.size()) curl_multi_poll(multi, nullptr, 0, POLL_WAIT_MS, nullptr);
  } while (running > 0 || next < urls.size());
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
}

/// The mean time to write a new file of `size` bytes and sync it to the disk: the step
/// that each download waits for before its answer, on this machine now.
double syncMilliseconds(const std::filesystem::path& folder, std::size_t size, int files) {
  std::filesystem::create_directories(folder);
  const std::string body(size, 'x');
  Clock::duration spent{};
  for (int at = 0; at < files; ++at) {
    const std::filesystem::path path = folder / std::to_string(at);
    const Clock::time_point start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    (void)std::fwrite(body.data(), 1, body.size(), file);
    std::fflush(file);
    (void)::fdatasync(::fileno(file));
    std::fclose(file);
    spent += Clock::now() - start;
    std::filesystem::remove(path);
  }
  return std::chrono::duration<double, std::milli>(spent).count() / files;
}

void DownloadsOverRawCurl(benchmark::State& state) {
  static const std::shared_ptr<Report> report = setup().report("/Bench/Small", SMALL_ASSETS, SMALL_SIZE);
  const std::vector<std::string> urls(setup().urls.end() - SMALL_ASSETS, setup().urls.end());
  Clock::duration baseline{};
  Clock::duration measured{};
  Clock::duration measuredDurable{};
  Clock::duration busy{};
  Clock::duration files{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    rawCurl(urls, setup().folder("raw"), setup().token(), false);
    baseline += Clock::now() - start;
    // The wait for the sync ends each run, so that the disk is quiet for the next.
    const Turns turns = downloadOnce(report);
    measured += turns.untilEnd;
    measuredDurable += turns.untilDurable;
    busy += turns.busy;
    files += turns.untilLastFile;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(baseline).count();
  Clock::duration durable{};
  for (int round = 0; round < static_cast<int>(state.iterations()); ++round) {
    const Clock::time_point start = Clock::now();
    rawCurl(urls, setup().folder("raw"), setup().token(), true);
    durable += Clock::now() - start;
  }
  state.counters["ratio_to_synced"] =
      std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(durable).count();
  state.counters["raw_ms"] = std::chrono::duration<double, std::milli>(baseline).count() / state.iterations();
  state.counters["sync_ms"] = syncMilliseconds(setup().folder("synced"), SMALL_SIZE, SYNC_SAMPLES);
  state.counters["manager_ms"] = std::chrono::duration<double, std::milli>(measured).count() / state.iterations();
  state.counters["files_ms"] = std::chrono::duration<double, std::milli>(files).count() / state.iterations();
  state.counters["main_busy_ms"] = std::chrono::duration<double, std::milli>(busy).count() / state.iterations();
  state.counters["durable_ms"] =
      std::chrono::duration<double, std::milli>(measuredDurable).count() / state.iterations();
}

void LongestMainLoopTask(benchmark::State& state) {
  static const std::shared_ptr<Report> report = setup().report("/Bench/Large", LARGE_ASSETS, LARGE_SIZE);
  Turns worst;
  for (auto _ : state) {
    const Turns turns = downloadOnce(report);
    worst.longest = std::max(worst.longest, turns.longest);
    worst.longestBeforeEnd = std::max(worst.longestBeforeEnd, turns.longestBeforeEnd);
  }
  state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(worst.longest).count();
  state.counters["longest_before_end_ms"] = std::chrono::duration<double, std::milli>(worst.longestBeforeEnd).count();
  // Beside it, one write of the depot's data (synced), which a download makes now and
  // then on the main loop.
  const Clock::time_point before = Clock::now();
  (void)setup().depot->commit();
  state.counters["one_commit_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(LARGE_ASSETS * LARGE_SIZE));
}

/// One fetch of the report at `location` through the report manager, its package folded
/// into the subscribed report (the files are not fetched).
Clock::duration foldOnce(const std::string& location) {
  auto& depot = *foldSetup().depot;
  auto reports = depot.getReportManager(foldSetup().connection);
  depot.getConfiguration()->shouldAutoStartReportAssetDownloads = false;
  const Clock::time_point start = Clock::now();
  auto voucher = reports->getReport(vorn::makeText(location), SubscribeMethod::MANUAL);
  vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE);
  const Clock::duration took = Clock::now() - start;
  depot.getConfiguration()->shouldAutoStartReportAssetDownloads = true;
  return took;
}

/// A package of 1,000 and one of 5,000 assets folded into subscribed reports: "ratio" is
/// the second's time over the first's, 5 for a fold that grows linearly.
void FoldLinearity(benchmark::State& state) {
  static const bool made = [] {
    foldSetup().server->addGeneratedReport("/Bench/Fold1000", 1000, 16);
    foldSetup().server->addGeneratedReport("/Bench/Fold5000", 5000, 16);
    return true;
  }();
  (void)made;
  Clock::duration small{};
  Clock::duration large{};
  for (auto _ : state) {
    small += foldOnce("/Bench/Fold1000");
    large += foldOnce("/Bench/Fold5000");
  }
  state.counters["ratio"] = std::chrono::duration<double>(large).count() / std::chrono::duration<double>(small).count();
  state.counters["fold1000_ms"] = std::chrono::duration<double, std::milli>(small).count() / state.iterations();
  state.counters["fold5000_ms"] = std::chrono::duration<double, std::milli>(large).count() / state.iterations();
}

}  // namespace

// In this order, as they share one depot: each adds its reports to the depot's data, which
// every commit writes.
BENCHMARK(LongestMainLoopTask)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DownloadsOverRawCurl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FoldLinearity)->Unit(benchmark::kMillisecond)->Iterations(5);
