#include <string_view>

#include "transport/model/predicate/PredicateNodes.h"
#include "transport/model/predicate/PredicateRun.h"

namespace transport {

namespace {

bool isEmpty(const ModelVectorHandle& models) { return !models || models->empty(); }

bool named(const AstBagOpNode& bag, std::string_view name) { return vorn::textView(bag.getOperatorName()) == name; }

/// Whether the tree's result holds each model once: an AND keeps what its left side
/// yields, in its order, so the result is an OR's (each model once, in input order) when
/// the leftmost node below the ANDs is an OR, and a leaf's (every position that passes)
/// otherwise.
bool yieldsEachOnce(const AstBagOpNode& root) {
  const AstBagOpNode* bag = &root;
  while (named(*bag, "AND")) {
    bag = bag->getLeft().asBagOp();
    if (bag == nullptr) return false;
  }
  return named(*bag, "OR");
}

}  // namespace

ModelVectorHandle AstBagOpNode::evaluate(const ModelVectorHandle& input) const {
  const bool known = named(*this, "AND") || named(*this, "OR");
  if (!known) return nullptr;
  if (isEmpty(input)) return std::make_shared<ModelVector>();
  PredicateRun run(*input);
  return run.modelsAt(run.select(*this, run.all()), yieldsEachOnce(*this));
}

ModelVectorHandle AstKeywordNode::evaluate(const ModelVectorHandle& input) const {
  if (isEmpty(input)) return nullptr;
  PredicateRun run(*input);
  return run.modelsAt(run.select(*this, run.all()), false);
}

ModelVectorHandle AstRelationalOpNode::evaluate(const ModelVectorHandle& input) const {
  if (isEmpty(input)) return std::make_shared<ModelVector>();
  PredicateRun run(*input);
  return run.modelsAt(run.select(*this, run.all()), false);
}

}  // namespace transport
