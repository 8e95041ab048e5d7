#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

/// The viewer's command line, as its commands declare their subcommands and options.
///
/// A thin front over CLI11, which only CommandLine.cpp compiles: the command-line parser
/// is a header library whose inline functions and templates a source instantiates anew
/// wherever it is included, so the commands see these plain handles instead. Each call
/// does what the CLI11 call of the same purpose does, so the help and the errors read as
/// CLI11 writes them. The handles point into the `CommandLine` that made them, which
/// outlives the commands' callbacks. Main thread only.
namespace viewer {

/// One option or positional argument; its calls chain.
class Option {
public:
  explicit Option(CLI::Option* option) : option_(option) {}

  /// The command line fails to parse without it.
  Option& required();
  /// It must name an existing file.
  Option& existingFile();
  /// Its value must not be empty: an option that names a file or folder and is given ""
  /// names none, and would otherwise read as though it had been left out.
  Option& nonEmpty();
  /// It must be a number from `lowest` to `highest`.
  Option& range(int lowest, int highest);
  /// It must be one of `choices`.
  Option& oneOf(std::vector<std::string> choices);
  /// A list option takes the words that directly follow it only.
  Option& noExtraArguments();
  /// The help shows its default, the value it holds now.
  Option& showDefault();

private:
  CLI::Option* option_;
};

/// The viewer's command or one of its subcommands.
class Command {
public:
  explicit Command(CLI::App* app) : app_(app) {}

  /// Adds a subcommand named `name`.
  Command subcommand(const std::string& name, const std::string& description);
  /// Adds an option (a name that starts with "-") or a positional argument that fills `into`,
  /// which must outlive the parse.
  Option option(const std::string& name, std::string& into, const std::string& description);
  Option option(const std::string& name, int& into, const std::string& description);
  Option option(const std::string& name, std::vector<std::string>& into, const std::string& description);
  /// Adds a flag that sets `into` when given.
  Option flag(const std::string& name, bool& into, const std::string& description);
  /// Runs `work` once the whole command line has parsed, when this command was given.
  void callback(std::function<void()> work);
  /// Runs `work` once this command and the subcommands given after it have parsed.
  void finalCallback(std::function<void()> work);
  /// Options of this command may also follow its subcommands.
  void fallthrough();
  /// The text that option `name` of this command was given, or its default.
  std::string optionText(const std::string& name) const;

private:
  CLI::App* app_;
};

/// The whole command line: the viewer's command with its subcommands.
class CommandLine {
public:
  /// A command line that takes exactly one subcommand; `footer` ends the help.
  CommandLine(const std::string& description, const std::string& name, const std::string& footer);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  /// The viewer's command, to add subcommands and options to.
  Command root();

  /// Parses the arguments and runs the callbacks of the commands given. Returns nothing when
  /// they ran, else the exit code of a usage error or of a request for help, once the help
  /// or the error with a hint is written. What a callback throws passes through.
  std::optional<int> parse(int argc, char** argv);

private:
  std::unique_ptr<CLI::App> app_;
};

}  // namespace viewer
