#include "transport/model/Collection.h"

#include <algorithm>
#include <ostream>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "transport/model/CollectionDelta.h"
#include "transport/model/SortDescriptor.h"
#include "transport/model/TransportSerializer.h"
#include "transport/model/predicate/PredicateParser.h"
#include "vorn/model/StableMergeSort.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/system/OutputSink.h"
#include "vorn/text/StringUtilities.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

namespace {

constexpr int CACHE_SCHEMA_VERSION = 0;
constexpr std::string_view ADDRESS_KEY = "$address";

std::vector<std::uint32_t> positions(std::size_t count, std::uint32_t offset = 0) {
  std::vector<std::uint32_t> made(count);
  for (std::size_t i = 0; i < count; ++i) made[i] = static_cast<std::uint32_t>(i) + offset;
  return made;
}

/// Calls `use` with the order of `descriptors` over `objects` as a callable of two
/// positions, each descriptor's key sources starting at `first` in its row. One
/// descriptor's order comes typed; a chain goes through the compound comparator.
template <class Use>
void withOrder(const ModelVector& objects, const Collection::Descriptors& descriptors,
               const std::vector<std::vector<SortKeySource>>& sources, std::size_t first,
               PropertySortComparator::Keys keys, Use&& use) {
  auto comparatorFor = [&](std::size_t d) {
    return std::make_shared<PropertySortComparator>(objects, descriptors[d],
                                                    std::span(sources[d]).subspan(first, objects.size()), keys);
  };
  if (descriptors.size() == 1) return comparatorFor(0)->withOrder(use);
  std::vector<std::shared_ptr<vorn::SortComparator>> comparators;
  for (std::size_t d = 0; d < descriptors.size(); ++d) comparators.push_back(comparatorFor(d));
  const auto chain = vorn::CompoundSortComparator::create(std::move(comparators));
  use([&chain](unsigned a, unsigned b) { return chain->compare(a, b); });
}

/// Whether placing m new members among n by binary search reads fewer keys than pulling
/// all n + m of them for one linear merge.
bool fewAmongMany(std::size_t m, std::size_t n) {
  std::size_t depth = 1;
  for (std::size_t span = n; span > 1; span /= 2) ++depth;
  return m * depth < n;
}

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

Collection::Collection() : objects_(std::make_shared<ModelVector>()) {
  vorn::EventDispatcher::setDispatchIsEnabled(false);
}

Collection::Handle Collection::create() {
  auto made = std::make_shared<Collection>();
  made->initialize();
  return made;
}

Collection::Handle Collection::create(const ModelVectorHandle& objects) {
  auto made = create();
  made->insert(objects);
  return made;
}

Collection::Handle Collection::create(const ModelVectorHandle& objects, const Descriptors& sortDescriptors) {
  auto made = create();
  made->appendSortDescriptors(sortDescriptors);
  made->insert(objects);
  return made;
}

Collection::Handle Collection::fromVector(ModelVector members) {
  auto made = create();
  made->indices_ = positions(members.size());
  *made->objects_ = std::move(members);
  return made;
}

Collection::Handle Collection::getSelf() const {
  return std::static_pointer_cast<Collection>(std::const_pointer_cast<vorn::PropertyOwner>(getSelfAsPropertyOwner()));
}

Collection::Handle Collection::copy() const {
  auto made = create();
  made->setDispatchIsEnabled(getDispatchIsEnabled());
  made->sortDescriptors_ = sortDescriptors_;  // shared, unsorted: the insertion orders
  made->insert(objects_);
  return made;
}

std::shared_ptr<TransportModel> Collection::at(std::uint32_t position) const {
  if (position >= indices_.size()) {
    vorn::OutputSink::current().write("<Collection::at: index out of range>\n");
    return nullptr;
  }
  return (*objects_)[indices_[position]];
}

std::int32_t Collection::index(const std::shared_ptr<TransportModel>& model) const {
  if (!model) return NOT_FOUND;
  for (std::size_t k = 0; k < objects_->size(); ++k)
    if ((*objects_)[k] == model)
      for (std::size_t p = 0; p < indices_.size(); ++p)
        if (indices_[p] == k) return static_cast<std::int32_t>(p);
  return NOT_FOUND;
}

std::shared_ptr<TransportModel> Collection::lookup(const TransportModel* model) const {
  for (const auto& member : *objects_)
    if (member.get() == model) return member;
  return nullptr;
}

ModelVectorHandle Collection::searchByRange(std::uint32_t start, std::uint32_t count) const {
  if (count == 0 || std::uint64_t{start} + count > size()) return nullptr;
  auto range = std::make_shared<ModelVector>();
  range->reserve(count);
  for (std::uint32_t p = start; p < start + count; ++p) range->push_back((*objects_)[indices_[p]]);
  return range;
}

void Collection::printToStream(std::ostream& out) const {
  auto serializer = TransportSerializer::create();
  for (std::uint32_t k : indices_) serializer->serialize(out, (*objects_)[k], CACHE_SCHEMA_VERSION);
}

void Collection::send(int type, Handle addition, Handle deletion) {
  if (!getDispatchIsEnabled()) return;
  dispatchEvent(CollectionDeltaEvent::create(type, this, getSelf(), std::move(addition), std::move(deletion)));
}

void Collection::resolveKeys() {
  keySources_.resize(sortDescriptors_.size());
  keyGenerations_.resize(sortDescriptors_.size());
  for (std::size_t d = 0; d < sortDescriptors_.size(); ++d) {
    auto& row = keySources_[d];
    if (row.empty()) keyGenerations_[d] = sortDescriptors_[d]->getGeneration();
    SortKeyResolver resolver(*sortDescriptors_[d]);
    for (std::size_t k = row.size(); k < objects_->size(); ++k) row.push_back(resolver.resolve((*objects_)[k]));
  }
}

bool Collection::refreshKeys() {
  std::size_t firstStale = sortDescriptors_.size();
  for (std::size_t d = std::min(keySources_.size(), keyGenerations_.size()); d-- > 0;)
    if (keyGenerations_[d] != sortDescriptors_[d]->getGeneration()) {
      keySources_[d].clear();
      firstStale = d;
    }
  if (firstStale == sortDescriptors_.size()) return false;
  // An entry once made stays, so the listeners already registered still fit; the new
  // ones join them (a listener is kept once).
  resolveKeys();
  if (dispatching_) listen(0, objects_->size(), firstStale);
  return true;
}

void Collection::listen(std::size_t from, std::size_t to, std::size_t firstDescriptor) {
  auto self = getSelf();
  if (!self || firstDescriptor >= sortDescriptors_.size() || from >= to) return;
  auto callback = vorn::EventCallback<Collection>::create(self, &Collection::collectionModelChanged);
  // Rows exist for every descriptor once a member was inserted or a descriptor appended.
  for (std::size_t d = firstDescriptor; d < std::min(sortDescriptors_.size(), keySources_.size()); ++d)
    for (std::size_t k = from; k < to; ++k) {
      const SortKeySource& source = keySources_[d][k];
      const auto& member = (*objects_)[k];
      if (source.kind == SortKeySource::PROPERTY && source.property != nullptr)
        source.property->addEventListener(vorn::AbstractProperty::CHANGE_EVENT, callback);
      else if (source.kind == SortKeySource::PATH)
        vorn::Introspection::addEventListener(*member, *sortDescriptors_[d]->getProperty(member->getTypeId()),
                                              vorn::AbstractProperty::CHANGE_EVENT, callback);
    }
}

void Collection::stopListening(std::size_t from, std::size_t to) {
  for (std::size_t d = 0; d < keySources_.size(); ++d)
    for (std::size_t k = from; k < to; ++k) {
      const SortKeySource& source = keySources_[d][k];
      const auto& member = (*objects_)[k];
      if (source.kind == SortKeySource::PROPERTY && source.property != nullptr)
        source.property->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, vorn::listenerAddress(this));
      else if (source.kind == SortKeySource::PATH)
        vorn::Introspection::removeEventListener(*member, *sortDescriptors_[d]->getProperty(member->getTypeId()),
                                                 vorn::AbstractProperty::CHANGE_EVENT, vorn::listenerAddress(this));
    }
}

