/*
 * Builds, prints and destroys the nodes of a predicate tree. Constructors take ownership of their
 * parts and refuse a missing one, so the accessors and walks can dereference them unchecked.
 * Printing a bag goes through `walkPredicateTree` and its destructor keeps a list of pending
 * nodes, so neither recurses with the tree's depth.
 */
#include "transport/model/predicate/PredicateNodes.h"

#include <ostream>
#include <stdexcept>

#include "transport/model/predicate/PredicateScanner.h"

namespace transport {

namespace {

/// Writes the text form of a whole tree, one node at a time.
struct Printer {
  std::ostream& out;
  void enter(const AstBagOpNode&) { out << "( "; }
  void between(const AstBagOpNode& bag) { out << ' ' << vorn::textView(bag.getOperatorName()) << ' '; }
  void leave(const AstBagOpNode&) { out << " )"; }
  // Called for nodes that are no bag, so this `print` cannot start another walk.
  void leaf(const AstRootNode& node) { node.print(out); }
};

}  // namespace

AstBagOpNode::AstBagOpNode(vorn::Text operatorName, std::unique_ptr<AstRootNode> left,
                           std::unique_ptr<AstRootNode> right)
    : operatorName_(std::move(operatorName)), left_(std::move(left)), right_(std::move(right)) {
  if (!left_ || !right_) throw std::invalid_argument("AstBagOpNode: both sub-trees are required");
}

AstBagOpNode::~AstBagOpNode() {
  // Each bag gives up its sub-trees before it dies, so no destructor ever runs another
  // bag's: the chain of destructors stays one deep whatever the tree's depth.
  std::vector<std::unique_ptr<AstRootNode>> pending;
  if (left_) pending.push_back(std::move(left_));
  if (right_) pending.push_back(std::move(right_));
  while (!pending.empty()) {
    std::unique_ptr<AstRootNode> node = std::move(pending.back());
    pending.pop_back();
    if (AstBagOpNode* bag = node->asBagOp()) {
      // The sub-trees move out before `node` goes out of scope, so this bag's own destructor finds
      // both null and has nothing left to do.
      if (bag->left_) pending.push_back(std::move(bag->left_));
      if (bag->right_) pending.push_back(std::move(bag->right_));
    }
  }
}

void AstBagOpNode::print(std::ostream& out) const {
  // Each bag adds its own parentheses around its sides, as in ( ( size > 3 ) AND ( $typeId == 5 )
  // ).
  Printer printer{out};
  walkPredicateTree(*this, printer);
}

AstKeywordNode::AstKeywordNode(vorn::Text keyword, std::int32_t value) : keyword_(std::move(keyword)), value_(value) {}

void AstKeywordNode::print(std::ostream& out) const {
  out << "( " << vorn::textView(keyword_) << " == " << value_ << " )";
}

AstLiteralNode::AstLiteralNode(std::int32_t value, vorn::Text tokenText)
    : type_(INTEGER_TYPE), stringValue_(std::move(tokenText)), intValue_(value) {}

AstLiteralNode::AstLiteralNode(float value, vorn::Text tokenText)
    : type_(FLOAT_TYPE), stringValue_(std::move(tokenText)), floatValue_(value) {}

AstLiteralNode::AstLiteralNode(vorn::Text tokenText) : type_(TEXT_TYPE), stringValue_(std::move(tokenText)) {}

std::string AstLiteralNode::getTextValue() const {
  if (type_ != TEXT_TYPE) return {};
  // Decoded on each call, because `stringValue_` keeps the token as written for `print`.
  return stringTokenValue(vorn::textView(stringValue_));
}

void AstLiteralNode::print(std::ostream& out) const {
  switch (type_) {
    case INTEGER_TYPE:
      out << intValue_;
      break;
    case FLOAT_TYPE:
      // The stream's precision applies: at the default six digits, 0.1234567 prints as 0.123457,
      // so the output can differ from the token text.
      out << floatValue_;
      break;
    default:
      out << vorn::textView(stringValue_);
      break;
  }
}

AstRelationalOpNode::AstRelationalOpNode(vorn::Text key, bool negated, vorn::Text operatorName, vorn::Text modifier,
                                         std::unique_ptr<AstLiteralNode> literal)
    : key_(std::move(key)),
      negated_(negated),
      operatorName_(std::move(operatorName)),
      modifier_(std::move(modifier)),
      literal_(std::move(literal)) {
  if (!literal_) throw std::invalid_argument("AstRelationalOpNode: the literal is required");
}

// The key comes first even when the source had the literal first, because the parser mirrors such
// a comparison: 3 < size prints as ( size > 3 ).
void AstRelationalOpNode::print(std::ostream& out) const {
  out << "( " << vorn::textView(key_) << ' ' << vorn::textView(operatorName_) << ' ';
  literal_->print(out);
  out << " )";
}

}  // namespace transport
