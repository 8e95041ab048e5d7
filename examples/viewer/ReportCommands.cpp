// The report commands: `subscribe`, `reports`, `update`, `open`, `print`, `share`,
// `thumbnail`, `alerts` and `remove` (`search` goes over every connection, in
// FavoriteCommands.cpp). Each takes `--connection C` as
// `connections` names them; with one connection it may be left out.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <transport/transport.h>

#include "Command.h"
#include "DepotHost.h"
#include "DownloadProgress.h"
#include "vorn/system/FileOperations.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

/// Writes `contents` into the file at `path` as it stands, through a link and into a pipe
/// or a device too; the reason of a failure, else an empty code.
std::error_code writeThrough(const std::filesystem::path& path, std::string_view contents) {
  constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as any program makes a file
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE);
  if (descriptor < 0) return {errno, std::generic_category()};
  std::error_code failed;
  while (!contents.empty()) {
    const ssize_t written = ::write(descriptor, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      failed = {errno, std::generic_category()};
      break;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(descriptor) != 0 && !failed) failed = {errno, std::generic_category()};
  return failed;
}

}  // namespace

bool namesStandardOutput(const std::filesystem::path& path) {
  struct stat target {};
  struct stat output {};
  return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && target.st_dev == output.st_dev &&
         target.st_ino == output.st_ino;
}

void copyWhole(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto& files = vorn::FileOperations::current();
  const auto contents = files.readFile(from);
  if (!contents) throw Failure("cannot write " + to.string() + ": " + contents.error().message());
  std::error_code error;
  const auto status = std::filesystem::symlink_status(to, error);
  // A device, a pipe or a link is written as it stands: the user pointed there. (The
  // standard library's copy refuses a device or a pipe as its target.)
  // Else the copy replaces the name only once whole, so that a copy cut short (a full
  // disk, a file size limit) never stands in its place; the platform's write makes its
  // new file afresh beside the name, never through what already stands there.
  const bool asItStands = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  const std::error_code failed = asItStands ? writeThrough(to, *contents) : files.writeFile(to, *contents);
  if (failed) throw Failure("cannot write " + to.string() + ": " + failed.message());
}

namespace {

/// The folder `open` copies into when the report's short name gives no usable one.
constexpr const char* FALLBACK_FOLDER = "report";
constexpr char REPLACEMENT = '_';
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DEL_CODE = 0x7f;

/// A name from the server made one entry of the current folder: separators, NUL and
/// control characters become "_", and a name that would be no entry of its own ("", ".",
/// "..") becomes FALLBACK_FOLDER.
std::string folderNameFor(std::string_view name) {
  std::string folder(name);
  for (char& c : folder) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || code < FIRST_PRINTABLE || code == DEL_CODE) c = REPLACEMENT;
  }
  if (folder.empty() || folder == "." || folder == "..") return FALLBACK_FOLDER;
  return folder;
}

/// What every report command shares: the depot folder of the viewer and the connection.
struct ReportOptions {
  Command viewer{nullptr};
  std::string connection;
  std::string passwordFile;
  std::filesystem::path depotFolder() const {
    const std::string folder = viewer.optionText("--depot");
    return folder.empty() ? defaultDepotFolder() : std::filesystem::path(folder);
  }
};

