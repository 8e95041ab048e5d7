#include "vorn/properties/PropertyOwner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory_resource>
#include <unordered_set>
#include <utility>

#include "vorn/properties/AbstractProperty.h"

namespace vorn {

namespace detail {

/// One list of member distances. The shared ones form a tree by registration order: a
/// class's owners walk down it, one step a property, and meet the same node, which is
/// never changed nor freed once it is made (owners on any thread read it). An owner whose
/// properties do not lie as a class's would (one destroyed out of order, one far from its
/// owner) gets a list of its own instead.
struct PropertyLayout {
  std::vector<std::ptrdiff_t> offsets;
  std::ptrdiff_t last = 0;  // the last of `offsets`, kept beside the links to compare at once
  bool shared = true;
  const PropertyLayout* parent = nullptr;
  std::atomic<PropertyLayout*> firstChild{nullptr};
  std::atomic<PropertyLayout*> nextSibling{nullptr};
  // The child that the last step from here took: the owners of one class, made one after
  // another, take the same one. Only a hint, which any thread may replace.
  std::atomic<const PropertyLayout*> lastStep{nullptr};
};

}  // namespace detail

namespace {

using detail::PropertyLayout;

// Members lie within their owner; a property registered farther away than this is no
// member of a class layout and would grow the shared tree for nothing.
constexpr std::ptrdiff_t MAX_MEMBER_DISTANCE = std::ptrdiff_t{1} << 20;

PropertyLayout& rootLayout() {
  static PropertyLayout root;
  return root;
}

const PropertyLayout* findChild(PropertyLayout* child, const PropertyLayout* stop, std::ptrdiff_t offset) {
  for (; child != nullptr && child != stop; child = child->nextSibling.load(std::memory_order_acquire))
    if (child->last == offset) return child;
  return nullptr;
}

/// The shared layout of `from` with one property more at `offset`.
const PropertyLayout* sharedChild(const PropertyLayout& from, std::ptrdiff_t offset) {
  auto& parent = const_cast<PropertyLayout&>(from);
  // A node is complete before it is published (release), so the hint reads it whole.
  if (const PropertyLayout* hint = parent.lastStep.load(std::memory_order_acquire); hint && hint->last == offset)
    return hint;
  PropertyLayout* head = parent.firstChild.load(std::memory_order_acquire);
  if (const PropertyLayout* found = findChild(head, nullptr, offset)) {
    parent.lastStep.store(found, std::memory_order_release);
    return found;
  }
  auto fresh = std::make_unique<PropertyLayout>();
  fresh->offsets.reserve(from.offsets.size() + 1);
  fresh->offsets = from.offsets;
  fresh->offsets.push_back(offset);
  fresh->last = offset;
  fresh->parent = &from;
  PropertyLayout* seen = head;
  for (;;) {
    fresh->nextSibling.store(head, std::memory_order_relaxed);
    if (parent.firstChild.compare_exchange_weak(head, fresh.get(), std::memory_order_release,
                                                std::memory_order_acquire))
      return fresh.release();
    // Another thread added children meanwhile: one of them may be ours.
    if (const PropertyLayout* found = findChild(head, seen, offset)) return found;
    seen = head;
  }
}

}  // namespace

namespace {

// The class layout that the next owner constructed on this thread takes (see
// `PropertyOwner::makeOfClass`).
thread_local ClassLayout* pendingLayout = nullptr;

}  // namespace

PropertyOwner::LayoutHandOver::LayoutHandOver(ClassLayout& layout) : previous_(std::exchange(pendingLayout, &layout)) {}

PropertyOwner::LayoutHandOver::~LayoutHandOver() { pendingLayout = previous_; }

PropertyOwner::PropertyOwner() {
  // Only the first owner constructed in a hand-over is the one it is for: an owner that
  // its members make in their turn registers its own properties.
  ClassLayout* pending = std::exchange(pendingLayout, nullptr);
  if (pending == nullptr || !pending->known_.load(std::memory_order_acquire)) return;
  layout_ = pending->layout_.load(std::memory_order_relaxed);
  setFlag(LAYOUT_GIVEN_FLAG, true);
}

void PropertyOwner::takeOrLearn(ClassLayout& layout) {
  if (testFlag(LAYOUT_GIVEN_FLAG)) {
    setFlag(LAYOUT_GIVEN_FLAG, false);
    return;
  }
  // Only a list the class's owners share is handed on; any owner learns the same one.
  if (layout_ != nullptr && !layout_->shared) return;
  if (layout.known_.load(std::memory_order_acquire)) return;
  layout.layout_.store(layout_, std::memory_order_relaxed);
  layout.known_.store(true, std::memory_order_release);
}

PropertyOwner::PropertyOwner(const PropertyOwner& other)
    : EventDispatcher(other), std::enable_shared_from_this<PropertyOwner>() {
  // A copy registers its properties one by one, yet it is the owner a hand-over was for:
  // an owner that the copy's members make must not take the layout meant for it.
  pendingLayout = nullptr;
}

PropertyOwner& PropertyOwner::operator=(const PropertyOwner& other) {
  EventDispatcher::operator=(other);
  return *this;
}

PropertyOwner::~PropertyOwner() {
  if (layout_ != nullptr && !layout_->shared) delete layout_;
}

PropertyList PropertyOwner::getProperties() const {
  char* base = reinterpret_cast<char*>(const_cast<PropertyOwner*>(this));
  if (layout_ == nullptr) return {base, nullptr, 0};
  return {base, layout_->offsets.data(), layout_->offsets.size()};
}

std::shared_ptr<PropertyOwner> PropertyOwner::getSelfAsPropertyOwner() { return weak_from_this().lock(); }

std::shared_ptr<const PropertyOwner> PropertyOwner::getSelfAsPropertyOwner() const { return weak_from_this().lock(); }

void PropertyOwner::addToLayout(AbstractProperty* property) {
  const std::ptrdiff_t offset = reinterpret_cast<char*>(property) - reinterpret_cast<char*>(this);
  const PropertyLayout& current = layout_ != nullptr ? *layout_ : rootLayout();
  if (current.shared && offset > 0 && offset < MAX_MEMBER_DISTANCE) {
    layout_ = sharedChild(current, offset);
    return;
  }
  if (current.shared) {
    auto own = std::make_unique<PropertyLayout>();
    own->shared = false;
    own->offsets = current.offsets;
    layout_ = own.release();
  }
  const_cast<PropertyLayout*>(layout_)->offsets.push_back(offset);
}

void PropertyOwner::unregisterProperty(AbstractProperty* property) {
  if (layout_ == nullptr) return;
  const std::ptrdiff_t offset = reinterpret_cast<char*>(property) - reinterpret_cast<char*>(this);
  // Members are destroyed last to first: the layout steps back to its parent.
  if (layout_->shared && layout_->last == offset) {
    layout_ = layout_->parent == &rootLayout() ? nullptr : layout_->parent;
    return;
  }
  const auto& offsets = layout_->offsets;
  auto it = std::find(offsets.rbegin(), offsets.rend(), offset);
  if (it == offsets.rend()) return;
  if (layout_->shared) {
    auto own = std::make_unique<PropertyLayout>();
    own->shared = false;
    own->offsets = offsets;
    it = std::find(own->offsets.rbegin(), own->offsets.rend(), offset);
    layout_ = own.release();
  }
  auto& mine = const_cast<PropertyLayout*>(layout_)->offsets;
  mine.erase(std::next(it).base());
}

void PropertyOwner::setDispatchIsEnabled(bool enabled) {
  EventDispatcher::setDispatchIsEnabled(enabled);
  for (auto* property : getProperties()) property->setDispatchIsEnabled(enabled);
}

void PropertyOwner::setCachingIsEnabled(bool enabled) {
  EventDispatcher::setCachingIsEnabled(enabled);
  for (auto* property : getProperties()) property->setCachingIsEnabled(enabled);
}

void PropertyOwner::clearCache() {
  for (auto* property : getProperties()) property->clearCache();
}

void PropertyOwner::applyCache() {
  // Each store announces: a listener may let this owner go before the last one is applied.
  const std::shared_ptr<PropertyOwner> keepAlive = getSelfAsPropertyOwner();
  for (auto* property : getProperties()) property->applyCache();
}

void PropertyOwner::initialize() {
  for (auto* property : getProperties()) property->initialize();
}

void PropertyOwner::changeHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, int delta) {
  // An unlink of what was never linked (an element that joined a silent vector) changes
  // nothing: a negative link would cancel the element's next addition for good.
  updateHolder(owner, property, [delta](int count) { return count > 0 || delta > 0 ? count + delta : 0; });
}

