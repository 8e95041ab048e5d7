#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "linvora/layout/Arrangement.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

namespace {

// One side of a subtree's outline: per row below the subtree's top, the extreme
// horizontal extent relative to the subtree root's centre. Rows are stored deepest first
// with one shift added to all of them, so that moving a whole outline, or putting a new
// row on top, costs O(1), and merging two outlines costs the shorter of them. The rows
// live in one buffer of the run (below), so an outline is only a view into it.
struct Contour {
  double* rows = nullptr;  // deepest first
  std::uint32_t length = 0;
  double shift = 0.0;

  std::size_t size() const { return length; }
  double at(std::size_t k) const { return rows[length - 1 - k] + shift; }
  void set(std::size_t k, double value) { rows[length - 1 - k] = value - shift; }
  void pushTop(double value) { rows[length++] = value - shift; }
};

constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);

// The nodes of one run in preorder, with what the passes keep per node. Preorder puts a
// node's first child right after it; the others follow by `nextSibling`.
struct Visit {
  TreeNodeItem* node;
  std::uint32_t parent;  // index in the visit order; NONE for the root
  int depth;
  RectangularItem::Point size, boundsOffset;           // read once
  Port* output = nullptr;                              // the node's output port, where the links to its children start
  LinkItem* link = nullptr;                            // from the parent, when there is one
  float thickness = 0.0f;                              // of `link`
  float childThickness = 0.0f;                         // of the links to the children, summed in their order
  std::uint32_t nextSibling = NONE, lastChild = NONE;  // lastChild NONE: no child laid out
  double offset = 0.0;                                 // from the parent's centre to the node's, before centring
  RectangularItem::Point position{0.0f, 0.0f};         // as the run placed the node
  float childrenTop = 0.0f;                            // the largest y of the bounds of the node's children
  float centre = 0.0f, linkStart = 0.0f;               // of the node's bounds; where its next link starts
};

// Where each outline keeps its rows. An outline grows by one row per node up the path
// of children it inherits its rows from (for the left side the first tallest child, for
// the right the last, as the merge keeps them); each such path owns one stretch of the
// buffer as long as its top node's outline, so the buffers hold one row per node.
//
// The plan reads the parents from a list of their own rather than from the visits, and
// writes each row before it is read and each outline once: on a wide tree the passes
// over a million nodes cost their memory traffic rather than their arithmetic.
struct Outlines {
  std::vector<std::uint32_t> height, leftHeir, rightHeir;
  std::vector<double> leftRows, rightRows;
  std::vector<Contour> left, right;
  // Per parent, what its children's offsets move by to centre it over its first and last
  // child; added as each child is placed, so that a node of a million children is not
  // walked twice.
  std::vector<double> centring;

  void plan(const std::vector<std::uint32_t>& parents) {
    const std::size_t count = parents.size();
    height.assign(count, 0);
    leftHeir.assign(count, NONE);
    rightHeir.assign(count, NONE);
    // Children come after their parent, later siblings after earlier ones: walking back,
    // a tie goes to the earlier child on the left and stays with the later on the right.
    for (std::size_t i = count; i-- > 1;) {
      const std::uint32_t p = parents[i];
      const std::uint32_t tall = height[i] + 1;
      if (tall >= height[p]) leftHeir[p] = static_cast<std::uint32_t>(i);
      if (tall > height[p]) rightHeir[p] = static_cast<std::uint32_t>(i);
      height[p] = std::max(height[p], tall);
    }
    leftRows.resize(count);
    rightRows.resize(count);
    left.resize(count);
    right.resize(count);
    centring.resize(count);
    std::size_t nextLeft = 0, nextRight = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t p = parents[i];
      if (p != NONE && leftHeir[p] == i) {
        left[i] = Contour{left[p].rows};
      } else {
        left[i] = Contour{leftRows.data() + nextLeft};
        nextLeft += height[i] + 1;
      }
      if (p != NONE && rightHeir[p] == i) {
        right[i] = Contour{right[p].rows};
      } else {
        right[i] = Contour{rightRows.data() + nextRight};
        nextRight += height[i] + 1;
      }
    }
  }
};

std::atomic<std::uint64_t> nextNeighbourStamp{1};

