// Collection's queries and set operations: filtering, grouping, difference,
// intersection, delta and comparison.

#include "transport/model/Collection.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "transport/model/CollectionDelta.h"
#include "transport/model/CollectionPositions.h"
#include "transport/model/SortDescriptor.h"
#include "transport/model/predicate/PredicateParser.h"
#include "vorn/model/StableMergeSort.h"
#include "vorn/system/OutputSink.h"
#include "vorn/text/StringUtilities.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

using detail::positions;

namespace {

constexpr int CACHE_SCHEMA_VERSION = 0;
constexpr std::string_view ADDRESS_KEY = "$address";

std::vector<vorn::Text> keyList(const vorn::Text& keys) {
  std::vector<vorn::Text> list;
  if (!keys) return list;
  for (auto& key : vorn::StringUtilities::tokenize(*keys, ",")) list.push_back(vorn::makeText(std::move(key)));
  return list;
}

/// The distinct members of one operand of a set operation in ascending key order, with
/// each member's key values taken once (members.size() times the number of keys).
struct KeyedSet {
  ModelVector members;
  std::vector<vorn::Introspection::Value> values;
  std::size_t keyCount = 0;

  const vorn::Introspection::Value* keysOf(std::size_t i) const { return values.data() + i * keyCount; }
};

/// Finds one key's property in many members, a plain name's definition once per class.
class KeyFinder {
public:
  explicit KeyFinder(const vorn::Text& key) : key_(key ? std::string_view(*key) : std::string_view()) {}

  vorn::Introspection::Found find(const TransportModel& member) {
    if (key_.find('.') != std::string_view::npos) return vorn::Introspection::find(member, key_);
    const int typeId = member.getTypeId();
    if (typeId != typeId_) {
      typeId_ = typeId;
      database_ = vorn::Introspection::findDatabase(typeId);
      definition_ = vorn::Introspection::getPropertyDefinition(typeId, key_);
    }
    if (database_ == nullptr || definition_ == nullptr) return {};
    const vorn::AbstractProperty* property = vorn::propertyOf(member, *definition_);
    if (property == nullptr) return {};
    return {property, definition_, database_};
  }

private:
  std::string_view key_;
  int typeId_ = 0;
  const vorn::ModelDatabase* database_ = nullptr;
  const vorn::PropertyDefinition* definition_ = nullptr;
};

/// The key order of the set operations: the first key that decides, 0 and
/// `INCOMPARABLE` passing the decision on.
bool keyedBefore(const vorn::Introspection::Value* x, const vorn::Introspection::Value* y, std::size_t keyCount) {
  for (std::size_t i = 0; i < keyCount; ++i) {
    const int r = vorn::Introspection::compare(x[i], y[i]);
    if (r != 0 && r != vorn::Introspection::INCOMPARABLE) return r < 0;
  }
  return false;
}

/// The members of `c`, first of equals kept, in ascending key order: a stable sort, then
/// one pass that drops each member equal to the one kept before it. With any key order
/// it stays in bounds and ends. The key values view the members' texts in place, which
/// stay as they are while the operation, which only reads, runs.
KeyedSet orderedSet(const Collection& c, const std::vector<vorn::Text>& keys) {
  const ModelVector& members = c.getObjects();
  const std::size_t keyCount = keys.size();
  std::vector<vorn::Introspection::Value> values;
  values.reserve(members.size() * keyCount);
  std::vector<KeyFinder> finders;
  for (const auto& key : keys) finders.emplace_back(key);
  for (const auto& member : members)
    for (auto& finder : finders)
      values.push_back(member ? vorn::Introspection::valueOf(finder.find(*member)) : vorn::Introspection::Value{});
  auto keysOf = [&](std::size_t k) { return values.data() + k * keyCount; };
  std::vector<std::uint32_t> order = positions(members.size());
  vorn::stableMergeSort(std::span(order),
                        [&](std::uint32_t a, std::uint32_t b) { return keyedBefore(keysOf(a), keysOf(b), keyCount); });
  KeyedSet set{{}, {}, keyCount};
  for (std::uint32_t k : order) {
    if (!set.members.empty() && !keyedBefore(set.keysOf(set.members.size() - 1), keysOf(k), keyCount)) continue;
    set.members.push_back(members[k]);
    set.values.insert(set.values.end(), keysOf(k), keysOf(k) + keyCount);
  }
  return set;
}

/// Members of `a`'s set with (or without) an equal in `b`'s set, by one merge walk.
ModelVector matchSets(const KeyedSet& a, const KeyedSet& b, bool keepMatched) {
  ModelVector taken;
  const std::size_t keyCount = a.keyCount;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    while (j < b.members.size() && keyedBefore(b.keysOf(j), a.keysOf(i), keyCount)) ++j;
    const bool matched = j < b.members.size() && !keyedBefore(a.keysOf(i), b.keysOf(j), keyCount);
    if (matched == keepMatched) taken.push_back(a.members[i]);
  }
  return taken;
}

}  // namespace

Collection::Handle Collection::filterBy(const std::string& predicateText) {
  return filterBy(vorn::makeText(predicateText));
}

Collection::Handle Collection::filterBy(const vorn::Text& predicateText) {
  if (!predicateText || predicateText->empty()) return getSelf();
  auto tree = parsePredicate(predicateText);
  if (!tree) {
    vorn::OutputSink::current().write("\nNo predicate given.");
    return create();
  }
  ModelVectorHandle kept = tree->evaluate(objects_);
  if (!kept) return create();
  // A new collection without order takes the kept models as they stand, as an insertion
  // of them would; no one can listen to it yet.
  if (kept.use_count() == 1) return fromVector(std::move(*kept));
  return fromVector(*kept);
}

