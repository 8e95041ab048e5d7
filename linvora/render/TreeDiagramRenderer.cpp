#include "linvora/render/TreeDiagramRenderer.h"

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"

namespace kro {

std::shared_ptr<TreeDiagramRenderer> TreeDiagramRenderer::create() {
  std::shared_ptr<TreeDiagramRenderer> renderer(new TreeDiagramRenderer());
  renderer->initialize();
  return renderer;
}

void TreeDiagramRenderer::initialize() {
  NodeLinkDiagramRenderer::initialize();
  ItemArena* arena = &getItemManager()->getItemArena();
  getItemManager()->registerItemFactory(NodeLinkDiagramItemType::NODE,
                                        [arena] { return TreeNodeItem::create(*arena); });
}

void TreeDiagramRenderer::setDisplayRoot(const std::shared_ptr<TreeNodeItem>& node) {
  chooseDisplayRoot(node);
  invalidateDisplayRoot();
}

void TreeDiagramRenderer::chooseDisplayRoot(std::shared_ptr<TreeNodeItem> node) {
  displayRoot_ = std::move(node);
  displayRootIsTreeRoot_ = false;
}

void TreeDiagramRenderer::invalidateDisplayRoot() {
  displayRootDirty_ = true;
  invalidateProperties();
}

void TreeDiagramRenderer::invalidateTreeDepth() {
  treeDepthDirty_ = true;
  invalidateProperties();
}

void TreeDiagramRenderer::commitDataSource() {
  NodeLinkDiagramRenderer::commitDataSource();
  // Held until compared, so that no new node takes the old root's address meanwhile.
  const auto oldRoot = treeRoot_;
  findTreeRoot();
  // Rows that only moved may bring another tree of a forest to the first row: the tree
  // drawn is then another, which was never laid out from its root, though no item came,
  // went or changed parent.
  if (treeRoot_ != oldRoot && treeRoot_) invalidateArrangement();
  invalidateDisplayRoot();
  invalidateTreeDepth();
}

void TreeDiagramRenderer::findTreeRoot() {
  // The root is the top of the first row's node, at every commit: a root kept from the
  // last commit may now stand apart from the tree the rows begin with, or have gained a
  // parent, and the tree drawn must not depend on what the rows were before.
  treeRoot_.reset();
  const auto& manager = getItemManager();
  for (const auto& item : manager->getItemsByObservation()) {
    // A row's item that a removal at once took out stays named by its row until the next
    // commit: a node with an id is skipped once the manager no longer holds it under that
    // id. A node without one is never held by id: the search takes it as it is.
    auto node = std::dynamic_pointer_cast<TreeNodeItem>(item);
    if (!node) continue;
    const vorn::Text& id = node->getId();
    if (id && !id->empty() && !manager->containsItem(node)) continue;
    treeRoot_ = node->getRoot();
    return;
  }
}

bool TreeDiagramRenderer::updateItems() {
  treeChanged_ = false;
  // Every node with a parent takes a link into it, which the passes make after the rows
  // have their items: the collection, the queue and the list of unnamed items take room
  // for those links too, before the first row, so that none of them grows while it fills.
  if (const auto& source = getDataSource(); source && getVariable(NodeLinkDiagramRoleNames::PARENT_ID)) {
    const std::size_t rows = source->getObservationCount();
    getItemManager()->reserveForCommit(rows, 2 * rows);
  }
  const bool changed = updateItemsCaching(passes_);
  // Only once the items that the rows no longer name are gone: a chain of parents that
  // runs through one of them is no cycle of these rows. The links of the cuts leave in
  // one pass.
  getItemManager()->beginRemovalBatch();
  cutParentCycles();
  getItemManager()->endRemovalBatch();
  return changed || treeChanged_;
}

const Variable* TreeDiagramRenderer::parentColumnOf(const VariableTable& variables) {
  // Within a commit, the passes read one table for every item: its parent column is
  // looked up once, not once per node.
  if (passes_.within && passes_.table == &variables) return passes_.parentColumn;
  const auto found = variables.find(NodeLinkDiagramRoleNames::PARENT_ID);
  const Variable* column = found == variables.end() ? nullptr : found->second.get();
  if (passes_.within) passes_.table = &variables, passes_.parentColumn = column;
  return column;
}

void TreeDiagramRenderer::updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) {
  NodeLinkDiagramRenderer::updateItemSecondPass(item, variables);
  if (!item->isTreeNode() || item->getObservationIndex() < 0) return;
  const auto node = std::static_pointer_cast<TreeNodeItem>(item);
  const Variable* parentColumn = parentColumnOf(variables);
  if (parentColumn == nullptr) return;
  const auto row = static_cast<std::size_t>(node->getObservationIndex());
  // The nodes pass in row order: the parent id a few rows on is fetched now, so that its
  // lookup finds its slot in the cache.
  constexpr std::size_t PARENT_LOOKAHEAD = 8;
  const auto& manager = getItemManager();
  manager->prefetchItemById(parentColumn->getStringValue(row + PARENT_LOOKAHEAD));
  auto named = manager->getItemById(parentColumn->getStringValue(row));
  const auto newParent =
      named && named->isTreeNode() ? std::static_pointer_cast<TreeNodeItem>(std::move(named)) : nullptr;
  // By address: a count on every node's parent would cost a million of them.
  const TreeNodeItem* oldParent = node->parentAddress();
  std::shared_ptr<LinkItem> link;
  if (newParent.get() != oldParent) {
    // Many children may leave one parent in this pass; it lets go of them all at once.
    if (oldParent != nullptr)
      parentsLeft_.insert(node->setParentLeavingLater(newParent));
    else
      node->setParent(newParent);
    treeChanged_ = true;
    if (oldParent == nullptr) {
      link = createLinkBetween(newParent, node);
    } else if (!newParent) {
      if (auto incoming = node->getIncomingLink()) getItemManager()->removeItem(incoming, true);
    } else if ((link = node->getIncomingLink())) {
      link->setFromPort(newParent->getOutputPort());
    } else {
      link = createLinkBetween(newParent, node);
    }
  } else if (!(link = node->getIncomingLink()) && newParent) {
    // The link into a node that keeps its parent went since the last commit (a host
    // removed it): the row names the parent still, so the node takes a new link.
    link = createLinkBetween(newParent, node);
  }
  if (!link) return;
  // A kept link draws with the model of the moment, as its node does.
  link->setModel(node->getModel());
  getItemManager()->addItem(link, true);
}

