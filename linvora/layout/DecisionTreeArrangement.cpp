#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "linvora/layout/Arrangement.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

namespace {

constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);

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

// A neighbour slot, which may stand across two lines.
void prefetchSlotToWrite(const TreeNodeItem::Neighbour& slot) {
  prefetchSpan(&slot, bytes(&slot) + sizeof slot - 1, true);
}

// What a pass reads of a node's item: its box and its input port; where a pass moves
// the node, the position too, the listeners at the item's start and the neighbours.
void prefetchBoxAndInput(const TreeNodeItem* node) {
  node->prefetchGeometry(false);
  prefetchLine(&node->getInputPort());
}
// The list of links, and the rest of the port with it: the list's end may stand on the
// line after its start, and the read of the list asks for its size.
void prefetchLinks(const Port* port) {
  port->prefetchLinkList();
  prefetchLine(bytes(port) + sizeof(Port) - 1);
}
void prefetchMove(const TreeNodeItem* node) {
  // The dispatcher, whose listeners a move asks for, may end on the line after the
  // item's first.
  const vorn::EventDispatcher* dispatcher = node;
  prefetchSpan(dispatcher, bytes(dispatcher) + sizeof(vorn::EventDispatcher) - 1, true);
  node->prefetchGeometry(true);
  prefetchSpan(&node->leftNeighbour, &node->neighbourStamp, true);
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
  float linkStart;  // the start offset of `link`
  std::uint32_t depth : 31;
  std::uint32_t endsRow : 1;  // the last node of its row
};

std::atomic<std::uint64_t> nextNeighbourStamp{1};

// Records `to` in the slot; one already there is left as it is, handle and all.
void point(TreeNodeItem::Neighbour& slot, TreeNodeItem* to) {
  if (slot.address == to && (to == nullptr || !slot.held.expired())) return;
  slot.held = to ? to->weak_from_this() : std::weak_ptr<NodeLinkDiagramItem>{};
  slot.address = to;
}

}  // namespace

// The nodes of one run in breadth-first order (each row from left to right, the rows
// from the top down), so that the children of a node stand side by side, in their
// order, from `firstChild[node]` to `firstChild[node + 1]`, and the nodes of a row from
// `rowStart[row]` to `rowStart[row + 1]`. What the passes keep per node lies in arrays
// of that order.
struct DecisionTreeArrangement::Scratch {
  std::vector<TreeNodeItem*> nodes;
  std::vector<std::uint32_t> firstChild;  // one more than the nodes
  std::vector<std::uint32_t> rowStart;    // one more than the rows
  std::vector<float> rowHeights;          // the tallest node of each row
  std::vector<NodeBox> boxes;
  std::vector<LinkItem*> links;        // from the parent, when there is one
  std::vector<float> thickness;        // of `links`
  std::vector<std::uint32_t> heights;  // of each subtree
  // Each subtree's outline, both sides. An outline grows by one row per node up the path
  // of children it inherits its rows from (for the left side the first tallest child,
  // for the right the last, as the merge keeps them); each such path owns one stretch of
  // the side's buffer as long as its top node's outline, so the buffers hold one row per
  // node.
  std::vector<Outline> outlines;
  std::vector<double> leftRows, rightRows;
  std::vector<double> offsets;  // from the parent's centre to the node's, before centring
  // Per node, the number of nodes of its subtree, then where it stands in preorder.
  std::vector<std::uint32_t> preorder;
  std::vector<RectangularItem::Point> positions;
  std::vector<PlacedNode> placed;
  std::vector<TreeNodeItem*> lastOnRow;  // the node last moved on each row
};

DecisionTreeArrangement::DecisionTreeArrangement(const std::shared_ptr<TreeLayoutHost>& host)
    : host_(host), neighbourStamp_(nextNeighbourStamp++), scratch_(std::make_unique<Scratch>()) {}

DecisionTreeArrangement::DecisionTreeArrangement(DecisionTreeArrangement&&) noexcept = default;
DecisionTreeArrangement::~DecisionTreeArrangement() = default;

