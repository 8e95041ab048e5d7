#include <algorithm>
#include <cmath>

#include "linvora/layout/Arrangement.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

namespace {

// One side of a subtree's outline: per row below the subtree's top, the extreme
// horizontal extent relative to the subtree root's centre. Rows are stored deepest first
// with one shift added to all of them, so that moving a whole outline, or putting a new
// row on top, costs O(1), and merging two outlines costs the shorter of them.
struct Contour {
  std::vector<double> rows;  // deepest first
  double shift = 0.0;

  std::size_t size() const { return rows.size(); }
  double at(std::size_t k) const { return rows[rows.size() - 1 - k] + shift; }
  void set(std::size_t k, double value) { rows[rows.size() - 1 - k] = value - shift; }
  void pushTop(double value) { rows.push_back(value - shift); }
};

// The nodes of one run in preorder, with what the passes keep per node.
struct Visit {
  TreeNodeItem* node;
  std::size_t parent;  // index in the visit order; the root has none
  int depth;
  RectangularItem::Point size, boundsOffset;  // read once
  RectangularItem::Point position{0.0f, 0.0f};  // as the run placed the node
  double offset = 0.0;  // from the parent's centre to the node's centre
  float childrenTop = 0.0f;  // the largest y of the bounds of the node's children
  Contour left, right;
};

constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

}  // namespace

