#include "transport/model/predicate/PredicateRun.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

#include "transport/model/TransportModel.h"
#include "transport/model/TransportModelDatabase.h"
#include "vorn/properties/Property.h"
#include "vorn/text/CaseConversion.h"

namespace transport {

namespace {

constexpr std::int32_t DOUBLE_TYPE = -2;
constexpr std::int32_t UNSIGNED_TYPE = -12;
constexpr std::string_view AND = "AND";
constexpr std::string_view OR = "OR";
// The most keys of one tree whose texts are read together.
constexpr std::size_t MOST_KEYS_READ_TOGETHER = 8;

using Positions = PredicateRun::Positions;
using Shared = std::shared_ptr<const Positions>;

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

/// The positions of `all` that `taken` lacks; both ascending.
Positions difference(const Positions& all, const Positions& taken) {
  Positions rest;
  rest.reserve(all.size() - std::min(all.size(), taken.size()));
  std::set_difference(all.begin(), all.end(), taken.begin(), taken.end(), std::back_inserter(rest));
  return rest;
}

/// Two disjoint ascending lists as one.
Positions merged(const Positions& a, const Positions& b) {
  Positions both;
  both.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

/// What of `asked` an OR's left side did not take, `taken` being part of `asked`: a side
/// that took all or nothing costs no pass, so a long chain of clauses that take little
/// (or that follow one that took everything) costs what its survivors cost.
Shared restOf(const Shared& asked, const Shared& taken) {
  if (taken->empty()) return asked;
  if (taken->size() == asked->size()) return std::make_shared<const Positions>();
  return std::make_shared<const Positions>(difference(*asked, *taken));
}

/// The positions both sides of an OR kept, which are disjoint.
Shared both(Shared left, Shared right) {
  if (right->empty()) return left;
  if (left->empty()) return right;
  return std::make_shared<const Positions>(merged(*left, *right));
}

enum class Bag { AND, OR, OTHER };

Bag bagOf(const AstBagOpNode& bag) {
  const std::string_view name = vorn::textView(bag.getOperatorName());
  if (name == AND) return Bag::AND;
  if (name == OR) return Bag::OR;
  return Bag::OTHER;
}

/// Walks a tree with the positions each node is asked about: an AND hands its right side
/// what its left kept, an OR what its left left, a bag of another name nothing (it
/// yields nothing).
struct Selector {
  std::vector<Shared> asked;  // the top is what the next node to be evaluated is asked about
  std::vector<Shared> kept;
  const std::function<Positions(const AstRootNode&, const Positions&)>& leafTest;

  void enter(const AstBagOpNode&) {
    Shared same = asked.back();
    asked.push_back(std::move(same));
  }
  void leaf(const AstRootNode& node) {
    kept.push_back(std::make_shared<const Positions>(leafTest(node, *asked.back())));
  }
  void between(const AstBagOpNode& bag) {
    asked.pop_back();
    switch (bagOf(bag)) {
      case Bag::AND:
        asked.push_back(kept.back());
        break;
      case Bag::OR:
        asked.push_back(restOf(asked.back(), kept.back()));
        break;
      case Bag::OTHER:
        asked.push_back(std::make_shared<const Positions>());
        break;
    }
  }
  void leave(const AstBagOpNode& bag) {
    asked.pop_back();
    Shared right = std::move(kept.back());
    kept.pop_back();
    Shared left = std::move(kept.back());
    switch (bagOf(bag)) {
      case Bag::AND:
        kept.back() = std::move(right);  // asked only about what the left kept
        break;
      case Bag::OR:
        kept.back() = both(std::move(left), std::move(right));
        break;
      case Bag::OTHER:
        kept.back() = std::make_shared<const Positions>();
        break;
    }
  }
};

/// The models already taken, by address: open addressing in one flat table, which a
/// result of a million models fills without a node allocated for each.
class AddressSet {
public:
  explicit AddressSet(std::size_t most) {
    std::size_t size = 16;
    while (size < 2 * most) size *= 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
  }

  /// Whether `address` was new; null counts as an address like any other.
  bool insert(const void* address) {
    if (address == nullptr) return !std::exchange(sawNull_, true);
    auto bits = reinterpret_cast<std::uintptr_t>(address);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    for (std::size_t at = (bits >> 20) & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == address) return false;
      if (slots_[at] == nullptr) {
        slots_[at] = address;
        return true;
      }
    }
  }

private:
  std::vector<const void*> slots_;
  std::size_t mask_ = 0;
  bool sawNull_ = false;
};

}  // namespace

/// What one key reads of the input's models, each position read on first demand. The
/// texts are copied (lower-cased when `folded`) into one buffer.
struct PredicateRun::Subjects {
  enum class State : std::uint8_t { UNREAD, MISSING, UNSET, TEXT };
  struct Entry {
    State state = State::UNREAD;
    bool textProperty = false;  // the property found is a text property
    std::uint32_t length = 0;
    std::size_t at = 0;
  };

