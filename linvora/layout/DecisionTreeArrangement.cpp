#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "linvora/layout/Arrangement.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "plavex/LargeChunks.h"

namespace kro {

namespace {

constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);

// The storage of the run's arrays and of the table of neighbours: for a large tree they
// take tens of megabytes each, which some passes write or read out of order (each node's
// move where it stands in preorder, the outlines' rows where their paths keep them), so a
// large one lies on huge pages where the system offers them, as the items do; a small
// one is a plain block of the heap.
template <class T>
struct LargeChunkAllocator {
  using value_type = T;
  LargeChunkAllocator() = default;
  template <class U>
  LargeChunkAllocator(const LargeChunkAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(plavex::allocateChunk(count * sizeof(T), alignof(T))); }
  void deallocate(T* chunk, std::size_t count) noexcept { plavex::releaseChunk(chunk, count * sizeof(T), alignof(T)); }
  friend bool operator==(const LargeChunkAllocator&, const LargeChunkAllocator&) { return true; }
};
template <class T>
using Buffer = std::vector<T, LargeChunkAllocator<T>>;

// Memory that one pass of a run fills with its arrays and a later pass fills again with
// others, once the first are read no more: arrays of plain values, every entry written
// before it is read, one after another from the start of the memory. A run keeps it for
// the next like its other buffers.
class ReusedMemory {
public:
  // Room for `bytes` bytes, which keeps what the memory holds.
  void fit(std::size_t bytes) {
    if (const std::size_t words = (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t); words > words_.size())
      words_.resize(words);
  }
  // The array of `T` that starts `offset` bytes into the memory (a multiple of 8).
  template <class T>
  T* at(std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::uint64_t));
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(words_.data()) + offset));
  }

private:
  Buffer<std::uint64_t> words_;
};

// The items of a large tree lie far apart in memory, in no order that the walks follow,
// so each pass asks for the memory of the nodes it will reach a few steps later while it
// works on the one at hand: the waits for memory then overlap rather than follow one
// another. A pass that chases a chain of pointers (node, port, links, link) asks for
// each link of the chain one stage earlier than for the next.
constexpr std::size_t STAGE_AHEAD = 8;
constexpr std::size_t LINE_BYTES = 64;
// The children of a node asked for ahead: enough for the splits of a decision tree.
constexpr std::size_t CHILDREN_AHEAD = 8;

void prefetchLine(const void* address) { __builtin_prefetch(address); }
void prefetchLineToWrite(const void* address) { __builtin_prefetch(address, 1); }

// The cache lines that hold the bytes from `first` to `last`, both included.
void prefetchSpan(const void* first, const void* last, bool write) {
  const auto begin = reinterpret_cast<std::uintptr_t>(first) & ~(LINE_BYTES - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(last);
  for (std::uintptr_t line = begin; line <= end; line += LINE_BYTES) {
    if (write) {
      prefetchLineToWrite(reinterpret_cast<const void*>(line));
    } else {
      prefetchLine(reinterpret_cast<const void*>(line));
    }
  }
}

const char* bytes(const void* at) { return static_cast<const char*>(at); }

// What the gathering pass reads of a node's item: its box, its ports, its children and
// the neighbour slot it writes, which stand on a few lines from the box on.
void prefetchNode(const TreeNodeItem* node) {
  node->prefetchGeometry(false);
  prefetchLine(&node->getInputPort());
  prefetchLine(&node->getChildren());
  prefetchLineToWrite(&node->neighbourSlot);
}
// The list of links, and the rest of the port with it: the list's end may stand on the
// line after its start, and the read of the list asks for its size.
void prefetchLinks(const Port* port) {
  port->prefetchLinkList();
  prefetchLine(bytes(port) + sizeof(Port) - 1);
}
// The start offset of a link, which the link keeps just before its handles on its ports
// (the address of the handle is worked out, not read).
void prefetchStartOffset(const LinkItem* link) { prefetchLineToWrite(bytes(&link->getFromPort()) - 1); }
void prefetchMove(const TreeNodeItem* node) {
  // The dispatcher, whose listeners a move asks for, may end on the line after the
  // item's first.
  const vorn::EventDispatcher* dispatcher = node;
  prefetchSpan(dispatcher, bytes(dispatcher) + sizeof(vorn::EventDispatcher) - 1, true);
  node->prefetchGeometry(true);
}

// One side of a subtree's outline: per row below the subtree's top, the extreme
// horizontal extent relative to the subtree root's centre. Rows are stored deepest first
// with one shift added to all of them, so that moving a whole outline, or putting a new
// row on top, costs O(1), and merging two outlines costs the shorter of them. The rows
// live in one buffer of the run per side (below), so an outline is only where its rows
// start in it, how many there are and the shift.
struct Contour {
  std::uint32_t first = 0;  // in the side's buffer; deepest row first
  std::uint32_t length = 0;
  double shift = 0.0;

  std::size_t size() const { return length; }
};

// The buffer of one side's rows, and the outlines' reads and writes in it.
struct OutlineSide {
  double* rows;

  double at(const Contour& c, std::size_t k) const { return rows[c.first + c.length - 1 - k] + c.shift; }
  void set(const Contour& c, std::size_t k, double value) const { rows[c.first + c.length - 1 - k] = value - c.shift; }
  void pushTop(Contour& c, double value) const { rows[c.first + c.length++] = value - c.shift; }
};

// What the passes read of a node's box, once.
struct NodeBox {
  float width, height, offsetX, offsetY;
};

// Where a finished subtree's outline is, both sides: where its rows start in each
// side's buffer and each side's shift. Both sides have as many rows as the subtree, one
// more than its height.
struct Outline {
  std::uint32_t leftFirst = 0, rightFirst = 0;
  double leftShift = 0.0, rightShift = 0.0;
};

// A laid-out node as the last pass moves it, in preorder.
struct PlacedNode {
  TreeNodeItem* node;
  LinkItem* link;  // from the parent, when there is one
  RectangularItem::Point position;
  float linkStart;     // the start offset of `link`
  std::uint32_t slot;  // in the table of neighbours
};

std::atomic<std::uint64_t> nextNeighbourStamp{1};

// Whether the link is still among those into the node, which hold it.
bool comesInto(const LinkItem& link, const TreeNodeItem& node) {
  const auto& input = node.getInputPort();
  if (!input) return false;
  for (const auto& held : input->getLinks()) {
    if (held.get() == &link) return true;
  }
  return false;
}

}  // namespace