void PropertyOwner::placeHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, int count) {
  updateHolder(owner, property, [count](int) { return count; });
}

/// The links of a model held by more than one property, past the first one.
struct PropertyOwner::MoreHolders final : EventDispatcher::Attachment {
  std::vector<HolderLink> links;
};

std::vector<PropertyOwner::HolderLink>* PropertyOwner::moreHolders() const {
  if (!testFlag(MORE_HOLDERS_FLAG)) return nullptr;
  auto* more = static_cast<MoreHolders*>(getAttachment());
  return more != nullptr ? &more->links : nullptr;
}

void PropertyOwner::placeFirstHolder(HolderLink&& link) {
  firstHolder_ = {std::move(link.owner), link.property};
  subclassWord_ = static_cast<std::int16_t>(link.count);
}

void PropertyOwner::clearFirstHolder() {
  firstHolder_ = {};
  subclassWord_ = 0;
}

std::vector<PropertyOwner::HolderLink>& PropertyOwner::makeMoreHolders() {
  if (std::vector<HolderLink>* more = moreHolders()) return *more;
  auto made = std::make_unique<MoreHolders>();
  std::vector<HolderLink>& links = made->links;
  setAttachment(std::move(made));
  setFlag(MORE_HOLDERS_FLAG, true);
  return links;
}

