#include "transport/depot/LocalSearch.h"

#include <utility>

namespace transport {

namespace {

constexpr std::string_view BLANKS = " \t\r\n\f\v";
constexpr char QUOTE = '"';
constexpr char REQUIRED_MARK = '+';
constexpr char EXCLUDED_MARK = '-';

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

std::vector<SearchToken> tokenizeSearchQuery(std::string_view query) {
  std::vector<SearchToken> tokens;
  std::size_t at = 0;
  while ((at = query.find_first_not_of(BLANKS, at)) != std::string_view::npos) {
    SearchToken token;
    if (query[at] == QUOTE) {
      const std::size_t close = query.find(QUOTE, at + 1);
      const std::size_t end = close == std::string_view::npos ? query.size() : close;
      token.text = std::string(query.substr(at + 1, end - at - 1));
      token.type = SearchToken::PHRASE;
      at = close == std::string_view::npos ? query.size() : close + 1;
    } else {
      std::size_t end = query.find_first_of(BLANKS, at);
      if (end == std::string_view::npos) end = query.size();
      std::string_view word = query.substr(at, end - at);
      if (word.front() == REQUIRED_MARK || word.front() == EXCLUDED_MARK) {
        token.type = word.front() == EXCLUDED_MARK ? SearchToken::EXCLUDED_WORD : SearchToken::REQUIRED_WORD;
        word.remove_prefix(1);
      }
      token.text = std::string(word);
      at = end;
    }
    if (!token.text.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

std::string localReportFilterFromQuery(std::string_view query) {
  std::vector<std::string> allOf;
  std::vector<std::string> anyOf;
  for (const SearchToken& token : tokenizeSearchQuery(query)) {
    const std::string literal = escapeLiteral(token.text);
    const bool excluded = token.type == SearchToken::EXCLUDED_WORD;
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
