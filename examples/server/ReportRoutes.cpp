// Reports: fetch, generation and its checks, update checks, printing, sharing, search,
// data item labels, alerts, and the files that answers point to.
#include <algorithm>
#include <cctype>

#include <pugixml.hpp>

#include "server/State.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

// generate compares this with call.version before it hands out a token, and the route of
// checkReportGeneration carries the same constant. Keep them tied, or clients could get tokens
// from a version that does not match the route's.
constexpr int GENERATION_TOKEN_FROM = 3;
constexpr int SHARE_FROM = 2;
constexpr int SEARCH_FROM = 2;
constexpr int ALERTS_FROM = 3;
constexpr int LABELS_FROM = 3;
constexpr int PRINT_FROM = 7;
constexpr int REPOSITORY_KEY_FROM = 7;
constexpr std::string_view PDF_ACCEPT = "application/pdf";
constexpr const char* DEFAULT_PRINT_NAME = "report.pdf";
constexpr const char* PRINTS_PATH = "/files/prints/";

// Falls back to the first package when no data level matches, so null means that the report has no
// packages at all. The result points into the report and is valid only as long as its package list
// is unchanged.
const Package* packageFor(const Report& report, const std::string& dataLevel) {
  for (const Package& package : report.packages)
    if (package.dataLevel == dataLevel) return &package;
  return report.packages.empty() ? nullptr : &report.packages.front();
}

Reply manifestReply(const Package& package, int version) {
  pugi::xml_document answer;
  wire::manifest(wire::startAnswer(answer, "cachedReportResponse"), package, version);
  return xmlReply(wire::text(answer));
}

Reply tokenReply(const std::string& token) {
  pugi::xml_document answer;
  wire::startAnswer(answer, "reportResponse").append_child("token").text().set(token.c_str());
  return xmlReply(wire::text(answer));
}

// Answers with the manifest at once or with a token that the client brings back to
// checkGeneration. The report and its package are looked up before a token is made, so an unknown
// report fails here and not at a later check.
Reply generate(State& state, const Call& call) {
  Report* report = state.catalog.findReport(call.parameter("location"));
  if (!report) return notFound("report");
  std::string level = call.parameter("dataLevel");
  const Package* package = packageFor(*report, level);
  if (!package) return xmlReply(wire::status(RC_FAILED, "execution_failure", "nothing to generate"));
  // Clients below the token version get the manifest directly, whatever number of checks is set.
  if (state.generationChecks <= 0 || call.version < GENERATION_TOKEN_FROM) return manifestReply(*package, call.version);
  std::string token = "generation-" + std::to_string(state.nextGeneration++);
  // The location and level are kept as texts, not as pointers, and checkGeneration looks the
  // report up afresh. The running number in the token keeps generations of the same report apart.
  state.generations[token] = Generation{report->location, level, state.generationChecks};
  return tokenReply(token);
}

// Counts one check down for each call. With checksLeft at 2, the first call lowers it to 1 and
// repeats the token, and the second lowers it to 0 and sends the manifest. After that the token is
// gone, and asking again gives the not-found answer.
Reply checkGeneration(State& state, const Call& call) {
  auto found = state.generations.find(call.placeholder);
  if (found == state.generations.end()) return notFound("generation");
  Generation& generation = found->second;
  if (--generation.checksLeft > 0) return tokenReply(found->first);
  Report* report = state.catalog.findReport(generation.location);
  const Package* package = report ? packageFor(*report, generation.dataLevel) : nullptr;
  // generation refers into the erased entry, so it must not be read after this line. package
  // points into the catalogue and stays usable.
  state.generations.erase(found);
  if (!package) return notFound("report");
  return manifestReply(*package, call.version);
}

Reply getReport(State& state, const Call& call) {
  Report* report = state.catalog.findReport(call.parameter("location"));
  // The location goes first; the key is tried only when that finds nothing and the version knows
  // keys.
  if (!report && call.version >= REPOSITORY_KEY_FROM)
    report = state.catalog.findReportByKey(call.parameter("reposKey"));
  if (!report) return notFound("report");
  pugi::xml_document answer;
  wire::reportMetadata(wire::startAnswer(answer, "reportResponse"), *report, call.version);
  return xmlReply(wire::text(answer));
}