void DecisionTreeArrangement::reset(const std::shared_ptr<ItemCollection>&) {
  // Entries of an earlier stamp read as none, and are dropped when a run reaches them.
  neighbourStamp_ = nextNeighbourStamp++;
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getLeftNeighbour(
    const std::shared_ptr<TreeNodeItem>& node) const {
  if (!node || node->neighbourStamp != neighbourStamp_) return nullptr;
  return std::static_pointer_cast<TreeNodeItem>(node->leftNeighbour.held.lock());
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getRightNeighbour(
    const std::shared_ptr<TreeNodeItem>& node) const {
  if (!node || node->neighbourStamp != neighbourStamp_) return nullptr;
  return std::static_pointer_cast<TreeNodeItem>(node->rightNeighbour.held.lock());
}

bool DecisionTreeArrangement::arrange(bool) {
  levelGaps_.clear();
  const auto host = host_.lock();
  const auto top = root.lock();
  if (!host || !top) return true;
  const int treeDepth = host->getTreeDepth();
  levelGaps_.assign(static_cast<std::size_t>(std::max(treeDepth + 1, 0)), levelGap);
  const int lastRow = depthLimit >= 1 ? depthLimit - 1 : treeDepth;

  if (!scratch_) scratch_ = std::make_unique<Scratch>();  // moved from
  findNodes(*top, lastRow);
  readNodes(*host);
  buildOutlines();
  placeNodes();
  moveNodes(*top);
  return true;
}

void DecisionTreeArrangement::findNodes(TreeNodeItem& top, int lastRow) {
  // The nodes to lay out, breadth first: each node's children are appended as it is
  // reached, unless it stands on the last row laid out.
  auto& nodes = scratch_->nodes;
  auto& firstChild = scratch_->firstChild;
  auto& rowStart = scratch_->rowStart;
  nodes.assign(1, &top);
  firstChild.clear();
  rowStart.assign(1, 0);
  std::size_t rowEnd = 1;
  int depth = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i == rowEnd) {
      rowStart.push_back(static_cast<std::uint32_t>(i));
      rowEnd = nodes.size();
      ++depth;
    }
    // The node two steps on, and the children of the one a step on, are on their way.
    if (i + 2 * STAGE_AHEAD < nodes.size()) prefetchLine(&nodes[i + 2 * STAGE_AHEAD]->getChildren());
    if (i + STAGE_AHEAD < nodes.size()) {
      // The first few children; a list of a few may stand across two lines.
      const auto& children = nodes[i + STAGE_AHEAD]->getChildren();
      if (!children.empty())
        prefetchSpan(children.data(),
                     bytes(children.data() + std::min<std::size_t>(children.size(), CHILDREN_AHEAD)) - 1, false);
    }
    firstChild.push_back(static_cast<std::uint32_t>(nodes.size()));
    if (depth >= lastRow) continue;
    for (const auto& child : nodes[i]->getChildren()) nodes.push_back(child.get());
  }
  firstChild.push_back(static_cast<std::uint32_t>(nodes.size()));
  rowStart.push_back(static_cast<std::uint32_t>(nodes.size()));
}

