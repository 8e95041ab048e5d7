#include "transport/library/SearchToken.h"

#include "vorn/text/StringUtilities.h"

namespace transport {

namespace {

constexpr const char* DOUBLE_QUOTE = "\"";
constexpr const char* APOSTROPHE = "'";
constexpr const char* BLANK = " ";
constexpr char REQUIRED_MARK = '+';
constexpr char EXCLUDED_MARK = '-';

// Takes every quoted stretch of `work` out as a phrase token, leaving one blank in its
// place. The pairs are handled from the last to the first, so that the positions of the
// earlier pairs stay valid while the text shrinks.
void takePhrases(std::string& work, const std::string& quote, SearchToken::List& tokens) {
  auto positions = SearchToken::findAllOccurrences(work, quote);
  if (!positions) return;
  const std::size_t pairs = positions->size() / 2;
  for (std::size_t pair = pairs; pair-- > 0;) {
    const std::size_t open = (*positions)[2 * pair];
    const std::size_t close = (*positions)[2 * pair + 1];
    const std::size_t inside = open + quote.size();
    tokens.push_back(SearchToken::create(vorn::makeText(work.substr(inside, close - inside)), SearchToken::PHRASE));
    work.replace(open, close + quote.size() - open, BLANK);
  }
}

}  // namespace

std::shared_ptr<SearchToken> SearchToken::create(vorn::Text text, unsigned type) {
  return std::make_shared<SearchToken>(std::move(text), type);
}

std::shared_ptr<std::vector<std::size_t>> SearchToken::findAllOccurrences(const std::string& text,
                                                                          const std::string& part) {
  if (part.empty()) return nullptr;
  auto positions = std::make_shared<std::vector<std::size_t>>();
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    positions->push_back(at);
  if (positions->empty()) return nullptr;
  return positions;
}

vorn::Text SearchToken::removeUnmatchedQuote(const vorn::Text& query, const std::string& quote) {
  if (!query) return query;
  auto positions = findAllOccurrences(*query, quote);
  if (!positions || positions->size() % 2 == 0) return query;
  std::string copy = *query;
  copy.replace(positions->back(), quote.size(), BLANK);
  return vorn::makeText(std::move(copy));
}

std::shared_ptr<SearchToken::List> SearchToken::tokenizeSearchQuery(const vorn::Text& query) {
  if (!query) return nullptr;
  // Both counts are taken over the whole query, an apostrophe inside a double-quoted
  // phrase included.
  std::string work = *removeUnmatchedQuote(removeUnmatchedQuote(query, DOUBLE_QUOTE), APOSTROPHE);
  auto tokens = std::make_shared<List>();
  takePhrases(work, DOUBLE_QUOTE, *tokens);
  takePhrases(work, APOSTROPHE, *tokens);
  for (const std::string& piece : vorn::StringUtilities::tokenize(work, BLANK)) {
    if (piece.front() == REQUIRED_MARK)
      tokens->push_back(create(vorn::makeText(piece.substr(1)), REQUIRED_WORD));
    else if (piece.front() == EXCLUDED_MARK)
      tokens->push_back(create(vorn::makeText(piece.substr(1)), EXCLUDED_WORD));
    else
      tokens->push_back(create(vorn::makeText(piece), WORD));
  }
  if (tokens->empty()) return nullptr;
  return tokens;
}

}  // namespace transport
