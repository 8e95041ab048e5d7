#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "vorn/text/Text.h"

namespace transport {

/// One token of a local search query: a plain word, a word that must be present ("+"),
/// one that must be absent ("-"), or a phrase in double quotes or apostrophes.
///
/// The depot turns the tokens into a filter over the subscribed reports' metadata; the
/// texts are raw user text (an apostrophe or backslash may remain), so whoever embeds
/// one in a predicate escapes it. Tokens never change after `create`. Pure and
/// re-entrant: any thread.
class TRANSPORT_EXPORT SearchToken {
public:
  enum Type : unsigned { WORD = 0, REQUIRED_WORD = 1, EXCLUDED_WORD = 2, PHRASE = 3 };

  using List = std::vector<std::shared_ptr<SearchToken>>;

  static std::shared_ptr<SearchToken> create(vorn::Text text, unsigned type);

  /// The tokens of `query`: the double-quoted phrases from the last to the first, then
  /// the phrases in apostrophes from the last to the first, then the words from left to
  /// right. A quote without a partner becomes a blank first. "+word" and "-word" give
  /// types 1 and 2 with the marker dropped. Null when there is no token (an empty or
  /// blank query). Never fails.
  static std::shared_ptr<List> tokenizeSearchQuery(const vorn::Text& query);
  /// `query` itself when it holds an even number of `quote`; otherwise a copy with the
  /// last occurrence replaced by one blank.
  static vorn::Text removeUnmatchedQuote(const vorn::Text& query, const std::string& quote);
  /// The positions of the non-overlapping occurrences of `part` in `text`, left to
  /// right; null when `part` is empty or does not occur.
  static std::shared_ptr<std::vector<std::size_t>> findAllOccurrences(const std::string& text, const std::string& part);

  const vorn::Text& getText() const { return text_; }
  unsigned getType() const { return type_; }

  SearchToken(vorn::Text text, unsigned type) : text_(std::move(text)), type_(type) {}

private:
  vorn::Text text_;
  unsigned type_;
};

}  // namespace transport