  Subjects(std::string_view name, bool lower, std::size_t count)
      : key(name), folded(lower), path(key), entries(count) {}

  /// The entry at `position`, read first when it was not; the keys read along with this
  /// one are read at that position too, while the models on their way are at hand.
  const Entry& read(const TransportModel& model, std::uint32_t position) {
    Entry& entry = entries[position];
    if (entry.state != State::UNREAD) return entry;
    for (Subjects* companion : companions)
      if (companion->entries[position].state == State::UNREAD) companion->readOnce(model, position);
    return readOnce(model, position);
  }

  /// Reads the entry at `position`, which is unread.
  const Entry& readOnce(const TransportModel& model, std::uint32_t position) {
    Entry& entry = entries[position];
    const vorn::Introspection::Found found = path.find(model);
    if (!found) {
      entry.state = State::MISSING;
      return entry;
    }
    entry.textProperty = found.definition->typeId == AstLiteralNode::TEXT_TYPE;
    // Our own registry gives a text property's value as it stands; another is asked for
    // its text form, as any caller would.
    if (found.database != lastDatabase) {
      lastDatabase = found.database;
      ours = dynamic_cast<const TransportModelDatabase*>(found.database) != nullptr;
    }
    vorn::Text other;
    const std::string* value = nullptr;
    if (ours) {
      // One definition is one member of one class, so its properties are all of one kind.
      if (found.definition != lastDefinition) {
        lastDefinition = found.definition;
        textStorage = dynamic_cast<const vorn::Property<vorn::Text>*>(found.property) != nullptr;
      }
      const auto* text = textStorage ? static_cast<const vorn::Property<vorn::Text>*>(found.property) : nullptr;
      if (text != nullptr && text->get()) value = text->get().get();
    } else {
      other = found.database->getPropertyAsString(*found.property, AstLiteralNode::TEXT_TYPE);
      value = other.get();
    }
    if (value == nullptr) {
      entry.state = State::UNSET;
      return entry;
    }
    entry.state = State::TEXT;
    entry.at = chars.size();
    if (folded) {
      vorn::appendLowercase(chars, *value);
    } else {
      chars += *value;
    }
    entry.length = static_cast<std::uint32_t>(chars.size() - entry.at);
    return entry;
  }

  std::string_view textOf(const Entry& entry) const { return std::string_view(chars).substr(entry.at, entry.length); }

