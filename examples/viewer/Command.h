#pragma once

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

/// The viewer's subcommands.
///
/// Each subcommand lives in a file of its own and offers one registration function, which
/// main.cpp lists: it adds a CLI11 subcommand to the viewer's command line, with its
/// options and a callback that does the work once the whole command line has parsed.
///
///   void addInspectCommand(CLI::App& viewer);
///
/// The callback reports a failure by throwing `Failure` (or any std::exception).
namespace viewer {

/// Ends the viewer with exit status 1 and `what()`, one line, on standard error.
class Failure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The whole content of a file; throws `Failure` naming a file it cannot open.
std::string readFile(const std::string& path);

/// Adds one subcommand to the viewer's command line.
using CommandRegistration = void (*)(CLI::App& viewer);

/// `template FILE`: prints the diagram model that a graph template gives (TemplateCommand.cpp).
void addTemplateCommand(CLI::App& viewer);
/// `inspect FILE [--version N]`: prints a document's model tree and what the validator
/// finds missing (InspectCommand.cpp).
void addInspectCommand(CLI::App& viewer);
/// `filter FILE PREDICATE [--version N] [--sort KEY[:desc]]...`: prints the reports of a
/// listing that a predicate matches, in the order of the sort keys (FilterCommand.cpp).
void addFilterCommand(CLI::App& viewer);
/// `render TEMPLATE DATA OUT [--overview OUT2] [--size WxH] [--script FILE]`: draws a
/// diagram into a PNG, and with a script the view after each of its steps (RenderCommand.cpp).
void addRenderCommand(CLI::App& viewer);

/// `--depot DIR` and the depot's commands: `connect URL --user NAME [--guest]
/// [--password-file FILE] [--ca-file FILE]`, `connections`, `logon`, `logoff`,
/// `disconnect` (DepotCommands.cpp).
void addDepotCommands(CLI::App& viewer);

}  // namespace viewer
