#include "linvora/items/Items.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "linvora/items/ItemLocator.h"
#include "linvora/items/ItemManager.h"
#include "linvora/model/ItemEvents.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "vorn/events/PortableEvent.h"

namespace kro {

namespace {

template <class A, class B>
bool sameOwner(const A& a, const B& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

const ItemContext& noContext() {
  static const ItemContext none;
  return none;
}

// The fields of a context, so that a change of one compares the other three.
enum class Field { RENDERER, MODEL, SOURCE, COLLECTION };

bool sameField(const ItemContext& a, const ItemContext& b, Field field) {
  switch (field) {
    case Field::RENDERER:
      return sameOwner(a.renderer, b.renderer);
    case Field::MODEL:
      return a.model == b.model && sameOwner(a.model, b.model);
    case Field::SOURCE:
      return a.dataSource == b.dataSource && sameOwner(a.dataSource, b.dataSource);
    case Field::COLLECTION:
      return sameOwner(a.collection, b.collection);
  }
  return false;
}

template <class T>
bool sameValue(const std::weak_ptr<T>& held, const std::shared_ptr<T>& value) {
  return sameOwner(held, value);
}
template <class T>
bool sameValue(const std::shared_ptr<T>& held, const std::shared_ptr<T>& value) {
  return held == value && sameOwner(held, value);
}

// Each field has a type of its own.
template <class Member>
Field fieldOf(Member ItemContext::*) {
  if constexpr (std::is_same_v<Member, std::weak_ptr<NodeLinkDiagramRenderer>>) {
    return Field::RENDERER;
  } else if constexpr (std::is_same_v<Member, std::shared_ptr<NodeLinkDiagram>>) {
    return Field::MODEL;
  } else if constexpr (std::is_same_v<Member, std::shared_ptr<DataSource>>) {
    return Field::SOURCE;
  } else {
    static_assert(std::is_same_v<Member, std::weak_ptr<ItemCollection>>);
    return Field::COLLECTION;
  }
}

bool sameBut(const ItemContext& a, const ItemContext& b, Field changed) {
  for (const Field field : {Field::RENDERER, Field::MODEL, Field::SOURCE, Field::COLLECTION}) {
    if (field != changed && !sameField(a, b, field)) return false;
  }
  return true;
}

// The contexts made lately, held weakly so that they keep no model or data source alive:
// the items of a commit pass through the same few on their way to their last one. Each
// is read through its address while its handle has not expired, so that a search takes no
// count.
constexpr std::size_t KEPT_CONTEXTS = 8;
struct LatestContexts {
  struct Entry {
    std::weak_ptr<const ItemContext> held;
    const ItemContext* context = nullptr;
  };
  std::array<Entry, KEPT_CONTEXTS> kept;
  std::size_t next = 0;

  template <class Matches>
  std::shared_ptr<const ItemContext> find(const Matches& matches) const {
    for (std::size_t i = 0; i < KEPT_CONTEXTS; ++i) {
      const Entry& entry = kept[(next + KEPT_CONTEXTS - 1 - i) % KEPT_CONTEXTS];
      if (entry.context != nullptr && !entry.held.expired() && matches(*entry.context)) return entry.held.lock();
    }
    return nullptr;
  }
  void keep(const std::shared_ptr<const ItemContext>& made) {
    kept[next] = {made, made.get()};
    next = (next + 1) % KEPT_CONTEXTS;
  }
};

// Items are main-thread objects; a thread of their own keeps its own contexts apart.
LatestContexts& latestContexts() {
  thread_local LatestContexts latest;
  return latest;
}

}  // namespace

template <class Member, class Value>
void NodeLinkDiagramItem::setField(Member ItemContext::*member, const Value& value) {
  const ItemContext& now = context_ ? *context_ : noContext();
  if (sameValue(now.*member, value)) return;
  changeContext([&](ItemContext& context) {
    context.*member = value;
    return fieldOf(member);
  });
}

template <class Change>
void NodeLinkDiagramItem::changeContext(Change&& change) {
  // `change` tells the field it changes and writes it, so that a context made lately with
  // the same four fields is found without making a new one first.
  const ItemContext& now = context_ ? *context_ : noContext();
  ItemContext probe;
  const Field field = change(probe);
  auto& latest = latestContexts();
  auto shared = latest.find([&](const ItemContext& candidate) {
    return sameField(candidate, probe, field) && sameBut(candidate, now, field);
  });
  if (!shared) {
    ItemContext wanted = now;
    change(wanted);
    shared = std::make_shared<const ItemContext>(std::move(wanted));
    latest.keep(shared);
  }
  context_ = ItemContextHandle(std::move(shared));
}

std::shared_ptr<NodeLinkDiagramRenderer> NodeLinkDiagramItem::getRenderer() const {
  return context_ ? context_->renderer.lock() : nullptr;
}

void NodeLinkDiagramItem::setRenderer(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer) {
  setField(&ItemContext::renderer, renderer);
}

const std::shared_ptr<NodeLinkDiagram>& NodeLinkDiagramItem::getModel() const {
  return (context_ ? *context_ : noContext()).model;
}

void NodeLinkDiagramItem::setModel(std::shared_ptr<NodeLinkDiagram> model) { setField(&ItemContext::model, model); }

const std::shared_ptr<DataSource>& NodeLinkDiagramItem::getDataSource() const {
  return (context_ ? *context_ : noContext()).dataSource;
}

void NodeLinkDiagramItem::setDataSource(std::shared_ptr<DataSource> source) {
  setField(&ItemContext::dataSource, source);
}

std::shared_ptr<ItemCollection> NodeLinkDiagramItem::getCollection() const {
  return context_ ? context_->collection.lock() : nullptr;
}

bool NodeLinkDiagramItem::isInCollection(const std::shared_ptr<ItemCollection>& collection) const {
  // The handle keeps its collection alive, so the held one is that very collection when
  // both share an owner: items are only ever given a collection's own handle.
  return collection && context_ && sameOwner(context_->collection, collection);
}

void NodeLinkDiagramItem::setCollection(const std::shared_ptr<ItemCollection>& collection) {
  setField(&ItemContext::collection, collection);
}

std::shared_ptr<ItemManager> NodeLinkDiagramItem::getItemManager() const {
  const auto renderer = getRenderer();
  return renderer ? renderer->getItemManager() : nullptr;
}

void NodeLinkDiagramItem::makeFreshId() const {
  idDeferred_ = false;
  id_ = generateUniqueItemId();
  if (const auto manager = getItemManager()) manager->indexNamedItem(*this);
}

std::shared_ptr<Variable> NodeLinkDiagramItem::variableFor(const std::shared_ptr<Role>& role) const {
  const auto& source = getDataSource();
  if (!source || !role || observationIndex_ < 0) return nullptr;
  return source->getVariable(role);
}

vorn::Text NodeLinkDiagramItem::getStringValue(const std::shared_ptr<Role>& role) const {
  const auto variable = variableFor(role);
  if (!variable) return nullptr;
  return vorn::makeText(variable->getStringValue(static_cast<std::size_t>(observationIndex_)));
}

double NodeLinkDiagramItem::getNumericValue(const std::shared_ptr<Role>& role) const {
  const auto variable = variableFor(role);
  if (!variable) return NAN;
  return variable->getNumericValue(static_cast<std::size_t>(observationIndex_));
}

void NodeLinkDiagramItem::setNumericValue(const std::shared_ptr<Role>& role, double value) {
  if (const auto variable = variableFor(role))
    variable->setNumericValue(static_cast<std::size_t>(observationIndex_), value);
}

vorn::Text NodeLinkDiagramItem::getDetailsText(const std::shared_ptr<Role>& role) const {
  const auto variable = variableFor(role);
  if (!variable) return nullptr;
  std::string text(vorn::textView(variable->getName()));
  text += ':';
  text += variable->getStringValue(static_cast<std::size_t>(observationIndex_));
  return vorn::makeText(std::move(text));
}

void RectangularItem::setPosition(float x, float y) {
  position_ = {x, y};
  noteGeometryChange();
  // The manager hears first, so that a listener of the host that reads the bounds of
  // the items finds them recomputed.
  if (watch_ && watch_->hook && watch_->hook->manager) watch_->hook->manager->invalidateItemBounds();
  // Nobody can observe an event that no one listens to, neither by its type nor to every
  // type; skipping it keeps a layout of many nodes free of one allocation per move.
  if (!hasEventListener(detail::NODE_LINK_DIAGRAM_ITEM_MOVE) && !hasEventListener(vorn::EventDispatcher::ALL)) return;
  dispatchEvent(vorn::PortableEvent::create(detail::NODE_LINK_DIAGRAM_ITEM_MOVE, this));
}

namespace {
bool unknown(RectangularItem::Point p) { return std::isnan(p.x) && std::isnan(p.y); }
}  // namespace

void RectangularItem::completeMetrics() {
  if (!unknown(size_) && !unknown(boundsOffset_)) return;
  const auto manager = getItemManager();
  if (!manager) return;
  const Rect r = manager->getPreferredItemBounds(*this);
  size_ = {r.width, r.height};
  boundsOffset_ = {r.x, r.y};
  noteGeometryChange();
}

void RectangularItem::setMetrics(Rect relative) {
  size_ = {relative.width, relative.height};
  boundsOffset_ = {relative.x, relative.y};
  noteGeometryChange();
}

void RectangularItem::noteGeometryChange() {
  if (GeometryLog* log = getGeometryLog()) log->note(*this);
}

namespace {

// The watch made last, named until it goes: the items of one manager pass to the same
// one, a hook set or a new log at a time.
struct LatestWatch {
  RectangularItem::CountedWatch* watch = nullptr;
};

LatestWatch& latestWatch() {
  thread_local LatestWatch latest;
  return latest;
}

}  // namespace

const std::shared_ptr<ItemMoveHook>& RectangularItem::getMoveHook() const {
  static const std::shared_ptr<ItemMoveHook> none;
  return watch_ ? watch_->hook : none;
}

void RectangularItem::hearMovesThrough(const std::shared_ptr<ItemMoveHook>& hook) {
  if (getMoveHook() == hook) return;
  watchWith(hook, watch_ ? watch_->log : nullptr);
}

void RectangularItem::setGeometryLog(const std::shared_ptr<GeometryLog>& log) {
  if (getGeometryLog() == log.get()) return;
  watchWith(getMoveHook(), log);
}

void RectangularItem::watchWith(const std::shared_ptr<ItemMoveHook>& hook, const std::shared_ptr<GeometryLog>& log) {
  if (!hook && !log) {
    watch_.reset();
    return;
  }
  LatestWatch& latest = latestWatch();
  // A watch that goes clears the cache that names it, so the one named here stands.
  if (latest.watch != nullptr && latest.watch->watch.hook == hook && latest.watch->watch.log == log) {
    watch_ = WatchHandle(latest.watch, true);
    return;
  }
  auto* made = new CountedWatch{MoveWatch{hook, log}};
  latest.watch = made;
  watch_ = WatchHandle(made, false);
}

void RectangularItem::WatchHandle::release(CountedWatch* watch) noexcept {
  // Items live on the main thread, where the watches are made and go.
  if (LatestWatch& latest = latestWatch(); latest.watch == watch) latest.watch = nullptr;
  delete watch;
}

Rect RectangularItem::getBounds() { return getBoundsAt(position_); }

Rect RectangularItem::getBoundsAt(Point p) {
  completeMetrics();
  return {p.x + boundsOffset_.x, p.y + boundsOffset_.y, size_.x, size_.y};
}

RectangularItem::Point RectangularItem::getBoundsOffset() {
  completeMetrics();
  return boundsOffset_;
}

RectangularItem::Point RectangularItem::getSize() {
  completeMetrics();
  return size_;
}

std::shared_ptr<NodeItem> NodeItem::create() {
  auto node = std::make_shared<NodeItem>();
  node->createPorts();
  return node;
}

std::shared_ptr<NodeItem> NodeItem::create(ItemArena& arena) {
  const ItemArena::Scope scope(arena);
  auto node = std::allocate_shared<NodeItem>(ItemArenaAllocator<NodeItem>());
  node->createPortsIn(arena);
  return node;
}

NodeItem::~NodeItem() {
  // The ports may outlive the node in the links that hold them; they must not name it.
  if (inputPort_) inputPort_->leaveOwner(this);
  if (outputPort_) outputPort_->leaveOwner(this);
}

NodeItem& NodeItem::operator=(const NodeItem& other) {
  if (this == &other) return *this;
  if (inputPort_) inputPort_->keepOwnerWeakly(this);
  if (outputPort_) outputPort_->keepOwnerWeakly(this);
  RectangularItem::operator=(other);
  inputPort_ = other.inputPort_;
  outputPort_ = other.outputPort_;
  return *this;
}

void NodeItem::takePorts(const std::shared_ptr<NodePorts>& ports) {
  if (inputPort_) inputPort_->keepOwnerWeakly(this);
  if (outputPort_) outputPort_->keepOwnerWeakly(this);
  inputPort_ = std::shared_ptr<Port>(ports, &ports->input);
  outputPort_ = std::shared_ptr<Port>(ports, &ports->output);
}

void NodeItem::createPorts() { takePorts(std::make_shared<NodePorts>(this)); }

void NodeItem::createPortsIn(ItemArena& arena) {
  const ItemArena::Scope scope(arena);
  takePorts(std::allocate_shared<NodePorts>(ItemArenaAllocator<NodePorts>(), this));
}

const std::string& NodeItem::getItemType() const { return NodeLinkDiagramItemType::NODE; }

const std::vector<std::shared_ptr<LinkItem>>& NodeItem::getIncomingLinks() const {
  static const std::vector<std::shared_ptr<LinkItem>> none;
  return inputPort_ ? inputPort_->getLinks() : none;
}

std::shared_ptr<TreeNodeItem> TreeNodeItem::create() {
  auto node = std::make_shared<TreeNodeItem>();
  node->createPorts();
  return node;
}

std::shared_ptr<TreeNodeItem> TreeNodeItem::create(ItemArena& arena) {
  const ItemArena::Scope scope(arena);
  auto node = std::allocate_shared<TreeNodeItem>(ItemArenaAllocator<TreeNodeItem>());
  node->createPortsIn(arena);
  return node;
}

TreeNodeItem::~TreeNodeItem() {
  if (neighbourStamp != 0 && forgetNeighbourSlot != nullptr) forgetNeighbourSlot(*this);
  // A child that this node alone holds goes with it, and so on down: a chain of a million
  // levels would take a stack frame each. Such a child hands its own children on to this
  // loop before it goes, so that every node goes from here, one at a time.
  std::vector<std::shared_ptr<TreeNodeItem>> going = std::exchange(children_, {});
  for (const auto& child : going) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
  while (!going.empty()) {
    std::shared_ptr<TreeNodeItem> child = std::move(going.back());
    going.pop_back();
    if (child.use_count() != 1) continue;
    for (auto& grandchild : child->children_) {
      if (grandchild->parent_ == child.get()) grandchild->parent_ = nullptr;
      going.push_back(std::move(grandchild));
    }
    child->children_.clear();
  }
}

void TreeNodeItem::renumberChildrenFrom(std::size_t first) {
  // An entry left behind by a child that has moved on keeps the index of its new place.
  for (std::size_t i = first; i < children_.size(); ++i) {
    if (children_[i]->parent_ == this) children_[i]->indexInParent_ = static_cast<std::uint32_t>(i);
  }
}

void TreeNodeItem::removeChild(TreeNodeItem* child) {
  // The child knows where it stands, so finding it costs nothing.
  if (child->indexInParent_ >= children_.size() || children_[child->indexInParent_].get() != child) return;
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(child->indexInParent_));
  renumberChildrenFrom(child->indexInParent_);
}

void TreeNodeItem::joinParent(const std::shared_ptr<TreeNodeItem>& newParent) {
  parent_ = newParent.get();
  if (!newParent) return;
  auto& siblings = newParent->children_;
  std::size_t at = siblings.size();
  while (at > 0 && siblings[at - 1]->getObservationIndex() > getObservationIndex()) --at;
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at),
                  std::static_pointer_cast<TreeNodeItem>(shared_from_this()));
  newParent->renumberChildrenFrom(at);
}

