#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <transport/transport.h>

#include "vorn/system/OutputSink.h"

/// The viewer's side of the depot: the folder it lives in, opening it, driving its
/// vouchers on the main loop, and the viewer's own settings for each connection.
namespace viewer {

/// The depot folder when `--depot` gives none: `$XDG_DATA_HOME/viewer`, else
/// `$HOME/.local/share/viewer`, each only when the variable holds an absolute path.
/// Throws `Failure` when neither does.
std::filesystem::path defaultDepotFolder();

/// A depot restored from a folder (`data` and `cache` inside it) for the length of one
/// command; the destructor quiesces it, so that the next command finds everything again.
/// A quiesce that cannot write the depot's data, or save its folder, favorites or
/// collections trees, is told on standard error; when the command had changed what the
/// depot keeps, what it changed is lost, and `depotLeftUnsaved` (Command.h) says so.
class DepotHost {
public:
  /// Makes the folder when it is missing; throws `Failure` when it is something else (a
  /// file) or cannot be made, which the depot would take for a depot that holds nothing.
  explicit DepotHost(std::filesystem::path folder);
  ~DepotHost();
  DepotHost(const DepotHost&) = delete;
  DepotHost& operator=(const DepotHost&) = delete;

  transport::Depot& depot() { return *depot_; }

  /// Runs the main loop until the voucher ends; throws `Failure` with the warning's name
  /// and text when it ends with a warning.
  std::shared_ptr<transport::TransportModel> await(const std::shared_ptr<transport::Voucher>& voucher);
  /// Notes that the command changed what the depot keeps beyond its data (the favorites),
  /// or that a logon was what it was asked for.
  void noteChange() { changeNoted_ = true; }

  /// The registered connection named by `name`: its exact description, else a unique
  /// prefix of its uuid; with one connection the name may be empty. Throws `Failure`.
  std::shared_ptr<transport::Connection> find(const std::string& name);

  /// The CA file remembered for a connection (empty for none), and remembering one.
  std::string caFileOf(const transport::Connection& connection) const;
  void rememberCaFile(const transport::Connection& connection, const std::string& caFile);
  void forget(const transport::Connection& connection);
  /// Makes the remembered CA file of the connection the one the HTTP client trusts.
  void trustFor(const transport::Connection& connection);

private:
  /// The libraries' lines for a developer (such as the password store's notice) go to
  /// standard error, apart from the command's output.
  struct StandardError : vorn::OutputSink {
    void write(std::string_view text) override;
  };

  std::filesystem::path settingsFile() const { return folder_ / "viewer-settings"; }

  /// The folder held for this viewer alone from before the depot is read until after it
  /// was last written, so that two viewers on one folder take turns instead of each
  /// writing over what the other kept; a viewer that finds it held says so and waits.
  class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int descriptor_ = -1;
  };

  StandardError standardError_;
  vorn::ScopedOutputSink sinkScope_{standardError_};
  std::filesystem::path folder_;
  FolderLock lock_{folder_};
  std::shared_ptr<transport::Depot> depot_;
  /// The depot's writes of its data once it was restored: any later one, but the write of
  /// a logon on the command's way, is a change that the command made.
  std::size_t writesAtStart_ = 0;
  /// The connections that were not locked out as the depot was restored, each with the
  /// time of its last logon then: a later logon of one is on the command's way.
  std::vector<std::pair<std::shared_ptr<transport::Connection>, double>> logonsAtStart_;
  bool changeNoted_ = false;
};

/// Throws `Failure` with "NAME: text" for a warning.
[[noreturn]] void fail(const std::shared_ptr<transport::TransportWarning>& warning);

/// The password: from `passwordFile` when given, else asked on the terminal without
/// echo, else one line of standard input. Never an argument of the command line.
std::string readPassword(const std::string& passwordFile);

/// Whether the connection can log on without being given a password: it holds one in
/// memory or in the password store, or it logs on as a guest.
bool hasOwnCredentials(DepotHost& host, const transport::Connection& connection);

/// Gives a registered connection the password of `passwordFile` when one is given (a
/// password the server no longer takes is replaced so), else, when neither memory nor
/// the password store has one, the password asked for (`readPassword`); the depot keeps
/// it in memory and in the password store. A guest needs none. False, keeping nothing,
/// for an empty password; throws `Failure` when the store refuses it.
bool takePassword(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                  const std::string& passwordFile);

/// Logs the connection on with the password of `takePassword`; throws `Failure` when the
/// logon fails.
void logOn(DepotHost& host, const std::shared_ptr<transport::Connection>& connection, const std::string& passwordFile);

/// Whether a warning says that the server could not be reached at all, as opposed to a
/// server that answered with a failure (a refused password, a barred device...).
bool cannotReach(const std::shared_ptr<transport::TransportWarning>& warning);

/// Logs the connection on as `logOn` does, for a command that can show the device's
/// cache instead: false, with `reason` set, when the server cannot be reached (or does
/// not answer in time); a logon that the server refused throws `Failure` with its cause.
bool logOnUnlessUnreachable(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                            const std::string& passwordFile, std::string& reason);

/// The connection's description (its name in every line the viewer prints), with its
/// control characters spelled out: the depot's file holds it, and a file may be edited.
std::string connectionName(const std::shared_ptr<transport::Connection>& connection);

/// Whether the report's metadata names `location`.
bool isAt(const std::shared_ptr<transport::BaseReport>& report, const std::string& location);

/// Opens the folder at `location` step by step from the root. When the server cannot be
/// reached, `offline` becomes true, `reason` says why and the rest comes from the cache;
/// any other failure throws `Failure`.
std::shared_ptr<transport::Folder> openFolder(DepotHost& host, transport::FolderManager& folders,
                                              const std::string& location, bool& offline,
                                              std::string* reason = nullptr);

/// The report at `location`, with the metadata its folder lists; throws `Failure` when
/// its folder does not list it or the server cannot be reached.
std::shared_ptr<transport::Report> reportAt(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                                            const std::string& location);

}  // namespace viewer
