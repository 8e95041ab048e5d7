#pragma once

#include <memory>
#include <string>
#include <vector>

#include <transport/transport.h>

namespace viewer {

/// Runs the main loop until none of `reports` still waits for its package (a report that a
/// collection subscribed fetches it on its own) and the download manager tracks none of
/// them, and shows how far they are: while standard error is a terminal, one bar redrawn
/// in place (assets and bytes done of the total), otherwise one line on standard output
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

  /// What did not arrive of the reports that are still subscribed, for a command that
  /// waited for them: "LOCATION (N of M files)" for one whose files did not all come,
  /// "LOCATION (no package)" for one whose package never came; empty when all is there.
  static std::string missing(transport::Depot& depot, const std::vector<std::shared_ptr<transport::Report>>& reports);
  /// Throws `Failure` with "files did not arrive: " and `missing`, unless that is empty.
  static void requireFiles(transport::Depot& depot, const std::vector<std::shared_ptr<transport::Report>>& reports);

private:
  struct Watch;
  void draw() const;
  /// Whether the report still fetches its package or its files.
  bool pending(const std::shared_ptr<transport::Report>& report) const;

  transport::Depot& depot_;
  std::vector<std::shared_ptr<Watch>> watches_;
  bool terminal_;
};

}  // namespace viewer