void TreeNodeItem::setParent(const std::shared_ptr<TreeNodeItem>& newParent) {
  TreeNodeItem* old = parent_;
  if (old == newParent.get()) return;
  parent_ = nullptr;
  if (old != nullptr) old->removeChild(this);
  joinParent(newParent);
}

std::shared_ptr<TreeNodeItem> TreeNodeItem::setParentLeavingLater(const std::shared_ptr<TreeNodeItem>& newParent) {
  if (parent_ == newParent.get()) return nullptr;
  auto old = getParent();
  joinParent(newParent);
  return old;
}

void TreeNodeItem::dropChildrenThatLeft() {
  std::erase_if(children_, [this](const auto& child) { return child->parent_ != this; });
  renumberChildrenFrom(0);
}

void TreeNodeItem::removeMarkedChildren() {
  std::erase_if(children_, [](const auto& child) {
    if (!child->removing) return false;
    child->parent_ = nullptr;
    return true;
  });
  renumberChildrenFrom(0);
}

std::vector<std::shared_ptr<TreeNodeItem>> TreeNodeItem::releaseChildren() {
  for (const auto& child : children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
  return std::exchange(children_, {});
}

bool TreeNodeItem::restoreChildOrder() {
  const auto byRow = [](const auto& a, const auto& b) { return a->getObservationIndex() < b->getObservationIndex(); };
  if (std::is_sorted(children_.begin(), children_.end(), byRow)) return false;
  std::stable_sort(children_.begin(), children_.end(), byRow);
  renumberChildrenFrom(0);
  return true;
}

std::shared_ptr<TreeNodeItem> TreeNodeItem::getRoot() {
  auto node = std::static_pointer_cast<TreeNodeItem>(shared_from_this());
  while (auto parent = node->getParent()) node = std::move(parent);
  return node;
}

std::shared_ptr<LinkItem> TreeNodeItem::getIncomingLink() const {
  const auto& links = getIncomingLinks();
  return links.empty() ? nullptr : links.front();
}

std::shared_ptr<LinkItem> LinkItem::create() { return std::make_shared<LinkItem>(); }

std::shared_ptr<LinkItem> LinkItem::create(ItemArena& arena) {
  const ItemArena::Scope scope(arena);
  return std::allocate_shared<LinkItem>(ItemArenaAllocator<LinkItem>());
}

const std::string& LinkItem::getItemType() const { return NodeLinkDiagramItemType::LINK; }

void LinkItem::detach() {
  auto self = std::static_pointer_cast<LinkItem>(shared_from_this());
  if (fromPort_) fromPort_->removeLink(self);
  if (toPort_) toPort_->removeLink(self);
}

void LinkItem::setFromPort(const std::shared_ptr<Port>& port) {
  if (port == fromPort_) return;
  auto self = std::static_pointer_cast<LinkItem>(shared_from_this());
  if (fromPort_) fromPort_->removeLink(self);
  fromPort_ = port;
  if (port) port->addLink(self);
}

void LinkItem::setToPort(const std::shared_ptr<Port>& port) {
  if (port == toPort_) return;
  auto self = std::static_pointer_cast<LinkItem>(shared_from_this());
  if (toPort_) toPort_->removeLink(self);
  toPort_ = port;
  if (port) port->addLink(self);
}

std::shared_ptr<NodeItem> LinkItem::getFromNode() const { return fromPort_ ? fromPort_->getOwner() : nullptr; }
std::shared_ptr<NodeItem> LinkItem::getToNode() const { return toPort_ ? toPort_->getOwner() : nullptr; }
NodeItem* LinkItem::fromNodeAddress() const { return fromPort_ ? fromPort_->ownerAddress() : nullptr; }
NodeItem* LinkItem::toNodeAddress() const { return toPort_ ? toPort_->ownerAddress() : nullptr; }

std::shared_ptr<Port> Port::create(std::uint8_t kind, const std::shared_ptr<NodeItem>& owner) {
  return std::make_shared<Port>(kind, owner);
}

Port::Port(std::uint8_t kind, const std::shared_ptr<NodeItem>& owner)
    : owner_{.held = std::make_unique<std::weak_ptr<NodeItem>>(owner).release()}, kind_(kind), ownerHeld_(true) {}

Port::~Port() {
  // The links it lists may go with it, when nothing else holds them.
  if (!links_.empty()) ++lettingsGo_;
  if (ownerHeld_) std::default_delete<std::weak_ptr<NodeItem>>()(owner_.held);
}

NodeItem* Port::ownerAddress() const {
  if (ownerHeld_) return owner_.held->expired() ? nullptr : owner_.held->lock().get();
  return owner_.node;
}

void Port::keepOwnerWeakly(NodeItem* node) {
  if (ownerHeld_ || owner_.node != node) return;
  owner_.held =
      std::make_unique<std::weak_ptr<NodeItem>>(std::static_pointer_cast<NodeItem>(node->weak_from_this().lock()))
          .release();
  ownerHeld_ = true;
}

std::shared_ptr<NodeItem> Port::getOwner() const {
  if (ownerHeld_) return owner_.held->lock();
  // A node that is going has no handle left to give; it clears the address at its end.
  return owner_.node != nullptr ? std::static_pointer_cast<NodeItem>(owner_.node->weak_from_this().lock()) : nullptr;
}

void Port::addLink(const std::shared_ptr<LinkItem>& link) {
  if (!link) return;
  auto& slot = slotOf(*link);
  if (slot.entries == 0) slot.place(links_.size());
  if (slot.entries < LinkItem::PortSlot::MANY_ENTRIES) ++slot.entries;
  links_.push_back(link);
}

void Port::removeLink(const std::shared_ptr<LinkItem>& link) {
  if (!link) return;
  auto& slot = slotOf(*link);
  if (slot.entries == 0) return;
  // A link listed once knows where it stands; only one listed twice is looked for.
  std::size_t at = slot.index;
  // The place is trusted only where it holds this very link: a copy of a link carries the
  // original's places without standing in its ports, and must take none of its entries.
  if (slot.entries > 1 || slot.index == LinkItem::PortSlot::UNKNOWN_INDEX || at >= links_.size() || links_[at] != link)
    at = static_cast<std::size_t>(std::find(links_.begin(), links_.end(), link) - links_.begin());
  if (at == links_.size()) return;
  // Held until the end, since `link` may be the very entry that is emptied.
  const auto removed = std::move(links_[at]);
  ++lettingsGo_;
  ++gaps_;
  if (slot.entries == LinkItem::PortSlot::MANY_ENTRIES) {
    const auto left = static_cast<std::uint32_t>(std::count(links_.begin(), links_.end(), removed));
    slot.entries = std::min(left, LinkItem::PortSlot::MANY_ENTRIES);
  } else {
    --slot.entries;
  }
  if (slot.entries == 1)
    slot.place(static_cast<std::size_t>(std::find(links_.begin(), links_.end(), removed) - links_.begin()));
}

void Port::renumber() const {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    auto& slot = slotOf(*links_[i]);
    if (slot.entries == 1) slot.place(i);
  }
}