Collection::Handle Collection::filterBy(const std::shared_ptr<AbstractPredicate>& predicate) {
  if (!predicate) return nullptr;
  ModelVector kept;
  for (const auto& member : *objects_)
    if (predicate->evaluate(member)) kept.push_back(member);
  if (kept.empty()) return nullptr;
  return create(std::make_shared<ModelVector>(std::move(kept)));
}

std::shared_ptr<std::vector<Collection::Handle>> Collection::groupBy(const std::string& keys) {
  return groupBy(vorn::makeText(keys));
}

std::shared_ptr<std::vector<Collection::Handle>> Collection::groupBy(const vorn::Text& keys) {
  return groupBy(keyList(keys));
}

std::shared_ptr<std::vector<Collection::Handle>> Collection::groupBy(const std::vector<vorn::Text>& keys) {
  auto groups = std::make_shared<std::vector<Handle>>();
  if (keys.empty() || (keys.size() == 1 && (!keys[0] || keys[0]->empty()))) {
    groups->push_back(getSelf());
    return groups;
  }
  std::map<std::string, ModelVector> byDigest;
  std::string text;
  for (const auto& member : *objects_) {
    if (!member) continue;
    text.clear();
    const int typeId = member->getTypeId();
    for (const auto& key : keys) {
      const std::string_view name = key ? std::string_view(*key) : std::string_view();
      if (name == "$type" || name == "$typeId") {
        text += std::to_string(typeId) + ":";
        if (name == "$typeId")
          text += std::to_string(typeId);
        else if (const auto* database = vorn::Introspection::findDatabase(typeId))
          text += database->getModelDefinition(typeId, CACHE_SCHEMA_VERSION).className;
      } else if (const auto found = vorn::Introspection::find(*member, name)) {
        text += std::to_string(found.definition->typeId) + ":";
        // A value's own separators are escaped, so that no two combinations read alike.
        if (auto value = found.database->getPropertyAsString(*found.property, found.definition->typeId))
          for (const char c : *value) {
            if (c == ',' || c == '\\') text += '\\';
            text += c;
          }
      } else {
        text += "-1:";
      }
      text += ",";
    }
    byDigest[vorn::TranscodingUtilities::sha1Hex(text)].push_back(member);
  }
  for (auto& [digest, members] : byDigest) groups->push_back(create(std::make_shared<ModelVector>(std::move(members))));
  return groups;
}

Collection::Handle Collection::difference(const Handle& a, const Handle& b, const std::string& keys) {
  return difference(a, b, vorn::makeText(keys));
}

Collection::Handle Collection::difference(const Handle& a, const Handle& b, const vorn::Text& keys) {
  if (!a) return nullptr;
  if (a->isEmpty() || !b || b->isEmpty()) {
    if (a->isEmpty()) return nullptr;
    auto copied = a->copy();
    copied->removeAllSortDescriptors();
    return copied;
  }
  ModelVector taken;
  if (keys && *keys == ADDRESS_KEY) {
    // a's distinct members, in a's order, that b does not hold.
    std::unordered_set<const TransportModel*> seen;
    seen.reserve(a->objects_->size() + b->objects_->size());
    for (const auto& member : *b->objects_) seen.insert(member.get());
    for (const auto& member : *a->objects_)
      if (seen.insert(member.get()).second) taken.push_back(member);
  } else {
    const auto list = keyList(keys);
    taken = matchSets(orderedSet(*a, list), orderedSet(*b, list), false);
  }
  if (taken.empty()) return nullptr;
  return create(std::make_shared<ModelVector>(std::move(taken)));
}

Collection::Handle Collection::intersection(const Handle& a, const Handle& b, const std::string& keys) {
  return intersection(a, b, vorn::makeText(keys));
}

Collection::Handle Collection::intersection(const Handle& a, const Handle& b, const vorn::Text& keys) {
  if (!a || a->isEmpty() || !b || b->isEmpty()) return nullptr;
  const auto list = keyList(keys);
  auto taken = matchSets(orderedSet(*a, list), orderedSet(*b, list), true);
  if (taken.empty()) return nullptr;
  return create(std::make_shared<ModelVector>(std::move(taken)));
}

std::shared_ptr<CollectionDelta> Collection::delta(const Handle& a, const Handle& b) {
  const auto address = vorn::makeText(std::string(ADDRESS_KEY));
  auto added = difference(a, b, address);
  auto removed = difference(b, a, address);
  if (!added && !removed) return nullptr;
  auto made = CollectionDelta::create();
  if (added) made->addition = added;
  if (removed) made->deletion = removed;
  return made;
}

bool Collection::isEqual(const Handle& other) const {
  return isEqual(other, [](const std::shared_ptr<TransportModel>& x, const std::shared_ptr<TransportModel>& y) {
    return x.get() == y.get();
  });
}

bool Collection::isEqual(const Handle& other, bool (*comparison)(const std::shared_ptr<TransportModel>&,
                                                                 const std::shared_ptr<TransportModel>&)) const {
  if (other.get() == this) return true;
  if (!other || other->size() != size()) return false;
  for (std::uint32_t p = 0; p < size(); ++p)
    if (!comparison(at(p), other->at(p))) return false;
  return true;
}

}  // namespace transport
