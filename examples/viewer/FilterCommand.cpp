// `viewer filter FILE PREDICATE [--version N] [--sort KEY[:desc]]...`: reads a report
// listing, keeps the reports that the predicate matches and prints them in the order of
// the sort keys, one line each: location, a tab, short name.
//
// Each listed report becomes a `transport::Report` whose `meta` is the listed metadata,
// the shape the library's own collections of reports have, so the predicates the local
// search writes (`meta.shortName CONTAINS['c'] 'sales'`) work here as they stand.

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <transport/transport.h>

#include "Command.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

constexpr int FILTER_CACHE_VERSION = 0;
constexpr int FILTER_HIGHEST_VERSION = transport::TransportModelDatabase::HIGHEST_PARSER_VERSION;
constexpr std::string_view DESCENDING_SUFFIX = ":desc";

/// The reports of a folder listing or a report list answer, each wrapped as a `Report`.
transport::ModelVectorHandle reportsOf(const std::string& path, int version) {
  auto result = transport::TransportDeserializer::create(version)->deserialize(path);
  if (!result) throw Failure(path + ": no model: " + result.reason);
  transport::ModelVectorProperty<transport::ReportMetadata>::Handle listed;
  if (auto folder = std::dynamic_pointer_cast<transport::FolderContentResponse>(result.model))
    listed = folder->reportMetadatas.get();
  else if (auto list = std::dynamic_pointer_cast<transport::VectorPropertyResponse>(result.model))
    listed = list->reportMetadatas.get();
  else
    throw Failure(path + ": not a report listing");

  auto reports = std::make_shared<transport::ModelVector>();
  if (!listed) return reports;
  for (const auto& metadata : *listed) {
    auto report = transport::Report::create();
    report->meta = metadata;
    reports->push_back(report);
  }
  return reports;
}

/// Parses the predicate once on its own, so that a text the parser refuses ends the
/// command with the parser's own message rather than an empty result.
void checkPredicate(const std::string& text) {
  if (text.empty()) return;  // no filter: every report
  std::ostringstream said;
  auto* const saved = std::cout.rdbuf(said.rdbuf());
  const bool parsed = transport::parsePredicate(vorn::makeText(text)) != nullptr;
  std::cout.rdbuf(saved);
  if (parsed) return;
  std::string message = said.str();
  while (!message.empty() && (message.front() == '\n' || message.back() == '\n'))
    message.erase(message.front() == '\n' ? 0 : message.size() - 1, 1);
  throw Failure("predicate \"" + text + "\": " + (message.empty() ? "not a predicate" : message));
}

/// `KEY` sorts ascending, `KEY:desc` descending.
std::shared_ptr<transport::SortDescriptor> descriptorOf(const std::string& sortKey) {
  const bool descending = sortKey.size() > DESCENDING_SUFFIX.size() && sortKey.ends_with(DESCENDING_SUFFIX);
  const std::string key = descending ? sortKey.substr(0, sortKey.size() - DESCENDING_SUFFIX.size()) : sortKey;
  if (key.empty() || key.find(':') != std::string::npos)
    throw UsageError("sort key \"" + sortKey + "\": want KEY or KEY:desc");
  return transport::SortDescriptor::create(key, !descending);
}

/// A listed text as one line of the output: a server's text cannot forge another.
std::string textOr(const vorn::Text& text, std::string_view fallback) {
  return text ? vorn::printableText(*text) : std::string(fallback);
}

void filter(const std::string& path, const std::string& predicate, int version,
            const std::vector<std::string>& sortKeys) {
  // A sort key that does not read is a usage error, which comes before any failure of the
  // work: a script tells a command line to mend from input that failed.
  transport::Collection::Descriptors descriptors;
  for (const auto& sortKey : sortKeys) descriptors.push_back(descriptorOf(sortKey));
  checkPredicate(predicate);

  auto matches = transport::Collection::create(reportsOf(path, version))->filterBy(predicate);
  matches->appendSortDescriptors(descriptors);
  for (std::uint32_t p = 0; p < matches->size(); ++p) {
    const auto report = std::static_pointer_cast<transport::Report>(matches->at(p));
    const auto metadata = report->meta.get();
    std::cout << textOr(metadata ? metadata->location.get() : nullptr, "(no location)") << '\t'
              << textOr(metadata ? metadata->shortName.get() : nullptr, "(no name)") << '\n';
  }
}

}  // namespace

void addFilterCommand(Command app) {
  auto command = app.subcommand("filter", "Print the reports of a listing that a predicate matches, sorted");
  auto path = std::make_shared<std::string>();
  auto predicate = std::make_shared<std::string>();
  auto version = std::make_shared<int>(FILTER_CACHE_VERSION);
  auto sortKeys = std::make_shared<std::vector<std::string>>();
  command.option("file", *path, "A folder listing or report list answer").required().existingFile();
  command.option("predicate", *predicate, "The filter, e.g. \"meta.shortName CONTAINS['c'] 'sales'\"; empty keeps all")
      .required();
  command.option("--version", *version, "Schema version to read at: 0 for cache files, 1 to 8 for server answers")
      .range(FILTER_CACHE_VERSION, FILTER_HIGHEST_VERSION);
  command.option("--sort", *sortKeys, "A sort key, e.g. meta.shortName or meta.version:desc; the first is primary")
      .noExtraArguments();
  command.callback([=] { filter(*path, *predicate, *version, *sortKeys); });
}

}  // namespace viewer
