// `viewer inspect FILE [--version N]`: reads a server answer or a cache file into models
// and shows the tree and what the validator finds missing at that version.

#include <iostream>
#include <memory>
#include <string>

#include <transport/transport.h>

#include "Command.h"

namespace viewer {

namespace {

/// The cache form; a server answer is read at its connection's version.
constexpr int CACHE_VERSION = 0;
constexpr int HIGHEST_VERSION = transport::TransportModelDatabase::HIGHEST_PARSER_VERSION;

void inspect(const std::string& path, int version) {
  auto result = transport::TransportDeserializer::create(version)->deserialize(path);
  if (!result) throw Failure(path + ": no model: " + result.reason);
  auto model = std::dynamic_pointer_cast<transport::TransportModel>(result.model);
  if (!model) throw Failure(path + ": no model of the transport library");

  std::cout << transport::describeModelTree(*model, version);
  auto validator = transport::TransportModelValidator::create(static_cast<unsigned>(version));
  const unsigned missing = validator->validate(model);
  std::cout << "\nvalidation at version " << version << ": ";
  if (missing == 0) {
    std::cout << "complete\n";
    return;
  }
  std::cout << missing << " required value" << (missing == 1 ? "" : "s") << " missing\n";
  for (const auto& errorPath : validator->getErrorPaths()) {
    std::cout << "  ";
    for (std::size_t i = 0; i < errorPath.size(); ++i) std::cout << (i ? "." : "") << *errorPath[i];
    std::cout << "\n";
  }
}

}  // namespace

void addInspectCommand(Command app) {
  auto command = app.subcommand("inspect", "Read a server answer or a cache file and show its models");
  auto path = std::make_shared<std::string>();
  auto version = std::make_shared<int>(CACHE_VERSION);
  command.option("file", *path, "The XML document to read").required().existingFile();
  command.option("--version", *version, "Schema version to read at: 0 for cache files, 1 to 8 for server answers")
      .range(CACHE_VERSION, HIGHEST_VERSION);
  command.callback([path, version] { inspect(*path, *version); });
}

}  // namespace viewer
