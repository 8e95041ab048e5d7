// Collection's order: its sort descriptors, each member's key sources, the sort and
// the placing of new members.

#include "transport/model/Collection.h"

#include <span>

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

}  // namespace transport