template <class F>
void PropertyOwner::updateHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, F&& newCount) {
  auto expired = [](const HolderLink& link) { return link.property != nullptr && link.owner.expired(); };
  auto same = [&](const std::weak_ptr<PropertyOwner>& linkOwner, const AbstractProperty* linkProperty) {
    return linkProperty == property && !linkOwner.owner_before(owner) && !owner.owner_before(linkOwner);
  };
  std::vector<HolderLink>* more = moreHolders();
  if (more != nullptr) more->erase(std::remove_if(more->begin(), more->end(), expired), more->end());
  if (firstHolder_.property != nullptr && firstHolder_.owner.expired()) clearFirstHolder();

  if (firstHolder_.property != nullptr && same(firstHolder_.owner, firstHolder_.property)) {
    const int count = newCount(firstHolderCount());
    if (count > MAX_FIRST_HOLDER_COUNT) {
      // More links than the inline count holds: the link moves aside, ahead of the links
      // that came after it.
      more = &makeMoreHolders();
      more->insert(more->begin(), {firstHolder_.owner, firstHolder_.property, count});
      clearFirstHolder();
    } else if (count > 0) {
      subclassWord_ = static_cast<std::int16_t>(count);
    } else {
      clearFirstHolder();
    }
  } else {
    HolderLink* link = nullptr;
    if (more != nullptr) {
      auto it = std::find_if(more->begin(), more->end(),
                             [&](const HolderLink& candidate) { return same(candidate.owner, candidate.property); });
      if (it != more->end()) link = &*it;
    }
    const int count = newCount(link != nullptr ? link->count : 0);
    if (link != nullptr) {
      link->count = count;
      if (link->count <= 0) *link = {};
    } else if (count <= 0) {
      // Nothing to link.
    } else if (firstHolder_.property == nullptr && count <= MAX_FIRST_HOLDER_COUNT &&
               (more == nullptr || more->empty() || more->front().count <= MAX_FIRST_HOLDER_COUNT)) {
      // The inline slot is free, and not kept free for an earlier link counted more often
      // than it holds.
      placeFirstHolder({owner, property, count});
    } else {
      more = &makeMoreHolders();
      more->push_back({owner, property, count});
    }
  }

  // Drop emptied links and keep the inline slot filled with the earliest link, unless that
  // one is counted more often than the slot holds: holders are walked in the order they
  // were linked, the inline one first.
  if (more != nullptr) {
    more->erase(std::remove_if(more->begin(), more->end(), [](const HolderLink& l) { return l.property == nullptr; }),
                more->end());
    if (firstHolder_.property == nullptr && !more->empty() && more->front().count <= MAX_FIRST_HOLDER_COUNT) {
      placeFirstHolder(std::move(more->front()));
      more->erase(more->begin());
    }
    if (more->empty()) {
      setFlag(MORE_HOLDERS_FLAG, false);
      setAttachment(nullptr);
    }
  }
}