// Sorts each report the client asks about: unknown ones and those with a remark go to
// reportsInQuestion with a return code, newer ones to reportsUpdated with their metadata. A report
// that is unchanged appears in neither list.
Reply checkForUpdates(State& state, const Call& call) {
  pugi::xml_document body;
  if (!body.load_string(call.body.c_str()) || !body.child("reportCheckRequests")) return badRequest();
  pugi::xml_document answer;
  pugi::xml_node root = wire::startAnswer(answer, "reportsUpdatedResponse");
  pugi::xml_node questioned = root.append_child("reportsInQuestion");
  pugi::xml_node updated = root.append_child("reportsUpdated");
  for (pugi::xml_node item : body.child("reportCheckRequests").children("reportCheckRequest")) {
    std::string location = item.child_value("location");
    const Report* report = state.catalog.findReport(location);
    if (!report) {
      pugi::xml_node entry = questioned.append_child("report");
      entry.append_child("location").text().set(location.c_str());
      entry.append_child("returnCode").text().set(RC_NOT_FOUND);
      continue;
    }
    // This comes before the remark check, so a report with this flag is left out even when it has
    // a remark.
    if (report->unnamedInUpdates) continue;
    if (!report->updateRemark.empty()) {
      pugi::xml_node entry = questioned.append_child("report");
      entry.append_child("location").text().set(location.c_str());
      entry.append_child("returnCode").text().set(RC_REMARK);
      entry.append_child("reason").text().set(report->updateRemark.c_str());
      continue;
    }
    // Time stamps of one form compare as texts.
    if (report->version > item.child("version").text().as_int() ||
        report->lastModified > item.child_value("clientDate"))
      wire::reportMetadata(updated, *report, call.version);
  }
  return xmlReply(wire::text(answer));
}

// Has the header and end marker of a PDF with the short name on a comment line between them, but
// no pages.
std::string printedDocument(const Report& report) { return "%PDF-1.4\n% " + report.shortName + "\n%%EOF\n"; }

// Finds the report through the cache key of one of its packages, then either sends the document
// itself or stores it and answers with its path, depending on the Accept value.
Reply print(State& state, const Call& call) {
  pugi::xml_document body;
  if (!body.load_string(call.body.c_str()) || !body.child("printSetup")) return badRequest();
  std::string cacheKey = call.parameter("cacheKey");
  // The loops below run to the end, so with a key that occurs more than once the last report in
  // catalogue order is taken. An empty key matches nothing, even a package whose own key is empty.
  const Report* printed = nullptr;
  for (const auto& [location, report] : state.catalog.reports)
    for (const Package& package : report.packages)
      if (!cacheKey.empty() && package.cacheKey == cacheKey) printed = &report;
  if (!printed) return notFound("cached report");
  // Only a value that begins with the PDF type counts: "application/pdf;q=0.9" gets the document,
  // "text/html, application/pdf" gets the URL.
  if (call.accept.rfind(PDF_ACCEPT, 0) == 0) {
    Reply reply;
    reply.body = printedDocument(*printed);
    reply.contentType = "application/pdf";
    return reply;
  }
  std::string name = call.parameter("filename").empty() ? DEFAULT_PRINT_NAME : call.parameter("filename");
  std::string path = PRINTS_PATH + name;
  // The answer names the same path as the key used here. Printing again under that name replaces
  // the earlier document.
  state.catalog.files[path] = printedDocument(*printed);
  pugi::xml_document answer;
  wire::startAnswer(answer, "urlResponse").append_child("URL").text().set(path.c_str());
  return xmlReply(wire::text(answer));
}