/// One command's depot, connection and report manager.
struct Session {
  explicit Session(const ReportOptions& options) : host(options.depotFolder()) {
    connection = host.find(options.connection);
    host.trustFor(*connection);
    // The connection logs on by itself when a request needs it, with the password given
    // or that of memory or the password store; without one it is asked for now. A
    // command that needs no server goes on without one.
    (void)takePassword(host, connection, options.passwordFile);
    // Once the server refused a password, the connection no longer logs on by itself: only
    // a logon with the new one lifts that.
    if (!options.passwordFile.empty() && connection->logonStatus.get() == transport::LogonStatus::AUTHENTICATION_FAILED)
      logOn(host, connection, "");
    reports = host.depot().getReportManager(connection);
    if (!reports) throw Failure("the connection has no report manager");
  }
  /// The subscribed report of the location; throws when there is none.
  std::shared_ptr<transport::Report> subscribed(const std::string& location) {
    auto report = host.depot().getSubscribedReport(connection, vorn::makeText(location));
    if (!report) throw Failure("not subscribed: " + location);
    return report;
  }
  /// The report of the location, its metadata fetched from the server when it is not
  /// subscribed: its folder's listing brings it (its share link, its thumbnail's address).
  /// A report that no folder lists is asked about by its location alone.
  std::shared_ptr<transport::Report> known(const std::string& location) {
    if (auto report = host.depot().getSubscribedReport(connection, vorn::makeText(location))) return report;
    try {
      return reportAt(host, connection, location);
    } catch (const Failure&) {
      // Not listed, or its folder cannot be read: the request about it says what is wrong.
    }
    auto report = reports->getReportForLocation(vorn::makeText(location), true);
    if (!report) throw Failure("no such report: " + location);
    return report;
  }
  std::shared_ptr<transport::Report> subscribe(const std::string& location) {
    auto done = host.await(reports->getReport(vorn::makeText(location), transport::SubscribeMethod::MANUAL));
    auto report = std::dynamic_pointer_cast<transport::Report>(done);
    if (!report) throw Failure("the server answered no report for " + location);
    return report;
  }

  DepotHost host;
  std::shared_ptr<transport::Connection> connection;
  std::shared_ptr<transport::ReportManager> reports;
};

std::string pathOf(const std::shared_ptr<transport::TransportModel>& result) {
  auto location = std::dynamic_pointer_cast<transport::FileLocation>(result);
  if (!location || !location->path.get()) throw Failure("the answer names no file");
  return *location->path.get();
}

void copyTo(const std::string& from, const std::filesystem::path& to) {
  std::error_code error;
  if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path(), error);
  copyWhole(from, to);
}

void subscribeCommand(const ReportOptions& options, const std::string& location) {
  Session session(options);
  auto& depot = session.host.depot();
  // A subscription that the server never gave a package (one whose logon was refused,
  // say) held no report of the server's, so it counts as none here.
  const auto before = depot.getSubscribedReport(session.connection, vorn::makeText(location));
  const bool wasSubscribed = before && before->manifest.get();
  std::shared_ptr<transport::Report> report;
  try {
    report = session.subscribe(location);
  } catch (const Failure&) {
    // A report that the server does not have is kept as deleted on the server once it had
    // been subscribed; one that the server never gave is not kept at all.
    auto left = depot.getSubscribedReport(session.connection, vorn::makeText(location));
    if (!wasSubscribed && left && left->isZombie.get()) (void)depot.removeReport(left);
    throw;
  }
  DownloadProgress(session.host.depot(), {report}).run();
  DownloadProgress::requireFiles(session.host.depot(), {report});
}

void listReports(const ReportOptions& options) {
  Session session(options);
  auto all = session.host.depot().getAllSubscribedReports(session.connection);
  if (all.empty()) {
    std::cout << "no reports\n";
    return;
  }
  for (const auto& report : all) {
    const auto& meta = report->meta.get();
    const float progress = session.reports->getSubscriptionProgress(report);
    std::cout << (meta ? vorn::printableText(vorn::textView(meta->displayName.get())) : "") << "  "
              << (meta ? vorn::printableText(vorn::textView(meta->location.get())) : "") << "  "
              << *transport::ReportStatus::getStringFromValue(session.reports->getReportStatus(report)) << "  "
              << (progress < 0 ? std::string("-") : std::to_string(static_cast<int>(progress * 100)) + "%") << "  "
              << DownloadProgress::bytesOnDisk(report) << " bytes\n";
  }
}

