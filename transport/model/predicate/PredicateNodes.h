#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/Export.h"
#include "vorn/text/Text.h"

namespace transport {

/// The syntax tree of a collection filter's predicate, as `parsePredicate` builds it.
///
/// A tree has AND and OR nodes (`AstBagOpNode`) inside and leaves that each test one
/// property (`AstRelationalOpNode`, which holds its value as an `AstLiteralNode`) or the
/// class of a model (`AstKeywordNode`). A node owns its sub-trees, and whoever holds the
/// root owns the whole tree. A tree is never changed once built, so threads may read one
/// tree at once; building and destroying it is one thread's.
///
/// Trees come from outside text and can be as deep as the text is long (a chain of
/// 100,000 ANDs is as deep as that), so printing and destruction walk them with a stack
/// of their own, never by recursion, and so must every other walk: `walkPredicateTree`
/// is the one to use.

class AstBagOpNode;
class TransportModel;

/// The models a predicate is evaluated on, and the ones it yields.
using ModelVector = std::vector<std::shared_ptr<TransportModel>>;
using ModelVectorHandle = std::shared_ptr<ModelVector>;

/// Every node: it writes its text form.
class TRANSPORT_EXPORT AstNode {
public:
  AstNode(const AstNode&) = delete;
  AstNode& operator=(const AstNode&) = delete;
  virtual ~AstNode() = default;

  /// Writes the node's text form to `out`: "( left AND right )" for an AND or OR node,
  /// "( key operator literal )" for a property test (neither NOT nor the modifier is
  /// written), "( $typeId == value )" for a class test, and for a literal its token text
  /// (a string's apostrophes and L prefix included) or its number as the stream writes an
  /// int or a float.
  virtual void print(std::ostream& out) const = 0;

protected:
  AstNode() = default;
};

/// A node that can stand as a whole predicate: every node but a literal.
class TRANSPORT_EXPORT AstRootNode : public AstNode {
public:
  /// The models of `input` that satisfy the predicate, as a new vector; never fails.
  /// - AND: the models of the left result, in its order (twice if there twice), that the
  ///   right result holds (the same object); empty when either side yields nothing.
  /// - OR: every model of either result once, in the order of `input`.
  /// - a class test: the models of that wrapper type id in input order; an empty handle
  ///   for an empty or missing input.
  /// - a property test: see `AstRelationalOpNode`.
  /// A tree of any depth is evaluated with a stack of its own.
  virtual ModelVectorHandle evaluate(const ModelVectorHandle& input) const = 0;

  /// This node as an AND or OR node, or null for a leaf; walks descend through it.
  virtual const AstBagOpNode* asBagOp() const { return nullptr; }
  virtual AstBagOpNode* asBagOp() { return nullptr; }
};

/// "AND" or "OR" of two sub-predicates.
class TRANSPORT_EXPORT AstBagOpNode final : public AstRootNode {
public:
  /// Takes both sub-trees, which must be present (else `std::invalid_argument`).
  AstBagOpNode(vorn::Text operatorName, std::unique_ptr<AstRootNode> left, std::unique_ptr<AstRootNode> right);
  /// Destroys both sub-trees, however deep, without recursion.
  ~AstBagOpNode() override;

  const vorn::Text& getOperatorName() const { return operatorName_; }
  const AstRootNode& getLeft() const { return *left_; }
  const AstRootNode& getRight() const { return *right_; }

  const AstBagOpNode* asBagOp() const override { return this; }
  AstBagOpNode* asBagOp() override { return this; }
  void print(std::ostream& out) const override;
  ModelVectorHandle evaluate(const ModelVectorHandle& input) const override;

private:
  vorn::Text operatorName_;
  std::unique_ptr<AstRootNode> left_;
  std::unique_ptr<AstRootNode> right_;
};

/// The test of a model's class: "$typeId" == the wrapper type id `value`.
class TRANSPORT_EXPORT AstKeywordNode final : public AstRootNode {
public:
  AstKeywordNode(vorn::Text keyword, std::int32_t value);

  const vorn::Text& getKeyword() const { return keyword_; }
  std::int32_t getValue() const { return value_; }

  void print(std::ostream& out) const override;
  ModelVectorHandle evaluate(const ModelVectorHandle& input) const override;

private:
  vorn::Text keyword_;
  std::int32_t value_;
};

/// A literal: a text, an integer or a float of the predicate.
///
/// `getType` tells which, with the registry's type id of that primitive. Every literal
/// keeps its token text as written (a number given without one has an empty handle), so
/// a comparison may read a float's digits at more than 32-bit precision; the number
/// members that its kind does not use read zero.
class TRANSPORT_EXPORT AstLiteralNode final : public AstNode {
public:
  static constexpr std::int32_t INTEGER_TYPE = -4;
  static constexpr std::int32_t FLOAT_TYPE = -3;
  static constexpr std::int32_t TEXT_TYPE = -11;

