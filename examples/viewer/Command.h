#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace kro {
class GraphParserResults;
}

/// The viewer's subcommands.
///
/// Each subcommand lives in a file of its own and offers one registration function, which
/// main.cpp lists: it adds a subcommand to the viewer's command line (CommandLine.h), with
/// its options and a callback that does the work once the whole command line has parsed.
///
///   void addInspectCommand(Command viewer);
///
/// The callback reports a failure by throwing `Failure` (or any std::exception), a value of
/// the command line that it refuses by throwing `UsageError`.
namespace viewer {

/// Ends the viewer with exit status 1 and `what()`, one line, on standard error.
class Failure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Ends the viewer with exit status 2, as the command line's own usage errors do: an
/// option's value that the command checks itself once the command line has parsed, and
/// that does not read as the option takes it.
class UsageError : public Failure {
public:
  using Failure::Failure;
};

/// What a command that waits throws once a signal came inside an `InterruptScope`.
class Interrupted : public Failure {
public:
  using Failure::Failure;
};

/// While it lives, the first SIGINT or SIGTERM does not end the viewer at once: it is
/// noted, and the command's next wait (`DepotHost::await`, `DownloadProgress::run`) throws
/// `Interrupted` within a tenth of a second, so that the command undoes what it started
/// as on a failure and the depot is written whole before the viewer ends. A second signal
/// ends the viewer at once, as the first would have without the scope. Once the command is
/// over, main ends the viewer by the signal that came (`interruption`). Main thread only;
/// one at a time.
class InterruptScope {
public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

private:
  struct Wake;
  std::unique_ptr<Wake> wake_;
};

/// The signal that came inside an `InterruptScope`, 0 for none.
int interruption();
/// Throws `Interrupted` once a signal came inside an `InterruptScope`.
void throwIfInterrupted();

/// A kind of input file and the most that the viewer reads of one.
struct FileKind {
  const char* name;
  std::size_t maxBytes;
};
/// Graph templates: the template reader's own cap.
inline constexpr FileKind TEMPLATE_FILE{"template", std::size_t{1} << 20};
/// CSV data: a diagram holds many times its rows, so the rows stay well below memory.
inline constexpr FileKind CSV_FILE{"CSV file", std::size_t{64} << 20};
/// Gesture scripts.
inline constexpr FileKind SCRIPT_FILE{"script", std::size_t{1} << 20};
/// A password file: one line is read of it.
inline constexpr FileKind PASSWORD_FILE{"password file", std::size_t{64} << 10};

/// The whole content of a file of that kind. Reads at most one byte past the kind's cap,
/// whatever the file is (a pipe or a device too), so that no input costs more memory than
/// its cap; throws `Failure` naming the file when it cannot be opened or read, or when it
/// is larger than the cap.
std::string readFile(const std::string& path, const FileKind& kind);

/// Copies the file `from` to `to`, whole or not at all: a file there is replaced only once
/// the copy is complete, and a failed copy leaves no part of it. A device, a pipe or a link
/// at `to` is written through as it stands. Throws `Failure` naming `to` when it cannot.
void copyWhole(const std::filesystem::path& from, const std::filesystem::path& to);

/// Whether `path` is the file that standard output goes to (`/dev/stdout`, or the file or
/// pipe it was sent to): a command that writes its file there says nothing more on it, so
/// that the file stays whole.
bool namesStandardOutput(const std::filesystem::path& path);

/// Ends the viewer at once with exit status 0, once a command has written and closed every
/// file it makes: standard output and error are flushed, and what the command still holds
/// (a diagram of a million rows takes about a second to take apart) is left to the
/// operating system. In a build with a sanitizer it returns instead, so that the command
/// tears down as usual and the leak check still sees whatever it fails to free (main.cpp).
void exitWhenDone();

/// Whether a command's depot could not write what the command changed, as it said on
/// standard error: its work is lost, and the viewer ends with status 1 (DepotHost.cpp).
bool depotLeftUnsaved();

/// The lines that tell what reading a graph template warned of: each warning, made
/// printable (it may quote the template's own names and values), then "and N more, not
/// kept" for those the reader dropped. `viewer template` prints them; `viewer render` gives
/// them as the reason a template gave no model (TemplateCommand.cpp).
std::vector<std::string> templateWarningLines(const kro::GraphParserResults& results);

/// Adds one subcommand to the viewer's command line.
using CommandRegistration = void (*)(Command viewer);

/// `template FILE`: prints the diagram model that a graph template gives (TemplateCommand.cpp).
void addTemplateCommand(Command viewer);
/// `inspect FILE [--version N]`: prints a document's model tree and what the validator
/// finds missing (InspectCommand.cpp).
void addInspectCommand(Command viewer);
/// `filter FILE PREDICATE [--version N] [--sort KEY[:desc]]...`: prints the reports of a
/// listing that a predicate matches, in the order of the sort keys (FilterCommand.cpp).
void addFilterCommand(Command viewer);
/// `render TEMPLATE DATA OUT [--overview OUT2] [--size WxH] [--script FILE]`: draws a
/// diagram into a PNG, and with a script the view after each of its steps (RenderCommand.cpp).
void addRenderCommand(Command viewer);

/// `--depot DIR` and the depot's commands: `connect URL --user NAME [--guest]
/// [--password-file FILE] [--ca-file FILE]`, `connections`, `logon`, `logoff`,
/// `disconnect` (DepotCommands.cpp).
void addDepotCommands(Command viewer);
/// The report commands (`--connection C` on each): `subscribe LOCATION`, `reports`,
/// `update`, `open LOCATION [--to DIR]`, `print LOCATION OUT.pdf`, `share LOCATION`,
/// `thumbnail LOCATION OUT.png`, `alerts LOCATION`, `remove LOCATION`
/// (ReportCommands.cpp).
void addReportCommands(Command viewer);

/// `favorites [add LOCATION... [--group NAME] | remove LOCATION... [--group NAME] | group
/// add|remove|rename NAME [NEW]]`, `collections [subscribe LOCATION | update]` and `search
/// WORDS [--local]` over every connection and the device (FavoriteCommands.cpp).
void addFavoriteCommands(Command viewer);
/// `browse [LOCATION]`, `history [clear | remove LOCATION]` and `comments LOCATION
/// [add TEXT [--attach FILE] | reply ID TEXT | edit ID TEXT | remove ID | get-attachment
/// ID/ATTACHMENT OUT]`, each with `[--connection C]` (LibraryCommands.cpp). Registered
/// after the depot's commands, whose `--depot` they read.
void addLibraryCommands(Command viewer);

}  // namespace viewer
