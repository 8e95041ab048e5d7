#include "vorn/properties/PropertyOwner.h"

#include <algorithm>
#include <unordered_set>

#include "vorn/properties/AbstractProperty.h"

namespace vorn {

PropertyOwner::PropertyOwner(const PropertyOwner& other)
    : EventDispatcher(other), std::enable_shared_from_this<PropertyOwner>() {}

PropertyOwner& PropertyOwner::operator=(const PropertyOwner& other) {
  EventDispatcher::operator=(other);
  return *this;
}

PropertyOwner::~PropertyOwner() = default;

std::shared_ptr<PropertyOwner> PropertyOwner::getSelfAsPropertyOwner() { return weak_from_this().lock(); }

std::shared_ptr<const PropertyOwner> PropertyOwner::getSelfAsPropertyOwner() const { return weak_from_this().lock(); }

void PropertyOwner::registerProperty(AbstractProperty* property) { properties_.push_back(property); }

void PropertyOwner::unregisterProperty(AbstractProperty* property) {
  // Members are destroyed last to first, so search from the back.
  auto it = std::find(properties_.rbegin(), properties_.rend(), property);
  if (it != properties_.rend()) properties_.erase(std::next(it).base());
}

void PropertyOwner::setDispatchIsEnabled(bool enabled) {
  EventDispatcher::setDispatchIsEnabled(enabled);
  for (auto* property : properties_) property->setDispatchIsEnabled(enabled);
}

void PropertyOwner::setCachingIsEnabled(bool enabled) {
  EventDispatcher::setCachingIsEnabled(enabled);
  for (auto* property : properties_) property->setCachingIsEnabled(enabled);
}

void PropertyOwner::clearCache() {
  for (auto* property : properties_) property->clearCache();
}

void PropertyOwner::applyCache() {
  for (auto* property : properties_) property->applyCache();
}

void PropertyOwner::initialize() {
  for (auto* property : properties_) property->initialize();
}

void PropertyOwner::addHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property) {
  auto sameLiveHolder = [&](const HolderLink& link) {
    return link.property == property && !link.owner.expired() && !link.owner.owner_before(owner) &&
           !owner.owner_before(link.owner);
  };
  if (firstHolder_.property != nullptr && firstHolder_.owner.expired()) firstHolder_ = {};
  if (moreHolders_) {
    auto& more = *moreHolders_;
    more.erase(std::remove_if(more.begin(), more.end(), [](const HolderLink& link) { return link.owner.expired(); }),
               more.end());
    if (std::any_of(more.begin(), more.end(), sameLiveHolder)) return;
  }
  if (firstHolder_.property != nullptr && sameLiveHolder(firstHolder_)) return;
  if (firstHolder_.property == nullptr) {
    firstHolder_ = {owner, property};
    return;
  }
  if (!moreHolders_) moreHolders_ = std::make_unique<std::vector<HolderLink>>();
  moreHolders_->push_back({owner, property});
}

void PropertyOwner::removeHolder(const AbstractProperty* property) {
  if (firstHolder_.property == property) {
    firstHolder_ = {};
  } else if (moreHolders_) {
    auto& more = *moreHolders_;
    auto it = std::find_if(more.begin(), more.end(), [&](const HolderLink& link) { return link.property == property; });
    if (it != more.end()) more.erase(it);
  }
  if (firstHolder_.property == nullptr && moreHolders_ && !moreHolders_->empty()) {
    firstHolder_ = moreHolders_->front();
    moreHolders_->erase(moreHolders_->begin());
  }
}

template <class F>
void PropertyOwner::forEachLiveHolder(F&& visit) {
  auto visitLink = [&](const HolderLink& link) {
    if (link.property == nullptr) return;
    if (auto owner = link.owner.lock()) visit(std::move(owner), link.property);
  };
  visitLink(firstHolder_);
  if (moreHolders_) {
    // A listener further up may change this list; walk a copy.
    auto more = *moreHolders_;
    for (const auto& link : more) visitLink(link);
  }
}

std::size_t PropertyOwner::getHolderCount() const {
  std::size_t count = 0;
  const_cast<PropertyOwner*>(this)->forEachLiveHolder([&](auto&&, AbstractProperty*) { ++count; });
  return count;
}

namespace {

/// One stop of a change on its way up: a model, or a property that holds one. The
/// strong handle keeps the model (and so its member properties) alive while we pass.
struct Hop {
  std::shared_ptr<PropertyOwner> keepAlive;
  PropertyOwner* owner;         // set for a model
  AbstractProperty* property;   // set for a holding property
  int depth;
};

/// The models a walk has passed, so that a model reached along two paths passes the
/// change on once. Most walks are short: a plain list until it grows.
class VisitedSet {
public:
  bool insert(const PropertyOwner* owner) {
    if (!hashed_.empty()) return hashed_.insert(owner).second;
    if (std::find(few_.begin(), few_.end(), owner) != few_.end()) return false;
    few_.push_back(owner);
    if (few_.size() > 32) hashed_.insert(few_.begin(), few_.end());
    return true;
  }

private:
  std::vector<const PropertyOwner*> few_;
  std::unordered_set<const PropertyOwner*> hashed_;
};

}  // namespace

void PropertyOwner::propagateChange(const std::shared_ptr<PortableEvent>& event) {
  // Most models are held by nobody who listens: no walk to set up.
  if (firstHolder_.property == nullptr && !moreHolders_) {
    deliver(event);
    return;
  }
  std::vector<Hop> pending;
  VisitedSet visited;
  pending.push_back({getSelfAsPropertyOwner(), this, nullptr, 0});

  while (!pending.empty()) {
    Hop hop = std::move(pending.back());
    pending.pop_back();

    if (hop.property != nullptr) {
      // A holding property: its listeners, then its owner.
      if (hop.property->deliver(event) != Delivery::Delivered) continue;
      pending.push_back({hop.keepAlive, hop.keepAlive.get(), nullptr, hop.depth});
      continue;
    }

    if (!visited.insert(hop.owner)) continue;
    if (hop.owner->deliver(event) != Delivery::Delivered) continue;
    if (hop.depth >= MAX_TREE_DEPTH) continue;

    // Push in reverse so that holders are visited in the order they were linked.
    std::vector<Hop> holders;
    hop.owner->forEachLiveHolder([&](std::shared_ptr<PropertyOwner> owner, AbstractProperty* property) {
      holders.push_back({std::move(owner), nullptr, property, hop.depth + 1});
    });
    for (auto it = holders.rbegin(); it != holders.rend(); ++it) pending.push_back(std::move(*it));
  }
}

}  // namespace vorn
