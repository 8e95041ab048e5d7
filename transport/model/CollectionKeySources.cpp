// Collection's order: its sort descriptors, each member's key sources, the sort and
// the placing of new members.

#include "transport/model/Collection.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "transport/model/CollectionDelta.h"
#include "transport/model/CollectionPositions.h"
#include "transport/model/SortDescriptor.h"
#include "vorn/model/StableMergeSort.h"
#include "vorn/properties/AbstractProperty.h"

namespace transport {

using detail::positions;

namespace {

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

}  // namespace

void Collection::resolveKeys() {
  keySources_.resize(sortDescriptors_.size());
  keyGenerations_.resize(sortDescriptors_.size());
  pathRows_.resize(sortDescriptors_.size());
  for (std::size_t d = 0; d < sortDescriptors_.size(); ++d) {
    auto& row = keySources_[d];
    if (row.empty()) keyGenerations_[d] = sortDescriptors_[d]->getGeneration();
    SortKeyResolver resolver(*sortDescriptors_[d]);
    for (std::size_t k = row.size(); k < objects_->size(); ++k) {
      row.push_back(resolver.resolve((*objects_)[k]));
      if (row.back().kind == SortKeySource::PATH) pathRows_[d] = true;
    }
  }
}

bool Collection::refreshKeys() {
  std::size_t firstStale = sortDescriptors_.size();
  std::vector<std::pair<std::size_t, std::vector<SortKeySource>>> stale;
  for (std::size_t d = std::min(keySources_.size(), keyGenerations_.size()); d-- > 0;)
    if (keyGenerations_[d] != sortDescriptors_[d]->getGeneration()) {
      stale.emplace_back(d, std::move(keySources_[d]));
      keySources_[d].clear();
      firstStale = d;
    }
  if (firstStale == sortDescriptors_.size()) return false;
  // An entry once made stays, so the listeners already registered still fit, and a
  // dotted key's source keeps where its listener hangs; the new ones join them (a
  // listener is kept once).
  resolveKeys();
  for (const auto& [d, before] : stale)
    for (std::size_t k = 0; k < before.size(); ++k)
      if (before[k].kind == SortKeySource::PATH && keySources_[d][k].kind == SortKeySource::PATH)
        keySources_[d][k].property = before[k].property;
  if (dispatching_) listen(0, objects_->size(), firstStale);
  return true;
}

void Collection::listen(std::size_t from, std::size_t to, std::size_t firstDescriptor, bool pathsOnly) {
  auto self = getSelf();
  if (!self || firstDescriptor >= sortDescriptors_.size() || from >= to) return;
  auto callback = vorn::EventCallback<Collection>::create(self, &Collection::collectionModelChanged);
  // Rows exist for every descriptor once a member was inserted or a descriptor appended.
  for (std::size_t d = firstDescriptor; d < std::min(sortDescriptors_.size(), keySources_.size()); ++d) {
    if (pathsOnly && !pathRows_[d]) continue;
    for (std::size_t k = from; k < to; ++k) {
      SortKeySource& source = keySources_[d][k];
      const auto& member = (*objects_)[k];
      if (source.kind == SortKeySource::PROPERTY && source.property != nullptr && !pathsOnly)
        source.property->addEventListener(vorn::AbstractProperty::CHANGE_EVENT, callback);
      else if (source.kind == SortKeySource::PATH)
        hang(source, *member, sortDescriptors_[d]->getProperty(member->getTypeId()), callback);
    }
  }
}

void Collection::hang(SortKeySource& source, TransportModel& member, const vorn::Text& name,
                      const std::shared_ptr<vorn::AbstractEventCallback>& callback) {
  // The holders on the way are watched, so that a replacement of what one holds tells the
  // next insertion to follow the paths again. A listener left on the property the path
  // led to before stays there, as withdrawing goes by the path as it leads now.
  source.property = vorn::Introspection::getWatchedProperty(member, *name);
  if (source.property != nullptr) source.property->addEventListener(vorn::AbstractProperty::CHANGE_EVENT, callback);
}

void Collection::followReplacedHolders() {
  const std::uint64_t replacements = vorn::AbstractProperty::getHeldModelReplacements();
  if (replacements == heldReplacementsSeen_) return;
  listen(0, objects_->size(), 0, true);
  heldReplacementsSeen_ = replacements;
}

vorn::AbstractProperty* Collection::listenedProperty(std::size_t d, std::size_t k) {
  SortKeySource& source = keySources_[d][k];
  if (source.kind == SortKeySource::PROPERTY) return source.property;
  if (source.kind != SortKeySource::PATH) return nullptr;
  source.property = nullptr;
  const auto& member = (*objects_)[k];
  return vorn::Introspection::getProperty(*member, *sortDescriptors_[d]->getProperty(member->getTypeId()));
}

bool Collection::hasPathRows() const { return std::find(pathRows_.begin(), pathRows_.end(), true) != pathRows_.end(); }

void Collection::stopListening() {
  const void* self = vorn::listenerAddress(this);
  for (std::size_t d = 0; d < keySources_.size(); ++d)
    for (std::size_t k = 0; k < objects_->size(); ++k)
      if (vorn::AbstractProperty* property = listenedProperty(d, k))
        property->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, self);
}