// The table of neighbours: per slot, the node that holds it and the slots of its left and
// right neighbours. Every table that stands is on one list, so that a node that goes
// finds the table of its stamp and takes its address out. A node names one slot at a
// time: when another table gives it a slot, the slot it named keeps the node by a weak
// handle instead, which tells whether it still lives, and keeps its entries, which this
// table still answers for the node; a run of this table that reaches the node again takes
// the slot back.
struct DecisionTreeArrangement::Neighbours {
  std::uint64_t stamp = nextNeighbourStamp++;
  // No run since the stamp was taken: no node names it, so a run gives every node the
  // slot of its place in the run.
  bool fresh = true;
  Buffer<TreeNodeItem*> nodes;
  Buffer<std::uint32_t> left, right;
  std::unordered_map<std::uint32_t, std::weak_ptr<NodeLinkDiagramItem>> handedOver;
  // The slot of each node in `handedOver`, by its address; an entry whose slot's handle
  // no longer leads to the node is stale.
  std::unordered_map<const TreeNodeItem*, std::uint32_t> handedOverSlots;
  // The stamp before the last `reset`, until the next run: nodes of a run in progress
  // bear it. 0: none.
  std::uint64_t retired = 0;
  std::size_t compactAt = 0;  // see `makeRoomFor`; 0: not yet set under this stamp
  Neighbours* next;

  static inline Neighbours* standing = nullptr;
  // How many nodes with a stamp have gone, ever: a run whose moves see it change knows
  // that a listener took nodes away.
  static inline std::uint64_t gone = 0;

  Neighbours() : next(standing) {
    standing = this;
    TreeNodeItem::forgetNeighbourSlot = &forget;
  }
  ~Neighbours() {
    for (Neighbours** at = &standing; *at != nullptr; at = &(*at)->next) {
      if (*at == this) {
        *at = next;
        break;
      }
    }
  }
  Neighbours(const Neighbours&) = delete;
  Neighbours& operator=(const Neighbours&) = delete;