Reply sharedUrl(State& state, const Call& call) {
  const Report* report = state.catalog.findReport(call.parameter("location"));
  if (!report) return notFound("report");
  // Without a URL of its own, a report at "/sales/east" gets "/share/sales/east"; a section "q1"
  // then makes it "/share/sales/east#q1".
  std::string url = report->shareUrl.empty() ? "/share" + report->location : report->shareUrl;
  if (const std::string section = call.parameter("section"); !section.empty()) url.append("#").append(section);
  pugi::xml_document answer;
  wire::startAnswer(answer, "urlResponse").append_child("URL").text().set(url.c_str());
  return xmlReply(wire::text(answer));
}

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes beyond ASCII.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

/// The words of a query in the client's search language: "sales* east*", a "+" or "-"
/// before a word and double quotes are read as plain words, a closing "*" as a prefix
/// (which a substring match covers).
std::vector<std::string> queryWords(const std::string& query) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    while (!word.empty() && (word.front() == '+' || word.front() == '-')) word.erase(0, 1);
    while (!word.empty() && word.back() == '*') word.pop_back();
    // A word made up only of signs or stars is empty by now and is dropped. An empty word would
    // match every text in search.
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  // Quotes split like blanks, so a quoted phrase is not kept together: +"sales east*" gives the
  // words sales and east.
  for (char c : query) {
    if (c == ' ' || c == '\t' || c == '"') {
      flush();
      continue;
    }
    word.push_back(c);
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return words;
}

// Keeps the reports in which each query word occurs in at least one field, up to the limit. The
// words may be found in different fields: "sales east" matches a report with Sales in its short
// name and east among its keywords, and matchingFields then reads "shortName,keywords".
Reply search(State& state, const Call& call) {
  const std::vector<std::string> words = queryWords(lower(call.parameter("query")));
  // strtol gives 0 for a missing or non-numeric text, so these are refused below together with
  // zero and negative limits.
  long limit = std::strtol(call.parameter("num").c_str(), nullptr, 10);
  if (words.empty() || limit <= 0) return badRequest();
  pugi::xml_document answer;
  pugi::xml_node hits = wire::startAnswer(answer, "searchResponse").append_child("searchMetadatas");
  long count = 0;
  for (const auto& [location, report] : state.catalog.reports) {
    std::string fields;
    std::size_t wordsFound = 0;
    for (const std::string& query : words) {
      bool found = false;
      auto match = [&](const char* field, const std::string& value) {
        // The words were lowered before the loop, so lowering the value here makes the comparison
        // ignore case.
        if (lower(value).find(query) == std::string::npos) return;
        found = true;
        // Lists a field once even if several words or keywords hit it. This is a substring test on
        // the joined list, so a new field name must not be part of another one, or it could be
        // left out.
        if (fields.find(field) != std::string::npos) return;
        if (!fields.empty()) fields += ',';
        fields += field;
      };
      match("shortName", report.shortName);
      match("displayName", report.displayName);
      match("description", report.description);
      for (const std::string& keyword : report.keywords) match("keywords", keyword);
      if (found) ++wordsFound;
    }
    // Every word must be found somewhere in the report.
    if (wordsFound < words.size() || count >= limit) continue;
    ++count;
    pugi::xml_node hit = hits.append_child("searchMetadata");
    hit.append_child("matchingFields").text().set(fields.c_str());
    wire::reportMetadata(hit, report, call.version);
  }
  return xmlReply(wire::text(answer));
}

Reply alertableItems(State& state, const Call& call) {
  const Report* report = state.catalog.findReport(call.parameter("location"));
  if (!report) return notFound("report");
  pugi::xml_document answer;
  pugi::xml_node root = wire::startAnswer(answer, "alertableElementsResponse");
  // The user goes along with each alert because subscriptions are kept per user. call.session must
  // be set here, as in subscribe and unsubscribe.
  for (const Alert& alert : report->alerts) wire::alertableElement(root, alert, call.session->user, call.version);
  return xmlReply(wire::text(answer));
}

// Returns a pointer into the catalogue, so that subscribe and unsubscribe change the stored alert
// itself. Null stands for an unknown report as well as an unknown alert, and callers answer both
// in the same way.
Alert* alertOf(State& state, const Call& call) {
  Report* report = state.catalog.findReport(call.parameter("location"));
  if (!report) return nullptr;
  for (Alert& alert : report->alerts)
    if (alert.name == call.parameter("name")) return &alert;
  return nullptr;
}