void Collection::insert(const std::shared_ptr<TransportModel>& model) {
  if (model) insert(std::make_shared<ModelVector>(ModelVector{model}));
}

void Collection::insert(const Handle& collection) {
  if (collection && !collection->isEmpty()) insert(collection->objects_);
}

void Collection::insert(const ModelVectorHandle& objects, bool silent) {
  if (!objects || objects->empty()) return;
  // Our own member vector is taken as the call found it: each member a second time.
  const ModelVectorHandle given = objects == objects_ ? std::make_shared<ModelVector>(*objects) : objects;
  // The present members first find their keys anew if a descriptor gained a key name,
  // so that the new ones are placed into the order those keys give. The old members may
  // move then, yet an insertion sends INSERTED only, never SORTED.
  if (refreshKeys()) reorder();
  const bool wasDispatching = dispatching_;
  dispatching_ = false;
  const std::size_t n = objects_->size();
  objects_->insert(objects_->end(), given->begin(), given->end());
  if (sortDescriptors_.empty()) {
    const auto fresh = positions(given->size(), static_cast<std::uint32_t>(n));
    indices_.insert(indices_.end(), fresh.begin(), fresh.end());
  } else {
    resolveKeys();
    placeInserted(n);
  }
  dispatching_ = wasDispatching;
  // Only the new members need listeners; the others keep theirs.
  if (dispatching_) listen(n, objects_->size());
  // The addition is made only for an event that someone can receive.
  if (!silent && getDispatchIsEnabled())
    send(INSERTED, fromVector(ModelVector(objects_->begin() + static_cast<std::ptrdiff_t>(n), objects_->end())),
         nullptr);
}

