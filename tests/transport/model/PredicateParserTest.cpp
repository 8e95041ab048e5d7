/*
 * Checks the tree or the message that the parser gives for a predicate text, and the contents of
 * the nodes it builds. The largest test runs a table of texts in sequence and compares the printed
 * tree and the captured output of each. The others look into the nodes for what the printed form
 * leaves out, such as negation, the modifier and the type of a literal. The last one builds nodes
 * directly to show that their constructors reject missing parts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "transport/model/PredicateTesting.h"
#include "transport/model/predicate/PredicateParser.h"

namespace {

using namespace std::string_literals;
using predicate_testing::failureLine;
using predicate_testing::parseCapturingOutput;
using predicate_testing::printed;
using transport::AstKeywordNode;
using transport::AstLiteralNode;
using transport::AstRelationalOpNode;

const std::string SYNTAX_ERROR = failureLine("syntax error");
const std::string ILLEGAL_TOKEN = failureLine("illegal token");
const std::string NO_TREE;  // a parse that gives none prints no form

// One after another, so that each parse also shows that the failures before it left
// nothing behind.
TEST(PredicateParsing, EachTextGivesItsTreeOrItsMessage) {
  // A text without a tree may still leave output empty: one whose first token cannot begin an
  // expression, such as "AND" or ")", is turned down silently. Once an expression has begun, a
  // token out of place gives a message, as in "()" or "a == 1 AND".
  struct Case {
    std::string text;
    std::string form;  // the tree's printed form, or NO_TREE
    std::string output = "";
  };
  // A comparison that starts with its literal is turned round and its operator mirrored: "5 <
  // price" becomes "price > 5". After a complete expression the parser reads one token further: in
  // "a == 1 -" that token is the illegal minus, while in "a == 1 b -" it is the name b, so the
  // minus is not reached. Texts with a NUL inside need the s suffix, since a plain literal would
  // end at the NUL.
  const Case cases[] = {
      // Comparisons, either way round.
      {"a == 1", "( a == 1 )"},
      {"1 == a", "( a == 1 )"},
      {"5 < price", "( price > 5 )"},
      {"5 >= price", "( price <= 5 )"},
      {"2.5 != a", "( a != 2.5 )"},
      {"'x' <= a", "( a >= 'x' )"},
      {"a >= 0.1", "( a >= 0.1 )"},
      // Precedence and grouping.
      {"a == 1 OR b == 2 AND c == 3", "( ( a == 1 ) OR ( ( b == 2 ) AND ( c == 3 ) ) )"},
      {"a == 1 AND b == 2 AND c == 3", "( ( ( a == 1 ) AND ( b == 2 ) ) AND ( c == 3 ) )"},
      {"a == 1 OR b == 2 AND c == 3 OR d == 4", "( ( ( a == 1 ) OR ( ( b == 2 ) AND ( c == 3 ) ) ) OR ( d == 4 ) )"},
      {"a == 1 AND (b == 2 OR c == 3)", "( ( a == 1 ) AND ( ( b == 2 ) OR ( c == 3 ) ) )"},
      {"((a == 1))", "( a == 1 )"},
      {"(a == 1 OR b == 2) AND ((c == 3))", "( ( ( a == 1 ) OR ( b == 2 ) ) AND ( c == 3 ) )"},
      // String operators: neither NOT nor the modifier is printed.
      {"meta.shortName CONTAINS['c'] 'sales' AND $typeId == 50077",
       "( ( meta.shortName CONTAINS 'sales' ) AND ( $typeId == 50077 ) )"},
      {"a NOT BEGINSWITH ['c'] L'x'", "( a BEGINSWITH L'x' )"},
      {"a ENDSWITH 'it\\'s'", "( a ENDSWITH 'it\\'s' )"},
      {"a==1AND\nb=='two\nlines'", "( ( a == 1 ) AND ( b == 'two\nlines' ) )"},
      // Reading stops after the first complete expression.
      {"a == 1 b == 2", "( a == 1 )"},
      {"a == 1 )", "( a == 1 )"},
      {"a == 1 ( b == 2 )", "( a == 1 )"},
      {"a == 1e5", "( a == 1 )"},
      {"a == 1 b -", "( a == 1 )"},
      {"a == 1\0 -"s, "( a == 1 )"},
      // Words: keywords are upper case and whole; a full stop joins segments.
      {"a.b1 == 2", "( a.b1 == 2 )"},
      {"a == ''", "( a == '' )"},
      {"ANDROID == 1 AND and == 2", "( ( ANDROID == 1 ) AND ( and == 2 ) )"},
      {"AND.b == 1 OR NOTE CONTAINS 'x'", "( ( AND.b == 1 ) OR ( NOTE CONTAINS 'x' ) )"},
      // Numbers out of range.
      {"a == 99999999999", "( a == 2147483647 )"},
      {"a < " + std::string(50, '9') + ".5", "( a < inf )"},
      // No expression at all: none, quietly.
      {"", NO_TREE},
      {"  \n ", NO_TREE},
      {"NOT a CONTAINS 'x'", NO_TREE},
      {") a == 1", NO_TREE},
      {"AND", NO_TREE},
      {"\0a == 1"s, NO_TREE},
      // Characters no token allows, wherever they are read.
      {"-", NO_TREE, ILLEGAL_TOKEN},
      {"a == 1 -", NO_TREE, ILLEGAL_TOKEN},
      {"a == -5", NO_TREE, ILLEGAL_TOKEN},
      {"a\t== 1", NO_TREE, ILLEGAL_TOKEN},
      {"a_b == 1", NO_TREE, ILLEGAL_TOKEN},
      {"a == 1.", NO_TREE, ILLEGAL_TOKEN},
      {"a. == 1", NO_TREE, ILLEGAL_TOKEN},
      {"a = 1", NO_TREE, ILLEGAL_TOKEN},
      {"a == 1 OR \xc3\xbc == 2", NO_TREE, ILLEGAL_TOKEN},
      {"a == 'open", NO_TREE, ILLEGAL_TOKEN},
      {"a == 'x\\", NO_TREE, ILLEGAL_TOKEN},  // a backslash that ends the text
      {"a ! 1", NO_TREE, ILLEGAL_TOKEN},
      {"a == 'x\\\n'", NO_TREE, ILLEGAL_TOKEN},
      {"$type == 1", NO_TREE, ILLEGAL_TOKEN},
      // Tokens out of place, or the text ends too early.
      {"a ==", NO_TREE, SYNTAX_ERROR},
      {"(a == 1", NO_TREE, SYNTAX_ERROR},
      {"a", NO_TREE, SYNTAX_ERROR},
      {"()", NO_TREE, SYNTAX_ERROR},
      {"(a == 1 b == 2)", NO_TREE, SYNTAX_ERROR},
      {"a == 1 AND", NO_TREE, SYNTAX_ERROR},
      {"a == 1 OR )", NO_TREE, SYNTAX_ERROR},
      {"a == 1 AND NOT b CONTAINS 'x'", NO_TREE, SYNTAX_ERROR},
      {"a == b", NO_TREE, SYNTAX_ERROR},
      {"1 == 2", NO_TREE, SYNTAX_ERROR},
      {"a NOT == 1", NO_TREE, SYNTAX_ERROR},
      {"'x' CONTAINS a", NO_TREE, SYNTAX_ERROR},
      {"a CONTAINS 1", NO_TREE, SYNTAX_ERROR},
      {"a CONTAINS ['c' 'x'", NO_TREE, SYNTAX_ERROR},
      {"a == L'open", NO_TREE, SYNTAX_ERROR},  // L is a name when no string follows it
      {"$typeId != 5", NO_TREE, SYNTAX_ERROR},
      {"$typeId == 'x'", NO_TREE, SYNTAX_ERROR},
      {"$typeIdx == 1", NO_TREE, SYNTAX_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    const auto parsed = parseCapturingOutput(c.text);
    // A missing tree is compared as NO_TREE, so a row fails both when a tree is lacking and when
    // an unexpected one appears.
    EXPECT_EQ(parsed.tree ? printed(*parsed.tree) : NO_TREE, c.form);
    EXPECT_EQ(parsed.output, c.output);
  }
}

TEST(PredicateParsing, AnEmptyHandleIsNoPredicate) {
  testing::internal::CaptureStdout();
  // The null handle goes straight to the parser, and the capture around it shows that this case
  // prints nothing either.
  EXPECT_EQ(transport::parsePredicate(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PredicateTrees, PropertyTestsKeepWhatWasWritten) {
  struct Case {
    std::string text;
    // The operator name comes without NOT, which is kept apart in negated, and the modifier and
    // literal keep their quotes and any L prefix.
    std::string key, operatorName, modifier, literal;
    bool negated;
  };
  const Case cases[] = {
      {"a CONTAINS ['c'] 'x'", "a", "CONTAINS", "'c'", "'x'", false},
      {"a NOT ENDSWITH 'x'", "a", "ENDSWITH", "", "'x'", true},
      {"m.name NOT BEGINSWITH[L'abc']L'y'", "m.name", "BEGINSWITH", "L'abc'", "L'y'", true},
      {"'x' > a", "a", "<", "", "'x'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto tree = transport::parsePredicate(vorn::makeText(c.text));
    // The cast gives null both for a failed parse and for another kind of node, so the assertion
    // below covers the two.
    const auto* node = dynamic_cast<const AstRelationalOpNode*>(tree.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(*node->getKey(), c.key);
    EXPECT_EQ(*node->getOperatorName(), c.operatorName);
    // The modifier is dereferenced even for rows without one, so the parser has to supply an empty
    // text there and not a null handle.
    EXPECT_EQ(*node->getModifier(), c.modifier);
    EXPECT_EQ(node->isNegated(), c.negated);
    EXPECT_EQ(node->getLiteral().getType(), AstLiteralNode::TEXT_TYPE);
    EXPECT_EQ(*node->getLiteral().getStringValue(), c.literal);
  }
}

TEST(PredicateTrees, LiteralsCarryTheirTypeAndValue) {
  // Integers above this limit are clamped to it instead of wrapping round: 2147483648 reads as
  // 2147483647.
  constexpr auto LARGEST = std::numeric_limits<std::int32_t>::max();
  constexpr auto LARGEST_FLOAT = std::numeric_limits<float>::max();
  constexpr auto INFINITE = std::numeric_limits<float>::infinity();
  struct Case {
    std::string literal;
    std::int32_t type;
    std::int32_t intValue;
    float floatValue;
    std::string textValue;
  };
  // The columns that do not belong to a literal's type are expected to be zero or empty. The long
  // number ending in 440.0 is exactly the largest finite float and must not become infinite, while
  // 400 nines do, and a 1 after sixty zeros is too small and becomes 0. In texts a backslash
  // yields the character after it, so \c gives a plain c.
  const Case cases[] = {
      {"1", AstLiteralNode::INTEGER_TYPE, 1, 0, ""},
      {"007", AstLiteralNode::INTEGER_TYPE, 7, 0, ""},
      {"2147483647", AstLiteralNode::INTEGER_TYPE, LARGEST, 0, ""},
      {"2147483648", AstLiteralNode::INTEGER_TYPE, LARGEST, 0, ""},
      {std::string(400, '9'), AstLiteralNode::INTEGER_TYPE, LARGEST, 0, ""},
      {"2.7", AstLiteralNode::FLOAT_TYPE, 0, 2.7f, ""},
      {"340282346638528859811704183484516925440.0", AstLiteralNode::FLOAT_TYPE, 0, LARGEST_FLOAT, ""},
      {std::string(400, '9') + ".0", AstLiteralNode::FLOAT_TYPE, 0, INFINITE, ""},
      {"0." + std::string(60, '0') + "1", AstLiteralNode::FLOAT_TYPE, 0, 0.0f, ""},
      {"'x'", AstLiteralNode::TEXT_TYPE, 0, 0, "x"},
      {"L'abc'", AstLiteralNode::TEXT_TYPE, 0, 0, "abc"},
      {"'O\\'Brien'", AstLiteralNode::TEXT_TYPE, 0, 0, "O'Brien"},
      {"'a\\\\b\\c'", AstLiteralNode::TEXT_TYPE, 0, 0, "a\\bc"},
      {"''", AstLiteralNode::TEXT_TYPE, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const auto tree = transport::parsePredicate(vorn::makeText("a == " + c.literal));
    const auto* node = dynamic_cast<const AstRelationalOpNode*>(tree.get());
    ASSERT_NE(node, nullptr);
    const AstLiteralNode& literal = node->getLiteral();
    EXPECT_EQ(literal.getType(), c.type);
    EXPECT_EQ(literal.getIntValue(), c.intValue);
    EXPECT_EQ(literal.getFloatValue(), c.floatValue);
    EXPECT_EQ(literal.getTextValue(), c.textValue);
    ASSERT_NE(literal.getStringValue(), nullptr);
    // The token is kept as written beside its value: "007" has the value 7 but still reads "007"
    // here, and a quoted text keeps its quotes and escapes.
    EXPECT_EQ(*literal.getStringValue(), c.literal);
  }
}

TEST(PredicateTrees, TheTypeKeywordTestsAClassId) {
  const auto tree = transport::parsePredicate(vorn::makeText("$typeId == 50077"));
  // The type test has a node class of its own, with the id held as a plain integer instead of a
  // literal node.
  const auto* node = dynamic_cast<const AstKeywordNode*>(tree.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(*node->getKeyword(), "$typeId");
  EXPECT_EQ(node->getValue(), 50077);
}

TEST(PredicateTrees, NodesRefuseAMissingSubTree) {
  // Makes a new leaf for each call, since the constructor under test takes ownership of the one it
  // is given.
  auto leaf = [] { return std::make_unique<AstKeywordNode>(vorn::makeText("$typeId"), 1); };
  EXPECT_THROW(transport::AstBagOpNode(vorn::makeText("AND"), leaf(), nullptr), std::invalid_argument);
  EXPECT_THROW(transport::AstBagOpNode(vorn::makeText("OR"), nullptr, leaf()), std::invalid_argument);
  // Every other argument is filled in, including an empty modifier, so the missing literal is the
  // one cause left for the exception.
  EXPECT_THROW(AstRelationalOpNode(vorn::makeText("a"), false, vorn::makeText("=="), vorn::makeText(""), nullptr),
               std::invalid_argument);
}

}  // namespace