  explicit AstLiteralNode(std::int32_t value, vorn::Text tokenText = nullptr);
  explicit AstLiteralNode(float value, vorn::Text tokenText = nullptr);
  /// From a string token's text: apostrophes, L prefix and backslashes as written.
  explicit AstLiteralNode(vorn::Text tokenText);

  std::int32_t getType() const { return type_; }
  std::int32_t getIntValue() const { return intValue_; }
  float getFloatValue() const { return floatValue_; }
  vorn::Text getStringValue() const { return stringValue_; }
  /// What a text literal stands for: the characters between its apostrophes (after the
  /// L prefix, if written), each backslash pair read as the character after the
  /// backslash. Empty for a number.
  std::string getTextValue() const;

  void print(std::ostream& out) const override;

private:
  std::int32_t type_;
  vorn::Text stringValue_;
  std::int32_t intValue_ = 0;
  float floatValue_ = 0;
};

/// The test of one property, named by `key` (a property name or a dotted path), against
/// a literal: a comparison ("==", "!=", ">", ">=", "<", "<=") or a string operator
/// ("CONTAINS", "BEGINSWITH", "ENDSWITH"), which may be `negated` and may carry a
/// `modifier` (the bracketed string's token text, an empty text when none was written).
///
/// Evaluation takes the property's definition from the last model of the input, for
/// every model; a key that it lacks, or a literal that does not suit the property's type
/// (a text for a text; an integer for an int or unsigned; a float for a float or double),
/// matches nothing. A float literal is compared as the double its digits spell. The
/// string operators compare case-insensitively (Unicode lower case) when the modifier
/// holds a lower-case c. A model whose class has the text property but holds no text
/// counts as holding the empty text for the NOT forms (so "NOT CONTAINS 'x'" holds) and
/// matches no positive form; a model without the property, or with an unset model on the
/// key's path, matches nothing. A comparison that cannot be made matches nothing.
class TRANSPORT_EXPORT AstRelationalOpNode final : public AstRootNode {
public:
  /// Takes the literal, which must be present (else `std::invalid_argument`).
  AstRelationalOpNode(vorn::Text key, bool negated, vorn::Text operatorName, vorn::Text modifier,
                      std::unique_ptr<AstLiteralNode> literal);

  const vorn::Text& getKey() const { return key_; }
  bool isNegated() const { return negated_; }
  const vorn::Text& getOperatorName() const { return operatorName_; }
  const vorn::Text& getModifier() const { return modifier_; }
  const AstLiteralNode& getLiteral() const { return *literal_; }

  void print(std::ostream& out) const override;
  ModelVectorHandle evaluate(const ModelVectorHandle& input) const override;

private:
  vorn::Text key_;
  bool negated_;
  vorn::Text operatorName_;
  vorn::Text modifier_;
  std::unique_ptr<AstLiteralNode> literal_;
};

/// What `walkPredicateTree` calls on its way through a tree.
template <class V>
concept PredicateTreeVisitor = requires(V& visitor, const AstRootNode& leaf, const AstBagOpNode& bag) {
  visitor.enter(bag);    // before the bag's left side
  visitor.between(bag);  // after its left side, before its right
  visitor.leave(bag);    // after its right side
  visitor.leaf(leaf);    // a node that is no bag
};

/// Visits the tree under `root` depth first, left side before right, with a stack of its
/// own, so a tree of any depth costs heap memory in proportion to its depth and never
/// the thread's stack. A post-order fold (evaluate each leaf in `leaf`, combine the two
/// latest results in `leave`) needs nothing more.
template <PredicateTreeVisitor V>
void walkPredicateTree(const AstRootNode& root, V& visitor) {
  // The bags entered and not yet left, each with whether its right side has begun.
  std::vector<std::pair<const AstBagOpNode*, bool>> open;
  const AstRootNode* next = &root;
  for (;;) {
    while (const AstBagOpNode* bag = next->asBagOp()) {
      visitor.enter(*bag);
      open.emplace_back(bag, false);
      next = &bag->getLeft();
    }
    visitor.leaf(*next);
    for (;;) {
      if (open.empty()) return;
      auto& [bag, rightBegun] = open.back();
      if (!rightBegun) {
        rightBegun = true;
        visitor.between(*bag);
        next = &bag->getRight();
        break;
      }
      visitor.leave(*bag);
      open.pop_back();
    }
  }
}

}  // namespace transport