  void renew() {
    // A reset in the middle of a run, from a move's listener: the run's nodes keep the
    // stamp they were given, and a node of them that goes must still empty its slot, so
    // that the rest of the moves pass over it.
    if (!fresh) retired = stamp;
    stamp = nextNeighbourStamp++;
    fresh = true;
    // The entries of nodes taken over are of the old stamp too.
    handedOverSlots.clear();
  }
  // The slot of a node that lays claim to it under this stamp; NONE otherwise.
  std::uint32_t slotOf(const TreeNodeItem& node) const { return node.neighbourStamp == stamp ? heldSlot(node) : NONE; }
  // The slot whose entries are the node's under this stamp: the one it names, or the one
  // it held before another table took it over; NONE if neither.
  std::uint32_t entriesOf(const TreeNodeItem& node) const {
    if (const std::uint32_t named = slotOf(node); named != NONE || handedOverSlots.empty()) return named;
    return handedOverSlot(node);
  }
  std::uint32_t handedOverSlot(const TreeNodeItem& node) const {
    const auto found = handedOverSlots.find(&node);
    if (found == handedOverSlots.end()) return NONE;
    const auto kept = handedOver.find(found->second);
    return kept != handedOver.end() && kept->second.lock().get() == &node ? found->second : NONE;
  }
  // The slot the node names in this table, whichever of its stamps it bears; NONE if none.
  std::uint32_t heldSlot(const TreeNodeItem& node) const {
    if (node.neighbourStamp != stamp && (retired == 0 || node.neighbourStamp != retired)) return NONE;
    if (node.neighbourSlot >= nodes.size() || nodes[node.neighbourSlot] != &node) return NONE;
    return node.neighbourSlot;
  }
  void clear() {
    nodes.clear();
    left.clear();
    right.clear();
    handedOver.clear();
    handedOverSlots.clear();
    retired = 0;
    compactAt = 0;
  }
  // Before a run of `count` nodes after another under the same stamp, which gives a slot
  // to each node without one and takes none back: once the table has grown to twice what
  // stood after the last look, the slots that no longer matter are dropped, so that a host
  // that runs without `reset` keeps a table only as large as what it can still be asked.
  void makeRoomFor(std::size_t count) {
    if (compactAt == 0) compactAt = 2 * (nodes.size() + count);
    if (nodes.size() + count <= compactAt) return;
    compact();
    compactAt = 2 * (nodes.size() + count);
  }
  // Keeps the slots of live nodes, named or taken over, and those that one of their
  // entries points at while its node lives, in their order, and drops the rest; every
  // answer stays as it was, since an entry that pointed at a node that went reads as none
  // either way.
  void compact() {
    const std::size_t count = nodes.size();
    std::vector<std::uint32_t> renumbered(count, NONE);
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      if (!lives(slot)) continue;
      renumbered[slot] = 0;
      for (const std::uint32_t other : {left[slot], right[slot]}) {
        if (other != NONE && lives(other)) renumbered[other] = 0;
      }
    }
    Buffer<TreeNodeItem*> keptNodes;
    Buffer<std::uint32_t> keptLeft, keptRight;
    std::unordered_map<std::uint32_t, std::weak_ptr<NodeLinkDiagramItem>> keptHandedOver;
    std::unordered_map<const TreeNodeItem*, std::uint32_t> keptHandedOverSlots;
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      if (renumbered[slot] == NONE) continue;
      renumbered[slot] = static_cast<std::uint32_t>(keptNodes.size());
      keptNodes.push_back(nodes[slot]);
    }
    const auto moved = [&](std::uint32_t slot) { return slot == NONE ? NONE : renumbered[slot]; };
    keptLeft.assign(keptNodes.size(), NONE);
    keptRight.assign(keptNodes.size(), NONE);
    for (std::uint32_t slot = 0; slot < count; ++slot) {
      const std::uint32_t to = renumbered[slot];
      if (to == NONE) continue;
      keptLeft[to] = moved(left[slot]);
      keptRight[to] = moved(right[slot]);
      if (const auto kept = handedOver.find(slot); kept != handedOver.end()) {
        // Its node names a slot elsewhere.
        keptHandedOver.emplace(to, kept->second);
        if (handedOverSlot(*nodes[slot]) == slot) keptHandedOverSlots.emplace(nodes[slot], to);
        continue;
      }
      nodes[slot]->neighbourSlot = to;
    }
    nodes = std::move(keptNodes);
    left = std::move(keptLeft);
    right = std::move(keptRight);
    handedOver = std::move(keptHandedOver);
    handedOverSlots = std::move(keptHandedOverSlots);
  }
  // The slot of a node that a run reaches without one under this stamp: the one it held
  // before another table took it over, with its entries, or a new one.
  std::uint32_t add(TreeNodeItem& node) {
    if (node.neighbourStamp != 0) handOver(node);
    if (!handedOverSlots.empty()) {
      if (const std::uint32_t held = handedOverSlot(node); held != NONE) {
        handedOver.erase(held);
        handedOverSlots.erase(&node);
        node.neighbourStamp = stamp;
        node.neighbourSlot = held;
        return held;
      }
    }
    const auto slot = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(&node);
    left.push_back(NONE);
    right.push_back(NONE);
    node.neighbourStamp = stamp;
    node.neighbourSlot = slot;
    return slot;
  }
  // The live node at a slot, or none.
  std::shared_ptr<TreeNodeItem> at(std::uint32_t slot) const {
    TreeNodeItem* node = nodes[slot];
    if (node == nullptr) return nullptr;
    if (!handedOver.empty()) {
      if (const auto kept = handedOver.find(slot); kept != handedOver.end())
        return std::static_pointer_cast<TreeNodeItem>(kept->second.lock());
    }
    return std::static_pointer_cast<TreeNodeItem>(node->weak_from_this().lock());
  }
  // Whether the node at a slot still lives: one that went took its address out, or, when
  // another table gave it a slot since, left the weak handle that tells.
  bool lives(std::uint32_t slot) const {
    if (nodes[slot] == nullptr) return false;
    if (handedOver.empty()) return true;
    const auto kept = handedOver.find(slot);
    return kept == handedOver.end() || !kept->second.expired();
  }
  // The table of the node's stamp keeps the node's slot by a weak handle from now on.
  static void handOver(TreeNodeItem& node) {
    for (Neighbours* table = standing; table != nullptr; table = table->next) {
      if (const std::uint32_t slot = table->heldSlot(node); slot != NONE) {
        table->handedOver.insert_or_assign(slot, node.weak_from_this());
        // A node of a run before the last reset leaves no entries to answer.
        if (node.neighbourStamp == table->stamp) table->handedOverSlots.insert_or_assign(&node, slot);
        return;
      }
    }
  }
  static void forget(const TreeNodeItem& node) {
    ++gone;
    for (Neighbours* table = standing; table != nullptr; table = table->next) {
      if (const std::uint32_t slot = table->heldSlot(node); slot != NONE) {
        table->nodes[slot] = nullptr;
        return;
      }
    }
  }
};