  const std::string key;
  const bool folded;
  vorn::Introspection::Path path;  // views `key`
  std::vector<Entry> entries;
  std::string chars;
  const vorn::ModelDatabase* lastDatabase = nullptr;
  bool ours = false;
  const vorn::PropertyDefinition* lastDefinition = nullptr;
  bool textStorage = false;           // the properties of `lastDefinition` hold texts
  std::vector<Subjects*> companions;  // the keys read along with this one
};

namespace {

/// The part of a key before its last segment: the path to the model that holds the
/// property, empty for a property of the model itself.
std::string_view holderPath(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
}

/// Gathers the keys that the tree's string tests read, each once with its case folding,
/// and which of them meet in the two sides of an OR: the OR asks its right side about
/// what its left did not take, which a side that takes little leaves nearly all, so both
/// sides' keys are read at nearly every position either is. An AND asks its right side
/// only about what its left kept, so keys that only an AND joins are not read together.
struct StringKeys {
  std::vector<std::pair<std::string_view, bool>> keys;
  std::array<std::uint32_t, MOST_KEYS_READ_TOGETHER> joined{};  // bit j of i: keys i and j meet in an OR
  std::vector<std::uint32_t> sides;  // the keys under each side walked and not yet left, a bit each

  void enter(const AstBagOpNode&) {}
  void between(const AstBagOpNode&) {}
  void leave(const AstBagOpNode& bag) {
    const std::uint32_t right = sides.back();
    sides.pop_back();
    const std::uint32_t left = sides.back();
    if (bagOf(bag) == Bag::OR)
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if ((left >> i & 1) != 0) joined[i] |= right;
        if ((right >> i & 1) != 0) joined[i] |= left;
      }
    sides.back() = left | right;
  }
  void leaf(const AstRootNode& node) {
    sides.push_back(0);
    const auto* test = dynamic_cast<const AstRelationalOpNode*>(&node);
    if (test == nullptr || stringTestOf(vorn::textView(test->getOperatorName())) == StringTest::NONE) return;
    const std::pair key{vorn::textView(test->getKey()),
                        vorn::textView(test->getModifier()).find('c') != std::string_view::npos};
    const auto at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (at == keys.size()) {
      if (keys.size() == MOST_KEYS_READ_TOGETHER) return;
      keys.push_back(key);
    }
    sides.back() = std::uint32_t{1} << at;
  }
};

}  // namespace

PredicateRun::PredicateRun(const ModelVector& input) : input_(input) {}

PredicateRun::~PredicateRun() = default;

