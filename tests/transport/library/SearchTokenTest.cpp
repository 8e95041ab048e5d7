/*
 * Checks how a search query is split into typed tokens, and two string helpers that find
 * occurrences and drop an unmatched quote, with a table of queries and a few direct calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "transport/library/SearchToken.h"

namespace {

using transport::SearchToken;
using Tokens = std::vector<std::pair<std::string, unsigned>>;

Tokens tokensOf(const std::string& query) {
  Tokens tokens;
  auto list = SearchToken::tokenizeSearchQuery(vorn::makeText(query));
  // No list and no tokens both end up as an empty vector here, so the next line insists that a
  // list, when there is one, holds something.
  if (!list) return tokens;
  EXPECT_FALSE(list->empty());
  for (const auto& token : *list) tokens.emplace_back(*token->getText(), token->getType());
  return tokens;
}

TEST(SearchToken, QueriesBecomePhrasesFromTheLastThenWordsInOrder) {
  struct Row {
    const char* query;
    Tokens tokens;
  };
  // In the first row type 3 marks a quoted phrase, 0 a plain word, 2 a word after a minus and 1 a
  // word after a plus.
  const Row rows[] = {
      {"report \"sales 2013\" -draft +final 'q1'",
       {{"sales 2013", 3}, {"q1", 3}, {"report", 0}, {"draft", 2}, {"final", 1}}},
      {"", {}},
      {"   ", {}},
      {"\"abc", {{"abc", 0}}},
      {"don't", {{"don", 0}, {"t", 0}}},
      {"\"it's\" 'x'", {{"it's", 3}, {"'x", 0}}},
      {"rock'n'roll", {{"n", 3}, {"rock", 0}, {"roll", 0}}},
      {"\"\"", {{"", 3}}},
      {"+", {{"", 1}}},
      {"+-x", {{"-x", 1}}},
      {"\"a\" \"b\"", {{"b", 3}, {"a", 3}}},
  };
  for (const Row& row : rows) EXPECT_EQ(tokensOf(row.query), row.tokens) << row.query;
  EXPECT_FALSE(SearchToken::tokenizeSearchQuery(nullptr));
}

TEST(SearchToken, OccurrencesDoNotOverlapAndAnOddQuoteLosesItsLastOne) {
  auto positions = SearchToken::findAllOccurrences("aaaa", "aa");
  ASSERT_TRUE(positions);
  EXPECT_EQ(*positions, (std::vector<std::size_t>{0, 2}));
  EXPECT_FALSE(SearchToken::findAllOccurrences("abc", ""));
  EXPECT_FALSE(SearchToken::findAllOccurrences("abc", "x"));
  const vorn::Text even = vorn::makeText("'a' b");
  EXPECT_EQ(SearchToken::removeUnmatchedQuote(even, "'"), even);
  // Three quotes leave the last without a partner: it turns into a space, hence two spaces before
  // b.
  EXPECT_EQ(*SearchToken::removeUnmatchedQuote(vorn::makeText("'a' 'b"), "'"), "'a'  b");
}

}  // namespace
