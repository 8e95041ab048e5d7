/*
 * Follows a set of reports through the main loop until their packages and files have come or been
 * given up on. The constructor makes one watch per report, whose listener collects the names of
 * arriving files while `run` turns the loop in short waits. Between waits `run` asks `pending`
 * about the reports, then redraws the bar or prints the lines of those that ended. The static
 * functions read only the depot's present state, so commands can call them after the wait to learn
 * what did not arrive.
 */
#include "DownloadProgress.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "Command.h"
#include "vorn/system/MainLoop.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

// Also the longest time between two looks at which reports have ended, with or without a terminal.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
constexpr int BAR_WIDTH = 30;
constexpr double BYTES_PER_MEGABYTE = 1e6;

// Decimal megabytes with one digit: 1500000 gives "1.5 MB", 40000 gives "0.0 MB".
std::string megabytes(std::uintmax_t bytes) {
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << static_cast<double>(bytes) / BYTES_PER_MEGABYTE << " MB";
  return text.str();
}

}  // namespace

/// One report followed: the names of the files that arrived while we watched.
struct DownloadProgress::Watch {
  std::shared_ptr<transport::Report> report;
  // The status that carries our listener, null until `listen` finds one; the destructor detaches
  // from this very object.
  std::shared_ptr<transport::DownloadStatus> status;
  std::vector<std::string> fetched;
  // Keeps a report to one line on standard output when there is no bar, even if it becomes pending
  // again.
  bool reported = false;

  /// Listens to the report's download status once it has one. A report whose package is
  /// still on its way gets its status when the package is folded in, a round before its
  /// first file can arrive, so listening after each round misses none.
  void listen(const std::shared_ptr<Watch>& self) {
    // Makes repeated calls harmless: a second listener would enter each file name twice.
    if (status || !report->downloadStatus.get()) return;
    status = report->downloadStatus.get();
    status->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Watch>::create(self, &Watch::heard));
  }

  // Takes only fulfilled vouchers whose resource is an asset with a url; failures show up in the
  // status counts instead.
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    auto voucherEvent = std::dynamic_pointer_cast<transport::VoucherEvent>(event);
    if (!voucherEvent || voucherEvent->getType() != transport::Voucher::FULFILLED) return;
    auto asset = std::dynamic_pointer_cast<transport::ReportAsset>(voucherEvent->getRequestedResource());
    if (asset && asset->url.get()) fetched.emplace_back(vorn::textView(asset->url.get()->name.get()));
  }
};

// Only standard error decides on the bar, so it still shows when standard output goes to a file.
DownloadProgress::DownloadProgress(transport::Depot& depot, std::vector<std::shared_ptr<transport::Report>> reports)
    : depot_(depot), terminal_(::isatty(STDERR_FILENO) == 1) {
  for (auto& report : reports) {
    auto watch = std::make_shared<Watch>();
    watch->report = report;
    watch->listen(watch);
    watches_.push_back(std::move(watch));
  }
}

// The report holds its status too, so the status can outlive the watches and must not keep calling
// them.
DownloadProgress::~DownloadProgress() {
  for (const auto& watch : watches_)
    if (watch->status) watch->status->removeEventListener(vorn::EventDispatcher::ALL, watch.get());
}

std::uintmax_t DownloadProgress::bytesOnDisk(const std::shared_ptr<transport::Report>& report) {
  std::uintmax_t bytes = 0;
  const auto& status = report->downloadStatus.get();
  if (!status || !status->assets.get()) return bytes;
  for (const auto& asset : *status->assets.get()) {
    std::error_code error;
    if (asset && asset->localPath.get()) {
      // On an error `file_size` returns the largest value of its type, so a file that is not there
      // must be left out of the sum.
      const std::uintmax_t size = std::filesystem::file_size(*asset->localPath.get(), error);
      if (!error) bytes += size;
    }
  }
  return bytes;
}

std::string DownloadProgress::summary(transport::Depot& depot, const std::shared_ptr<transport::Report>& report,
                                      const std::vector<std::string>& fetched) {
  std::ostringstream line;
  const auto& meta = report->meta.get();
  line << (meta ? vorn::printableText(vorn::textView(meta->location.get())) : "") << ": ";
  line << fetched.size() << (fetched.size() == 1 ? " file" : " files") << " fetched";
  for (std::size_t at = 0; at < fetched.size(); ++at)
    line << (at == 0 ? " (" : ", ") << vorn::printableText(fetched[at]);
  if (!fetched.empty()) line << ")";
  const auto& status = report->downloadStatus.get();
  if (status)
    line << ", " << status->numberOfAvailableAssets.get() << " of " << status->numberOfRequiredAssets.get()
         << " files, " << bytesOnDisk(report) << " bytes";
  auto manager = depot.getReportManager(report->connection.get());
  if (manager) line << ", " << *transport::ReportStatus::getStringFromValue(manager->getReportStatus(report));
  return line.str();
}

