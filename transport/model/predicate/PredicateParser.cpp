#include "transport/model/predicate/PredicateParser.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "transport/model/predicate/PredicateScanner.h"
#include "vorn/system/OutputSink.h"

namespace transport {

namespace {

using Kind = PredicateTokenKind;

// The parse stack starts with room for this many entries and may grow to the limit.
constexpr std::size_t INITIAL_STACK_ENTRIES = 200;
constexpr std::size_t MAX_STACK_ENTRIES = 10000;

constexpr std::string_view MESSAGE_START = "\nPredicate parse error: ";
constexpr std::string_view SYNTAX_ERROR = "syntax error";
constexpr std::string_view ILLEGAL_TOKEN = "illegal token";
constexpr std::string_view MEMORY_EXHAUSTED = "memory exhausted";
constexpr std::size_t LONGEST_REASON = MEMORY_EXHAUSTED.size();

/// Ends a parse with the reason it failed.
struct ParseFailure {
  std::string_view reason;
};

bool isComparison(Kind kind) {
  switch (kind) {
    case Kind::NOT_EQUAL:
    case Kind::EQUAL:
    case Kind::GREATER:
    case Kind::GREATER_OR_EQUAL:
    case Kind::LESS:
    case Kind::LESS_OR_EQUAL:
      return true;
    default:
      return false;
  }
}
bool isStringOperator(Kind kind) {
  return kind == Kind::CONTAINS || kind == Kind::BEGINS_WITH || kind == Kind::ENDS_WITH;
}
bool isLiteral(Kind kind) { return kind == Kind::STRING || kind == Kind::INTEGER || kind == Kind::FLOAT; }
bool beginsPredicate(Kind kind) { return kind == Kind::IDENTIFIER || kind == Kind::TYPE_KEYWORD || isLiteral(kind); }
bool beginsExpression(Kind kind) { return kind == Kind::OPEN_PARENTHESIS || beginsPredicate(kind); }

// The comparison with its sides swapped: 1 < key is key > 1.
std::string_view mirrored(std::string_view comparison) {
  if (comparison == ">") return "<";
  if (comparison == "<") return ">";
  if (comparison == ">=") return "<=";
  if (comparison == "<=") return ">=";
  return comparison;
}

std::unique_ptr<AstLiteralNode> makeLiteral(const PredicateToken& token) {
  vorn::Text text = vorn::makeText(token.text);
  switch (token.kind) {
    case Kind::INTEGER:
      return std::make_unique<AstLiteralNode>(integerTokenValue(token.text), std::move(text));
    case Kind::FLOAT:
      return std::make_unique<AstLiteralNode>(floatTokenValue(token.text), std::move(text));
    default:
      return std::make_unique<AstLiteralNode>(std::move(text));
  }
}

/// One call's shift-reduce parser. Predicates are read token by token; the expressions
/// around them live on an explicit stack of parentheses, operators and finished
/// sub-trees, reduced by precedence, so nesting costs stack entries and never recursion.
class Parser {
public:
  explicit Parser(std::string_view text) : scanner_(text) { stack_.reserve(INITIAL_STACK_ENTRIES); }

  std::unique_ptr<AstRootNode> run();

private:
  enum class Symbol { OPEN_PARENTHESIS, AND, OR, EXPRESSION };
  struct Entry {
    Symbol symbol;
    std::unique_ptr<AstRootNode> expression;  // of an EXPRESSION
  };
  // How tightly an operator binds; a lookahead reduces the operators at least as tight.
  enum Precedence { LOOSEST = 1, OF_OR = 1, OF_AND = 2 };

  PredicateToken read();
  void makeRoom(std::size_t entries) const;
  void push(Symbol symbol, std::unique_ptr<AstRootNode> expression = nullptr);
  std::unique_ptr<AstRootNode> popExpression();

  std::unique_ptr<AstRootNode> predicate(const PredicateToken& first);
  PredicateToken shiftExpected(bool (*fits)(Kind));
  void reduce(Precedence floor);
  void closeParenthesis();