Reply subscribe(State& state, const Call& call) {
  Alert* alert = alertOf(state, call);
  if (!alert) return notFound("alert");
  auto& users = alert->subscribers;
  // The search first keeps a user in the list once; subscribing again changes nothing and still
  // reports success.
  if (std::find(users.begin(), users.end(), call.session->user) == users.end()) users.push_back(call.session->user);
  return xmlReply(wire::status(0));
}

Reply unsubscribe(State& state, const Call& call) {
  Alert* alert = alertOf(state, call);
  if (!alert) return notFound("alert");
  auto& users = alert->subscribers;
  // std::remove only moves the remaining users forward, and erase cuts off the rest. A user who
  // was not subscribed gets the same success answer.
  users.erase(std::remove(users.begin(), users.end(), call.session->user), users.end());
  return xmlReply(wire::status(0));
}

Reply labels(State& state, const Call& call) {
  const Report* report = state.catalog.findReport(call.parameter("location"));
  if (!report) return notFound("report");
  pugi::xml_document answer;
  pugi::xml_node list = wire::startAnswer(answer, "duidsResponse").append_child("duids");
  for (const DataItemLabel& label : report->labels) wire::dataItemLabel(list, label);
  return xmlReply(wire::text(answer));
}

// Chooses by the ending alone and minds case, so "a.PDF" falls through to the general binary type.
std::string contentTypeOf(const std::string& path) {
  auto endsWith = [&](std::string_view suffix) {
    // The size test must come first: for a path shorter than the suffix the subtraction would
    // wrap, and compare would throw for a position past the end.
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith(".xml")) return "application/xml";
  if (endsWith(".png")) return "image/png";
  if (endsWith(".pdf")) return "application/pdf";
  if (endsWith(".txt") || endsWith(".csv")) return "text/plain";
  return "application/octet-stream";
}

// The placeholder is put behind the prefix again because the catalogue is asked for the full path,
// which also decides the content type.
Reply file(State& state, const Call& call) {
  std::string path = FILES_PREFIX + call.placeholder;
  std::optional<std::string> content = state.catalog.fileContent(path);
  if (!content) return textReply(HTTP_NOT_FOUND, "no such file");
  Reply reply;
  reply.body = std::move(*content);
  reply.contentType = contentTypeOf(path);
  return reply;
}

}  // namespace

// Ties each handler to its verb, path and version number. checkGeneration and file read
// call.placeholder, and their paths are the checkReportGeneration one with a closing slash and the
// files prefix; a handler that reads call.parameter needs no such ending. A new handler becomes
// reachable through this table only once it has an entry here.
std::vector<Route> reportRoutes() {
  std::string services = SERVICES_PREFIX;
  return {
      {"generateReport", "POST", services + "generateReport", 1, true, generate},
      {"checkReportGeneration", "GET", services + "checkReportGeneration/", GENERATION_TOKEN_FROM, true,
       checkGeneration},
      {"getReport", "GET", services + "getReport", 1, true, getReport},
      {"checkForReportUpdates", "POST", services + "checkForReportUpdates", 1, true, checkForUpdates},
      {"printReport", "POST", services + "printReport", PRINT_FROM, true, print},
      {"getDuidLabels", "GET", services + "getDuidLabels", LABELS_FROM, true, labels},
      {"getSharedUrl", "GET", services + "getSharedUrl", SHARE_FROM, true, sharedUrl},
      {"search", "GET", services + "search", SEARCH_FROM, true, search},
      {"getAlertableItems", "GET", services + "getAlertableItems", ALERTS_FROM, true, alertableItems},
      {"subscribe", "POST", services + "subscribe", ALERTS_FROM, true, subscribe},
      {"unsubscribe", "DELETE", services + "unsubscribe", ALERTS_FROM, true, unsubscribe},
      {"files", "GET", FILES_PREFIX, 1, true, file},
  };
}

}  // namespace sampleserver
