#pragma once

#include <memory>
#include <unordered_set>

#include "linvora/Export.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

/// Draws a tree diagram: every row a tree node, the tree given by each row's parent id.
/// It makes the parent-to-child links itself, finds the root, computes depths, and shows
/// a window of the tree: the subtree of the display root down to the display depth.
/// Each node's children stand in the order of their rows after every commit, also one
/// that moves rows under a parent they keep.
///
/// Parent values that form a cycle are cut once the item passes are done and the items
/// that the rows no longer name are gone, each cycle at its node of the lowest row, as if
/// that node's parent named no item. Main thread only.
class LINVORA_EXPORT TreeDiagramRenderer : public NodeLinkDiagramRenderer, public TreeLayoutHost {
public:
  static std::shared_ptr<TreeDiagramRenderer> create();

  /// The node drawn as the root, kept while the item manager holds it. A decision tree
  /// takes its model's `displayRoot` in its place at the next layout.
  void setDisplayRoot(const std::shared_ptr<TreeNodeItem>& node);
  void invalidateDisplayRoot();
  void invalidateTreeDepth();
  const std::shared_ptr<TreeNodeItem>& getTreeRoot() const { return treeRoot_; }
  const std::shared_ptr<TreeNodeItem>& getDisplayRoot() const { return displayRoot_; }
  int getTreeDepth() const override { return treeDepth_; }
  float getLinkThickness(const std::shared_ptr<LinkItem>&) override { return 1.0f; }

  bool isPartialDisplay() override { return isDisplayingPartialTree(); }
  virtual bool isDisplayingPartialTree();
  /// Levels shown, the display root's the first; below 1 (-1 here) all.
  virtual int getDisplayDepth() { return -1; }

protected:
  TreeDiagramRenderer() = default;
  void initialize() override;
  void commitDataSource() override;
  bool updateItems() override;
  void afterItemPasses() override;
  void commitLayout() override;
  void updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) override;
  void onItemsRemoved(const std::unordered_set<ItemPtr>& removed) override;
  virtual void computeTreeDepth();
  /// Keeps a chosen display root while the item manager holds it; otherwise, and while no
  /// root was chosen, the display root is the tree root, and follows it when the tree
  /// gains a new top.
  virtual void updateDisplayRoot();
  /// A subclass's choice of display root, kept as `setDisplayRoot` keeps one; none leaves
  /// the display at the tree root.
  void chooseDisplayRoot(std::shared_ptr<TreeNodeItem> node);

  std::shared_ptr<TreeNodeItem> displayRoot_;

private:
  void findTreeRoot();
  void applyDisplayWindow();
  /// Shows or hides the nodes below `top`, and the links into them, by the display
  /// window; `inWindow` false hides them all and leaves their depths as they are.
  void walkDisplayWindow(const std::shared_ptr<TreeNodeItem>& top, bool inWindow);
  void restoreChildOrder();
  void cutParentCycles();

  /// The parent column of the passes' table of columns.
  const Variable* parentColumnOf(const VariableTable& variables);

  bool treeChanged_ = false;
  // A removal at once took the tree root or the display root: the next layout looks for
  // the tree root again, which otherwise only a commit does.
  bool treeRootLost_ = false;
  // While a commit runs its item passes: the table of columns they read and its parent
  // column, once looked up.
  struct Passes {
    bool within = false;
    const VariableTable* table = nullptr;
    const Variable* parentColumn = nullptr;
  } passes_;
  // The marks of the last walk of `cutParentCycles`: a node is on the walk's path while
  // its mark is this one, and done when it is one more.
  std::uint32_t cycleWalk_ = 0;
  // Parents that children left during the second pass, to let go of them after it.
  std::unordered_set<std::shared_ptr<TreeNodeItem>> parentsLeft_;
  std::shared_ptr<TreeNodeItem> treeRoot_;
  bool treeDepthDirty_ = false;
  bool displayRootDirty_ = false;
  // The display root was taken from the tree root rather than chosen.
  bool displayRootIsTreeRoot_ = false;
  int treeDepth_ = -1;
};

}  // namespace kro