void DecisionTreeArrangement::reset(const std::shared_ptr<ItemCollection>&) {
  for (const auto& held : withNeighbours_) {
    if (const auto node = std::static_pointer_cast<TreeNodeItem>(held.lock())) {
      node->leftNeighbour.reset();
      node->rightNeighbour.reset();
    }
  }
  withNeighbours_.clear();
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getLeftNeighbour(const std::shared_ptr<TreeNodeItem>& node) const {
  return node ? std::static_pointer_cast<TreeNodeItem>(node->leftNeighbour.lock()) : nullptr;
}

std::shared_ptr<TreeNodeItem> DecisionTreeArrangement::getRightNeighbour(const std::shared_ptr<TreeNodeItem>& node) const {
  return node ? std::static_pointer_cast<TreeNodeItem>(node->rightNeighbour.lock()) : nullptr;
}

bool DecisionTreeArrangement::arrange(bool) {
  levelGaps_.clear();
  const auto host = host_.lock();
  const auto top = root.lock();
  if (!host || !top) return true;
  const int treeDepth = host->getTreeDepth();
  levelGaps_.assign(static_cast<std::size_t>(std::max(treeDepth + 1, 0)), levelGap);
  const int lastRow = depthLimit >= 1 ? depthLimit - 1 : treeDepth;

  // The nodes to lay out, in preorder (children in their stored order), and the tallest
  // node of each row.
  std::vector<Visit> visits;
  std::vector<float> rowHeights;
  std::vector<std::pair<TreeNodeItem*, std::size_t>> stack{{top.get(), NO_PARENT}};
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    const int depth = parent == NO_PARENT ? 0 : visits[parent].depth + 1;
    node->layoutIndex = visits.size();
    visits.push_back({node, parent, depth, node->getSize(), node->getBoundsOffset(), {0.0f, 0.0f}, 0.0, 0.0f, {}, {}});
    const float height = visits.back().size.y;
    if (static_cast<std::size_t>(depth) >= rowHeights.size()) rowHeights.resize(static_cast<std::size_t>(depth) + 1, height);
    rowHeights[static_cast<std::size_t>(depth)] = std::max(rowHeights[static_cast<std::size_t>(depth)], height);
    if (depth >= lastRow) continue;
    const auto& children = node->getChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.emplace_back(child->get(), node->layoutIndex);
  }
  const auto laysOutChildren = [&](const Visit& visit) { return visit.depth < lastRow && !visit.node->getChildren().empty(); };

  // Pass 1, outlines: every node after all of its descendants.
  for (std::size_t i = visits.size(); i-- > 0;) {
    Visit& visit = visits[i];
    const double halfWidth = visit.size.x * 0.5;
    const auto spare = [this] {
      if (spareRows_.empty()) return std::vector<double>{};
      auto rows = std::move(spareRows_.back());
      spareRows_.pop_back();
      rows.clear();
      return rows;
    };
    const auto keep = [this](Contour& contour) {
      if (contour.rows.capacity() > 0) spareRows_.push_back(std::move(contour.rows));
      contour = Contour{};
    };
    Contour left, right;
    if (laysOutChildren(visit)) {
      const auto& children = visit.node->getChildren();
      Visit& first = visits[children.front()->layoutIndex];
      left = std::move(first.left);
      right = std::move(first.right);
      for (std::size_t c = 1; c < children.size(); ++c) {
        Visit& child = visits[children[c]->layoutIndex];
        Contour& childLeft = child.left;
        Contour& childRight = child.right;
        const std::size_t shared = std::min(childLeft.size(), right.size());
        double separation = 0.0;
        for (std::size_t k = 0; k < shared; ++k) separation = std::max(separation, right.at(k) - childLeft.at(k));
        separation += siblingGap;
        child.offset = separation;
        // The right outline is the child's on every row it has; the left one stays ours
        // on every row we have. Whichever is longer is kept, the shorter written into it.
        if (childRight.size() >= right.size()) {
          childRight.shift += separation;
          keep(right);
          right = std::move(childRight);
        } else {
          for (std::size_t k = 0; k < childRight.size(); ++k) right.set(k, separation + childRight.at(k));
        }
        if (childLeft.size() > left.size()) {
          childLeft.shift += separation;
          for (std::size_t k = 0; k < left.size(); ++k) childLeft.set(k, left.at(k));
          keep(left);
          left = std::move(childLeft);
        }
        keep(childLeft);
        keep(childRight);
      }
      const double centring = -0.5 * visits[children.back()->layoutIndex].offset;
      for (const auto& child : children) visits[child->layoutIndex].offset += centring;
      left.shift += centring;
      right.shift += centring;
    } else {
      left.rows = spare();
      right.rows = spare();
    }
    left.pushTop(-halfWidth);
    right.pushTop(halfWidth);
    const auto depth = static_cast<std::size_t>(visit.depth);
    if (curvedLinks && depth < levelGaps_.size() && left.size() >= 2) {
      levelGaps_[depth] = std::max(levelGaps_[depth], static_cast<float>((right.at(1) - left.at(1)) * 0.5));
    }
    visit.left = std::move(left);
    visit.right = std::move(right);
  }
  visits.front().left = Contour{};
  visits.front().right = Contour{};
  spareRows_.clear();

  // Pass 2, positions, in preorder: each node is placed right after its parent's
  // earlier children and their subtrees, so that the moves arrive in that order.
  top->setPosition(0.0f, 0.0f);
  for (Visit& visit : visits) {
    if (visit.parent != NO_PARENT) {
      const Visit& parent = visits[visit.parent];
      const double px = parent.position.x;
      visit.position = {static_cast<float>(px + visit.offset - visit.size.x * 0.5 - visit.boundsOffset.x),
                        parent.childrenTop - visit.size.y - visit.boundsOffset.y};
      visit.node->setPosition(visit.position.x, visit.position.y);
    }
    if (!laysOutChildren(visit)) continue;
    const auto depth = static_cast<std::size_t>(visit.depth);
    const float boundsTop = visit.position.y + visit.boundsOffset.y + visit.size.y;
    const float gap = depth < levelGaps_.size() ? levelGaps_[depth] : levelGap;
    visit.childrenTop = boundsTop - rowHeights[depth] - gap;
  }

  // Passes 3 and 4 in one walk, every parent before its children: the starts of the
  // parent's links side by side centred on it, and the neighbours on each row, which
  // preorder meets from left to right.
  std::vector<float> thickness;
  std::vector<std::shared_ptr<LinkItem>> links;
  std::vector<TreeNodeItem*> lastOnRow;
  for (const Visit& visit : visits) {
    const auto depth = static_cast<std::size_t>(visit.depth);
    if (depth >= lastOnRow.size()) lastOnRow.resize(depth + 1, nullptr);
    if (TreeNodeItem* previous = lastOnRow[depth]) {
      if (previous->rightNeighbour.expired() && previous->leftNeighbour.expired()) withNeighbours_.push_back(previous->weak_from_this());
      if (visit.node->rightNeighbour.expired() && visit.node->leftNeighbour.expired()) withNeighbours_.push_back(visit.node->weak_from_this());
      previous->rightNeighbour = visit.node->weak_from_this();
      visit.node->leftNeighbour = previous->weak_from_this();
    }
    lastOnRow[depth] = visit.node;
    if (!laysOutChildren(visit)) continue;

    links.clear();
    thickness.clear();
    float total = 0.0f;
    for (const auto& node : visit.node->getChildren()) {
      auto link = NodeLinkDiagramRenderer::findLinkBetween(*visit.node, *node);
      const float t = link ? host->getLinkThickness(link) : 0.0f;
      links.push_back(std::move(link));
      thickness.push_back(t);
      total += t;
    }
    const float centre = visit.position.x + visit.boundsOffset.x + visit.size.x * 0.5f;
    float x = centre - total * 0.5f;
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (links[i]) links[i]->setStartOffset(x + thickness[i] * 0.5f - centre);
      x += thickness[i];
    }
  }
  return true;
}

}  // namespace kro