void DecisionTreeArrangement::readNodes(TreeLayoutHost& host) {
  // Each node's box, the tallest node of each row, and each link from a laid-out parent
  // with its thickness.
  auto& s = *scratch_;
  const std::size_t count = s.nodes.size();
  const std::size_t rows = s.rowStart.size() - 1;
  s.boxes.resize(count);
  s.links.assign(count, nullptr);
  s.thickness.assign(count, 0.0f);
  s.rowHeights.resize(rows);
  // The parent whose children stand a few steps on, found as the nodes are.
  std::size_t parentAhead = 0;
  const auto ahead = [&](std::size_t i) {
    if (const std::size_t later = i + 2 * STAGE_AHEAD; later < count && s.firstChild[parentAhead + 1] <= later) {
      while (s.firstChild[parentAhead + 1] <= later) ++parentAhead;
      prefetchLine(&s.nodes[parentAhead]->getOutputPort());
    }
    // The stages of a node's chain of reads, each begun as the one before it is done.
    if (i + 4 * STAGE_AHEAD < count) prefetchBoxAndInput(s.nodes[i + 4 * STAGE_AHEAD]);
    if (i + 3 * STAGE_AHEAD < count) {
      if (const Port* input = s.nodes[i + 3 * STAGE_AHEAD]->getInputPort().get()) prefetchLinks(input);
    }
    if (i + 2 * STAGE_AHEAD < count) {
      if (const Port* input = s.nodes[i + 2 * STAGE_AHEAD]->getInputPort().get())
        prefetchLine(input->getLinks().data());
    }
    if (i + STAGE_AHEAD < count) {
      if (const Port* input = s.nodes[i + STAGE_AHEAD]->getInputPort().get()) {
        if (const auto& links = input->getLinks(); !links.empty()) prefetchLine(&links.front()->getFromPort());
      }
    }
  };
  std::size_t parent = 0;
  Port* output = count > 1 ? s.nodes[0]->getOutputPort().get() : nullptr;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t i = s.rowStart[row]; i < s.rowStart[row + 1]; ++i) {
      ahead(i);
      TreeNodeItem* node = s.nodes[i];
      const auto size = node->getSize();
      const auto offset = node->getBoundsOffset();
      s.boxes[i] = {size.x, size.y, offset.x, offset.y};
      s.rowHeights[row] = i == s.rowStart[row] ? size.y : std::max(s.rowHeights[row], size.y);
      if (i == 0) continue;
      if (s.firstChild[parent + 1] <= i) {
        while (s.firstChild[parent + 1] <= i) ++parent;
        output = s.nodes[parent]->getOutputPort().get();
      }
      const auto take = [&](const std::shared_ptr<LinkItem>& link) {
        if (!link) return;
        s.links[i] = link.get();
        s.thickness[i] = host.getLinkThickness(link);
      };
      // A tree node has one link coming in, which answers at once; anything else asks
      // the renderer's general search.
      const auto& input = node->getInputPort();
      if (const auto* links = input ? &input->getLinks() : nullptr; links && links->size() == 1) {
        const auto& link = links->front();
        if (output != nullptr && link->getFromPort().get() == output) take(link);
      } else if (output != nullptr) {
        take(NodeLinkDiagramRenderer::findLinkBetween(*s.nodes[parent], *node));
      }
    }
  }
}