// The nodes of one run in breadth-first order (each row from left to right, the rows
// from the top down), so that the children of a node stand side by side, in their
// order, from `firstChild[node]` to `firstChild[node + 1]`, and the nodes of a row from
// `rowStart[row]` to `rowStart[row + 1]`. What the passes keep per node lies in arrays
// of that order.
struct DecisionTreeArrangement::Scratch {
  Buffer<TreeNodeItem*> nodes;
  Buffer<std::uint32_t> firstChild;  // one more than the nodes
  Buffer<std::uint32_t> rowStart;    // one more than the rows
  Buffer<float> rowHeights;          // the tallest node of each row
  Buffer<NodeBox> boxes;
  // Per node, its slot in the table of neighbours, when a run after another under the
  // same stamp gave the slots; empty when each node's slot is its place in the run.
  Buffer<std::uint32_t> slots;
  Buffer<LinkItem*> links;        // from the parent, when there is one
  Buffer<float> thickness;        // of `links`
  Buffer<std::uint32_t> parents;  // of each node but the first, whose entry is 0
  Buffer<std::uint32_t> heights;  // of each subtree
  // Per node with children, its first and its last tallest child.
  struct Heirs {
    std::uint32_t left, right;
  };
  // Each subtree's outline, both sides. An outline grows by one row per node up the path
  // of children it inherits its rows from (for the left side the first tallest child,
  // for the right the last, as the merge keeps them); each such path owns one stretch of
  // the side's buffer as long as its top node's outline, so the buffers hold one row per
  // node.
  Buffer<double> rightRows;
  Buffer<double> offsets;  // from the parent's centre to the node's, before centring
  // Per node, the number of nodes of its subtree, then where it stands in preorder.
  Buffer<std::uint32_t> preorder;
  // Per node, what the outlines need alone and what the placing and the moves need alone,
  // in the same memory: the heirs, then the positions; the outlines and the left side's
  // rows, then the nodes as placed, in preorder.
  ReusedMemory heirsThenPositions;
  ReusedMemory outlinesThenPlaced;
  static_assert(sizeof(Heirs) == sizeof(RectangularItem::Point));
  static_assert(sizeof(Outline) + sizeof(double) == sizeof(PlacedNode));
};

DecisionTreeArrangement::DecisionTreeArrangement(const std::shared_ptr<TreeLayoutHost>& host)
    : host_(host), scratch_(std::make_unique<Scratch>()), neighbours_(std::make_unique<Neighbours>()) {}

DecisionTreeArrangement::DecisionTreeArrangement(DecisionTreeArrangement&&) noexcept = default;
DecisionTreeArrangement::~DecisionTreeArrangement() = default;