void TreeDiagramRenderer::afterItemPasses() {
  for (const auto& parent : parentsLeft_) parent->dropChildrenThatLeft();
  parentsLeft_.clear();
  restoreChildOrder();
}

void TreeDiagramRenderer::restoreChildOrder() {
  // Children are placed in row order as they join a parent; a child that keeps its parent
  // while the rows move keeps its place, so once any kept item changed rows, every parent
  // puts its children back in row order, as a renderer made afresh for these rows has them.
  if (!keptItemsChangedRows()) return;
  for (const auto& item : getItemManager()->getItemCollection()->getItems()) {
    if (item->isTreeNode() && static_cast<TreeNodeItem&>(*item).restoreChildOrder()) treeChanged_ = true;
  }
}

void TreeDiagramRenderer::cutParentCycles() {
  // Each node is walked up its parents once: a walk that meets a node of its own path
  // has found a cycle, which is cut at its node of the lowest row; one that meets a node
  // an earlier walk finished stops there.
  // The marks live on the nodes under a fresh pair of values, so no node is reset first,
  // except once the values run out: then every node a walk can reach (the items and
  // their chains of parents) takes 1, which no walk uses, and the values start again.
  if (cycleWalk_ > std::numeric_limits<std::uint32_t>::max() - 3) {
    for (const auto& item : getItemManager()->getItemCollection()->getItems()) {
      if (!item->isTreeNode()) continue;
      for (auto* node = static_cast<TreeNodeItem*>(item.get()); node != nullptr && node->cycleMark != 1;
           node = node->parentAddress())
        node->cycleMark = 1;
    }
    cycleWalk_ = 0;
  }
  cycleWalk_ += 2;
  const std::uint32_t onPath = cycleWalk_, done = cycleWalk_ + 1;
  const auto unseen = [&](const TreeNodeItem* node) { return node->cycleMark != onPath && node->cycleMark != done; };
  std::vector<TreeNodeItem*> path;
  for (const auto& item : getItemManager()->getItemCollection()->getItems()) {
    if (!item->isTreeNode()) continue;
    auto* start = static_cast<TreeNodeItem*>(item.get());
    if (!unseen(start)) continue;
    path.clear();
    TreeNodeItem* node = start;
    while (node != nullptr && unseen(node)) {
      node->cycleMark = onPath;
      path.push_back(node);
      node = node->parentAddress();
    }
    if (node != nullptr && node->cycleMark == onPath) {
      TreeNodeItem* lowest = node;
      for (TreeNodeItem* member = node->parentAddress(); member != node; member = member->parentAddress()) {
        if (member->getObservationIndex() < lowest->getObservationIndex()) lowest = member;
      }
      const auto cut = std::static_pointer_cast<TreeNodeItem>(lowest->shared_from_this());
      cut->setParent(nullptr);
      if (auto incoming = cut->getIncomingLink()) getItemManager()->removeItem(incoming, true);
      treeChanged_ = true;
    }
    for (TreeNodeItem* member : path) member->cycleMark = done;
  }
}

