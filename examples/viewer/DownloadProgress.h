#pragma once

#include <memory>
#include <string>
#include <vector>

#include <transport/transport.h>

namespace viewer {

/// Runs the main loop until the download manager no longer tracks any of `reports`,
/// and shows how far they are: while standard error is a terminal, one bar redrawn in
/// place (assets and bytes done of the total), otherwise one line on standard output
/// per finished report, with the files that came in this run.
class DownloadProgress {
public:
  DownloadProgress(transport::Depot& depot, std::vector<std::shared_ptr<transport::Report>> reports);
  ~DownloadProgress();
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  /// Returns once every report has ended (or none was downloading).
  void run();
  /// The one line of a report: location, files fetched now, files there of required,
  /// bytes on disk, status.
  static std::string summary(transport::Depot& depot, const std::shared_ptr<transport::Report>& report,
                             const std::vector<std::string>& fetched);

  /// Bytes of the report's files on disk.
  static std::uintmax_t bytesOnDisk(const std::shared_ptr<transport::Report>& report);

private:
  struct Watch;
  void draw() const;

  transport::Depot& depot_;
  std::vector<std::shared_ptr<Watch>> watches_;
  bool terminal_;
};

}  // namespace viewer
