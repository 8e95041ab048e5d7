#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transport {

/// The tokens of the predicate language (see `parsePredicate`). Blanks and line feeds
/// are skipped and have no kind; `END` stands after the last token.
enum class PredicateTokenKind {
  END,
  NOT_EQUAL,         // !=
  EQUAL,             // ==
  GREATER,           // >
  GREATER_OR_EQUAL,  // >=
  LESS,              // <
  LESS_OR_EQUAL,     // <=
  AND,
  OR,
  NOT,
  CONTAINS,
  BEGINS_WITH,   // BEGINSWITH
  ENDS_WITH,     // ENDSWITH
  TYPE_KEYWORD,  // $typeId
  OPEN_PARENTHESIS,
  CLOSE_PARENTHESIS,
  OPEN_BRACKET,
  CLOSE_BRACKET,
  FLOAT,       // digits, a full stop, digits
  INTEGER,     // digits
  STRING,      // [L]'...' with backslash pairs
  IDENTIFIER,  // a letter, letters and digits; further segments after full stops
  ILLEGAL,     // any other single character
};

/// One token: its kind and its characters within the scanned text.
struct PredicateToken {
  PredicateTokenKind kind = PredicateTokenKind::END;
  std::string_view text;
};

/// Cuts a predicate text into tokens, always the longest that fits at the current
/// position, and among tokens of the same length a keyword before an identifier.
///
/// The text ends at its first NUL character. Keywords are upper case only; letters are
/// the 52 ASCII letters, so an underscore, a tab, a carriage return, a minus sign and any
/// non-ASCII byte outside a string is `ILLEGAL`, as is the apostrophe of a string that is
/// never closed. The scanner holds a view of the text, which must outlive it; one thread.
class PredicateScanner {
public:
  explicit PredicateScanner(std::string_view text);

  /// The next token; `END` once the text is used up, and again on every later call.
  PredicateToken next();

private:
  std::string_view text_;
  std::size_t position_ = 0;
};

/// The value of an integer token: its decimal value, or the largest 32-bit integer when
/// that is larger.
std::int32_t integerTokenValue(std::string_view digits);

/// The value of a float token as the nearest 32-bit float: infinite when too large for
/// one, zero when too small.
float floatTokenValue(std::string_view digits);

/// The value of a string token: the characters between its apostrophes (those after the
/// L prefix, if written), each backslash pair standing for the character after the
/// backslash, so that 'O\'Brien' is O'Brien.
std::string stringTokenValue(std::string_view token);

}  // namespace transport
