#include "transport/depot/LocalSearch.h"

#include <utility>
#include <vector>

#include "transport/library/SearchToken.h"

namespace transport {

namespace {

/// The fields a local search looks at.
constexpr std::string_view FIELDS[] = {"meta.shortName", "meta.modifiedBy"};

/// `text` as the inside of an apostrophe-quoted literal of the predicate language, where
/// a backslash makes the next character literal.
std::string escapeLiteral(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '\'') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string join(const std::vector<std::string>& clauses, std::string_view separator) {
  std::string joined;
  for (const std::string& clause : clauses) {
    if (!joined.empty()) joined.append(separator);
    joined.append(clause);
  }
  return joined;
}

}  // namespace

std::string localReportFilterFromQuery(std::string_view query) {
  std::vector<std::string> allOf;
  std::vector<std::string> anyOf;
  auto tokens = SearchToken::tokenizeSearchQuery(vorn::makeText(query));
  if (!tokens) return {};
  for (const auto& token : *tokens) {
    // A predicate's text ends at its first NUL, so a literal holds what comes before one:
    // the rest of the token, and every clause after it, would otherwise be cut off.
    std::string_view text = vorn::textView(token->getText());
    text = text.substr(0, text.find('\0'));
    // A lone "+" or "-", or an empty phrase, names nothing: every text contains the empty
    // one, so it would exclude every report, or let every report in.
    if (text.empty()) continue;
    const std::string literal = escapeLiteral(text);
    const bool excluded = token->getType() == SearchToken::EXCLUDED_WORD;
    for (std::string_view field : FIELDS) {
      std::string clause =
          std::string(field) + (excluded ? " NOT CONTAINS['c'] '" : " CONTAINS['c'] '") + literal + "'";
      (excluded ? allOf : anyOf).push_back(std::move(clause));
    }
  }
  if (!anyOf.empty()) allOf.push_back("(" + join(anyOf, " OR ") + ")");
  return join(allOf, " AND ");
}

}  // namespace transport
