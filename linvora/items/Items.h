#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro/data/DataSource.h"
#include "kro/render/AbstractRenderer.h"
#include "linvora/Export.h"
#include "linvora/items/ItemArena.h"
#include "plavex/DisplayId.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace plavex {
class CVGeometry;
}

/// The diagram items: the in-memory counterpart of each row a diagram draws. Nodes join
/// links through ports (a node's input and output port; a link runs from an output port
/// to an input port); tree nodes add a parent and children in row order.
///
/// Items exist behind shared handles, made by `create`. The item manager and the
/// collections hold items; a node holds its ports, a port its links, a link its ports
/// (until `detach`), a tree node its children; back references (renderer, collection,
/// owner, parent) are weak. Main thread only.

namespace kro {

class GeometryLog;
class ItemCollection;
class ItemLocator;
class ItemManager;
class LinkItem;
class NodeLinkDiagram;
class NodeLinkDiagramRenderer;
class Port;

/// Where the rectangular items of one item manager tell it that they moved, so that it
/// drops its cached bounds: one small object for all of them, in place of a listener
/// (and its table) on every item. The manager clears it when it goes, so an item that
/// outlives its manager tells nobody. Main thread only.
struct ItemMoveHook {
  ItemManager* manager = nullptr;
};

/// The renderer, model, data source and collection of items, held by the items as one
/// shared handle: the million items of one commit share a few. Never changed once made.
struct ItemContext {
  std::weak_ptr<NodeLinkDiagramRenderer> renderer;
  std::shared_ptr<NodeLinkDiagram> model;
  std::shared_ptr<DataSource> dataSource;
  std::weak_ptr<ItemCollection> collection;

  /// How many items hold the context by its address, and, while any does, the shared
  /// handle by which the context keeps itself alive for them: an item's hold costs it a
  /// pointer rather than a shared handle's two. Not copied with the fields; main thread
  /// only, like the items.
  class ItemHolds {
  public:
    ItemHolds() = default;
    ItemHolds(const ItemHolds&) {}
    ItemHolds& operator=(const ItemHolds&) { return *this; }