std::shared_ptr<TransportModel> Collection::deleteAt(std::uint32_t position) {
  if (position == static_cast<std::uint32_t>(NOT_FOUND)) return nullptr;
  auto member = at(position);
  if (!member) return nullptr;
  const std::uint32_t k = indices_[position];
  stopListening(k, k + 1);
  objects_->erase(objects_->begin() + k);
  for (auto& row : keySources_) row.erase(row.begin() + k);
  indices_.erase(indices_.begin() + position);
  for (auto& entry : indices_)
    if (entry > k) --entry;
  return member;
}

void Collection::deleteObject(const std::shared_ptr<TransportModel>& model) {
  const std::int32_t position = index(model);
  if (position == NOT_FOUND) return;
  if (auto removed = deleteAt(static_cast<std::uint32_t>(position))) send(DELETED, nullptr, fromVector({removed}));
}

std::shared_ptr<TransportModel> Collection::deleteObjectAt(std::uint32_t position) {
  auto removed = deleteAt(position);
  if (removed) send(DELETED, nullptr, fromVector({removed}));
  return removed;
}

Collection::Handle Collection::removeAll(const ModelVector& elements, bool withdraw) {
  // Each member's insertion positions, in order, so each element takes the first left.
  std::unordered_map<const TransportModel*, std::vector<std::uint32_t>> positionsOf;
  std::unordered_set<const TransportModel*> wanted;
  for (const auto& element : elements) wanted.insert(element.get());
  for (std::uint32_t k = 0; k < objects_->size(); ++k)
    if (wanted.contains((*objects_)[k].get())) positionsOf[(*objects_)[k].get()].push_back(k);
  std::unordered_map<const TransportModel*, std::size_t> taken;
  std::vector<bool> removed(objects_->size(), false);
  ModelVector gone;
  for (const auto& element : elements) {
    auto found = positionsOf.find(element.get());
    if (found == positionsOf.end()) continue;
    std::size_t& next = taken[element.get()];
    if (next == found->second.size()) continue;
    removed[found->second[next++]] = true;
    gone.push_back(element);
  }
  if (gone.empty()) return nullptr;
  if (withdraw)
    for (std::uint32_t k = 0; k < objects_->size(); ++k)
      if (removed[k]) stopListening(k, k + 1);
  // One compaction pass over the members and their key sources, one over the
  // presentation order.
  std::vector<std::uint32_t> renumbered(objects_->size());
  ModelVector kept;
  kept.reserve(objects_->size() - gone.size());
  for (std::uint32_t k = 0; k < objects_->size(); ++k) {
    renumbered[k] = static_cast<std::uint32_t>(kept.size());
    if (removed[k]) continue;
    for (auto& row : keySources_) row[kept.size()] = row[k];
    kept.push_back(std::move((*objects_)[k]));
  }
  for (auto& row : keySources_) row.resize(kept.size());
  *objects_ = std::move(kept);
  std::size_t out = 0;
  for (std::uint32_t k : indices_)
    if (!removed[k]) indices_[out++] = renumbered[k];
  indices_.resize(out);
  return fromVector(std::move(gone));
}