// Records `to` in the slot; one already there is left as it is, handle and all.
void point(TreeNodeItem::Neighbour& slot, TreeNodeItem* to) {
  if (slot.address == to && (to == nullptr || !slot.held.expired())) return;
  slot.held = to ? to->weak_from_this() : std::weak_ptr<NodeLinkDiagramItem>{};
  slot.address = to;
}

}  // namespace

struct DecisionTreeArrangement::Scratch {
  std::vector<Visit> visits;
  std::vector<std::uint32_t> parents;  // of the visits, in their order
  std::vector<float> rowHeights;
  // The laid-out parents whose children the walk has yet to finish, each with the next
  // child to visit: one entry per such ancestor, so a node of a million children costs
  // one entry, not a million.
  struct Pending {
    TreeNodeItem* node;
    std::uint32_t index;  // in the visit order
    std::uint32_t next;   // in the node's children
  };
  std::vector<Pending> stack;
  Outlines outlines;
  std::vector<std::pair<TreeNodeItem*, bool>> lastOnRow;  // and whether its entries were stale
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
  gatherNodes(*host, *top, lastRow);
  buildOutlines();
  placeNodes(*top);
  return true;
}

void DecisionTreeArrangement::gatherNodes(TreeLayoutHost& host, TreeNodeItem& top, int lastRow) {
  // The nodes to lay out, in preorder (children in their stored order), the tallest node
  // of each row, and each link from a laid-out parent with its thickness.
  auto& visits = scratch_->visits;
  auto& rowHeights = scratch_->rowHeights;
  auto& stack = scratch_->stack;
  auto& parents = scratch_->parents;
  visits.clear();
  parents.clear();
  rowHeights.clear();
  stack.clear();
  const auto reach = [&](TreeNodeItem* node, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(visits.size());
    const int depth = parent == NONE ? 0 : visits[parent].depth + 1;
    visits.push_back({node, parent, depth, node->getSize(), node->getBoundsOffset()});
    parents.push_back(parent);
    Visit& visit = visits.back();
    const float height = visit.size.y;
    if (static_cast<std::size_t>(depth) >= rowHeights.size())
      rowHeights.resize(static_cast<std::size_t>(depth) + 1, height);
    rowHeights[static_cast<std::size_t>(depth)] = std::max(rowHeights[static_cast<std::size_t>(depth)], height);
    if (parent != NONE) {
      Visit& up = visits[parent];
      if (up.lastChild != NONE) visits[up.lastChild].nextSibling = index;
      up.lastChild = index;
      const auto take = [&](const std::shared_ptr<LinkItem>& link) {
        if (!link) return;
        visit.link = link.get();
        visit.thickness = host.getLinkThickness(link);
        up.childThickness += visit.thickness;
      };
      // A tree node has one link coming in, which answers at once; anything else asks
      // the renderer's general search.
      const auto& input = node->getInputPort();
      if (input && input->getLinks().size() == 1) {
        const auto& link = input->getLinks().front();
        if (up.output != nullptr && link->getFromPort().get() == up.output) take(link);
      } else if (up.output != nullptr) {
        take(NodeLinkDiagramRenderer::findLinkBetween(*up.node, *node));
      }
    }
    if (depth >= lastRow || node->getChildren().empty()) return;
    visit.output = node->getOutputPort().get();
    stack.push_back({node, index, 0});
  };
  reach(&top, NONE);
  while (!stack.empty()) {
    auto& pending = stack.back();
    const auto& children = pending.node->getChildren();
    TreeNodeItem* child = children[pending.next].get();
    const std::uint32_t parent = pending.index;
    // A parent leaves the walk as its last child is reached, so a chain holds one entry.
    if (++pending.next == children.size()) stack.pop_back();
    reach(child, parent);
  }
}