void Collection::stopListening(const std::vector<bool>& leaving, const std::vector<bool>& lastMemberships) {
  const void* self = vorn::listenerAddress(this);
  if (!hasPathRows()) {
    // Each key property is its own member's: a model held more than once keeps its
    // listeners for the membership that stays.
    for (std::size_t d = 0; d < keySources_.size(); ++d)
      for (std::size_t k = 0; k < leaving.size(); ++k)
        if (leaving[k] && lastMemberships[k])
          if (vorn::AbstractProperty* property = listenedProperty(d, k))
            property->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, self);
    return;
  }
  // A dotted key may lead several members (or memberships) to one property, its own
  // member's or an inner model's: the listener stays there while one that stays leads
  // there.
  std::unordered_set<const vorn::AbstractProperty*> unheard;
  std::vector<vorn::AbstractProperty*> reached;
  for (std::size_t d = 0; d < keySources_.size(); ++d)
    for (std::size_t k = 0; k < leaving.size(); ++k)
      if (leaving[k])
        if (vorn::AbstractProperty* property = listenedProperty(d, k))
          if (unheard.insert(property).second) reached.push_back(property);
  for (const auto& row : keySources_)
    for (std::size_t k = 0; k < leaving.size() && !unheard.empty(); ++k)
      if (!leaving[k] && row[k].property != nullptr) unheard.erase(row[k].property);
  for (vorn::AbstractProperty* property : reached)
    if (unheard.contains(property)) property->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, self);
}

void Collection::stopListening(std::size_t k, bool lastMembership) {
  const void* self = vorn::listenerAddress(this);
  const bool paths = hasPathRows();
  for (std::size_t d = 0; d < keySources_.size(); ++d) {
    vorn::AbstractProperty* property = listenedProperty(d, k);
    if (property == nullptr) continue;
    bool stays = !lastMembership;
    for (std::size_t e = 0; paths && !stays && e < keySources_.size(); ++e)
      for (std::size_t j = 0; !stays && j < objects_->size(); ++j)
        stays = j != k && keySources_[e][j].property == property;
    if (!stays) property->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, self);
  }
}

void Collection::appendSortDescriptor(const std::string& name, bool ascending) {
  appendSortDescriptor(SortDescriptor::create(name, ascending));
}

void Collection::appendSortDescriptor(const std::shared_ptr<SortDescriptor>& descriptor) {
  appendSortDescriptors({descriptor});
}

void Collection::appendSortDescriptors(const Descriptors& descriptors) {
  // A listener of SORTED may let go of this collection: it stays until its key listeners
  // are hung.
  const Handle keep = getSelf();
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
  stopListening();
  sortDescriptors_.clear();
  keySources_.clear();
  keyGenerations_.clear();
  pathRows_.clear();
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

}  // namespace transport