void DecisionTreeArrangement::buildOutlines() {
  auto& s = *scratch_;
  const std::size_t count = s.nodes.size();
  const auto& firstChild = s.firstChild;
  auto& heights = s.heights;
  auto& outlines = s.outlines;
  // The height and the number of nodes of every subtree, bottom up.
  heights.resize(count);
  auto& sizes = s.preorder;
  sizes.resize(count);
  for (std::size_t i = count; i-- > 0;) {
    std::uint32_t height = 0, size = 1;
    for (std::uint32_t c = firstChild[i]; c < firstChild[i + 1]; ++c) {
      height = std::max(height, heights[c] + 1);
      size += sizes[c];
    }
    heights[i] = height;
    sizes[i] = size;
  }
  // Where each outline keeps its rows, top down: a child that continues its parent's
  // path shares its stretch, any other starts one of its own. On the left the path goes
  // on through the first tallest child, on the right through the last.
  outlines.resize(count);
  s.leftRows.resize(count);
  s.rightRows.resize(count);
  s.offsets.resize(count);
  outlines[0] = Outline{};
  std::uint32_t nextLeft = heights[0] + 1, nextRight = heights[0] + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t first = firstChild[i], end = firstChild[i + 1];
    if (first == end) continue;
    const std::uint32_t tall = heights[i] - 1;
    std::uint32_t leftHeir = NONE, rightHeir = NONE;
    for (std::uint32_t c = first; c < end; ++c) {
      if (heights[c] != tall) continue;
      if (leftHeir == NONE) leftHeir = c;
      rightHeir = c;
    }
    for (std::uint32_t c = first; c < end; ++c) {
      Outline& outline = outlines[c];
      if (c == leftHeir) {
        outline.leftFirst = outlines[i].leftFirst;
      } else {
        outline.leftFirst = nextLeft;
        nextLeft += heights[c] + 1;
      }
      if (c == rightHeir) {
        outline.rightFirst = outlines[i].rightFirst;
      } else {
        outline.rightFirst = nextRight;
        nextRight += heights[c] + 1;
      }
    }
  }

  // Every subtree's outline, after all of its descendants': bottom up.
  const OutlineSide leftSide{s.leftRows.data()}, rightSide{s.rightRows.data()};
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
  const std::size_t count = s.nodes.size();
  const auto& firstChild = s.firstChild;
  auto& preorder = s.preorder;  // from the subtrees' sizes, as each is last read
  s.positions.resize(count);
  s.placed.resize(count);
  s.positions[0] = {0.0f, 0.0f};
  preorder[0] = 0;
  s.placed[0] = {s.nodes[0], nullptr, {0.0f, 0.0f}, 0.0f, 0, true};
  for (std::size_t row = 0; row + 1 < s.rowStart.size(); ++row) {
    const float gap = row < levelGaps_.size() ? levelGaps_[row] : levelGap;
    for (std::size_t i = s.rowStart[row]; i < s.rowStart[row + 1]; ++i) {
      const std::uint32_t first = firstChild[i], end = firstChild[i + 1];
      if (first == end) continue;
      const NodeBox& box = s.boxes[i];
      const RectangularItem::Point at = s.positions[i];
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
        s.positions[c] = position;
        const float thickness = s.thickness[c];
        const std::uint32_t subtree = preorder[c];
        preorder[c] = next;
        s.placed[next] = {s.nodes[c],
                          s.links[c],
                          position,
                          linkStart + thickness * 0.5f - centre,
                          static_cast<std::uint32_t>(row + 1),
                          c + 1 == s.rowStart[row + 2]};
        next += subtree;
        linkStart += thickness;
      }
    }
  }
}

void DecisionTreeArrangement::moveNodes(TreeNodeItem& top) {
  // In preorder, every parent before its children: each node moved, so that the moves
  // arrive in that order, with the start of the link into it; and the neighbours on each
  // row, which preorder meets from left to right.
  auto& s = *scratch_;
  auto& lastOnRow = s.lastOnRow;
  const std::size_t count = s.placed.size();
  top.setPosition(0.0f, 0.0f);
  lastOnRow.clear();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 2 * STAGE_AHEAD < count) {
      const PlacedNode& later = s.placed[k + 2 * STAGE_AHEAD];
      prefetchMove(later.node);
      if (later.link) prefetchLineToWrite(bytes(later.link) + sizeof(LinkItem) - 1);
    }
    // The node that will precede the one a step on in its row, most likely.
    if (k + STAGE_AHEAD < count && s.placed[k + STAGE_AHEAD].depth < lastOnRow.size()) {
      if (const TreeNodeItem* previous = lastOnRow[s.placed[k + STAGE_AHEAD].depth]) {
        prefetchLine(previous);
        prefetchSlotToWrite(previous->rightNeighbour);
      }
    }
    const PlacedNode& placed = s.placed[k];
    TreeNodeItem* node = placed.node;
    if (k > 0) {
      node->setPosition(placed.position.x, placed.position.y);
      if (placed.link) placed.link->setStartOffset(placed.linkStart);
    }

    // Entries of an earlier stamp count as none: the run replaces them, or drops those
    // it has nothing for. Entries of this stamp are only replaced.
    const bool stale = node->neighbourStamp != neighbourStamp_;
    node->neighbourStamp = neighbourStamp_;
    const std::size_t depth = placed.depth;
    if (depth >= lastOnRow.size()) lastOnRow.resize(depth + 1, nullptr);
    TreeNodeItem*& previous = lastOnRow[depth];
    if (previous != nullptr) {
      point(previous->rightNeighbour, node);
      point(node->leftNeighbour, previous);
    } else if (stale) {
      point(node->leftNeighbour, nullptr);
    }
    // Nothing follows the last node of a row, so its right entry is settled now.
    if (placed.endsRow && stale) point(node->rightNeighbour, nullptr);
    previous = node;
  }
}

}  // namespace kro
