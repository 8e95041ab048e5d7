/*
 * Edits an observable list of models held as two parallel structures: the members in insertion
 * order, and positions into them in presentation order. Insertion appends members and then extends
 * or merges the positions; removal closes the gaps in the members, the per-descriptor key sources
 * and the positions together. Private helpers do the removing without an event, and the public
 * methods send one delta event once the state is consistent. Key listeners exist only while
 * dispatch is on, and are withdrawn before a removal shifts the insertion indices that locate
 * them.
 */
#include "transport/model/Collection.h"

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "transport/model/CollectionDelta.h"
#include "transport/model/CollectionPositions.h"
#include "transport/model/SortDescriptor.h"
#include "transport/model/TransportSerializer.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/system/OutputSink.h"

namespace transport {

using detail::positions;

namespace {

constexpr int CACHE_SCHEMA_VERSION = 0;

}  // namespace

// Sets the base class's flag directly, since the override would also go on to withdraw listeners
// that cannot exist yet. `dispatching_` starts false, so both flags agree.
Collection::Collection() : objects_(std::make_shared<ModelVector>()) {
  vorn::EventDispatcher::setDispatchIsEnabled(false);
}

// Initialization is a second step because no shared handle owns the object while its constructor
// runs.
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

// The descriptors go in before the members, so the one insertion already places the members by
// them.
Collection::Handle Collection::create(const ModelVectorHandle& objects, const Descriptors& sortDescriptors) {
  auto made = create();
  made->appendSortDescriptors(sortDescriptors);
  made->insert(objects);
  return made;
}

Collection::Handle Collection::fromVector(ModelVector members) {
  auto made = create();
  // The size must be read before the move on the next line empties `members`. With no descriptors
  // there are no key sources to fill.
  made->indices_ = positions(members.size());
  *made->objects_ = std::move(members);
  return made;
}

Collection::Handle Collection::getSelf() const {
  return std::static_pointer_cast<Collection>(std::const_pointer_cast<vorn::PropertyOwner>(getSelfAsPropertyOwner()));
}

// Dispatch is set before the insertion, so that the insertion itself hangs key listeners on the
// members when the original was dispatching.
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

// Finds the first insertion index k holding the model, then the position p that shows k. With
// members A, B, A and indices 2, 0, 1, asking for A finds k = 0 and gives 1, though A also stands
// at position 0.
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
  // In 32 bits, start 4294967295 with count 2 would wrap to 1 and pass; the 64-bit sum does not.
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

void Collection::insert(const std::shared_ptr<TransportModel>& model) {
  if (model) insert(std::make_shared<ModelVector>(ModelVector{model}));
}

// Takes the other collection's members in their insertion order, not in the order it presents
// them. Passing this collection itself is allowed, as the vector overload copies its own vector
// first.
void Collection::insert(const Handle& collection) {
  if (collection && !collection->isEmpty()) insert(collection->objects_);
}

// Null or empty input changes nothing and sends nothing. `silent` suppresses only the event: keys
// are still resolved and listeners still hung.
void Collection::insert(const ModelVectorHandle& objects, bool silent) {
  if (!objects || objects->empty()) return;
  // Our own member vector is taken as the call found it: each member a second time.
  const ModelVectorHandle given = objects == objects_ ? std::make_shared<ModelVector>(*objects) : objects;
  // The present members first find their keys anew if a descriptor gained a key name,
  // so that the new ones are placed into the order those keys give. The old members may
  // move then, yet an insertion sends INSERTED only, never SORTED.
  if (refreshKeys()) reorder();
  // Until the positions cover the new members, `objects_` is longer than `indices_`. The flag is
  // down for that stretch and then gets its former value back, so a collection that was not
  // dispatching does not start to.
  const bool wasDispatching = dispatching_;
  dispatching_ = false;
  // The insertion index of the first new member; placing, listening and the event's slice all
  // start from it. With 3 members and 2 given, the fresh positions are 3 and 4.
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
  // The new members need listeners; the others keep theirs, but where a holder on a
  // dotted key's path has taken another model since, they are hung where it leads now.
  if (dispatching_) {
    followReplacedHolders();
    listen(n, objects_->size());
  }
  // The addition is made only for an event that someone can receive.
  if (!silent && getDispatchIsEnabled() && hasAnyEventListener())
    send(INSERTED, fromVector(ModelVector(objects_->begin() + static_cast<std::ptrdiff_t>(n), objects_->end())),
         nullptr);
}

// Removes one membership and sends nothing; the callers send DELETED.
std::shared_ptr<TransportModel> Collection::deleteAt(std::uint32_t position) {
  // A `NOT_FOUND` passed as a position arrives as 4294967295. It ends here quietly, before `at`
  // would write its out-of-range message.
  if (position == static_cast<std::uint32_t>(NOT_FOUND)) return nullptr;
  auto member = at(position);
  if (!member) return nullptr;
  const std::uint32_t k = indices_[position];
  // Runs before the erasures, while k still locates the member and its key sources. A count of 1
  // means that this is the model's last membership.
  stopListening(k, std::count(objects_->begin(), objects_->end(), member) == 1);
  objects_->erase(objects_->begin() + k);
  for (auto& row : keySources_) row.erase(row.begin() + k);
  indices_.erase(indices_.begin() + position);
  // Members behind k have moved down by one. With indices 3, 1, 0, 2, deleting position 1 removes
  // k = 1 and leaves 3, 0, 2, which becomes 2, 0, 1.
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

// Gives the removed members in the order of `elements`, or null when none was a member. Sends
// nothing.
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
    // Counts how many memberships of this model are used up. For members A, B, A, A and elements
    // A, A, C, indices 0 and 2 are marked, C is skipped, and the A at index 3 stays.
    std::size_t& next = taken[element.get()];
    if (next == found->second.size()) continue;
    removed[found->second[next++]] = true;
    gone.push_back(element);
  }
  if (gone.empty()) return nullptr;
  // Listeners go with a model's last membership only.
  if (withdraw) {
    // Worked out only after all elements are matched, when the counts in `taken` are final.
    std::vector<bool> lastMemberships(objects_->size(), false);
    for (std::uint32_t k = 0; k < objects_->size(); ++k)
      if (removed[k]) lastMemberships[k] = taken[(*objects_)[k].get()] == positionsOf[(*objects_)[k].get()].size();
    stopListening(removed, lastMemberships);
  }
  // One compaction pass over the members and their key sources, one over the
  // presentation order.
  std::vector<std::uint32_t> renumbered(objects_->size());
  ModelVector kept;
  kept.reserve(objects_->size() - gone.size());
  for (std::uint32_t k = 0; k < objects_->size(); ++k) {
    // The new insertion index of a kept member; the entry of a removed one is not read. Removing 0
    // and 2 of four gives 0, 0, 1, 1, so indices 1, 0, 2, 3 become 0, 1.
    renumbered[k] = static_cast<std::uint32_t>(kept.size());
    if (removed[k]) continue;
    // Moving within the row is sound because `kept.size()` never exceeds k. It must precede the
    // `push_back`, which advances that size.
    for (auto& row : keySources_) row[kept.size()] = row[k];
    kept.push_back(std::move((*objects_)[k]));
  }
  for (auto& row : keySources_) row.resize(kept.size());
  *objects_ = std::move(kept);
  std::size_t out = 0;
  // The survivors keep their relative order, so no new sort is needed.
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
  // The copy keeps the list of elements apart from the vector being compacted when the collection
  // given is this one.
  if (collection) deleteObjects(std::make_shared<ModelVector>(*collection->objects_));
}

