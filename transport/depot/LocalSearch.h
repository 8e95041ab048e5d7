#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transport {

/// One piece of a search query as the user typed it.
struct SearchToken {
  enum Type : unsigned { WORD = 0, REQUIRED_WORD = 1, EXCLUDED_WORD = 2, PHRASE = 3 };
  /// The word or phrase, without its quotes or its leading "+" or "-".
  std::string text;
  Type type = WORD;
};

/// Splits a query at blanks into words, words with a leading "+" or "-", and phrases in
/// double quotes (an unclosed quote runs to the end). Empty pieces are dropped.
std::vector<SearchToken> tokenizeSearchQuery(std::string_view query);

/// The predicate that finds the reports whose short name or last modifier contains, in
/// any case, one of the query's words or phrases, and neither of its excluded words. The
/// user's text only ever lands inside string literals: backslashes and apostrophes are
/// escaped. Empty when the query has no piece.
std::string localReportFilterFromQuery(std::string_view query);

}  // namespace transport