  private:
    friend class ItemContextHandle;
    std::size_t count_ = 0;
    std::shared_ptr<const ItemContext> self_;
  };
  mutable ItemHolds holds;
};

/// An item's hold of its context: one pointer, the context counting its holders.
class ItemContextHandle {
public:
  ItemContextHandle() = default;
  explicit ItemContextHandle(std::shared_ptr<const ItemContext> context) : context_(context.get()) {
    if (context_ != nullptr && context_->holds.count_++ == 0) context_->holds.self_ = std::move(context);
  }
  ItemContextHandle(const ItemContextHandle& other) : context_(other.context_) {
    if (context_ != nullptr) ++context_->holds.count_;
  }
  ItemContextHandle(ItemContextHandle&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
  ItemContextHandle& operator=(ItemContextHandle other) noexcept {
    std::swap(context_, other.context_);
    return *this;
  }
  ~ItemContextHandle() {
    // The last holder lets the context's own handle go, which may end the context.
    if (context_ != nullptr && --context_->holds.count_ == 0) {
      const auto self = std::move(context_->holds.self_);
    }
  }
  explicit operator bool() const { return context_ != nullptr; }
  const ItemContext& operator*() const { return *context_; }
  const ItemContext* operator->() const { return context_; }
  /// A shared handle of the context; empty for none.
  std::shared_ptr<const ItemContext> share() const { return context_ != nullptr ? context_->holds.self_ : nullptr; }

private:
  const ItemContext* context_ = nullptr;
};

/// What every item has: its renderer, model, id, display id, row and collection.
class LINVORA_EXPORT NodeLinkDiagramItem : public vorn::EventDispatcher,
                                           public std::enable_shared_from_this<NodeLinkDiagramItem> {
public:
  /// Which of the item classes made the item, so that the passes over many items tell
  /// nodes from links without a cast.
  enum class Kind : std::uint8_t { NODE, TREE_NODE, LINK };
  explicit NodeLinkDiagramItem(Kind kind) : kind_(kind) {}
  ~NodeLinkDiagramItem() override { leaveIdBlock(); }
  Kind getKind() const { return kind_; }
  bool isLink() const { return kind_ == Kind::LINK; }
  /// A node (tree node or not), and so a rectangular item.
  bool isNode() const { return kind_ != Kind::LINK; }
  bool isTreeNode() const { return kind_ == Kind::TREE_NODE; }

  virtual void createPorts() {}
  virtual const std::string& getItemType() const = 0;
  /// Takes the item out of whatever joins it to others (a link leaves its ports).
  virtual void detach() {}

  // The model and the data source are handed out by reference into the shared context:
  // a reference stays good until the next of the four setters below on this item, which
  // may point the item at another context.
  std::shared_ptr<NodeLinkDiagramRenderer> getRenderer() const;
  void setRenderer(const std::shared_ptr<NodeLinkDiagramRenderer>& renderer);
  const std::shared_ptr<NodeLinkDiagram>& getModel() const;
  void setModel(std::shared_ptr<NodeLinkDiagram> model);
  /// The id; an item given a fresh id (`giveFreshIdWhenAsked`) makes it at the first read.
  const vorn::Text& getId() const {
    if (idDeferred_) makeFreshId();
    return id_;
  }
  void setId(vorn::Text id) {
    idDeferred_ = false;
    id_ = std::move(id);
  }
  /// Gives the item a fresh unique id (`generateUniqueItemId`), made at the first read of
  /// the id rather than now: the links a tree renderer makes are a million ids that
  /// nobody may ask for. The item manager indexes the id once it is made.
  void giveFreshIdWhenAsked() {
    id_.reset();
    idDeferred_ = true;
  }
  /// Whether the item's fresh id is yet to be made.
  bool hasDeferredId() const { return idDeferred_; }
  const std::shared_ptr<DataSource>& getDataSource() const;
  void setDataSource(std::shared_ptr<DataSource> source);
  int getObservationIndex() const { return observationIndex_; }
  void setObservationIndex(int row) { observationIndex_ = row; }
  std::uint32_t getDisplayNodeId() const {
    return idBlock_.number != 0 ? displayNodeId_ + plavex::DisplayIdBlocks::at(idBlock_.number).shift : displayNodeId_;
  }
  /// Made for an item renderer, which names the id of the object it makes for the item
  /// while making it: the manager finds the item by that id until the next full update.
  /// An id changed at another time is not followed there.
  void setDisplayNodeId(std::uint32_t id) {
    if (idBlock_.number != 0) {
      plavex::DisplayIdBlocks::at(idBlock_.number).intact = false;
      leaveIdBlock();
    }
    displayNodeId_ = id;
  }
  std::shared_ptr<ItemCollection> getCollection() const;
  /// Whether `getCollection()` is this collection (never for an empty handle), told
  /// without taking a count of either: the passes over every item ask it of each.
  bool isInCollection(const std::shared_ptr<ItemCollection>& collection) const;
  void setCollection(const std::shared_ptr<ItemCollection>& collection);
  /// The renderer, model, data source and collection as the one handle they are held in,
  /// so that a maker of many items gives each all four at once (`setContext`).
  std::shared_ptr<const ItemContext> getContext() const { return context_.share(); }
  /// Whether the item has a context, told without taking a count of it.
  bool hasContext() const { return static_cast<bool>(context_); }
  void setContext(std::shared_ptr<const ItemContext> context) { context_ = ItemContextHandle(std::move(context)); }
  bool isRestylePending() const { return restylePending_; }
  void setRestylePending(bool pending) { restylePending_ = pending; }
  /// The renderer's item manager; empty when the renderer is gone.
  std::shared_ptr<ItemManager> getItemManager() const;

  /// Row values of a role's column: raw text (empty handle when unbound), number (NaN when
  /// unbound), and the details line "label:value". The columns of our data sources carry
  /// no label and no display format, so the formatted value is the raw text and the
  /// details line's label is the column's name.
  vorn::Text getStringValue(const std::shared_ptr<Role>& role) const;
  vorn::Text getFormattedValue(const std::shared_ptr<Role>& role) const { return getStringValue(role); }
  double getNumericValue(const std::shared_ptr<Role>& role) const;
  vorn::Text getDetailsText(const std::shared_ptr<Role>& role) const;
  /// Writes a number into the role's column at the item's row, where every reader of
  /// the data source sees it; nothing when the role is unbound or the item has no row.
  void setNumericValue(const std::shared_ptr<Role>& role, double value);

private:
  friend class ItemManager;
  std::shared_ptr<Variable> variableFor(const std::shared_ptr<Role>& role) const;
  void makeFreshId() const;
  /// Lets go of the block the display id is held in; the last holder gives it back.
  void leaveIdBlock() { idBlock_.leave(); }
  /// The number of a block of display ids (0 for none), counted among the block's
  /// holders while it names it: a copy of an item holds the block as the item does.
  struct HeldIdBlock {
    std::uint32_t number = 0;
    HeldIdBlock() = default;
    HeldIdBlock(const HeldIdBlock& other) : number(other.number) { hold(); }
    HeldIdBlock& operator=(const HeldIdBlock& other) {
      if (other.number != number) {
        leave();
        number = other.number;
        hold();
      }
      return *this;
    }
    ~HeldIdBlock() { leave(); }
    void hold() const {
      if (number != 0) ++plavex::DisplayIdBlocks::at(number).holders;
    }
    void leave() {
      if (number == 0) return;
      plavex::DisplayIdBlocks::leave(number);
      number = 0;
    }
  };
  /// Points the item at the context of its own with `change` applied, shared with other
  /// items where one such was made lately.
  template <class Change>
  void changeContext(Change&& change);
  /// Sets one field of the context, unless it holds that value already.
  template <class Member, class Value>
  void setField(Member ItemContext::*member, const Value& value);

  // The item manager's bookkeeping, kept on the item so that a commit of many items
  // needs no set of them: the stamp of the last commit that touched the item, where it
  // first stands in the queue of the item passes, and, valid under the manager's
  // display epoch alone, the object that draws it and whether it waits to be drawn or
  // to be dropped.
  // The small members stand together, so that an item of a million carries no padding.
  static constexpr std::uint32_t NOT_QUEUED = static_cast<std::uint32_t>(-1);
  std::uint64_t displayEpoch_ = 0;
  plavex::CVGeometry* displayObject_ = nullptr;
  // The renderer, model, data source and collection, which the items of one renderer
  // share: one handle on every item in place of four, the same context for all items
  // whose four are the same.
  ItemContextHandle context_;
  mutable vorn::Text id_;
  // The id as given; in the item manager's block of ids (by its number, 0 for none, each
  // item counted among its holders), less what the block has moved since, so that a
  // renumbering that moves every id by one amount touches no item.
  HeldIdBlock idBlock_;
  std::uint32_t displayNodeId_ = 0;
  std::uint32_t touchStamp_ = 0;
  int observationIndex_ = -1;
  std::uint32_t queueSlot_ = NOT_QUEUED;
  // Where the item stands among the manager's items whose fresh id is yet to be made.
  std::uint32_t unnamedSlot_ = NOT_QUEUED;
  // Bits, so that the public mark below still fits beside them.
  bool pendingAdd_ : 1 = false;
  bool pendingRemoval_ : 1 = false;
  bool restylePending_ : 1 = false;
  mutable bool idDeferred_ : 1 = false;

protected:
  // A rectangular item's: whether it has noted a move that its point lookup has not yet
  // read. A bit here rather than a byte there, so that the item needs no padding.
  bool geometryNoted_ : 1 = false;

private:
  Kind kind_;

public:
  /// Scratch of the item manager: whether a removal of this commit takes the item out.
  bool removing = false;
};

/// An item with a position and a box: a pair with both parts NaN is not yet known; size
/// and bounds offset are asked of the item renderer once, at the first read.
class LINVORA_EXPORT RectangularItem : public NodeLinkDiagramItem {
public:
  using NodeLinkDiagramItem::NodeLinkDiagramItem;
  struct Point {
    float x = NAN, y = NAN;
  };
  Point getPosition() const { return position_; }
  /// Stores the position and dispatches "NodeLinkDiagramItem::ITEM_MOVE", on every call.
  void setPosition(float x, float y);
  Rect getBounds();
  Rect getBoundsAt(Point p);
  Point getBoundsOffset();
  Point getSize();
  float getWidth() { return getSize().x; }
  /// Sets size and bounds offset from a box relative to the position, as the item
  /// renderer's preferred bounds would: for items drawn without a renderer.
  void setMetrics(Rect relative);
  /// Tells `hook`'s manager of every move from now on; an empty handle stops that.
  void hearMovesThrough(const std::shared_ptr<ItemMoveHook>& hook);
  const std::shared_ptr<ItemMoveHook>& getMoveHook() const;
  /// Starts fetching the position, the box and the move hook, for a pass over many
  /// items that will read them (or, `forWrite`, move the item) a few steps on.
  void prefetchGeometry(bool forWrite) const {
    if (forWrite) {
      __builtin_prefetch(&position_, 1);
      __builtin_prefetch(&watch_, 1);
    } else {
      __builtin_prefetch(&size_);
      __builtin_prefetch(&watch_);
    }
  }

