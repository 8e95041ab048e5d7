// The example host: a command-line viewer over the transport and Linvora libraries.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandLine.h"
#include "vorn/text/PrintableText.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Every subcommand, each defined in a file of its own, in the order the help lists them.
const std::vector<viewer::CommandRegistration> kCommands = {
    viewer::addInspectCommand, viewer::addFilterCommand,   viewer::addTemplateCommand, viewer::addRenderCommand,
    viewer::addDepotCommands,  viewer::addLibraryCommands, viewer::addReportCommands,  viewer::addFavoriteCommands,
};

constexpr const char* kPurpose =
    "The example host of the report viewer's client core: it reaches report servers and their "
    "reports through the transport library and shows reports through Linvora.";
constexpr const char* kExitStatuses =
    "Exit status: 0 on success, 1 on a failure (its reason on standard error), 2 on a usage error.";

/// A failure's reason as the one line that the viewer promises on standard error; it may
/// quote a server's or a file's text, so its controls are spelled out.
std::string oneLine(const std::string& reason) { return vorn::printableText(reason); }

/// Whether all that the command printed reached the standard output. Output that never
/// arrived (a full disk, a closed descriptor) is a failure, told on standard error: a
/// script that reads it must not take a part for the whole. A pipe whose reader has gone
/// ends the viewer by SIGPIPE before this.
bool wroteStandardOutput() {
  if (std::cout.flush()) return true;
  std::cerr << "viewer: the standard output could not be written\n";
  return false;
}

// Whether a sanitizer watches this build: its checks run as the process ends normally.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void viewer::exitWhenDone() {
  if (kSanitized) return;
  const bool written = wroteStandardOutput();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(written ? kExitSuccess : kExitFailure);
}

int main(int argc, char** argv) {
  viewer::CommandLine commandLine{kPurpose, "viewer", kExitStatuses};
  for (viewer::CommandRegistration add : kCommands) add(commandLine.root());

  int status = kExitSuccess;
  try {
    // --help is the one success among the usage errors.
    if (auto usage = commandLine.parse(argc, argv)) {
      if (*usage != 0) return kExitUsage;
      return wroteStandardOutput() ? kExitSuccess : kExitFailure;
    }
  } catch (const viewer::UsageError& error) {
    std::cerr << "viewer: " << oneLine(error.what()) << '\n';
    status = kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "viewer: " << oneLine(error.what()) << '\n';
    status = kExitFailure;
  }
  // A command whose changes the depot could not write has said so: its work is lost.
  if (status == kExitSuccess && viewer::depotLeftUnsaved()) status = kExitFailure;
  if (status == kExitSuccess && !wroteStandardOutput()) status = kExitFailure;
  // A command that took in a signal has undone its work; the viewer now ends as the
  // signal ends a program, so that the shell that sent it sees so.
  if (const int signal = viewer::interruption(); signal != 0) {
    std::cout.flush();
    std::cerr.flush();
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
  }
  return status;
}