void updateCommand(const ReportOptions& options) {
  Session session(options);
  auto all = session.host.depot().getAllSubscribedReports(session.connection);
  if (all.empty()) {
    std::cout << "no reports\n";
    return;
  }
  // The server has no update for a report that it deleted: it is not asked about one, and
  // a report deleted on the server is told as such, no failure of the update (as a
  // collection's is), where its files would otherwise be waited for in vain.
  std::vector<std::shared_ptr<transport::Report>> live;
  for (const auto& report : all)
    if (!report->isZombie.get()) live.push_back(report);
  if (!live.empty()) {
    // Watched from before the check, so that every file that comes again is seen.
    DownloadProgress progress(session.host.depot(), live);
    session.host.await(session.reports->checkForUpdates(live));
    progress.run();
  }
  // Those that the check itself found deleted too.
  for (const auto& report : all) {
    if (!report->isZombie.get()) continue;
    const auto& meta = report->meta.get();
    std::cout << "deleted on the server: " << (meta ? vorn::printableText(vorn::textView(meta->location.get())) : "")
              << " (`viewer remove` takes it off the device)\n";
    live.erase(std::remove(live.begin(), live.end(), report), live.end());
  }
  DownloadProgress::requireFiles(session.host.depot(), live);
}

/// Waits for the report's files and copies them to `to`, or to a folder of its short name here.
void copyOut(Session& session, const std::shared_ptr<transport::Report>& report, const std::string& to) {
  DownloadProgress(session.host.depot(), {report}).run();
  DownloadProgress::requireFiles(session.host.depot(), {report});
  // The short name comes from the server: it may name one folder here and nothing else.
  const std::filesystem::path target =
      to.empty() ? std::filesystem::path(".") /
                       folderNameFor(vorn::textView(
                           transport::ReportManager::getShortNameFromLocation(report->meta.get()->location.get())))
                 : std::filesystem::path(to);
  const auto& status = report->downloadStatus.get();
  int copied = 0;
  if (status && status->assets.get())
    for (const auto& asset : *status->assets.get()) {
      if (!asset || !asset->localPath.get()) continue;
      // The names were checked before they became files; the copy keeps them below DIR2.
      copyTo(*asset->localPath.get(), target / std::string(vorn::textView(asset->url.get()->name.get())));
      ++copied;
    }
  std::cout << copied << " files in " << vorn::printableText(target.string()) << "\n";
}

void openCommand(const ReportOptions& options, const std::string& location, const std::string& to) {
  // An interrupted open is undone as a failed one is, and the depot is written before the
  // viewer ends; the scope outlives the session, whose end writes it.
  InterruptScope interrupts;
  Session session(options);
  auto& depot = session.host.depot();
  const bool wasSubscribed = static_cast<bool>(depot.getSubscribedReport(session.connection, vorn::makeText(location)));
  std::shared_ptr<transport::Report> report;
  try {
    report = session.subscribe(location);
    copyOut(session, report, to);
  } catch (...) {
    // Opening keeps nothing, also when the fetch or the copy fails or is interrupted.
    if (!report && !wasSubscribed) report = depot.getSubscribedReport(session.connection, vorn::makeText(location));
    if (report && !wasSubscribed) (void)depot.removeReport(report);
    throw;
  }
  // Opening keeps nothing: a report that was not subscribed goes again.
  if (!wasSubscribed) (void)depot.removeReport(report);
}

/// Runs a request about the report of `location`; its failure names the report, which the
/// server's warning does not: "cannot WHAT LOCATION: ...".
std::shared_ptr<transport::TransportModel> awaitAbout(Session& session,
                                                      const std::shared_ptr<transport::Voucher>& voucher,
                                                      const std::string& what, const std::string& location) {
  try {
    return session.host.await(voucher);
  } catch (const Failure& failure) {
    throw Failure("cannot " + what + " " + location + ": " + failure.what());
  }
}

void printCommand(const ReportOptions& options, const std::string& location, const std::string& out) {
  Session session(options);
  auto report = session.known(location);
  auto printed = awaitAbout(
      session, session.reports->printReport(transport::PrintSetup::create(), report, vorn::Text(), vorn::Text()),
      "print", location);
  const bool intoOutput = namesStandardOutput(out);
  copyTo(pathOf(printed), out);
  if (!intoOutput) std::cout << "printed: " << vorn::printableText(out) << "\n";
}