  /// Who hears of an item's moves: the manager's hook and the point lookup's log, one
  /// handle on the item for both, shared by the items that have the same two (most of
  /// a diagram's). Never changed once made.
  struct MoveWatch {
    std::shared_ptr<ItemMoveHook> hook;
    std::shared_ptr<GeometryLog> log;
  };
  /// A watch with its holders counted beside it.
  struct CountedWatch {
    MoveWatch watch;
    std::size_t holders = 1;
  };

private:
  friend class GeometryLog;
  friend class ItemLocator;
  void completeMetrics();
  /// Tells the item manager's point lookup that the bounds changed.
  void noteGeometryChange();
  GeometryLog* getGeometryLog() const { return watch_ ? watch_->log.get() : nullptr; }
  void setGeometryLog(const std::shared_ptr<GeometryLog>& log);
  /// Points the item at a watch of these two, one made lately where it can.
  void watchWith(const std::shared_ptr<ItemMoveHook>& hook, const std::shared_ptr<GeometryLog>& log);

  /// A counted handle of a watch in one pointer, half of a shared handle: main thread
  /// only, like the items.
  class WatchHandle {
  public:
    WatchHandle() = default;
    /// Takes over the one holder that `watch` was made with, or adds one (`share`).
    explicit WatchHandle(CountedWatch* watch, bool share) : watch_(watch) {
      if (share && watch_ != nullptr) ++watch_->holders;
    }
    WatchHandle(const WatchHandle& other) : WatchHandle(other.watch_, true) {}
    WatchHandle(WatchHandle&& other) noexcept : watch_(other.watch_) { other.watch_ = nullptr; }
    WatchHandle& operator=(WatchHandle other) noexcept {
      std::swap(watch_, other.watch_);
      return *this;
    }
    ~WatchHandle() { reset(); }
    void reset() noexcept {
      if (watch_ != nullptr && --watch_->holders == 0) release(watch_);
      watch_ = nullptr;
    }
    explicit operator bool() const { return watch_ != nullptr; }
    const MoveWatch* operator->() const { return &watch_->watch; }