void TreeDiagramRenderer::onItemsRemoved(const std::unordered_set<ItemPtr>& removed) {
  // A removed node leaves its parent with the link from it, and its children lose it
  // with the links from it.
  // Siblings removed together leave their parent in one pass and the links go in one
  // removal, so that a node of many children costs no more than their number.
  std::vector<std::shared_ptr<TreeNodeItem>> nodes;
  std::unordered_set<std::shared_ptr<TreeNodeItem>> parents;
  for (const auto& item : removed) {
    if (!item->isTreeNode()) continue;
    auto node = std::static_pointer_cast<TreeNodeItem>(item);
    node->removing = true;
    if (auto parent = node->getParent()) parents.insert(std::move(parent));
    nodes.push_back(std::move(node));
  }
  for (const auto& parent : parents) parent->removeMarkedChildren();
  std::vector<ItemPtr> links;
  bool windowLost = false;
  for (const auto& node : nodes) {
    node->removing = false;
    // The link into the node ends nowhere once the node is gone; a commit prunes it with
    // the node, a removal at once takes it here.
    if (auto incoming = node->getIncomingLink()) links.push_back(std::move(incoming));
    for (const auto& child : node->releaseChildren()) {
      if (auto incoming = child->getIncomingLink(); incoming && incoming->getFromNode() == node) {
        links.push_back(std::move(incoming));
      }
    }
    if (treeRoot_ == node || displayRoot_ == node) windowLost = true;
    if (treeRoot_ == node) treeRoot_.reset();
    if (displayRoot_ == node) displayRoot_.reset();
  }
  getItemManager()->removeItemsNow(links);
  // The window hung from the root that went: the next layout finds the tree and its
  // display root again and draws their window, as after a commit without the node.
  if (windowLost) {
    treeRootLost_ = true;
    invalidateDisplayRoot();
    invalidateTreeDepth();
    invalidateArrangement();
    requestDisplayListRebuild();
  }
}

void TreeDiagramRenderer::commitLayout() {
  if (treeRootLost_) {
    if (!treeRoot_) findTreeRoot();
    treeRootLost_ = false;
  }
  if (displayRootDirty_) {
    updateDisplayRoot();
    displayRootDirty_ = false;
  }
  if (treeDepthDirty_) {
    computeTreeDepth();
    treeDepthDirty_ = false;
  }
  NodeLinkDiagramRenderer::commitLayout();
}

void TreeDiagramRenderer::updateDisplayRoot() {
  // A display root that only stood for the tree root goes with it when a new top takes
  // the tree, or the new top and its other subtrees would stay hidden.
  if (displayRoot_ && !displayRootIsTreeRoot_ && getItemManager()->containsItem(displayRoot_)) return;
  displayRoot_ = treeRoot_;
  displayRootIsTreeRoot_ = true;
}

void TreeDiagramRenderer::computeTreeDepth() {
  treeDepth_ = -1;
  applyDisplayWindow();
}

void TreeDiagramRenderer::applyDisplayWindow() {
  if (!treeRoot_) return;
  walkDisplayWindow(treeRoot_, true);
  // A display root in another tree of a forest shows the window of its own tree.
  std::shared_ptr<TreeNodeItem> displayTop = displayRoot_ ? displayRoot_->getRoot() : nullptr;
  if (displayTop == treeRoot_) displayTop.reset();
  if (displayTop) walkDisplayWindow(displayTop, true);
  // The other trees lie outside the window and no layout places them: hidden, with their
  // depths left as they were.
  for (const ItemPtr& item : getItemManager()->getItemCollection()->getItems()) {
    if (!item->isTreeNode() || item == treeRoot_ || item == displayTop) continue;
    if (static_cast<const TreeNodeItem&>(*item).parentAddress() == nullptr) {
      walkDisplayWindow(std::static_pointer_cast<TreeNodeItem>(item), false);
    }
  }
}

void TreeDiagramRenderer::walkDisplayWindow(const std::shared_ptr<TreeNodeItem>& top, bool inWindow) {
  const int limit = getDisplayDepth();
  const auto& manager = getItemManager();
  // (node, depth, depth below the display root or -1 above it), walked with a stack of
  // the handles the parents hold, which the walk leaves as they are: no count changes.
  struct Step {
    const std::shared_ptr<TreeNodeItem>* node;
    int depth, relative;
  };
  std::vector<Step> stack{{&top, 0, -1}};
  while (!stack.empty()) {
    auto [held, depth, relative] = stack.back();
    stack.pop_back();
    const std::shared_ptr<TreeNodeItem>& node = *held;
    if (inWindow) {
      node->setDepth(depth);
      treeDepth_ = std::max(treeDepth_, depth);
      if (node == displayRoot_) relative = 0;
    }
    const bool shown = relative >= 0 && (limit < 1 || relative < limit);
    // The manager marks the items of its own collection alone, which is what every item
    // of a commit is in: each is asked whether it is there rather than for a handle.
    const auto& collection = manager->getItemCollection();
    const ItemPtr& item = node;
    if (item->isInCollection(collection)) {
      if (shown) {
        manager->attachItemToCollection(item, collection);
      } else {
        manager->detachItemFromCollection(item, collection);
      }
    }
    for (const auto& link : node->getIncomingLinks()) {
      if (!link->isInCollection(collection)) continue;
      if (shown && relative > 0) {
        manager->attachItemToCollection(link, collection);
      } else {
        manager->detachItemFromCollection(link, collection);
      }
    }
    const auto& children = node->getChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      stack.push_back({&*child, depth + 1, relative >= 0 ? relative + 1 : -1});
    }
  }
}

bool TreeDiagramRenderer::isDisplayingPartialTree() {
  if (displayRoot_ && displayRoot_ != treeRoot_) return true;
  const int depth = getDisplayDepth();
  return depth > 0 && depth <= treeDepth_;
}

}  // namespace kro
