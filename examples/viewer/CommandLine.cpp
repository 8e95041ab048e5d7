// The one source of the viewer that compiles the command-line parser (CommandLine.h).

#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <utility>

namespace viewer {

// Changes the option already registered with the parser; returning the handle lets further rules
// be chained.
Option& Option::required() {
  option_->required();
  return *this;
}

Option& Option::existingFile() {
  option_->check(CLI::ExistingFile);
  return *this;
}

// CLI11 takes the returned string as the error, so an empty result means that the value passes.
Option& Option::nonEmpty() {
  option_->check(CLI::Validator(
      [](const std::string& value) {
        return value.empty() ? std::string("an empty value names nothing") : std::string();
      },
      "NONEMPTY"));
  return *this;
}

// Both ends are allowed values.
Option& Option::range(int lowest, int highest) {
  option_->check(CLI::Range(lowest, highest));
  return *this;
}

Option& Option::oneOf(std::vector<std::string> choices) {
  option_->check(CLI::IsMember(std::move(choices)));
  return *this;
}

// A list option otherwise takes every value up to the next option. With this, "--sort a b" gives
// it only "a", while "--sort a --sort b" still collects both.
Option& Option::noExtraArguments() {
  option_->allow_extra_args(false);
  return *this;
}

// Reads the bound variable at this moment, so its default must be set before the call.
Option& Option::showDefault() {
  option_->capture_default_str();
  return *this;
}

Command Command::subcommand(const std::string& name, const std::string& description) {
  return Command(app_->add_subcommand(name, description));
}

// Parsing writes through `into`, so the variable must outlive the parse and any callback that
// reads it.
Option Command::option(const std::string& name, std::string& into, const std::string& description) {
  return Option(app_->add_option(name, into, description));
}

Option Command::option(const std::string& name, int& into, const std::string& description) {
  return Option(app_->add_option(name, into, description));
}

Option Command::option(const std::string& name, std::vector<std::string>& into, const std::string& description) {
  return Option(app_->add_option(name, into, description));
}

Option Command::flag(const std::string& name, bool& into, const std::string& description) {
  return Option(app_->add_flag(name, into, description));
}

void Command::callback(std::function<void()> work) { app_->callback(std::move(work)); }

void Command::finalCallback(std::function<void()> work) { app_->final_callback(std::move(work)); }

// Lets an option of the parent command follow the subcommand's name.
void Command::fallthrough() { app_->fallthrough(); }

// The option must already be registered, as CLI11 throws for an unknown name.
std::string Command::optionText(const std::string& name) const { return app_->get_option(name)->as<std::string>(); }

CommandLine::CommandLine(const std::string& description, const std::string& name, const std::string& footer)
    : app_(std::make_unique<CLI::App>(description, name)) {
  app_->footer(footer);
  app_->require_subcommand(1);
}

// Defined here because destroying the parser needs its complete type.
CommandLine::~CommandLine() = default;

Command CommandLine::root() { return Command(app_.get()); }

// Callbacks run inside this parse, and what they throw passes through unless it is a CLI11 parse
// error. Help arrives as such an error too, giving exit status 0.
std::optional<int> CommandLine::parse(int argc, char** argv) {
  try {
    app_->parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 prints the help, or the error with a hint.
    return app_->exit(error);
  }
  return std::nullopt;
}

}  // namespace viewer