  private:
    static void release(CountedWatch* watch) noexcept;
    CountedWatch* watch_ = nullptr;
  };

  Point position_;
  // Where the point lookup keeps the item, beside the points, where it fills what the
  // handle's alignment would leave (whether the item has noted a move since the lookup
  // last read the log is a bit of the item's flags). Between the position and the box,
  // so that on a node the box, which a pass over many nodes reads, stands on one cache
  // line with the ports rather than across two.
  std::uint32_t locatorSlot_ = 0;
  Point size_, boundsOffset_;
  // The hook is set while an item manager indexes the item
  // (`NodeLinkDiagramRenderer::listenToItemMoves`); the log is where the point lookup has
  // this item note its moves.
  WatchHandle watch_;
};

struct NodePorts;

/// A node: a rectangular item with an input and an output port.
///
/// The two ports lie side by side in one block of their own with one count, which the
/// port handles share: a link that keeps one keeps both, and the node, going first,
/// leaves them without an owner.
class LINVORA_EXPORT NodeItem : public RectangularItem {
public:
  NodeItem() : RectangularItem(Kind::NODE) {}
  /// A copy shares the node's ports, which go on naming the node.
  NodeItem(const NodeItem&) = default;
  /// Takes the ports of `other`; the ports it had, which may outlive it in their links,
  /// go on naming it weakly.
  NodeItem& operator=(const NodeItem& other);
  ~NodeItem() override;
  static std::shared_ptr<NodeItem> create();
  /// `create` in an item manager's arena, the ports too.
  static std::shared_ptr<NodeItem> create(ItemArena& arena);
  void createPorts() override;
  const std::string& getItemType() const override;
  const std::shared_ptr<Port>& getInputPort() const { return inputPort_; }
  const std::shared_ptr<Port>& getOutputPort() const { return outputPort_; }
  const std::vector<std::shared_ptr<LinkItem>>& getIncomingLinks() const;

private:
  /// Points the two handles at the ports of `ports`, sharing its count.
  void takePorts(const std::shared_ptr<NodePorts>& ports);
  std::shared_ptr<Port> inputPort_, outputPort_;

protected:
  explicit NodeItem(Kind kind) : RectangularItem(kind) {}
  /// `createPorts` with the ports in `arena`.
  void createPortsIn(ItemArena& arena);
};

/// A node of a tree: a parent held by its address, which the parent clears when it goes
/// first, and children ordered by row.
class LINVORA_EXPORT TreeNodeItem : public NodeItem {
public:
  static std::shared_ptr<TreeNodeItem> create();
  /// `create` in an item manager's arena, the ports too.
  static std::shared_ptr<TreeNodeItem> create(ItemArena& arena);
  TreeNodeItem() : NodeItem(Kind::TREE_NODE) {}
  /// Its children lose it as their parent.
  ~TreeNodeItem() override;
  TreeNodeItem(const TreeNodeItem&) = delete;
  TreeNodeItem& operator=(const TreeNodeItem&) = delete;
  std::shared_ptr<TreeNodeItem> getParent() const {
    return parent_ != nullptr ? std::static_pointer_cast<TreeNodeItem>(parent_->shared_from_this()) : nullptr;
  }
  /// `getParent` by address, taking no count: for a pass over many nodes.
  TreeNodeItem* parentAddress() const { return parent_; }
  const std::vector<std::shared_ptr<TreeNodeItem>>& getChildren() const { return children_; }
  /// Leaves the old parent's children and joins the new one's in row order: after the
  /// children of equal or lower row, before those of higher row.
  void setParent(const std::shared_ptr<TreeNodeItem>& newParent);
  /// `setParent`, except that the old parent keeps a stale entry for the node until its
  /// `dropChildrenThatLeft`: many children leaving one parent then cost one pass in
  /// place of a shift each. Answers the old parent (empty when none or unchanged); the
  /// caller must call `dropChildrenThatLeft` on it before any other change of children.
  std::shared_ptr<TreeNodeItem> setParentLeavingLater(const std::shared_ptr<TreeNodeItem>& newParent);
  /// Takes the entries of children that have left in one stable pass.
  void dropChildrenThatLeft();
  /// Takes every child whose `removing` mark is set out of the children in one stable
  /// pass; they lose their parent.
  void removeMarkedChildren();
  /// Lets go of every child at once and answers them in order; they lose their parent.
  std::vector<std::shared_ptr<TreeNodeItem>> releaseChildren();
  /// Puts the children back in row order, stably, once children that kept this parent
  /// were bound to other rows; answers whether the order changed.
  bool restoreChildOrder();
  /// The top of the chain of parents; the node itself without one. The chain must be
  /// free of cycles (the tree renderer cuts them).
  std::shared_ptr<TreeNodeItem> getRoot();
  std::shared_ptr<LinkItem> getIncomingLink() const;
  int getDepth() const { return depth_; }
  void setDepth(int depth) { depth_ = depth; }

private:
  void removeChild(TreeNodeItem* child);

