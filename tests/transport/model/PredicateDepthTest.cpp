/*
 * Checks that the predicate parser and the trees it returns withstand very long chains, deep
 * nesting and parallel use. Chains of a hundred thousand clauses are parsed, then printed or
 * evaluated, and destroyed while running on a deliberately small stack. The nesting test pins the
 * exact depth at which the parser gives up. The last test parses from eight threads at once while
 * a single stdout capture collects the failure messages, which are then counted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/SmallStack.h"
#include "transport/model/PredicateTesting.h"
#include "transport/model/predicate/PredicateParser.h"
#include "transport/records/Report.h"

namespace {

using predicate_testing::failureLine;
using predicate_testing::parseCapturingOutput;
using predicate_testing::printed;

// Far too little for a recursion as deep as the trees below, so a walk that recursed
// would crash the test rather than pass by luck.
constexpr std::size_t SMALL_STACK_BYTES = 512 * 1024;

// The callers pass lambdas that capture their locals by reference, so the work has to be finished
// by the time this returns.
void runOnSmallStack(std::function<void()> work) { testsupport::runOnSmallStack(SMALL_STACK_BYTES, std::move(work)); }

// Key and value both carry the index, so a clause that lands in the wrong place changes the
// printed text: term(7) is "k7 == 7".
std::string term(int index) { return "k" + std::to_string(index) + " == " + std::to_string(index); }

std::string nestedInParentheses(int depth, const std::string& inner) {
  return std::string(depth, '(') + inner + std::string(depth, ')');
}

TEST(DeepPredicates, AHundredThousandTermChainParsesPrintsAndDies) {
  constexpr int TERMS = 100000;
  // The expected form is built without a tree. Three terms would give "( ( ( k0 == 0 ) AND ( k1 ==
  // 1 ) ) AND ( k2 == 2 ) )": one opening bracket per AND comes first, because each AND encloses
  // everything to its left.
  std::string text = term(0), form;
  for (int index = 1; index < TERMS; ++index) form += "( ";
  form += "( " + term(0) + " )";
  for (int index = 1; index < TERMS; ++index) {
    text += " AND " + term(index);
    form += " AND ( " + term(index) + " ) )";
  }

  runOnSmallStack([&] {
    auto tree = transport::parsePredicate(vorn::makeText(text));
    ASSERT_NE(tree, nullptr);

    // AND groups from the left: the chain hangs down the left side.
    int depth = 0;
    // The topmost bag holds the last term on its right and the lowest holds term 1, hence
    // term(TERMS - depth). The walk ends at the leaf for term 0, where asBagOp gives null.
    for (const transport::AstRootNode* node = tree.get(); const auto* bag = node->asBagOp(); node = &bag->getLeft()) {
      ++depth;
      EXPECT_EQ(printed(bag->getRight()), "( " + term(TERMS - depth) + " )");
    }
    EXPECT_EQ(depth, TERMS - 1);
    EXPECT_EQ(printed(*tree), form);
    // Resetting inside the lambda puts the destruction of the tree under the same stack limit as
    // the parse.
    tree.reset();
  });
}

TEST(DeepPredicates, AHundredThousandTermChainEvaluatesWithoutRecursion) {
  constexpr int TERMS = 100000;
  std::string text = "favoritesCounter >= 1";
  // AND binds tighter than OR, so between the first and the last clause the text is a row of
  // "favoritesCounter == 1 AND favoritesCounter < 9" groups, all joined by 50000 ORs.
  for (int index = 1; index < TERMS; ++index)
    text += index % 2 == 0 ? " AND favoritesCounter < 9" : " OR favoritesCounter == 1";
  auto kept = transport::Report::create();
  kept->favoritesCounter = 1;
  auto dropped = transport::Report::create();
  auto models = std::make_shared<transport::ModelVector>(transport::ModelVector{dropped, kept});

  runOnSmallStack([&] {
    auto tree = transport::parsePredicate(vorn::makeText(text));
    ASSERT_NE(tree, nullptr);
    auto result = tree->evaluate(models);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, transport::ModelVector{kept});
    tree.reset();
  });
}

TEST(DeepPredicates, NestingPastTheStackLimitIsRefusedAsMemoryExhausted) {
  // Around a == 1 the stack holds one entry per parenthesis and three for its tokens.
  constexpr int DEEPEST = 10000 - 3;
  struct Case {
    int depth;
    std::string output;
  };
  // The first two rows sit on either side of the limit: 9997 parentheses and 3 tokens fill 10000
  // entries and still parse, while 9998 need one entry more.
  const Case cases[] = {
      {DEEPEST, ""},
      {DEEPEST + 1, failureLine("memory exhausted")},
      {20000, failureLine("memory exhausted")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const auto parsed = parseCapturingOutput(nestedInParentheses(c.depth, "a == 1"));
    EXPECT_EQ(parsed.tree != nullptr, c.output.empty());
    EXPECT_EQ(parsed.output, c.output);
  }

  // What was built before the limit was reached is destroyed with the stack.
  const auto parsed = parseCapturingOutput(nestedInParentheses(20000, "a == 1 AND (b == 2 OR c == 3)"));
  EXPECT_EQ(parsed.tree, nullptr);
  EXPECT_EQ(parsed.output, failureLine("memory exhausted"));
}

TEST(ParsingThreads, EightThreadsParseAtOnceEachGettingItsOwnTrees) {
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 300;
  struct Case {
    std::string text;
    std::string form;  // empty when the parse fails
  };
  const std::vector<Case> cases = {
      {"a == 1 OR b == 2 AND c == 3", "( ( a == 1 ) OR ( ( b == 2 ) AND ( c == 3 ) ) )"},
      {"name CONTAINS['c'] 'x' AND $typeId == 50077", "( ( name CONTAINS 'x' ) AND ( $typeId == 50077 ) )"},
      {"a ==", ""},
      {"a == -1", ""},
      {"5 < price", "( price > 5 )"},
  };
  // The capture covers the whole process, so it starts before the first thread and ends after the
  // last join.
  testing::internal::CaptureStdout();
  // Each thread writes only to its own slot, so the counts need no lock.
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        for (const auto& c : cases) {
          const auto tree = transport::parsePredicate(vorn::makeText(c.text));
          if ((tree ? printed(*tree) : std::string()) != c.form) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(mismatches, std::vector<int>(THREADS, 0));
  // Every failure wrote its line whole, however the threads interleaved.
  const std::string syntaxError = failureLine("syntax error"), illegalToken = failureLine("illegal token");
  std::string_view remaining = output;
  std::size_t syntaxErrors = 0, illegalTokens = 0;
  // Strips one whole message per turn. A torn or mixed line matches neither prefix, ends the loop
  // and stays behind in remaining.
  for (;;) {
    if (remaining.starts_with(syntaxError)) {
      ++syntaxErrors;
      remaining.remove_prefix(syntaxError.size());
    } else if (remaining.starts_with(illegalToken)) {
      ++illegalTokens;
      remaining.remove_prefix(illegalToken.size());
    } else {
      break;
    }
  }
  EXPECT_EQ(remaining, "");
  // One case in each round fails with this message, so 8 threads of 300 rounds write it 2400
  // times; the same holds for the illegal token.
  EXPECT_EQ(syntaxErrors, std::size_t{THREADS * ROUNDS});
  EXPECT_EQ(illegalTokens, std::size_t{THREADS * ROUNDS});
}

}  // namespace