void Collection::deleteObjects(const std::string& predicateText) { deleteObjects(vorn::makeText(predicateText)); }

// Empty text filters to this collection itself and so deletes every member; text that does not
// parse yields an empty collection and deletes nothing.
void Collection::deleteObjects(const vorn::Text& predicateText) { deleteObjects(filterBy(predicateText)); }

void Collection::deleteAll() {
  if (objects_->empty()) return;
  // The key listeners go with the members, so none outlives its membership.
  stopListening();
  // The rows are emptied but not dropped, since the descriptors stay and each keeps its row.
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

// Deletes first and then adds, with a single event for both, so a model on both sides ends up a
// member. Deletions that match no member do not count: with additions the type is then INSERTED,
// without them nothing is sent.
void Collection::update(const Handle& additionsIn, const Handle& deletionsIn) {
  bool hasAdditions = additionsIn && !additionsIn->isEmpty();
  bool hasDeletions = deletionsIn && !deletionsIn->isEmpty();
  // A side that is this collection is copied before anything changes. Otherwise `update(self,
  // self)` would find its additions gone once the deletions had run.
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
    // Silent, so that the `send` at the end is the only event.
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
  if (enabled) {
    // Taken just before listeners are hung on all members, as the baseline from which later holder
    // replacements are noticed.
    heldReplacementsSeen_ = vorn::AbstractProperty::getHeldModelReplacements();
    listen(0, objects_->size());
  } else {
    stopListening();
  }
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

// These are numbered during static initialization, so they cannot serve as case labels, and static
// initializers of other files may still read them as zero.
const int Collection::DELETED = vorn::EventDispatcher::getNextAvailableEventTypeIndex("Collection::DELETED");
const int Collection::INSERTED = vorn::EventDispatcher::getNextAvailableEventTypeIndex("Collection::INSERTED");
const int Collection::SORTED = vorn::EventDispatcher::getNextAvailableEventTypeIndex("Collection::SORTED");
const int Collection::UPDATE = vorn::EventDispatcher::getNextAvailableEventTypeIndex("Collection::UPDATE");

}  // namespace transport