  PredicateScanner scanner_;
  std::vector<Entry> stack_;
  // Tokens of the predicate being read: a shift-reduce parser holds them on its stack.
  std::size_t predicateTokens_ = 0;
  std::size_t openParentheses_ = 0;
};

std::unique_ptr<AstRootNode> Parser::run() {
  PredicateToken token = read();
  if (!beginsExpression(token.kind)) return nullptr;
  for (;;) {
    // An expression begins at `token`.
    while (token.kind == Kind::OPEN_PARENTHESIS) {
      push(Symbol::OPEN_PARENTHESIS);
      ++openParentheses_;
      token = read();
    }
    if (!beginsPredicate(token.kind)) throw ParseFailure{SYNTAX_ERROR};
    push(Symbol::EXPRESSION, predicate(token));

    token = read();
    while (token.kind == Kind::CLOSE_PARENTHESIS && openParentheses_ > 0) {
      closeParenthesis();
      token = read();
    }
    if (token.kind == Kind::AND || token.kind == Kind::OR) {
      const bool isAnd = token.kind == Kind::AND;
      reduce(isAnd ? OF_AND : OF_OR);
      push(isAnd ? Symbol::AND : Symbol::OR);
      token = read();
      continue;
    }
    // One complete expression, unless a parenthesis is still open.
    if (openParentheses_ > 0) throw ParseFailure{SYNTAX_ERROR};
    reduce(LOOSEST);
    return popExpression();
  }
}

PredicateToken Parser::read() {
  PredicateToken token = scanner_.next();
  if (token.kind == Kind::ILLEGAL) throw ParseFailure{ILLEGAL_TOKEN};
  return token;
}

void Parser::makeRoom(std::size_t entries) const {
  if (stack_.size() + predicateTokens_ + entries > MAX_STACK_ENTRIES) throw ParseFailure{MEMORY_EXHAUSTED};
}

void Parser::push(Symbol symbol, std::unique_ptr<AstRootNode> expression) {
  makeRoom(1);
  stack_.push_back({symbol, std::move(expression)});
}

std::unique_ptr<AstRootNode> Parser::popExpression() {
  std::unique_ptr<AstRootNode> expression = std::move(stack_.back().expression);
  stack_.pop_back();
  return expression;
}

// Reads the predicate that begins with `first` and gives its node.
std::unique_ptr<AstRootNode> Parser::predicate(const PredicateToken& first) {
  makeRoom(1);
  predicateTokens_ = 1;
  std::unique_ptr<AstRootNode> node;
  if (first.kind == Kind::TYPE_KEYWORD) {
    shiftExpected([](Kind kind) { return kind == Kind::EQUAL; });
    const PredicateToken value = shiftExpected([](Kind kind) { return kind == Kind::INTEGER; });
    node = std::make_unique<AstKeywordNode>(vorn::makeText(first.text), integerTokenValue(value.text));
  } else if (isLiteral(first.kind)) {
    const PredicateToken comparison = shiftExpected(isComparison);
    const PredicateToken key = shiftExpected([](Kind kind) { return kind == Kind::IDENTIFIER; });
    node = std::make_unique<AstRelationalOpNode>(vorn::makeText(key.text), false,
                                                 vorn::makeText(mirrored(comparison.text)), vorn::makeText(""),
                                                 makeLiteral(first));
  } else {
    const PredicateToken second =
        shiftExpected([](Kind kind) { return isComparison(kind) || kind == Kind::NOT || isStringOperator(kind); });
    if (isComparison(second.kind)) {
      const PredicateToken literal = shiftExpected(isLiteral);
      node = std::make_unique<AstRelationalOpNode>(vorn::makeText(first.text), false, vorn::makeText(second.text),
                                                   vorn::makeText(""), makeLiteral(literal));
    } else {
      const bool negated = second.kind == Kind::NOT;
      const PredicateToken stringOperator = negated ? shiftExpected(isStringOperator) : second;
      PredicateToken text = shiftExpected([](Kind kind) { return kind == Kind::STRING || kind == Kind::OPEN_BRACKET; });
      std::string_view modifier;
      if (text.kind == Kind::OPEN_BRACKET) {
        modifier = shiftExpected([](Kind kind) { return kind == Kind::STRING; }).text;
        shiftExpected([](Kind kind) { return kind == Kind::CLOSE_BRACKET; });
        text = shiftExpected([](Kind kind) { return kind == Kind::STRING; });
      }
      node = std::make_unique<AstRelationalOpNode>(vorn::makeText(first.text), negated,
                                                   vorn::makeText(stringOperator.text), vorn::makeText(modifier),
                                                   makeLiteral(text));
    }
  }
  predicateTokens_ = 0;
  return node;
}

// Reads the next token of a predicate, which must be one that `fits`.
PredicateToken Parser::shiftExpected(bool (*fits)(Kind)) {
  const PredicateToken token = read();
  if (!fits(token.kind)) throw ParseFailure{SYNTAX_ERROR};
  makeRoom(1);
  ++predicateTokens_;
  return token;
}

// Folds `left operator right` at the top of the stack while the operator binds at least
// as tightly as `floor`; since each lookahead folds what it can, at most one AND and one
// OR wait above the innermost open parenthesis.
void Parser::reduce(Precedence floor) {
  while (stack_.size() >= 3) {
    const Symbol symbol = stack_[stack_.size() - 2].symbol;
    const bool isAnd = symbol == Symbol::AND;
    if (!isAnd && symbol != Symbol::OR) return;
    if ((isAnd ? OF_AND : OF_OR) < floor) return;
    std::unique_ptr<AstRootNode> right = popExpression();
    stack_.pop_back();
    std::unique_ptr<AstRootNode> left = popExpression();
    push(Symbol::EXPRESSION,
         std::make_unique<AstBagOpNode>(vorn::makeText(isAnd ? "AND" : "OR"), std::move(left), std::move(right)));
  }
}

// The closing parenthesis ends the innermost open one: ( expression ) is the expression.
void Parser::closeParenthesis() {
  reduce(LOOSEST);
  makeRoom(1);  // the parenthesis itself, shifted before the fold
  std::unique_ptr<AstRootNode> inner = popExpression();
  stack_.pop_back();
  --openParentheses_;
  push(Symbol::EXPRESSION, std::move(inner));
}

void report(std::string_view reason) {
  // One write, so that lines from threads failing at once do not mix.
  char line[MESSAGE_START.size() + LONGEST_REASON + 1];
  std::memcpy(line, MESSAGE_START.data(), MESSAGE_START.size());
  std::memcpy(line + MESSAGE_START.size(), reason.data(), reason.size());
  line[MESSAGE_START.size() + reason.size()] = '\n';
  vorn::OutputSink::current().write(std::string_view(line, MESSAGE_START.size() + reason.size() + 1));
}

}  // namespace

std::unique_ptr<AstRootNode> parsePredicate(const vorn::Text& text) {
  if (!text || text->empty()) return nullptr;
  try {
    Parser parser(*text);
    return parser.run();
  } catch (const ParseFailure& failure) {
    report(failure.reason);
  } catch (const std::bad_alloc&) {
    report(MEMORY_EXHAUSTED);
  }
  return nullptr;
}

}  // namespace transport