void Port::closeGaps() const {
  if (gaps_ == 0) return;
  std::erase(links_, nullptr);
  gaps_ = 0;
  renumber();
}

void Port::removeMarkedLinks() {
  std::erase_if(links_, [this](const auto& link) {
    if (!link) return true;
    if (!link->removing) return false;
    // Every entry of a marked link goes.
    slotOf(*link).entries = 0;
    ++lettingsGo_;
    return true;
  });
  gaps_ = 0;
  renumber();
}

void Port::clearLinks() {
  for (const auto& link : links_) {
    if (link) slotOf(*link) = {};
  }
  if (!links_.empty()) ++lettingsGo_;
  links_.clear();
  gaps_ = 0;
}

std::uint32_t ItemCollection::FirstIndex::hashOf(const NodeLinkDiagramItem* item) {
  // The high bits of the address times the golden ratio spread the addresses, whose
  // low bits are alike.
  return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(item) * 0x9E3779B97F4A7C15ull) >> 32);
}

std::size_t ItemCollection::FirstIndex::home(std::uint32_t hash) const {
  // The hash scaled to the table, whatever its size: the table can then hold what it is
  // told to hold at three slots in four, where a size of a power of two would take up
  // to twice that.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots_.size()) >> 32);
}

std::size_t ItemCollection::FirstIndex::probe(const Items& items, const NodeLinkDiagramItem* item,
                                              std::uint32_t hash) const {
  std::size_t at = home(hash);
  while (slots_[at].entry != 0 && (slots_[at].hash != hash || items[slots_[at].entry - 1].get() != item)) {
    if (++at == slots_.size()) at = 0;
  }
  return at;
}