void Collection::deleteObjects(const ModelVectorHandle& objects) {
  if (!objects || objects->empty()) return;
  if (auto gone = removeAll(*objects, true)) send(DELETED, nullptr, gone);
}

void Collection::deleteObjects(const Handle& collection) {
  if (collection) deleteObjects(std::make_shared<ModelVector>(*collection->objects_));
}

void Collection::deleteObjects(const std::string& predicateText) { deleteObjects(vorn::makeText(predicateText)); }

void Collection::deleteObjects(const vorn::Text& predicateText) { deleteObjects(filterBy(predicateText)); }

void Collection::deleteAll() {
  if (objects_->empty()) return;
  // The key listeners go with the members, so none outlives its membership.
  stopListening(0, objects_->size());
  for (auto& row : keySources_) row.clear();
  ModelVector former = std::move(*objects_);
  objects_ = std::make_shared<ModelVector>();
  indices_.clear();
  send(DELETED, nullptr, fromVector(std::move(former)));
}

void Collection::reset() {
  deleteAll();
  removeAllSortDescriptors();
}

void Collection::update(const Handle& additionsIn, const Handle& deletionsIn) {
  bool hasAdditions = additionsIn && !additionsIn->isEmpty();
  bool hasDeletions = deletionsIn && !deletionsIn->isEmpty();
  auto workingCopy = [this](const Handle& side) {
    if (side.get() != this) return side;
    auto made = create();
    made->sortDescriptors_ = sortDescriptors_;
    made->insert(objects_);
    return made;
  };
  const Handle additions = workingCopy(additionsIn);
  const Handle deletions = workingCopy(deletionsIn);
  Handle removed = create();
  if (hasDeletions) {
    removed = removeAll(*deletions->objects_, true);
    hasDeletions = removed != nullptr;
  }
  Handle added = create();
  int type = 0;
  if (hasAdditions) {
    added->insert(additions);
    insert(additions->objects_, true);
    type = hasDeletions ? UPDATE : INSERTED;
  } else if (hasDeletions) {
    type = DELETED;
  } else {
    return;
  }
  send(type, added, removed);
}

void Collection::setDispatchIsEnabled(bool enabled) {
  if (enabled == getDispatchIsEnabled()) return;
  vorn::EventDispatcher::setDispatchIsEnabled(enabled);
  dispatching_ = enabled;
  if (enabled)
    listen(0, objects_->size());
  else
    stopListening(0, objects_->size());
}

void Collection::appendSortDescriptor(const std::string& name, bool ascending) {
  appendSortDescriptor(SortDescriptor::create(name, ascending));
}

void Collection::appendSortDescriptor(const std::shared_ptr<SortDescriptor>& descriptor) {
  appendSortDescriptors({descriptor});
}