Positions PredicateRun::all() const {
  Positions positions(input_.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::uint32_t>(i);
  return positions;
}

Positions PredicateRun::select(const AstRootNode& root, const Positions& candidates) {
  if (root.asBagOp() == nullptr) return selectLeaf(root, candidates);
  readTogether(root);
  const std::function<Positions(const AstRootNode&, const Positions&)> leafTest =
      [this](const AstRootNode& leaf, const Positions& asked) { return selectLeaf(leaf, asked); };
  Selector selector{{std::make_shared<const Positions>(candidates)}, {}, leafTest};
  walkPredicateTree(root, selector);
  return *selector.kept.back();
}

ModelVectorHandle PredicateRun::modelsAt(const Positions& positions, bool once) const {
  auto models = std::make_shared<ModelVector>();
  models->reserve(positions.size());
  if (!once) {
    for (const std::uint32_t position : positions) models->push_back(input_[position]);
    return models;
  }
  AddressSet seen(positions.size());
  for (const std::uint32_t position : positions) {
    const auto& model = input_[position];
    if (seen.insert(model.get())) models->push_back(model);
  }
  return models;
}

Positions PredicateRun::selectLeaf(const AstRootNode& leaf, const Positions& candidates) {
  if (candidates.empty()) return {};
  if (const auto* test = dynamic_cast<const AstRelationalOpNode*>(&leaf)) return selectByProperty(*test, candidates);
  if (const auto* test = dynamic_cast<const AstKeywordNode*>(&leaf)) return selectByClass(*test, candidates);
  // A leaf of a kind of its own answers for the whole input, as it alone knows how.
  std::unordered_set<const TransportModel*> chosen;
  if (const auto result = leaf.evaluate(std::make_shared<ModelVector>(input_))) {
    for (const auto& model : *result) chosen.insert(model.get());
  }
  Positions kept;
  for (const std::uint32_t position : candidates)
    if (input_[position] && chosen.contains(input_[position].get())) kept.push_back(position);
  return kept;
}

Positions PredicateRun::selectByClass(const AstKeywordNode& test, const Positions& candidates) const {
  Positions kept;
  for (const std::uint32_t position : candidates) {
    const auto& model = input_[position];
    if (model && model->getWrapperTypeId() == static_cast<unsigned>(test.getValue())) kept.push_back(position);
  }
  return kept;
}

Positions PredicateRun::selectByProperty(const AstRelationalOpNode& test, const Positions& candidates) {
  Positions kept;
  // The property's definition comes from the last model of the whole input, whichever
  // models this clause is asked about.
  if (input_.empty() || !input_.back()) return kept;
  const std::string_view key = vorn::textView(test.getKey());
  const vorn::PropertyDefinition* definition =
      vorn::Introspection::getPropertyDefinition(input_.back()->getTypeId(), key);
  if (definition == nullptr) return kept;
  const AstLiteralNode& literal = test.getLiteral();
  const std::int32_t literalType = literal.getType();
  if (!suits(literalType, definition->typeId)) return kept;

  const std::string_view operatorName = vorn::textView(test.getOperatorName());
  const bool caseInsensitive = vorn::textView(test.getModifier()).find('c') != std::string_view::npos;
  const bool negated = test.isNegated();
  std::string text;
  if (literalType == AstLiteralNode::TEXT_TYPE) {
    text = literal.getTextValue();
    if (caseInsensitive) text = vorn::convertToLowercase(text);
  }

  if (const StringTest stringTest = stringTestOf(operatorName); stringTest != StringTest::NONE) {
    Subjects& subjects = subjectsOf(key, caseInsensitive);
    for (const std::uint32_t position : candidates) {
      const auto& model = input_[position];
      if (!model) continue;
      const Subjects::Entry& entry = subjects.read(*model, position);
      if (entry.state == Subjects::State::MISSING) continue;
      // The class has the text property; an unset text reads as empty for the NOT forms.
      if (entry.state == Subjects::State::UNSET && (!negated || !entry.textProperty)) continue;
      const std::string_view subject =
          entry.state == Subjects::State::TEXT ? subjects.textOf(entry) : std::string_view();
      if (passes(stringTest, subject, text) != negated) kept.push_back(position);
    }
    return kept;
  }

  const double real = literalType == AstLiteralNode::FLOAT_TYPE ? floatLiteralValue(literal) : 0;
  for (const std::uint32_t position : candidates) {
    const auto& model = input_[position];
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
        r = vorn::Introspection::compare(static_cast<std::int64_t>(literal.getIntValue()), *model, key);
        break;
    }
    if (matchesComparison(operatorName, r)) kept.push_back(position);
  }
  return kept;
}

void PredicateRun::readTogether(const AstRootNode& root) {
  StringKeys found;
  walkPredicateTree(root, found);
  // A key that meets no other of its holder in an OR is read as its clauses ask, as any other.
  for (std::size_t i = 0; i < found.keys.size(); ++i) {
    for (std::size_t j = 0; j < found.keys.size(); ++j) {
      if (j == i || (found.joined[i] >> j & 1) == 0 ||
          holderPath(found.keys[j].first) != holderPath(found.keys[i].first))
        continue;
      std::vector<Subjects*>& companions = subjectsOf(found.keys[i].first, found.keys[i].second).companions;
      Subjects* companion = &subjectsOf(found.keys[j].first, found.keys[j].second);
      if (std::find(companions.begin(), companions.end(), companion) == companions.end())
        companions.push_back(companion);
    }
  }
}

PredicateRun::Subjects& PredicateRun::subjectsOf(std::string_view key, bool folded) {
  for (const auto& subjects : subjects_)
    if (subjects->folded == folded && subjects->key == key) return *subjects;
  return *subjects_.emplace_back(std::make_unique<Subjects>(key, folded, input_.size()));
}

}  // namespace transport
