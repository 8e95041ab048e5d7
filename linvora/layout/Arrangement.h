#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "linvora/Export.h"
#include "linvora/items/Items.h"

namespace kro {

/// A layout strategy that a renderer runs over its items when its layout is dirty.
class LINVORA_EXPORT Arrangement {
public:
  virtual ~Arrangement() = default;
  virtual void reset(const std::shared_ptr<ItemCollection>& items) = 0;
  virtual bool arrange(bool flag) = 0;
};

/// What the decision-tree arrangement needs of its renderer.
class LINVORA_EXPORT TreeLayoutHost {
public:
  virtual ~TreeLayoutHost() = default;
  /// The greatest depth of a tree node (root 0); -1 before it is known.
  virtual int getTreeDepth() const = 0;
  /// The thickness the renderer draws a link with.
  virtual float getLinkThickness(const std::shared_ptr<LinkItem>& link) = 0;
};

/// Lays out the displayed part of a decision tree: every node on the row of its depth,
/// subtrees side by side as tight as their outlines allow with `siblingGap` between them,
/// each parent centred over its first and last child, the gap below a row widened for
/// curved links, the starts of a node's links side by side along it, and each node's
/// neighbours on its row recorded. Nodes are moved through `setPosition` in preorder
/// (the root, then each child followed by its own subtree), one move event each.
///
/// Runs in time and memory linear in the nodes laid out, on every tree shape: each
/// subtree's outline is kept deepest row first with one shift for all its entries, and
/// two outlines merge at the cost of the shorter one; the outlines of each side share one
/// buffer of a row per node, laid out in advance from the subtrees' heights. The nodes
/// are gathered breadth first, and each item is read as it is reached, once, into arrays
/// of that order, so that every later pass works on the arrays; the items are moved in
/// preorder. No pass recurses.
///
/// The neighbours live in the arrangement's own table, one slot a node, which each node
/// laid out names with the arrangement's stamp of the time; `reset` takes a new stamp,
/// so that forgetting them all costs nothing. A neighbour is answered only while it
/// lives: a node that goes takes its address out of the table.
///
/// Holds its host weakly; keeps the buffers of a run for the next, sized to the largest
/// tree it laid out. Main thread only, like the items it lays out.
class LINVORA_EXPORT DecisionTreeArrangement : public Arrangement {
public:
  explicit DecisionTreeArrangement(const std::shared_ptr<TreeLayoutHost>& host);
  DecisionTreeArrangement(DecisionTreeArrangement&&) noexcept;
  ~DecisionTreeArrangement() override;

  /// Forgets every neighbour.
  void reset(const std::shared_ptr<ItemCollection>& items) override;
  /// Lays out from `root` (nothing without host or root, but `levelGaps` emptied);
  /// answers true.
  bool arrange(bool flag) override;

  /// The node's neighbours on its row as recorded since the last `reset`, by the last of
  /// this arrangement's runs that laid the node out, also when another arrangement laid it
  /// out since; none for a node no such run laid out, or one that went.
  std::shared_ptr<TreeNodeItem> getLeftNeighbour(const std::shared_ptr<TreeNodeItem>& node) const;
  std::shared_ptr<TreeNodeItem> getRightNeighbour(const std::shared_ptr<TreeNodeItem>& node) const;
  /// Per row, the vertical gap below it, as the last run computed.
  const std::vector<float>& getLevelGaps() const { return levelGaps_; }

  std::weak_ptr<TreeNodeItem> root;
  int depthLimit = -1;  // rows to lay out; 0 or less: all
  float siblingGap = 50.0f;
  float levelGap = 150.0f;
  bool curvedLinks = false;

private:
  struct Scratch;
  struct Neighbours;
  // The passes of a run, over its scratch: the nodes to lay out, breadth first, with
  // their boxes, row heights and links, and their neighbours; every subtree's outline,
  // bottom up, with the offsets between siblings and the row gaps; then positions and
  // link starts, top down; then the moves, in preorder.
  void gatherNodes(TreeNodeItem& top, int lastRow, TreeLayoutHost& host);
  void keepNeighboursOfEarlierRuns();
  void buildOutlines();
  void placeNodes();
  void moveNodes(TreeNodeItem& top);
  std::shared_ptr<TreeNodeItem> neighbourOf(const TreeNodeItem* node, bool right) const;

  std::weak_ptr<TreeLayoutHost> host_;
  std::vector<float> levelGaps_;
  std::unique_ptr<Scratch> scratch_;
  // Apart from the scratch, so that a node that goes finds it where it was made.
  std::unique_ptr<Neighbours> neighbours_;
};

}  // namespace kro