std::size_t ItemCollection::FirstIndex::find(const Items& items, const NodeLinkDiagramItem* item,
                                             std::size_t none) const {
  if (size_ == 0) return none;
  const Slot& slot = slots_[probe(items, item, hashOf(item))];
  return slot.entry != 0 ? slot.entry - 1 : none;
}

void ItemCollection::FirstIndex::reserve(std::size_t count) {
  // At most three slots in four are taken: a table told how many it will keep takes just
  // the slots for them.
  const std::size_t slots = std::max<std::size_t>(SMALLEST_TABLE, (count * 4 + 2) / 3);
  if (slots > slots_.size()) spread(slots);
}

void ItemCollection::FirstIndex::spread(std::size_t slots) {
  // The larger table takes the slots as they are, each at the home its hash gives there.
  std::vector<Slot> old(slots);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    std::size_t at = home(slot.hash);
    while (slots_[at].entry != 0) {
      if (++at == slots_.size()) at = 0;
    }
    slots_[at] = slot;
  }
}

void ItemCollection::FirstIndex::keep(const Items& items, const NodeLinkDiagramItem* item, std::size_t index) {
  // At most three slots in four are taken: a table about to hold more doubles.
  if ((size_ + 1) * 4 > slots_.size() * 3) spread(std::max(SMALLEST_TABLE, slots_.size() * 2));
  const std::uint32_t hash = hashOf(item);
  Slot& slot = slots_[probe(items, item, hash)];
  if (slot.entry != 0) return;
  slot = {static_cast<std::uint32_t>(index + 1), hash};
  ++size_;
}