void DownloadProgress::draw() const {
  int done = 0;
  int required = 0;
  std::uintmax_t bytes = 0;
  std::uintmax_t totalBytes = 0;
  for (const auto& watch : watches_) {
    const auto& status = watch->report->downloadStatus.get();
    if (!status) continue;
    // Failed downloads count as done, so that the bar can fill up even when some files never come.
    done += status->numberOfAvailableAssets.get() + status->numberOfFailedDownloads.get();
    required += status->numberOfRequiredAssets.get();
    bytes += bytesOnDisk(watch->report);
    if (const auto& manifest = watch->report->manifest.get()) totalBytes += std::max(manifest->totalSize.get(), 0);
  }
  // Multiplying first keeps the integer division useful: 3 of 8 gives 90 / 8 = 11 marks, where 3 /
  // 8 would give 0. With nothing required the bar is full and nothing is divided by zero.
  const int filled = required > 0 ? BAR_WIDTH * done / required : BAR_WIDTH;
  std::cerr << "\r[" << std::string(filled, '#') << std::string(BAR_WIDTH - filled, ' ') << "] " << done << "/"
            << required << " assets, " << megabytes(bytes);
  // Reports without a manifest add bytes but no total, so the larger number is shown: 6 MB on disk
  // against a total of 5 MB reads "6.0 MB of 6.0 MB".
  if (totalBytes > 0) std::cerr << " of " << megabytes(std::max(bytes, totalBytes));
  std::cerr << std::flush;
}

// Two phases in turn: the display record tells of a package still being made, the download manager
// of files under way. Without a record only the manager decides.
bool DownloadProgress::pending(const std::shared_ptr<transport::Report>& report) const {
  const auto& record = report->displayRecord.get();
  return (record && record->isGenerateInProgress.get()) || depot_.getDownloadManager()->isDownloadInProgress(report);
}

std::string DownloadProgress::missing(transport::Depot& depot,
                                      const std::vector<std::shared_ptr<transport::Report>>& reports) {
  std::string list;
  for (const auto& report : reports) {
    // A report that went meanwhile (the server no longer has it) is not waited for.
    if (!report->uuid.get() || !depot.getSubscribedReport(report->uuid.get())) continue;
    const auto& status = report->downloadStatus.get();
    std::string what;
    // With 3 of 5 files there this gives "3 of 5 files", failed ones being among the absent. A
    // report with neither status nor manifest has no package; one with a manifest but no status is
    // not listed.
    if (status && status->numberOfAvailableAssets.get() < status->numberOfRequiredAssets.get())
      what = std::to_string(status->numberOfAvailableAssets.get()) + " of " +
             std::to_string(status->numberOfRequiredAssets.get()) + " files";
    else if (!status && !report->manifest.get())
      what = "no package";
    else
      continue;
    const auto& meta = report->meta.get();
    list +=
        (list.empty() ? "" : ", ") + std::string(meta ? vorn::textView(meta->location.get()) : "") + " (" + what + ")";
  }
  return list;
}

void DownloadProgress::requireFiles(transport::Depot& depot,
                                    const std::vector<std::shared_ptr<transport::Report>>& reports) {
  const std::string what = missing(depot, reports);
  if (!what.empty()) throw Failure("files did not arrive: " + what);
}

void DownloadProgress::run() {
  auto& loop = vorn::MainLoop::current();
  // The condition does work of its own: it attaches listeners to statuses that appeared during the
  // wait. Its result ends the wait early for an interruption only.
  const auto listenToAll = [this] {
    for (const auto& watch : watches_) watch->listen(watch);
    return interruption() != 0;
  };
  for (;;) {
    if (interruption() != 0) {
      // The bar's line ends before the viewer says why it stops.
      if (terminal_) std::cerr << "\n";
      throwIfInterrupted();
    }
    bool running = false;
    for (const auto& watch : watches_) {
      if (pending(watch->report)) {
        running = true;
        continue;
      }
      if (watch->reported) continue;
      watch->reported = true;
      if (!terminal_) std::cout << summary(depot_, watch->report, watch->fetched) << "\n";
    }
    // Drawn before the loop can end, so the last bar shows the final counts.
    if (terminal_) draw();
    if (!running) break;
    (void)loop.runUntil(listenToAll, REDRAW_INTERVAL);
  }
  // The summaries wait until the bar's line is closed, since a line printed earlier would run into
  // it.
  if (terminal_) {
    std::cerr << "\n";
    for (const auto& watch : watches_) std::cout << summary(depot_, watch->report, watch->fetched) << "\n";
  }
}

}  // namespace viewer