void Collection::appendSortDescriptors(const Descriptors& descriptors) {
  Descriptors appended;
  for (const auto& descriptor : descriptors)
    if (descriptor) appended.push_back(descriptor);
  const std::size_t first = sortDescriptors_.size();
  sortDescriptors_.insert(sortDescriptors_.end(), appended.begin(), appended.end());
  resolveKeys();
  if (!sortDescriptors_.empty()) sort();
  listen(0, objects_->size(), first);
}

void Collection::removeAllSortDescriptors() {
  if (sortDescriptors_.empty()) return;
  stopListening(0, objects_->size());
  sortDescriptors_.clear();
  keySources_.clear();
  keyGenerations_.clear();
  indices_ = positions(objects_->size());
  if (!objects_->empty()) dispatchEvent(vorn::PortableEvent::create(SORTED, this));
}

void Collection::sort() {
  if (reorder()) dispatchEvent(vorn::PortableEvent::create(SORTED, this));
}

bool Collection::reorder() {
  refreshKeys();
  const std::vector<std::uint32_t> before = indices_;
  withOrder(*objects_, sortDescriptors_, keySources_, 0, PropertySortComparator::Keys::PULLED,
            [this](auto&& less) { vorn::stableMergeSort(std::span(indices_), less); });
  return before != indices_;
}

void Collection::placeInserted(std::size_t n) {
  const std::size_t m = objects_->size() - n;
  // The new members alone first, ties in the given order.
  const ModelVector added(objects_->begin() + static_cast<std::ptrdiff_t>(n), objects_->end());
  auto fresh = positions(m);
  withOrder(added, sortDescriptors_, keySources_, n, PropertySortComparator::Keys::PULLED,
            [&](auto&& less) { vorn::stableMergeSort(std::span(fresh), less); });
  for (auto& p : fresh) p += static_cast<std::uint32_t>(n);
  if (n == 0) {
    indices_ = std::move(fresh);
    return;
  }
  // Then into the old order, after the old members of equal key. A few new members
  // among many find their places by binary search, reading only the keys on the way;
  // otherwise every key is pulled for one linear merge.
  if (fewAmongMany(m, n)) {
    withOrder(*objects_, sortDescriptors_, keySources_, 0, PropertySortComparator::Keys::ON_DEMAND,
              [&](auto&& less) { vorn::insertSorted(indices_, fresh, less); });
    return;
  }
  indices_.insert(indices_.end(), fresh.begin(), fresh.end());
  std::vector<std::uint32_t> buffer;
  withOrder(*objects_, sortDescriptors_, keySources_, 0, PropertySortComparator::Keys::PULLED,
            [&](auto&& less) { vorn::mergeRuns(std::span(indices_), n, buffer, less); });
}

void Collection::collectionModelChanged(std::shared_ptr<vorn::PortableEvent>) { sort(); }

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
  auto result = create();
  result->insert(tree->evaluate(objects_));
  return result;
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
        if (auto value = found.database->getPropertyAsString(*found.property, found.definition->typeId)) text += *value;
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

CollectionDeltaEvent::CollectionDeltaEvent(int type, vorn::EventDispatcher* dispatcher,
                                           const std::shared_ptr<Collection>& source,
                                           std::shared_ptr<Collection> addition, std::shared_ptr<Collection> deletion)
    : vorn::PortableEvent(type, dispatcher), sourceCollection_(source), delta_(CollectionDelta::create()) {
  delta_->addition = std::move(addition);
  delta_->deletion = std::move(deletion);
}

std::shared_ptr<CollectionDeltaEvent> CollectionDeltaEvent::create(int type, vorn::EventDispatcher* dispatcher,
                                                                   const std::shared_ptr<Collection>& source,
                                                                   std::shared_ptr<Collection> addition,
                                                                   std::shared_ptr<Collection> deletion) {
  return std::make_shared<CollectionDeltaEvent>(type, dispatcher, source, std::move(addition), std::move(deletion));
}

}  // namespace transport