void ItemCollection::FirstIndex::clear() {
  slots_.clear();
  size_ = 0;
}

void ItemCollection::addItem(std::shared_ptr<NodeLinkDiagramItem> item) {
  if (!item) return;
  ++changes_;
  items_.push_back(std::move(item));
  if (!indexStale_) firstIndex_.keep(items_, items_.back().get(), items_.size() - 1);
}

void ItemCollection::insertItemAt(std::shared_ptr<NodeLinkDiagramItem> item, std::size_t index) {
  if (!item) return;
  ++changes_;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  indexStale_ = true;
}

std::size_t ItemCollection::indexOfItem(const NodeLinkDiagramItem* item) const {
  if (indexStale_) {
    firstIndex_.clear();
    firstIndex_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) firstIndex_.keep(items_, items_[i].get(), i);
    indexStale_ = false;
  }
  return firstIndex_.find(items_, item, items_.size());
}

std::shared_ptr<NodeLinkDiagramItem> ItemCollection::removeItemAt(std::size_t index) {
  ++changes_;
  auto item = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  indexStale_ = true;
  return item;
}

void ItemCollection::removeItem(const std::shared_ptr<NodeLinkDiagramItem>& item) {
  const std::size_t at = indexOfItem(item);
  if (at < items_.size()) removeItemAt(at);
}

void ItemCollection::removeAllItems() {
  ++changes_;
  items_.clear();
  firstIndex_.clear();
  indexStale_ = false;
}

void ItemCollection::removeMarkedItems() {
  const std::size_t before = items_.size();
  std::erase_if(items_, [](const auto& item) { return item->removing; });
  if (items_.size() == before) return;
  indexStale_ = true;
  ++changes_;
}

}  // namespace kro