  void joinParent(const std::shared_ptr<TreeNodeItem>& newParent);
  void renumberChildrenFrom(std::size_t first);

  // The parent holds the node among its children, and a parent that goes first clears
  // this, so the plain address is never left dangling; it also tells a stale entry among
  // a parent's children, one whose node has moved on to another parent since.
  TreeNodeItem* parent_ = nullptr;
  std::vector<std::shared_ptr<TreeNodeItem>> children_;
  std::uint32_t indexInParent_ = 0;  // where the node stands in its parent's children
  int depth_ = -1;

public:
  /// Where the decision-tree arrangement that laid the node out keeps its row neighbours:
  /// the node's slot in that arrangement's table, valid while `neighbourStamp` is the
  /// arrangement's (0: none). Beside the children, which the arrangement reads as it
  /// fills them in.
  std::uint64_t neighbourStamp = 0;
  std::uint32_t neighbourSlot = 0;
  /// Scratch of the tree renderer's search for parent cycles: four bytes, where the
  /// neighbour slot leaves them before the end of the node.
  std::uint32_t cycleMark = 0;
  /// Called as a node with a stamp goes, so that the table of its stamp, if any still
  /// stands, drops the node's address; set by the arrangement. Main thread only.
  static inline void (*forgetNeighbourSlot)(const TreeNodeItem& node) = nullptr;
};

/// A link from an output port to an input port.
class LINVORA_EXPORT LinkItem : public NodeLinkDiagramItem {
public:
  LinkItem() : NodeLinkDiagramItem(Kind::LINK) {}
  static std::shared_ptr<LinkItem> create();
  /// `create` in an item manager's arena.
  static std::shared_ptr<LinkItem> create(ItemArena& arena);
  const std::string& getItemType() const override;
  /// Leaves both ports; the ports stay set, so the end nodes are still known.
  void detach() override;
  void setFromPort(const std::shared_ptr<Port>& port);
  void setToPort(const std::shared_ptr<Port>& port);
  const std::shared_ptr<Port>& getFromPort() const { return fromPort_; }
  const std::shared_ptr<Port>& getToPort() const { return toPort_; }
  std::shared_ptr<NodeItem> getFromNode() const;
  std::shared_ptr<NodeItem> getToNode() const;
  /// The end nodes by address, taking no count: for a pass over many links. Valid while
  /// the node is.
  NodeItem* fromNodeAddress() const;
  NodeItem* toNodeAddress() const;
  float getStartOffset() const { return startOffset_; }
  void setStartOffset(float offset) { startOffset_ = offset; }

private:
  friend class Port;
  // First, where it fills what the item's common part leaves before the handles.
  float startOffset_ = 0.0f;
  std::shared_ptr<Port> fromPort_, toPort_;
  // Where the link stands in each port's list, and how often it stands there: four bytes
  // for each end, since a network holds millions of links. The place is kept while the
  // link stands once (`UNKNOWN_INDEX` past what the bits hold: looked for instead); the
  // count stops at `MANY_ENTRIES`, from where a removal counts the entries afresh.
  struct PortSlot {
    static constexpr std::uint32_t UNKNOWN_INDEX = (1u << 30) - 1, MANY_ENTRIES = 3;
    std::uint32_t index : 30 = 0;
    std::uint32_t entries : 2 = 0;
    void place(std::size_t at) { index = at < UNKNOWN_INDEX ? static_cast<std::uint32_t>(at) : UNKNOWN_INDEX; }
  };
  PortSlot fromSlot_, toSlot_;
};

/// Where links meet a node: kind 1 input, 0 output. A plain object rather than an event
/// source: nobody listens to a port, and a diagram of a million nodes holds two million.
///
/// A node's own ports name it by its address, which the node clears when it goes first;
/// a port made on its own for a node (`create`), or one its node let go of (a new set of
/// ports, an assignment), holds its owner weakly.
class LINVORA_EXPORT Port {
public:
  static constexpr std::uint8_t INPUT = 1, OUTPUT = 0;
  static std::shared_ptr<Port> create(std::uint8_t kind, const std::shared_ptr<NodeItem>& owner);
  Port(std::uint8_t kind, const std::shared_ptr<NodeItem>& owner);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  /// Appends the link (an empty handle is ignored); a link may stand twice.
  void addLink(const std::shared_ptr<LinkItem>& link);
  /// Removes the first entry that is this very link. The entry's place is closed at the
  /// next read of the list, in one stable pass for every removal since: many links that
  /// leave one port in a commit cost one pass, not a shift each.
  void removeLink(const std::shared_ptr<LinkItem>& link);
  /// Removes, in one stable pass, every link whose `removing` mark is set.
  void removeMarkedLinks();
  /// Lets go of every link (the links keep naming the port).
  void clearLinks();
  /// How many times any port has let links go, ever, its own end with links listed
  /// included (main thread only): a pass that holds links by address while listeners run
  /// learns by it whether one of them may have gone.
  static std::uint64_t lettingsGo() { return lettingsGo_; }
  std::shared_ptr<NodeItem> getOwner() const;
  /// `getOwner` by address, taking no count: for a pass over many ports.
  NodeItem* ownerAddress() const;
  std::uint8_t getKind() const { return kind_; }
  const std::vector<std::shared_ptr<LinkItem>>& getLinks() const {
    closeGaps();
    return links_;
  }
  const std::shared_ptr<LinkItem>& getLinkAt(std::size_t index) const { return getLinks().at(index); }
  /// Starts fetching the list of links (its gaps and its handle), for a pass that will
  /// read it a few steps on.
  void prefetchLinkList() const {
    __builtin_prefetch(&gaps_);
    __builtin_prefetch(&links_);
  }

private:
  friend class NodeItem;
  friend struct NodePorts;
  /// A port of `owner`'s own, which names it until `owner` leaves it.
  Port(std::uint8_t kind, NodeItem* owner) : owner_{owner}, kind_(kind) {}
  /// Forgets `node` as the owner, if the port names it by address: a copy of a node
  /// shares its ports, and the copy's end must not clear the node they name.
  void leaveOwner(const NodeItem* node) {
    if (!ownerHeld_ && owner_.node == node) owner_.node = nullptr;
  }
  /// Names `node`, if the port names it by address, by a weak handle instead: for a port
  /// that `node` lets go of while it lives on, and so can no longer clear at its end.
  void keepOwnerWeakly(NodeItem* node);
  LinkItem::PortSlot& slotOf(LinkItem& link) const { return kind_ == INPUT ? link.toSlot_ : link.fromSlot_; }
  static inline std::uint64_t lettingsGo_ = 0;
  /// Drops the empty entries that removals left, and tells each link listed once where
  /// it stands now.
  void closeGaps() const;
  void renumber() const;

