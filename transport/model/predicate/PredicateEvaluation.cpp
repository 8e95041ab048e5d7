#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "transport/model/TransportModel.h"
#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/model/Introspection.h"
#include "vorn/text/CaseConversion.h"

namespace transport {

namespace {

constexpr std::int32_t DOUBLE_TYPE = -2;
constexpr std::int32_t UNSIGNED_TYPE = -12;

ModelVectorHandle emptyResult() { return std::make_shared<ModelVector>(); }

bool isEmpty(const ModelVectorHandle& models) { return !models || models->empty(); }

/// AND: the left side's models, in order, that the right side holds.
ModelVectorHandle intersect(const ModelVectorHandle& left, const ModelVectorHandle& right) {
  auto result = emptyResult();
  if (isEmpty(left) || isEmpty(right)) return result;
  std::unordered_set<const TransportModel*> inRight;
  inRight.reserve(right->size());
  for (const auto& model : *right) inRight.insert(model.get());
  for (const auto& model : *left)
    if (inRight.contains(model.get())) result->push_back(model);
  return result;
}

/// OR: each model of either side once, in input order, so that the result is the same
/// in every run.
ModelVectorHandle unite(const ModelVectorHandle& input, const ModelVectorHandle& left,
                        const ModelVectorHandle& right) {
  auto result = emptyResult();
  std::unordered_set<const TransportModel*> chosen;
  for (const ModelVectorHandle* side : {&left, &right})
    if (*side)
      for (const auto& model : **side) chosen.insert(model.get());
  if (chosen.empty() || !input) return result;
  result->reserve(chosen.size());
  for (const auto& model : *input)
    if (chosen.erase(model.get()) != 0) result->push_back(model);
  return result;
}

/// Folds a tree bottom up: each leaf's result is pushed, each bag combines the two last.
struct Evaluator {
  const ModelVectorHandle& input;
  std::vector<ModelVectorHandle> results;