void DecisionTreeArrangement::reset(const std::shared_ptr<ItemCollection>&) {
  // Nodes of an earlier stamp read as having no slot, and are given one when a run
  // reaches them.
  if (neighbours_) neighbours_->renew();
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::neighbourOf(const TreeNodeItem* node, bool right) const {
  if (!node || !neighbours_) return nullptr;
  const Neighbours& table = *neighbours_;
  const std::uint32_t slot = table.entriesOf(*node);
  if (slot == NONE) return nullptr;
  const std::uint32_t other = (right ? table.right : table.left)[slot];
  return other == NONE ? nullptr : table.at(other);
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getLeftNeighbour(
    const std::shared_ptr<TreeNodeItem>& node) const {
  return neighbourOf(node.get(), false);
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getRightNeighbour(
    const std::shared_ptr<TreeNodeItem>& node) const {
  return neighbourOf(node.get(), true);
}

bool DecisionTreeArrangement::arrange(bool) {
  levelGaps_.clear();
  const auto host = host_.lock();
  const auto top = root.lock();
  if (!host || !top) return true;
  const int treeDepth = host->getTreeDepth();
  levelGaps_.assign(static_cast<std::size_t>(std::max(treeDepth + 1, 0)), levelGap);
  const int lastRow = depthLimit >= 1 ? depthLimit - 1 : treeDepth;

  // Only an arrangement with a host gets here: one that was moved from, which holds
  // neither of its tables, has lost its host too and stopped above.
  gatherNodes(*top, lastRow, *host);
  if (neighbours_->fresh) {
    scratch_->slots.clear();
  } else {
    keepNeighboursOfEarlierRuns();
  }
  neighbours_->fresh = false;
  buildOutlines();
  placeNodes();
  moveNodes(*top);
  return true;
}

void DecisionTreeArrangement::gatherNodes(TreeNodeItem& top, int lastRow, TreeLayoutHost& host) {
  // The nodes to lay out, breadth first: each node's children are appended as it is
  // reached, unless it stands on the last row laid out. As each is reached, its box, the
  // tallest node of its row, the link from its parent with its thickness, and, in a
  // run that no other followed since the stamp was taken, its neighbours, which are the
  // nodes beside it in this order.
  auto& s = *scratch_;
  auto& nodes = s.nodes;
  auto& firstChild = s.firstChild;
  auto& rowStart = s.rowStart;
  Neighbours& table = *neighbours_;
  const bool fresh = table.fresh;
  nodes.assign(1, &top);
  firstChild.clear();
  rowStart.assign(1, 0);
  s.boxes.clear();
  s.links.clear();
  s.parents.clear();
  s.thickness.clear();
  s.rowHeights.clear();
  if (fresh) table.clear();
  std::size_t rowEnd = 1;
  int depth = 0;
  // The parent of the node at hand, and the one of the node a few steps on, found as the
  // nodes are; the output port of the node at hand's parent.
  std::size_t parent = 0, parentAhead = 0;
  Port* output = nullptr;
  // The stages of a node's chain of reads, each begun as the one before it is done, as
  // far ahead as the nodes are known.
  const auto ahead = [&](std::size_t i) {
    const std::size_t known = nodes.size();
    if (i + 4 * STAGE_AHEAD < known) prefetchNode(nodes[i + 4 * STAGE_AHEAD]);
    if (i + 3 * STAGE_AHEAD < known) {
      if (const Port* input = nodes[i + 3 * STAGE_AHEAD]->getInputPort().get()) prefetchLinks(input);
    }
    if (const std::size_t later = i + 2 * STAGE_AHEAD; later < known) {
      if (const Port* input = nodes[later]->getInputPort().get()) prefetchLine(input->getLinks().data());
      if (firstChild.size() > parentAhead + 1 && firstChild[parentAhead + 1] <= later) {
        while (parentAhead + 1 < firstChild.size() && firstChild[parentAhead + 1] <= later) ++parentAhead;
        prefetchLine(&nodes[parentAhead]->getOutputPort());
      }
    }
    if (i + STAGE_AHEAD < known) {
      const TreeNodeItem* next = nodes[i + STAGE_AHEAD];
      if (const Port* input = next->getInputPort().get()) {
        if (const auto& links = input->getLinks(); !links.empty()) prefetchLine(&links.front()->getFromPort());
      }
      // The first few children; a list of a few may stand across two lines.
      const auto& children = next->getChildren();
      if (!children.empty())
        prefetchSpan(children.data(),
                     bytes(children.data() + std::min<std::size_t>(children.size(), CHILDREN_AHEAD)) - 1, false);
    }
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i == rowEnd) {
      rowStart.push_back(static_cast<std::uint32_t>(i));
      rowEnd = nodes.size();
      ++depth;
    }
    ahead(i);
    TreeNodeItem* node = nodes[i];
    firstChild.push_back(static_cast<std::uint32_t>(nodes.size()));
    const auto size = node->getSize();
    const auto offset = node->getBoundsOffset();
    s.boxes.push_back({size.x, size.y, offset.x, offset.y});
    const std::size_t row = rowStart.size() - 1;
    if (i == rowStart[row]) {
      s.rowHeights.push_back(size.y);
    } else {
      s.rowHeights[row] = std::max(s.rowHeights[row], size.y);
    }
    LinkItem* taken = nullptr;
    float thickness = 0.0f;
    if (i > 0) {
      if (i == 1 || firstChild[parent + 1] <= i) {
        while (firstChild[parent + 1] <= i) ++parent;
        // Read as the first child is reached, not as the parent was: the host, asked for
        // a thickness in between, may have given the parent new ports.
        output = nodes[parent]->getOutputPort().get();
      }
      const auto take = [&](const std::shared_ptr<LinkItem>& link) {
        if (!link) return;
        taken = link.get();
        thickness = host.getLinkThickness(link);
      };
      // A tree node has one link coming in, which answers at once; anything else asks
      // the renderer's general search.
      const auto& input = node->getInputPort();
      if (const auto* links = input ? &input->getLinks() : nullptr; links && links->size() == 1) {
        const auto& link = links->front();
        if (output != nullptr && link->getFromPort().get() == output) take(link);
      } else if (output != nullptr) {
        take(NodeLinkDiagramRenderer::findLinkBetween(*nodes[parent], *node));
      }
    }
    s.links.push_back(taken);
    s.parents.push_back(static_cast<std::uint32_t>(parent));
    s.thickness.push_back(thickness);
    if (fresh) {
      // Each node's neighbours are the nodes beside it on its row; the right one is
      // settled as the node after it on the row is reached.
      const std::uint32_t slot = table.add(*node);
      if (i != rowStart[row]) {
        table.left[slot] = slot - 1;
        table.right[slot - 1] = slot;
      }
    }
    if (depth >= lastRow) continue;
    for (const auto& child : node->getChildren()) nodes.push_back(child.get());
  }
  firstChild.push_back(static_cast<std::uint32_t>(nodes.size()));
  rowStart.push_back(static_cast<std::uint32_t>(nodes.size()));
}

void DecisionTreeArrangement::keepNeighboursOfEarlierRuns() {
  // A run after another under the same stamp: a node that has a slot keeps it, and its
  // entries where this run gives it no neighbour; a node without one is given a slot
  // with no neighbours. Then the nodes beside each other on a row name each other.
  auto& s = *scratch_;
  Neighbours& table = *neighbours_;
  auto& slots = s.slots;
  table.makeRoomFor(s.nodes.size());
  slots.resize(s.nodes.size());
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    const std::uint32_t kept = table.slotOf(*s.nodes[i]);
    slots[i] = kept != NONE ? kept : table.add(*s.nodes[i]);
  }
  for (std::size_t row = 0; row + 1 < s.rowStart.size(); ++row) {
    for (std::size_t i = s.rowStart[row] + 1; i < s.rowStart[row + 1]; ++i) {
      table.right[slots[i - 1]] = slots[i];
      table.left[slots[i]] = slots[i - 1];
    }
  }
}

void DecisionTreeArrangement::buildOutlines() {
  auto& s = *scratch_;
  const std::size_t count = s.nodes.size();
  const auto& firstChild = s.firstChild;
  auto& heights = s.heights;
  s.heirsThenPositions.fit(count * sizeof(Scratch::Heirs));
  s.outlinesThenPlaced.fit(count * (sizeof(Outline) + sizeof(double)));
  Outline* const outlines = s.outlinesThenPlaced.at<Outline>(0);
  double* const leftRows = s.outlinesThenPlaced.at<double>(count * sizeof(Outline));
  // The height and the number of nodes of every subtree, bottom up, each child adding to
  // its parent's: every child stands after its parent, so going from the last node to
  // the first, a node is complete before it adds to its parent. A parent's children come
  // last first, so the one that raises its height is the last of its tallest so far, and
  // one as tall as that the first: the children whose paths the outline's two sides go
  // on through, the left through the first tallest and the right through the last.
  const auto& parents = s.parents;
  Scratch::Heirs* const heirs = s.heirsThenPositions.at<Scratch::Heirs>(0);
  heights.assign(count, 0);
  auto& sizes = s.preorder;
  sizes.assign(count, 1);
  for (std::size_t c = count; c-- > 1;) {
    const std::uint32_t parent = parents[c], height = heights[c] + 1;
    if (height > heights[parent]) {
      heights[parent] = height;
      heirs[parent].right = static_cast<std::uint32_t>(c);
    }
    if (height == heights[parent]) heirs[parent].left = static_cast<std::uint32_t>(c);
    sizes[parent] += sizes[c];
  }
  // Where each outline keeps its rows, top down: a child that continues its parent's
  // path shares its stretch, any other starts one of its own, in the order of the nodes.
  s.rightRows.resize(count);
  s.offsets.resize(count);
  outlines[0] = Outline{};
  std::uint32_t nextLeft = heights[0] + 1, nextRight = heights[0] + 1;
  for (std::size_t c = 1; c < count; ++c) {
    const std::uint32_t parent = parents[c], rows = heights[c] + 1;
    const bool left = heirs[parent].left == c, right = heirs[parent].right == c;
    outlines[c].leftFirst = left ? outlines[parent].leftFirst : nextLeft;
    nextLeft += left ? 0 : rows;
    outlines[c].rightFirst = right ? outlines[parent].rightFirst : nextRight;
    nextRight += right ? 0 : rows;
  }

  // Every subtree's outline, after all of its descendants': bottom up.
  const OutlineSide leftSide{leftRows}, rightSide{s.rightRows.data()};
  const auto leftOf = [&](std::uint32_t c) {
    return Contour{outlines[c].leftFirst, heights[c] + 1, outlines[c].leftShift};
  };
  const auto rightOf = [&](std::uint32_t c) {
    return Contour{outlines[c].rightFirst, heights[c] + 1, outlines[c].rightShift};
  };
  for (std::size_t row = s.rowStart.size() - 1; row-- > 0;) {
    for (std::size_t i = s.rowStart[row + 1]; i-- > s.rowStart[row];) {
      const std::uint32_t first = firstChild[i], end = firstChild[i + 1];
      Contour left{outlines[i].leftFirst}, right{outlines[i].rightFirst};
      if (first != end) {
        left = leftOf(first);
        right = rightOf(first);
        s.offsets[first] = 0.0;
        for (std::uint32_t c = first + 1; c < end; ++c) {
          Contour childLeft = leftOf(c), childRight = rightOf(c);
          const std::size_t shared = std::min(childLeft.size(), right.size());
          double separation = 0.0;
          for (std::size_t k = 0; k < shared; ++k)
            separation = std::max(separation, rightSide.at(right, k) - leftSide.at(childLeft, k));
          separation += siblingGap;
          s.offsets[c] = separation;
          // The right outline is the child's on every row it has; the left one stays ours
          // on every row we have. Whichever is longer is kept, the shorter written into it.
          if (childRight.size() >= right.size()) {
            childRight.shift += separation;
            right = childRight;
          } else {
            for (std::size_t k = 0; k < childRight.size(); ++k)
              rightSide.set(right, k, separation + rightSide.at(childRight, k));
          }
          if (childLeft.size() > left.size()) {
            childLeft.shift += separation;
            for (std::size_t k = 0; k < left.size(); ++k) leftSide.set(childLeft, k, leftSide.at(left, k));
            left = childLeft;
          }
        }
        const double centring = -0.5 * s.offsets[end - 1];
        left.shift += centring;
        right.shift += centring;
      }
      const double halfWidth = s.boxes[i].width * 0.5;
      leftSide.pushTop(left, -halfWidth);
      rightSide.pushTop(right, halfWidth);
      outlines[i] = {left.first, right.first, left.shift, right.shift};
      if (curvedLinks && row < levelGaps_.size() && left.size() >= 2) {
        levelGaps_[row] =
            std::max(levelGaps_[row], static_cast<float>((rightSide.at(right, 1) - leftSide.at(left, 1)) * 0.5));
      }
    }
  }
}

void DecisionTreeArrangement::placeNodes() {
  // Top down, each parent's children at once: their positions below it, centred over
  // their first and last child; the starts of the links into them, side by side and the
  // group centred on the parent; and where each stands in preorder, which follows from
  // the sizes of the subtrees of its elder siblings.
  auto& s = *scratch_;
  const auto& firstChild = s.firstChild;
  auto& preorder = s.preorder;  // from the subtrees' sizes, as each is last read
  RectangularItem::Point* const positions = s.heirsThenPositions.at<RectangularItem::Point>(0);
  PlacedNode* const placed = s.outlinesThenPlaced.at<PlacedNode>(0);
  positions[0] = {0.0f, 0.0f};
  preorder[0] = 0;
  const auto slotOf = [&](std::uint32_t i) { return s.slots.empty() ? i : s.slots[i]; };
  placed[0] = {s.nodes[0], nullptr, {0.0f, 0.0f}, 0.0f, slotOf(0)};
  for (std::size_t row = 0; row + 1 < s.rowStart.size(); ++row) {
    const float gap = row < levelGaps_.size() ? levelGaps_[row] : levelGap;
    for (std::size_t i = s.rowStart[row]; i < s.rowStart[row + 1]; ++i) {
      const std::uint32_t first = firstChild[i], end = firstChild[i + 1];
      if (first == end) continue;
      const NodeBox& box = s.boxes[i];
      const RectangularItem::Point at = positions[i];
      const float boundsTop = at.y + box.offsetY + box.height;
      const float childrenTop = boundsTop - s.rowHeights[row] - gap;
      const float centre = at.x + box.offsetX + box.width * 0.5f;
      float childThickness = 0.0f;
      for (std::uint32_t c = first; c < end; ++c) childThickness += s.thickness[c];
      float linkStart = centre - childThickness * 0.5f;
      const double px = at.x;
      const double centring = -0.5 * s.offsets[end - 1];
      std::uint32_t next = preorder[i] + 1;
      for (std::uint32_t c = first; c < end; ++c) {
        const NodeBox& child = s.boxes[c];
        const double offset = s.offsets[c] + centring;
        const RectangularItem::Point position{static_cast<float>(px + offset - child.width * 0.5 - child.offsetX),
                                              childrenTop - child.height - child.offsetY};
        positions[c] = position;
        const float thickness = s.thickness[c];
        const std::uint32_t subtree = preorder[c];
        preorder[c] = next;
        placed[next] = {s.nodes[c], s.links[c], position, linkStart + thickness * 0.5f - centre, slotOf(c)};
        next += subtree;
        linkStart += thickness;
      }
    }
  }
}

void DecisionTreeArrangement::moveNodes(TreeNodeItem& top) {
  // In preorder, every parent before its children: each node moved, so that the moves
  // arrive in that order, with the start of the link into it.
  //
  // A listener of a move may take nodes out of the tree, and with them the links into
  // them, or links alone. Every node of the run has a slot in the table by now, which a
  // node that goes empties, so once any node has gone, each node is first looked up there,
  // and is moved, or its memory asked for, only while it lives; and once any node has gone
  // or any port let a link go, a node's link is set only while it still comes in.
  auto& s = *scratch_;
  const Neighbours& table = *neighbours_;
  const std::size_t count = s.nodes.size();
  // Read where the memory is at each step, as the vector of them was read: a listener that
  // runs this arrangement again inside a move may have grown it.
  const auto placedAt = [&s](std::size_t k) -> const PlacedNode& { return s.outlinesThenPlaced.at<PlacedNode>(0)[k]; };
  const std::uint64_t goneBefore = Neighbours::gone, linksBefore = Port::lettingsGo();
  top.setPosition(0.0f, 0.0f);
  for (std::size_t k = 0; k < count; ++k) {
    const bool anyGone = Neighbours::gone != goneBefore;
    if (k + 2 * STAGE_AHEAD < count) {
      const PlacedNode& later = placedAt(k + 2 * STAGE_AHEAD);
      if (!anyGone || table.lives(later.slot)) {
        prefetchMove(later.node);
        if (later.link && !anyGone && Port::lettingsGo() == linksBefore) prefetchStartOffset(later.link);
      }
    }
    if (k == 0) continue;
    if (anyGone && !table.lives(placedAt(k).slot)) continue;
    {
      const PlacedNode& moving = placedAt(k);
      moving.node->setPosition(moving.position.x, moving.position.y);
    }
    // Read again after the move, whose listeners may have run the arrangement again.
    const PlacedNode& placed = placedAt(k);
    if (!placed.link) continue;
    // The move's listeners may have taken the node or its link away.
    if ((Neighbours::gone != goneBefore || Port::lettingsGo() != linksBefore) &&
        (!table.lives(placed.slot) || !comesInto(*placed.link, *placed.node)))
      continue;
    placed.link->setStartOffset(placed.linkStart);
  }
}

}  // namespace kro