  // A node's own port names its owner by address (8 bytes in place of a weak handle's
  // 16); one made on its own keeps a weak handle in a box of its own.
  union Owner {
    NodeItem* node;
    std::weak_ptr<NodeItem>* held;
  } owner_;
  std::uint8_t kind_;
  bool ownerHeld_ = false;
  // Removed links leave an empty entry until the next read; main thread only, like all
  // of the items.
  mutable std::uint32_t gaps_ = 0;
  mutable std::vector<std::shared_ptr<LinkItem>> links_;
};

/// The two ports of a node, made together in one block.
struct NodePorts {
  explicit NodePorts(NodeItem* owner) : input(Port::INPUT, owner), output(Port::OUTPUT, owner) {}
  Port input, output;
};

/// An ordered list of items, compared by identity; an item may stand twice.
///
/// Keeps where each item first stands, rebuilt in one pass at the first question after a
/// change other than an append, so that a caller who asks many times between changes
/// (a drag frame ordering what it redraws) pays no search per question.
class LINVORA_EXPORT ItemCollection {
public:
  static std::shared_ptr<ItemCollection> create() { return std::make_shared<ItemCollection>(); }
  virtual ~ItemCollection() = default;
  std::size_t getItemCount() const { return items_.size(); }
  /// Appends, or inserts before the item at `index` (the count appends); an empty handle
  /// is no item and is not taken, so that every walk over the list meets items alone.
  void addItem(std::shared_ptr<NodeLinkDiagramItem> item);
  void insertItemAt(std::shared_ptr<NodeLinkDiagramItem> item, std::size_t index);
  /// Throws `std::out_of_range` past the end.
  const std::shared_ptr<NodeLinkDiagramItem>& getItemAt(std::size_t index) const { return items_.at(index); }
  /// Where the item first stands; the item count when it is not there.
  std::size_t indexOfItem(const std::shared_ptr<NodeLinkDiagramItem>& item) const { return indexOfItem(item.get()); }
  std::size_t indexOfItem(const NodeLinkDiagramItem* item) const;
  /// Starts fetching where the item's first place is kept, for a pass that will append or
  /// look up that item a few steps on; it changes nothing.
  void prefetchPlaceOf(const NodeLinkDiagramItem* item) const {
    if (!indexStale_) firstIndex_.prefetch(item);
  }
  std::shared_ptr<NodeLinkDiagramItem> removeItemAt(std::size_t index);
  void removeItem(const std::shared_ptr<NodeLinkDiagramItem>& item);
  void removeAllItems();
  /// Drops, in one stable pass, every item whose `removing` mark is set.
  void removeMarkedItems();
  const std::vector<std::shared_ptr<NodeLinkDiagramItem>>& getItems() const { return items_; }
  /// Grows with every change of the list, so that whoever keeps something derived from
  /// it can tell that it is out of date.
  std::uint64_t getChangeCount() const { return changes_; }

private:
  // The item manager makes room for the items of a commit before they come.
  friend class ItemManager;
  /// Where each item first stands: one flat table probed in line, so that appending a
  /// million items makes no allocation per item. A slot of 8 bytes names the entry of
  /// `items` and keeps the top of its item's hash, from which the slot's home follows.
  class FirstIndex {
  public:
    using Items = std::vector<std::shared_ptr<NodeLinkDiagramItem>>;
    /// The index kept for the item, or `none`.
    std::size_t find(const Items& items, const NodeLinkDiagramItem* item, std::size_t none) const;
    /// Keeps `index` (of `items`, where the item stands) for the item unless it has one.
    void keep(const Items& items, const NodeLinkDiagramItem* item, std::size_t index);
    void clear();
    void prefetch(const NodeLinkDiagramItem* item) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[home(hashOf(item))]);
    }
    /// A table that keeps `count` items without growing, so that a commit that knows how
    /// many it appends spreads the slots once rather than at every doubling. Inside the
    /// library only.
    [[gnu::visibility("hidden")]] void reserve(std::size_t count);

  private:
    struct Slot {
      std::uint32_t entry = 0;  // the index plus one; 0 when empty
      std::uint32_t hash = 0;
    };
    static constexpr std::size_t SMALLEST_TABLE = 16;
    static std::uint32_t hashOf(const NodeLinkDiagramItem* item);
    std::size_t home(std::uint32_t hash) const;
    /// Moves the slots into a table of `slots` slots.
    void spread(std::size_t slots);
    std::size_t probe(const Items& items, const NodeLinkDiagramItem* item, std::uint32_t hash) const;
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
  };

  std::vector<std::shared_ptr<NodeLinkDiagramItem>> items_;
  std::uint64_t changes_ = 0;
  mutable FirstIndex firstIndex_;
  mutable bool indexStale_ = false;
};

}  // namespace kro