void shareCommand(const ReportOptions& options, const std::string& location) {
  Session session(options);
  const vorn::Text link = session.reports->getShareURL(session.known(location));
  if (!link) throw Failure(location + " has no share link");
  std::cout << vorn::printableText(*link) << "\n";
}

void thumbnailCommand(const ReportOptions& options, const std::string& location, const std::string& out) {
  Session session(options);
  const bool intoOutput = namesStandardOutput(out);
  copyTo(pathOf(awaitAbout(session, session.reports->getThumbnail(session.known(location)), "get the thumbnail of",
                           location)),
         out);
  if (!intoOutput) std::cout << "thumbnail: " << vorn::printableText(out) << "\n";
}

void alertsCommand(const ReportOptions& options, const std::string& location) {
  Session session(options);
  auto report = session.known(location);
  (void)awaitAbout(session, session.reports->getAlertableItems(report), "list the alerts of", location);
  const auto& items = report->alertableItems.get();
  if (!items || items->empty()) {
    std::cout << "no alerts\n";
    return;
  }
  for (const auto& item : *items)
    std::cout << vorn::printableText(vorn::textView(item->alertName.get())) << "  "
              << vorn::printableText(vorn::textView(item->label.get())) << "  "
              << vorn::printableText(vorn::textView(item->clause.get()))
              << (item->subscribed.get() ? "  subscribed" : "") << "\n";
}

void removeCommand(const ReportOptions& options, const std::string& location) {
  Session session(options);
  if (auto refused = session.host.depot().removeReport(session.subscribed(location))) fail(refused);
  std::cout << "removed: " << vorn::printableText(location) << "\n";
}

/// A subcommand with the shared `--connection` option.
Command reportCommand(Command viewer, const std::shared_ptr<ReportOptions>& options, const char* name,
                      const char* purpose) {
  auto command = viewer.subcommand(name, purpose);
  command.option("--connection", options->connection,
                 "The connection, as `connections` names it; needed when there are several");
  command
      .option("--password-file", options->passwordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  return command;
}

/// A report command that names its report by its location on the server.
Command reportAtCommand(Command viewer, const std::shared_ptr<ReportOptions>& options, std::string& location,
                        const char* name, const char* purpose) {
  auto command = reportCommand(viewer, options, name, purpose);
  command.option("location", location, "The report's location on the server").required();
  return command;
}

}  // namespace

void addReportCommands(Command app) {
  auto options = std::make_shared<ReportOptions>();
  options->viewer = app;
  auto location = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();

  auto subscribe =
      reportAtCommand(app, options, *location, "subscribe", "Subscribe a report and wait until its files are here");
  subscribe.callback([=] { subscribeCommand(*options, *location); });

  reportCommand(app, options, "reports", "List the subscribed reports: name, location, status, progress, size")
      .callback([=] { listReports(*options); });

  reportCommand(app, options, "update", "Check every subscribed report for updates and fetch what changed")
      .callback([=] { updateCommand(*options); });

  auto open = reportAtCommand(app, options, *location, "open", "Fetch a report and copy its files to a folder");
  open.option("--to", *to, "The folder (default ./ and the report's short name)").nonEmpty();
  open.callback([=] { openCommand(*options, *location, *to); });

  auto print = reportAtCommand(app, options, *location, "print", "Have the server print a report to PDF");
  print.option("out", *out, "The PDF file to write").required();
  print.callback([=] { printCommand(*options, *location, *out); });

  auto share = reportAtCommand(app, options, *location, "share", "Print a report's share link");
  share.callback([=] { shareCommand(*options, *location); });

  auto thumbnail = reportAtCommand(app, options, *location, "thumbnail", "Write a report's thumbnail to a PNG file");
  thumbnail.option("out", *out, "The PNG file to write").required();
  thumbnail.callback([=] { thumbnailCommand(*options, *location, *out); });

  auto alerts = reportAtCommand(app, options, *location, "alerts", "List a report's alerts");
  alerts.callback([=] { alertsCommand(*options, *location); });

  auto remove = reportAtCommand(app, options, *location, "remove", "Unsubscribe a report and delete its files");
  remove.callback([=] { removeCommand(*options, *location); });
}

}  // namespace viewer
