#pragma once

#include <string>
#include <string_view>

namespace transport {

/// The predicate that finds the reports whose short name or last modifier contains, in
/// any case, one of the query's words or phrases, and neither of its excluded words. The
/// user's text only ever lands inside string literals: backslashes and apostrophes are
/// escaped, and a token ends at its first NUL, as a predicate's text does. The query is
/// cut by `SearchToken::tokenizeSearchQuery`. Empty when it has no token.
std::string localReportFilterFromQuery(std::string_view query);

}  // namespace transport