void DecisionTreeArrangement::buildOutlines() {
  auto& visits = scratch_->visits;
  auto& outlines = scratch_->outlines;
  // Pass 1, outlines: every node after all of its descendants.
  outlines.plan(scratch_->parents);
  for (std::size_t i = visits.size(); i-- > 0;) {
    Visit& visit = visits[i];
    Contour& left = outlines.left[i];
    Contour& right = outlines.right[i];
    if (visit.lastChild != NONE) {
      const std::uint32_t first = static_cast<std::uint32_t>(i) + 1;
      left = outlines.left[first];
      right = outlines.right[first];
      for (std::uint32_t c = visits[first].nextSibling; c != NONE; c = visits[c].nextSibling) {
        Contour& childLeft = outlines.left[c];
        Contour& childRight = outlines.right[c];
        const std::size_t shared = std::min(childLeft.size(), right.size());
        double separation = 0.0;
        for (std::size_t k = 0; k < shared; ++k) separation = std::max(separation, right.at(k) - childLeft.at(k));
        separation += siblingGap;
        visits[c].offset = separation;
        // The right outline is the child's on every row it has; the left one stays ours
        // on every row we have. Whichever is longer is kept, the shorter written into it.
        if (childRight.size() >= right.size()) {
          childRight.shift += separation;
          right = childRight;
        } else {
          for (std::size_t k = 0; k < childRight.size(); ++k) right.set(k, separation + childRight.at(k));
        }
        if (childLeft.size() > left.size()) {
          childLeft.shift += separation;
          for (std::size_t k = 0; k < left.size(); ++k) childLeft.set(k, left.at(k));
          left = childLeft;
        }
      }
      const double centring = -0.5 * visits[visit.lastChild].offset;
      outlines.centring[i] = centring;
      left.shift += centring;
      right.shift += centring;
    }
    const double halfWidth = visit.size.x * 0.5;
    left.pushTop(-halfWidth);
    right.pushTop(halfWidth);
    const auto depth = static_cast<std::size_t>(visit.depth);
    if (curvedLinks && depth < levelGaps_.size() && left.size() >= 2) {
      levelGaps_[depth] = std::max(levelGaps_[depth], static_cast<float>((right.at(1) - left.at(1)) * 0.5));
    }
  }
}

void DecisionTreeArrangement::placeNodes(TreeNodeItem& top) {
  auto& visits = scratch_->visits;
  const auto& rowHeights = scratch_->rowHeights;
  auto& lastOnRow = scratch_->lastOnRow;
  const auto& centring = scratch_->outlines.centring;
  // Passes 2 to 4 in one walk in preorder, every parent before its children: each node
  // placed below its parent right after its parent's earlier children and their
  // subtrees, so that the moves arrive in that order; the start of the link into it,
  // side by side with its siblings' and the group centred on the parent; and the
  // neighbours on each row, which preorder meets from left to right.
  top.setPosition(0.0f, 0.0f);
  lastOnRow.clear();
  for (Visit& visit : visits) {
    if (visit.parent != NONE) {
      Visit& parent = visits[visit.parent];
      const double px = parent.position.x;
      const double offset = visit.offset + centring[visit.parent];
      visit.position = {static_cast<float>(px + offset - visit.size.x * 0.5 - visit.boundsOffset.x),
                        parent.childrenTop - visit.size.y - visit.boundsOffset.y};
      visit.node->setPosition(visit.position.x, visit.position.y);
      if (visit.link) visit.link->setStartOffset(parent.linkStart + visit.thickness * 0.5f - parent.centre);
      parent.linkStart += visit.thickness;
    }

    // Entries of an earlier stamp count as none: the run replaces them, or drops those
    // it has nothing for. Entries of this stamp are only replaced.
    TreeNodeItem* node = visit.node;
    const bool stale = node->neighbourStamp != neighbourStamp_;
    node->neighbourStamp = neighbourStamp_;
    const auto depth = static_cast<std::size_t>(visit.depth);
    if (depth >= lastOnRow.size()) lastOnRow.resize(depth + 1, {nullptr, false});
    auto& [previous, previousStale] = lastOnRow[depth];
    if (previous != nullptr) {
      point(previous->rightNeighbour, node);
      point(node->leftNeighbour, previous);
    } else if (stale) {
      point(node->leftNeighbour, nullptr);
    }
    lastOnRow[depth] = {node, stale};

    if (visit.lastChild == NONE) continue;
    const float boundsTop = visit.position.y + visit.boundsOffset.y + visit.size.y;
    const float gap = depth < levelGaps_.size() ? levelGaps_[depth] : levelGap;
    visit.childrenTop = boundsTop - rowHeights[depth] - gap;
    visit.centre = visit.position.x + visit.boundsOffset.x + visit.size.x * 0.5f;
    visit.linkStart = visit.centre - visit.childThickness * 0.5f;
  }
  for (const auto& [last, stale] : lastOnRow) {
    if (stale) point(last->rightNeighbour, nullptr);
  }
}

}  // namespace kro