template <class F>
void PropertyOwner::forEachLiveHolder(F&& visit) {
  auto visitLink = [&](const std::weak_ptr<PropertyOwner>& linkOwner, AbstractProperty* property, int count) {
    if (property == nullptr || count <= 0) return;
    auto owner = linkOwner.lock();
    if (!owner) return;
    // A property normally dies with its owner; one that died before it is no longer
    // among its owner's properties, and its link must not be followed.
    const auto& properties = owner->getProperties();
    if (std::find(properties.begin(), properties.end(), property) == properties.end()) return;
    visit(std::move(owner), property);
  };
  const std::vector<HolderLink>* more = moreHolders();
  if (more == nullptr) {
    visitLink(firstHolder_.owner, firstHolder_.property, firstHolderCount());
    return;
  }
  // A listener further up may change these links; walk a copy.
  const HolderLink first{firstHolder_.owner, firstHolder_.property, firstHolderCount()};
  const std::vector<HolderLink> others = *more;
  visitLink(first.owner, first.property, first.count);
  for (const auto& link : others) visitLink(link.owner, link.property, link.count);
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
  PropertyOwner* owner;        // set for a model
  AbstractProperty* property;  // set for a holding property
  int depth;
};

/// The room on the stack for the lists of one walk of a change up its holders.
constexpr std::size_t WALK_ROOM_BYTES = 512;

/// The models a walk has passed, so that a model reached along two paths passes the
/// change on once. Most walks are short: a plain list until it grows.
class VisitedSet {
public:
  explicit VisitedSet(std::pmr::memory_resource* room) : few_(room) {}

  bool insert(const PropertyOwner* owner) {
    if (!hashed_.empty()) return hashed_.insert(owner).second;
    if (std::find(few_.begin(), few_.end(), owner) != few_.end()) return false;
    few_.push_back(owner);
    if (few_.size() > 32) hashed_.insert(few_.begin(), few_.end());
    return true;
  }

private:
  std::pmr::vector<const PropertyOwner*> few_;
  std::unordered_set<const PropertyOwner*> hashed_;
};

}  // namespace

void PropertyOwner::propagateChange(const std::shared_ptr<PortableEvent>& event) {
  // Most models are held by nobody who listens: no walk to set up.
  if (firstHolder_.property == nullptr && !testFlag(MORE_HOLDERS_FLAG)) {
    deliver(event);
    return;
  }
  // A walk mostly passes a few models: its lists start in room on the stack, and only a
  // longer walk takes memory from the heap.
  std::array<std::byte, WALK_ROOM_BYTES> room;
  std::pmr::monotonic_buffer_resource walkMemory(room.data(), room.size(), std::pmr::new_delete_resource());
  std::pmr::vector<Hop> pending(&walkMemory);
  VisitedSet visited(&walkMemory);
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

    // Reversed once pushed, so that holders are visited in the order they were linked.
    const std::size_t firstHolder = pending.size();
    hop.owner->forEachLiveHolder([&](std::shared_ptr<PropertyOwner> owner, AbstractProperty* property) {
      pending.push_back({std::move(owner), nullptr, property, hop.depth + 1});
    });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstHolder), pending.end());
  }
}

}  // namespace vorn