  void enter(const AstBagOpNode&) {}
  void between(const AstBagOpNode&) {}
  void leaf(const AstRootNode& node) { results.push_back(node.evaluate(input)); }
  void leave(const AstBagOpNode& bag) {
    ModelVectorHandle right = std::move(results.back());
    results.pop_back();
    ModelVectorHandle left = std::move(results.back());
    const std::string_view name = vorn::textView(bag.getOperatorName());
    if (name == "AND")
      results.back() = intersect(left, right);
    else if (name == "OR")
      results.back() = unite(input, left, right);
    else
      results.back() = nullptr;
  }
};

bool suits(std::int32_t literalType, std::int32_t propertyType) {
  switch (literalType) {
    case AstLiteralNode::TEXT_TYPE:
      return propertyType == AstLiteralNode::TEXT_TYPE;
    case AstLiteralNode::FLOAT_TYPE:
      return propertyType == AstLiteralNode::FLOAT_TYPE || propertyType == DOUBLE_TYPE;
    case AstLiteralNode::INTEGER_TYPE:
      return propertyType == AstLiteralNode::INTEGER_TYPE || propertyType == UNSIGNED_TYPE;
    default:
      return false;
  }
}

/// The value a float literal's digits spell, at double precision.
double floatLiteralValue(const AstLiteralNode& literal) {
  const vorn::Text& token = literal.getStringValue();
  if (!token) return literal.getFloatValue();
  double value = 0;
  const char* begin = token->data();
  const char* end = begin + token->size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  if (error != std::errc() || stop == begin) return literal.getFloatValue();
  return value;
}

bool matchesComparison(std::string_view operatorName, int r) {
  if (r == vorn::Introspection::INCOMPARABLE) return false;
  if (operatorName == "==") return r == 0;
  if (operatorName == "!=") return r != 0;
  if (operatorName == ">") return r > 0;
  if (operatorName == ">=") return r >= 0;
  if (operatorName == "<") return r < 0;
  if (operatorName == "<=") return r <= 0;
  return false;
}

enum class StringTest { NONE, CONTAINS, BEGINS, ENDS };

StringTest stringTestOf(std::string_view operatorName) {
  if (operatorName == "CONTAINS") return StringTest::CONTAINS;
  if (operatorName == "BEGINSWITH") return StringTest::BEGINS;
  if (operatorName == "ENDSWITH") return StringTest::ENDS;
  return StringTest::NONE;
}

bool passes(StringTest test, std::string_view text, std::string_view literal) {
  switch (test) {
    case StringTest::CONTAINS:
      return text.find(literal) != std::string_view::npos;
    case StringTest::BEGINS:
      return text.starts_with(literal);
    case StringTest::ENDS:
      return text.ends_with(literal);
    default:
      return false;
  }
}

}  // namespace

ModelVectorHandle AstBagOpNode::evaluate(const ModelVectorHandle& input) const {
  Evaluator evaluator{input, {}};
  walkPredicateTree(*this, evaluator);
  return std::move(evaluator.results.back());
}

ModelVectorHandle AstKeywordNode::evaluate(const ModelVectorHandle& input) const {
  if (isEmpty(input)) return nullptr;
  auto result = emptyResult();
  for (const auto& model : *input)
    if (model && model->getWrapperTypeId() == static_cast<unsigned>(value_)) result->push_back(model);
  return result;
}

ModelVectorHandle AstRelationalOpNode::evaluate(const ModelVectorHandle& input) const {
  auto result = emptyResult();
  if (isEmpty(input) || !input->back()) return result;
  const std::string_view key = vorn::textView(key_);
  const vorn::PropertyDefinition* definition =
      vorn::Introspection::getPropertyDefinition(input->back()->getTypeId(), key);
  if (definition == nullptr) return result;
  const std::int32_t literalType = literal_->getType();
  if (!suits(literalType, definition->typeId)) return result;

  const std::string_view operatorName = vorn::textView(operatorName_);
  const bool caseInsensitive = vorn::textView(modifier_).find('c') != std::string_view::npos;
  std::string text;
  if (literalType == AstLiteralNode::TEXT_TYPE) {
    text = literal_->getTextValue();
    if (caseInsensitive) text = vorn::convertToLowercase(text);
  }
  const double real = literalType == AstLiteralNode::FLOAT_TYPE ? floatLiteralValue(*literal_) : 0;

  if (const StringTest test = stringTestOf(operatorName); test != StringTest::NONE) {
    std::string lowered;
    for (const auto& model : *input) {
      if (!model) continue;
      const vorn::Introspection::Found found = vorn::Introspection::find(*model, key);
      if (!found) continue;
      const vorn::Text value = found.database->getPropertyAsString(*found.property, AstLiteralNode::TEXT_TYPE);
      // The class has the text property; an unset text reads as empty for the NOT forms.
      if (!value && (!negated_ || found.definition->typeId != AstLiteralNode::TEXT_TYPE)) continue;
      std::string_view subject = value ? std::string_view(*value) : std::string_view();
      if (caseInsensitive) {
        lowered = vorn::convertToLowercase(subject);
        subject = lowered;
      }
      if (passes(test, subject, text) != negated_) result->push_back(model);
    }
    return result;
  }

  for (const auto& model : *input) {
    if (!model) continue;
    int r = vorn::Introspection::INCOMPARABLE;
    switch (literalType) {
      case AstLiteralNode::TEXT_TYPE:
        r = vorn::Introspection::compare(std::string_view(text), *model, key);
        break;
      case AstLiteralNode::FLOAT_TYPE:
        r = vorn::Introspection::compare(real, *model, key);
        break;
      default:
        r = vorn::Introspection::compare(static_cast<std::int64_t>(literal_->getIntValue()), *model, key);
        break;
    }
    if (matchesComparison(operatorName, r)) result->push_back(model);
  }
  return result;
}

}  // namespace transport
