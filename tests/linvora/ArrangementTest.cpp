// The decision-tree arrangement: the cases that pin its geometry, its properties on
// random trees, and a differential test against a direct, slow transcription of the
// layout's description, kept here as the oracle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "TreeFixtures.h"
#include "TreeShapes.h"
#include "support/SmallStack.h"

namespace {

using kro::DecisionTreeArrangement;
using kro::TreeNodeItem;
using testing_support::ItemTree;

/// The layout as its description reads: contours as plain vectors indexed from the
/// node's own row down, each pass a recursion. Deliberately slow (quadratic on chains)
/// and kept free of every trick of the real one.
struct Oracle {
  float siblingGap = 50.0f, levelGap = 150.0f;
  bool curvedLinks = false;
  int lastRow = 0;
  std::map<const TreeNodeItem*, double> offsets;
  std::map<const TreeNodeItem*, std::vector<double>> lefts, rights;
  std::vector<float> rowHeights, levelGaps;
  std::map<const TreeNodeItem*, std::pair<float, float>> positions;
  std::map<const kro::LinkItem*, float> startOffsets;
  std::map<const TreeNodeItem*, const TreeNodeItem*> leftNeighbours, rightNeighbours;

  void contours(TreeNodeItem& node, int d) {
    const auto size = node.getSize();
    std::vector<double> L{-size.x * 0.5}, R{size.x * 0.5};
    if (static_cast<std::size_t>(d) < rowHeights.size()) {
      rowHeights[static_cast<std::size_t>(d)] = std::max(rowHeights[static_cast<std::size_t>(d)], size.y);
    } else {
      rowHeights.resize(static_cast<std::size_t>(d) + 1);
      rowHeights[static_cast<std::size_t>(d)] = size.y;
    }
    const auto& children = node.getChildren();
    if (d < lastRow && !children.empty()) {
      const auto grow = [&](std::size_t length) {
        if (L.size() < length) L.resize(length), R.resize(length);
      };
      for (std::size_t i = 0; i < children.size(); ++i) {
        TreeNodeItem& c = *children[i];
        contours(c, d + 1);
        const auto& CL = lefts[&c];
        const auto& CR = rights[&c];
        if (i == 0) {
          offsets[&c] = 0;
          grow(CR.size() + 1);
          for (std::size_t k = 0; k < CR.size(); ++k) L[k + 1] = CL[k], R[k + 1] = CR[k];
          continue;
        }
        const std::size_t n = std::min(CL.size(), R.size() - 1);
        double s = 0.0;
        for (std::size_t k = 0; k < n; ++k) s = std::max(s, R[k + 1] - CL[k]);
        s += siblingGap;
        offsets[&c] = s;
        for (std::size_t k = 0; k < n; ++k) R[k + 1] = s + CR[k];
        grow(CR.size() + 1);
        for (std::size_t k = n; k < CR.size(); ++k) R[k + 1] = s + CR[k], L[k + 1] = s + CL[k];
      }
      const double t = -0.5 * offsets[children.back().get()];
      for (const auto& c : children) offsets[c.get()] += t;
      for (std::size_t k = 1; k < L.size(); ++k) L[k] += t, R[k] += t;
    }
    lefts[&node] = L;
    rights[&node] = R;
    if (curvedLinks && static_cast<std::size_t>(d) < levelGaps.size() && L.size() >= 2 && R.size() >= 2) {
      levelGaps[static_cast<std::size_t>(d)] =
          std::max(levelGaps[static_cast<std::size_t>(d)], static_cast<float>((R[1] - L[1]) * 0.5));
    }
  }

  void place(TreeNodeItem& node, int d) {
    const auto& children = node.getChildren();
    if (d >= lastRow) return;
    const auto p = positions[&node];
    const auto size = node.getSize();
    const auto offset = node.getBoundsOffset();
    const float top =
        p.second + offset.y + size.y - rowHeights[static_cast<std::size_t>(d)] - levelGaps[static_cast<std::size_t>(d)];
    const double px = p.first;
    for (const auto& c : children) {
      const auto cs = c->getSize();
      const auto co = c->getBoundsOffset();
      positions[c.get()] = {static_cast<float>(px + offsets[c.get()] - cs.x * 0.5 - co.x), top - cs.y - co.y};
      place(*c, d + 1);
    }
  }

  void linkEnds(TreeNodeItem& node, int r, kro::TreeLayoutHost& host) {
    const auto& children = node.getChildren();
    if (r < 1 || children.empty()) return;
    float total = 0;
    std::vector<std::pair<std::shared_ptr<kro::LinkItem>, float>> links;
    for (const auto& c : children) {
      linkEnds(*c, r - 1, host);
      auto link = kro::NodeLinkDiagramRenderer::findLinkBetween(node, *c);
      const float t = host.getLinkThickness(link);
      links.emplace_back(link, t);
      total += t;
    }
    const auto p = positions[&node];
    const float cx = p.first + node.getBoundsOffset().x + node.getSize().x * 0.5f;
    float x = cx - total * 0.5f;
    for (const auto& [link, t] : links) {
      startOffsets[link.get()] = x + t * 0.5f - cx;
      x += t;
    }
  }

  void collectRows(TreeNodeItem& node, int d, std::vector<std::vector<const TreeNodeItem*>>& rows) {
    if (static_cast<std::size_t>(d) >= rows.size()) rows.resize(static_cast<std::size_t>(d) + 1);
    rows[static_cast<std::size_t>(d)].push_back(&node);
    if (d + 1 > lastRow) return;
    for (const auto& c : node.getChildren()) collectRows(*c, d + 1, rows);
  }

  void run(TreeNodeItem& root, kro::TreeLayoutHost& host, int depthLimit) {
    const int treeDepth = host.getTreeDepth();
    levelGaps.assign(static_cast<std::size_t>(treeDepth + 1), levelGap);
    lastRow = depthLimit >= 1 ? depthLimit - 1 : treeDepth;
    contours(root, 0);
    positions[&root] = {0.0f, 0.0f};
    place(root, 0);
    linkEnds(root, lastRow, host);
    std::vector<std::vector<const TreeNodeItem*>> rows;
    collectRows(root, 0, rows);
    for (const auto& row : rows) {
      for (std::size_t i = 1; i < row.size(); ++i)
        rightNeighbours[row[i - 1]] = row[i], leftNeighbours[row[i]] = row[i - 1];
    }
  }
};

DecisionTreeArrangement arrangementFor(const std::shared_ptr<ItemTree>& tree) {
  DecisionTreeArrangement arrangement(tree);
  arrangement.root = tree->nodes.front();
  return arrangement;
}

float xOf(const std::shared_ptr<TreeNodeItem>& node) { return node->getPosition().x; }
float yOf(const std::shared_ptr<TreeNodeItem>& node) { return node->getPosition().y; }

TEST(Arrangement, AlonePlacesTheRootAtTheOriginWithNoNeighbours) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  auto arrangement = arrangementFor(tree);
  EXPECT_TRUE(arrangement.arrange(false));
  EXPECT_EQ(xOf(tree->nodes[0]), 0.0f);
  EXPECT_EQ(yOf(tree->nodes[0]), 0.0f);
  EXPECT_FALSE(arrangement.getLeftNeighbour(tree->nodes[0]));
  EXPECT_FALSE(arrangement.getRightNeighbour(tree->nodes[0]));
}

TEST(Arrangement, SpreadsChildrenByTheGapAndCentresTheirParent) {
  struct Case {
    int children;
    std::vector<float> xs;
  };
  for (const Case& c : {Case{2, {-100, 100}}, Case{3, {-200, 0, 200}}}) {
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    for (int i = 0; i < c.children; ++i) tree->add(150, 150, 0);
    auto arrangement = arrangementFor(tree);
    arrangement.arrange(false);
    for (int i = 0; i < c.children; ++i) {
      EXPECT_EQ(xOf(tree->nodes[static_cast<std::size_t>(i) + 1]), c.xs[static_cast<std::size_t>(i)]) << c.children;
      // The children's top edge lies the row height and the gap below the root's top edge
      // (75 - 150 - 150), their centres half a node lower.
      EXPECT_EQ(yOf(tree->nodes[static_cast<std::size_t>(i) + 1]), 75 - 150 - 150 - 75);
    }
    EXPECT_EQ(arrangement.getRightNeighbour(tree->nodes[1]), tree->nodes[2]);
    EXPECT_EQ(arrangement.getLeftNeighbour(tree->nodes[2]), tree->nodes[1]);
    EXPECT_FALSE(arrangement.getLeftNeighbour(tree->nodes[1]));
  }
}

TEST(Arrangement, CurvedLinksWidenTheGapBelowARowToHalfItsChildrensSpan) {
  for (const bool curved : {false, true}) {
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    tree->add(150, 150, 0);
    tree->add(150, 150, 0);
    auto arrangement = arrangementFor(tree);
    arrangement.curvedLinks = curved;
    arrangement.arrange(false);
    EXPECT_EQ(arrangement.getLevelGaps()[0], curved ? 175.0f : 150.0f);
  }
}

TEST(Arrangement, AWideLeftSubtreeKeepsTheGapOnItsTightestSharedRow) {
  // The left child is narrow but has a wide row of grandchildren; the right child's own
  // grandchild row is where the two outlines come closest.
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  tree->add(20, 150, 0);  // 1: left child
  tree->add(20, 150, 0);  // 2: right child
  for (int i = 0; i < 4; ++i) tree->add(150, 150, 1);
  tree->add(150, 150, 2);  // 7
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  const float leftEdge = xOf(tree->nodes[7]) - 75;
  const float rightEdgeOfLeft = xOf(tree->nodes[6]) + 75;
  EXPECT_EQ(leftEdge - rightEdgeOfLeft, 50.0f);
  EXPECT_GT(xOf(tree->nodes[2]) - 10 - (xOf(tree->nodes[1]) + 10), 50.0f);
}

TEST(Arrangement, ADepthLimitOfOnePlacesOnlyTheRoot) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  tree->add(150, 150, 0)->setPosition(7, 9);
  auto arrangement = arrangementFor(tree);
  arrangement.depthLimit = 1;
  arrangement.arrange(false);
  EXPECT_EQ(xOf(tree->nodes[1]), 7.0f);
  EXPECT_EQ(yOf(tree->nodes[1]), 9.0f);
  EXPECT_EQ(tree->links[0]->getStartOffset(), 0.0f);
}

TEST(Arrangement, OutgoingLinksStartSideBySideCentredOnTheNode) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  for (int i = 0; i < 3; ++i) tree->add(150, 150, 0);
  tree->thickness = {{tree->links[0].get(), 10}, {tree->links[1].get(), 20}, {tree->links[2].get(), 30}};
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  EXPECT_EQ(tree->links[0]->getStartOffset(), -25.0f);
  EXPECT_EQ(tree->links[1]->getStartOffset(), -10.0f);
  EXPECT_EQ(tree->links[2]->getStartOffset(), 15.0f);
}

// A node may have another link coming in besides the one from its parent, listed before
// it: the link from the parent is the one that takes its thickness and its start.
TEST(Arrangement, ANodeWithAnotherLinkComingInStartsTheOneFromItsParent) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  tree->add(150, 150, 0);
  const auto b = tree->add(150, 150, 0);
  const auto fromRoot = tree->links[1];
  auto other = kro::LinkItem::create(*tree->arena);
  other->setFromPort(tree->nodes[1]->getOutputPort());
  other->setToPort(b->getInputPort());
  tree->links.push_back(other);
  fromRoot->setToPort(nullptr);
  fromRoot->setToPort(b->getInputPort());
  ASSERT_EQ(b->getInputPort()->getLinks().front(), other);
  tree->thickness = {{tree->links[0].get(), 10}, {fromRoot.get(), 20}, {other.get(), 100}};
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  EXPECT_EQ(tree->links[0]->getStartOffset(), -10.0f);
  EXPECT_EQ(fromRoot->getStartOffset(), 5.0f);
  EXPECT_EQ(other->getStartOffset(), 0.0f);
}

// A depth limit below the tree depth the host reports lays out rows that have no gap of
// their own: they keep the level gap, also with curved links, which widen only the rows
// that have one.
TEST(Arrangement, RowsBeyondTheHostsTreeDepthKeepTheLevelGap) {
  for (const bool curved : {false, true}) {
    SCOPED_TRACE(curved ? "curved" : "straight");
    std::vector<std::pair<float, float>> places[2];
    for (const int reported : {2, 0}) {
      auto tree = std::make_shared<ItemTree>();
      tree->add(150, 150);
      tree->add(150, 150, 0);
      tree->add(150, 150, 0);
      tree->add(150, 150, 1);
      tree->add(150, 150, 1);
      tree->depth = reported;
      auto arrangement = arrangementFor(tree);
      arrangement.curvedLinks = curved;
      arrangement.depthLimit = 3;
      arrangement.arrange(false);
      EXPECT_EQ(arrangement.getLevelGaps().size(), static_cast<std::size_t>(reported) + 1);
      for (const auto& node : tree->nodes) places[reported == 0].emplace_back(xOf(node), yOf(node));
    }
    // The same places across; the rows below the root lie by the level gap apart.
    for (std::size_t i = 0; i < places[0].size(); ++i) EXPECT_EQ(places[1][i].first, places[0][i].first) << i;
    EXPECT_EQ(places[1][3].second - places[1][1].second, -300.0f);
    if (!curved) {
      EXPECT_EQ(places[1], places[0]);
    }
  }
}

TEST(Arrangement, NeighboursOfNodesNoLongerShownStayUntilReset) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  tree->add(150, 150, 0);
  tree->add(150, 150, 0);
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  arrangement.depthLimit = 1;
  arrangement.arrange(false);
  EXPECT_EQ(arrangement.getRightNeighbour(tree->nodes[1]), tree->nodes[2]);
  arrangement.reset(nullptr);
  EXPECT_FALSE(arrangement.getRightNeighbour(tree->nodes[1]));
}

// The arrangement moved to answers the neighbours of the runs before it and lays out as
// the one it came from; the one moved from holds no renderer, answers no neighbour, and
// a run of it moves nothing, as of a renderer that went.
TEST(Arrangement, MovedAnswersWhatItAnsweredAndTheOneMovedFromMovesNothing) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  tree->add(150, 150, 0);
  tree->add(150, 150, 0);
  DecisionTreeArrangement first(tree);
  first.root = tree->nodes.front();
  first.arrange(false);
  DecisionTreeArrangement second(std::move(first));
  EXPECT_EQ(second.getRightNeighbour(tree->nodes[1]), tree->nodes[2]);
  // NOLINTBEGIN(bugprone-use-after-move): what a moved-from arrangement does is asked.
  EXPECT_FALSE(first.getRightNeighbour(tree->nodes[1]));
  first.root = tree->nodes.front();
  tree->nodes[1]->setPosition(7, 9);
  EXPECT_TRUE(first.arrange(false));
  EXPECT_EQ(xOf(tree->nodes[1]), 7.0f);
  EXPECT_TRUE(first.getLevelGaps().empty());
  first.reset(nullptr);
  EXPECT_FALSE(first.getLeftNeighbour(tree->nodes[2]));
  // NOLINTEND(bugprone-use-after-move)
  EXPECT_EQ(second.getLeftNeighbour(tree->nodes[2]), tree->nodes[1]);
  EXPECT_TRUE(second.arrange(false));
  EXPECT_EQ(xOf(tree->nodes[1]), -100.0f);
  EXPECT_EQ(second.getRightNeighbour(tree->nodes[1]), tree->nodes[2]);
}

// A neighbour that goes reads as none, also when another arrangement laid it out since
// (here one over the neighbour's own subtree); one that lives is still answered.
TEST(Arrangement, ANeighbourThatWentReadsAsNone) {
  for (const bool laidOutElsewhere : {false, true}) {
    SCOPED_TRACE(laidOutElsewhere ? "laid out by another since" : "laid out once");
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    for (int i = 0; i < 4; ++i) tree->add(150, 150, 0);
    auto arrangement = arrangementFor(tree), other = arrangementFor(tree);
    arrangement.arrange(false);
    if (laidOutElsewhere) {
      other.root = tree->nodes[2];
      other.arrange(false);
      other.root.reset();
    }
    // The node goes with the link into it, so that nothing keeps its memory.
    std::weak_ptr<TreeNodeItem> gone = tree->nodes[2];
    tree->nodes[2]->setParent(nullptr);
    tree->nodes.erase(tree->nodes.begin() + 2);
    tree->links[1]->detach();
    tree->links.erase(tree->links.begin() + 1);
    ASSERT_TRUE(gone.expired());
    gone.reset();
    EXPECT_FALSE(arrangement.getRightNeighbour(tree->nodes[1]));
    EXPECT_FALSE(arrangement.getLeftNeighbour(tree->nodes[2]));
    EXPECT_EQ(arrangement.getRightNeighbour(tree->nodes[2]), tree->nodes[3]);
  }
}

// Arrangements over one tree and a subtree of it, run in a random order with random
// depth limits and never or seldom reset, while leaves go now and then: each answers,
// after every step, the neighbours its own runs recorded since its last reset, for as
// long as they live. Each takes from the others the nodes they laid out since, so its
// table grows and drops what no longer matters many times over, with entries of nodes it
// no longer lays out still pointing at slots that another arrangement took over.
TEST(Arrangement, ArrangementsSharingNodesOverManyRunsKeepTheirNeighbours) {
  // 0 over 1 to 4; each of those over three; the first two of each of those over two.
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  for (int i = 0; i < 4; ++i) tree->add(150, 150, 0);
  for (int i = 0; i < 12; ++i) tree->add(150, 150, 1 + i / 3);
  for (int i = 0; i < 16; ++i) tree->add(150, 150, 5 + (i / 2) + (i / 4));
  std::vector<std::weak_ptr<TreeNodeItem>> everyNode(tree->nodes.begin(), tree->nodes.end());

  // What the runs of one arrangement recorded, by node: its left and right neighbours.
  struct Recorded {
    DecisionTreeArrangement arrangement;
    std::map<int, std::pair<std::weak_ptr<TreeNodeItem>, std::weak_ptr<TreeNodeItem>>> neighbours;
    void run(const ItemTree& host, int depthLimit) {
      arrangement.depthLimit = depthLimit;
      arrangement.arrange(false);
      const int lastRow = depthLimit >= 1 ? depthLimit - 1 : host.depth;
      std::vector<std::vector<std::shared_ptr<TreeNodeItem>>> rows;
      const std::function<void(const std::shared_ptr<TreeNodeItem>&, int)> collect = [&](const auto& node, int d) {
        if (static_cast<std::size_t>(d) >= rows.size()) rows.resize(static_cast<std::size_t>(d) + 1);
        rows[static_cast<std::size_t>(d)].push_back(node);
        if (d + 1 > lastRow) return;
        for (const auto& c : node->getChildren()) collect(c, d + 1);
      };
      collect(arrangement.root.lock(), 0);
      for (const auto& row : rows) {
        for (std::size_t i = 1; i < row.size(); ++i) {
          neighbours[row[i - 1]->getObservationIndex()].second = row[i];
          neighbours[row[i]->getObservationIndex()].first = row[i - 1];
        }
      }
    }
  };
  std::vector<Recorded> recorded;
  for (const int top : {0, 0, 2, 6}) {
    recorded.push_back({DecisionTreeArrangement(tree), {}});
    recorded.back().arrangement.root = tree->nodes[static_cast<std::size_t>(top)];
  }

  std::mt19937 random(44);
  int leavesGone = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int pick = std::uniform_int_distribution<int>(0, 99)(random);
    Recorded& which = recorded[static_cast<std::size_t>(pick % 4)];
    if (pick < 3) {
      which.arrangement.reset(nullptr);
      which.neighbours.clear();
    } else if (pick < 6 && leavesGone < 6) {
      // A leaf of the last row goes, with the link into it, and nothing keeps it.
      const auto leaf = std::find_if(tree->nodes.begin() + 17 + leavesGone * 2, tree->nodes.end(),
                                     [](const auto& node) { return node->getChildren().empty(); });
      ASSERT_NE(leaf, tree->nodes.end());
      std::erase_if(tree->links, [&](const std::shared_ptr<kro::LinkItem>& link) {
        if (link->getToPort() != (*leaf)->getInputPort()) return false;
        link->detach();
        return true;
      });
      (*leaf)->setParent(nullptr);
      tree->nodes.erase(leaf);
      ++leavesGone;
    } else {
      which.run(*tree, std::uniform_int_distribution<int>(0, 3)(random));
    }
    for (const auto& weak : everyNode) {
      const auto node = weak.lock();
      if (!node) continue;
      for (std::size_t r = 0; r < recorded.size(); ++r) {
        const auto at = recorded[r].neighbours.find(node->getObservationIndex());
        const auto left = at == recorded[r].neighbours.end() ? nullptr : at->second.first.lock();
        const auto right = at == recorded[r].neighbours.end() ? nullptr : at->second.second.lock();
        ASSERT_EQ(recorded[r].arrangement.getLeftNeighbour(node), left)
            << "arrangement " << r << ", row " << node->getObservationIndex();
        ASSERT_EQ(recorded[r].arrangement.getRightNeighbour(node), right)
            << "arrangement " << r << ", row " << node->getObservationIndex();
      }
    }
  }
  EXPECT_EQ(leavesGone, 6);
}

// A row that another arrangement took over, and that no later run of the first one
// reaches, keeps its entries there while the first one's table grows by a node per run
// and drops what no longer matters.
TEST(Arrangement, EntriesOfNodesTakenOverOutlastTheTableBeingTidied) {
  // 0 over 1 and 2; 1 over 3 and 4; 2 over 5 and 6.
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  for (const int parent : {0, 0, 1, 1, 2, 2}) tree->add(150, 150, parent);
  auto arrangement = arrangementFor(tree), other = arrangementFor(tree);
  arrangement.arrange(false);
  other.arrange(false);
  arrangement.depthLimit = 2;
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    tree->add(150, 150, 0);
    arrangement.arrange(false);
    for (const auto* which : {&arrangement, &other}) {
      EXPECT_EQ(which->getRightNeighbour(tree->nodes[3]), tree->nodes[4]);
      EXPECT_EQ(which->getLeftNeighbour(tree->nodes[5]), tree->nodes[4]);
      EXPECT_EQ(which->getRightNeighbour(tree->nodes[5]), tree->nodes[6]);
    }
  }
}

// Records the rows of the items that announce a move, in the order they do.
struct MoveLog {
  std::vector<int> rows;
  void onMove(std::shared_ptr<vorn::PortableEvent> event) {
    rows.push_back(dynamic_cast<kro::NodeLinkDiagramItem&>(*event->getOriginalSource()).getObservationIndex());
  }
};

TEST(Arrangement, MovesTheNodesInPreorder) {
  // 0 over 1 and 2; 1 over 3 and 4; 2 over 5.
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  for (const int parent : {0, 0, 1, 1, 2}) tree->add(150, 150, parent);
  auto log = std::make_shared<MoveLog>();
  const int move = vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE");
  for (const auto& node : tree->nodes)
    node->addEventListener(move, vorn::EventCallback<MoveLog>::create(log, &MoveLog::onMove));
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  EXPECT_THAT(log->rows, testing::ElementsAre(0, 1, 3, 4, 2, 5));
}

// Takes a node's subtree out of the tree as the node it listens to announces its move,
// so that the subtree's items go in the middle of the arrangement's moves.
struct SubtreeRemover {
  ItemTree* tree = nullptr;
  int top = -1;  // the row of the subtree's top; -1 once it went
  std::vector<std::weak_ptr<TreeNodeItem>> gone;
  DecisionTreeArrangement* resetFirst = nullptr;  // reset before the subtree goes
  bool linkOnly = false;                          // only the link into the top goes, and the nodes stay
  bool linkWent = false;                          // nothing held the link once it was taken
  void onMove(std::shared_ptr<vorn::PortableEvent>) {
    if (top < 0) return;
    if (resetFirst != nullptr) resetFirst->reset(nullptr);
    if (linkOnly) {
      // No handle of it is kept, weak ones included, so that its memory goes with it.
      std::weak_ptr<kro::LinkItem> taken;
      std::erase_if(tree->links, [&](const std::shared_ptr<kro::LinkItem>& link) {
        if (link->getToPort()->ownerAddress()->getObservationIndex() != top) return false;
        taken = link;
        link->detach();
        return true;
      });
      linkWent = taken.expired();
      top = -1;
      return;
    }
    auto& nodes = tree->nodes;
    const auto under = [&](const TreeNodeItem* node) {
      for (const TreeNodeItem* up = node; up != nullptr; up = up->parentAddress()) {
        if (up->getObservationIndex() == top) return true;
      }
      return false;
    };
    std::erase_if(tree->links, [&](const std::shared_ptr<kro::LinkItem>& link) {
      if (!under(static_cast<const TreeNodeItem*>(link->getToPort()->ownerAddress()))) return false;
      link->detach();
      return true;
    });
    const auto inSubtree = [&](const std::shared_ptr<TreeNodeItem>& node) { return under(node.get()); };
    for (const auto& node : nodes) {
      if (inSubtree(node)) gone.push_back(node);
    }
    auto subtree = nodes[static_cast<std::size_t>(top)];  // rows are places until now
    std::erase_if(nodes, inSubtree);
    subtree->setParent(nullptr);
    subtree.reset();
    top = -1;
  }
};

// A listener of a move that takes rows out of the tree: the nodes that went are passed
// over, and the others are moved as they would have been, with the links into them; also
// when the listener resets the arrangement before it takes them, and when it takes only a
// link, whose node then moves without it.
TEST(Arrangement, NodesThatGoDuringTheMovesArePassedOver) {
  const auto build = [] {
    // 0 over 1 and 2; 1 over 3 and 4; 2 over 5 and 6; 5 over 7.
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    for (const int parent : {0, 0, 1, 1, 2, 2, 5}) tree->add(150, 150, parent);
    return tree;
  };
  const int move = vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE");
  // Which node's move takes which subtree out: one after it in preorder (2, with 5, 7
  // and 6), or one in the middle of what is still to move (5 with 7, before 2's other
  // child 6); and the moves that are announced; whether the listener resets first.
  struct Case {
    int listening, top;
    std::vector<int> moves;
    bool reset = false;
    bool linkOnly = false;
  };
  for (const auto& [listening, top, moves, reset, linkOnly] :
       {Case{3, 2, {0, 1, 3, 4}}, Case{4, 5, {0, 1, 3, 4, 2, 6}}, Case{3, 2, {0, 1, 3, 4}, true},
        Case{4, 5, {0, 1, 3, 4, 2, 6}, true}, Case{3, 2, {0, 1, 3, 4, 2, 5, 7, 6}, false, true},
        Case{4, 7, {0, 1, 3, 4, 2, 5, 7, 6}, false, true}}) {
    SCOPED_TRACE(testing::Message() << top << (reset ? ", reset first" : "") << (linkOnly ? ", its link only" : ""));
    auto expected = build(), tree = build();
    arrangementFor(expected).arrange(false);
    auto remover = std::make_shared<SubtreeRemover>();
    remover->tree = tree.get();
    remover->top = top;
    tree->nodes[static_cast<std::size_t>(listening)]->addEventListener(
        move, vorn::EventCallback<SubtreeRemover>::create(remover, &SubtreeRemover::onMove));
    auto log = std::make_shared<MoveLog>();
    for (const auto& node : tree->nodes)
      node->addEventListener(move, vorn::EventCallback<MoveLog>::create(log, &MoveLog::onMove));
    auto arrangement = arrangementFor(tree);
    if (reset) remover->resetFirst = &arrangement;
    remover->linkOnly = linkOnly;
    arrangement.arrange(false);
    if (linkOnly) {
      EXPECT_TRUE(remover->linkWent);
    } else {
      ASSERT_FALSE(remover->gone.empty());
    }
    for (const auto& node : remover->gone) EXPECT_TRUE(node.expired());
    for (const auto& node : tree->nodes) {
      const auto row = static_cast<std::size_t>(node->getObservationIndex());
      EXPECT_EQ(node->getPosition().x, expected->nodes[row]->getPosition().x) << row;
      EXPECT_EQ(node->getPosition().y, expected->nodes[row]->getPosition().y) << row;
    }
    for (const auto& link : tree->links) {
      const auto row = static_cast<std::size_t>(link->getToPort()->ownerAddress()->getObservationIndex());
      EXPECT_EQ(link->getStartOffset(), expected->nodes[row]->getIncomingLink()->getStartOffset()) << row;
    }
    // Every node that stayed announced its move once, in preorder; none that went did
    // after it went.
    EXPECT_EQ(log->rows, moves);
  }
}

// Gives a node new ports as the node it listens to announces its move.
struct PortsRemaker {
  std::shared_ptr<TreeNodeItem> node;
  void onMove(std::shared_ptr<vorn::PortableEvent>) {
    if (!node) return;
    node->createPorts();
    node.reset();
  }
};

// A link that only its node's input port held goes with that port, when a listener of an
// earlier move gives the node new ports: the node moves where it would have, and the link
// is passed over rather than written to.
TEST(Arrangement, ALinkThatGoesWithItsPortDuringTheMovesIsPassedOver) {
  const auto build = [] {
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    tree->add(150, 150, 0);
    tree->add(150, 150, 0);
    return tree;
  };
  auto expected = build(), tree = build();
  arrangementFor(expected).arrange(false);

  // The link into node 2 is listed on node 2's input port alone: it comes from node 0's
  // output port, which does not list it, and goes to no port.
  const auto& leaf = tree->nodes[2];
  const auto output = tree->nodes[0]->getOutputPort();
  std::erase_if(tree->links, [&](const std::shared_ptr<kro::LinkItem>& link) {
    if (link->getToPort() != leaf->getInputPort()) return false;
    link->detach();
    return true;
  });
  {
    // No handle of it is kept, weak ones included, so that its memory goes with the port.
    auto link = kro::LinkItem::create();
    link->setFromPort(output);
    output->removeLink(link);
    leaf->getInputPort()->addLink(link);
  }
  const int move = vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE");
  auto remaker = std::make_shared<PortsRemaker>();
  remaker->node = leaf;
  tree->nodes[1]->addEventListener(move, vorn::EventCallback<PortsRemaker>::create(remaker, &PortsRemaker::onMove));

  arrangementFor(tree).arrange(false);
  EXPECT_TRUE(leaf->getIncomingLinks().empty());
  for (std::size_t row = 0; row < tree->nodes.size(); ++row) {
    EXPECT_EQ(tree->nodes[row]->getPosition().x, expected->nodes[row]->getPosition().x) << row;
    EXPECT_EQ(tree->nodes[row]->getPosition().y, expected->nodes[row]->getPosition().y) << row;
  }
}

// A host that, asked for the thickness of the link into `trigger`, gives `node` new ports
// and joins its children to the new output port, as a host may between a parent's visit
// and its children's.
struct PortsRemakingHost : ItemTree {
  const kro::LinkItem* trigger = nullptr;
  std::shared_ptr<TreeNodeItem> node;
  float getLinkThickness(const std::shared_ptr<kro::LinkItem>& link) override {
    if (node && link.get() == trigger) {
      const auto remade = std::move(node);
      remade->createPorts();
      for (auto& old : links) {
        if (old->getFromPort()->ownerAddress() != remade.get()) continue;
        const auto to = old->getToPort();
        const float kept = thickness[old.get()];
        thickness.erase(old.get());
        old->detach();
        old = kro::LinkItem::create();
        old->setFromPort(remade->getOutputPort());
        old->setToPort(to);
        thickness[old.get()] = kept;
      }
    }
    return ItemTree::getLinkThickness(link);
  }
};

// Grows the tree by many leaves as the node it listens to announces its move, the first
// time, and lays it out again from inside that move.
struct TreeGrower {
  ItemTree* tree = nullptr;
  DecisionTreeArrangement* arrangement = nullptr;
  void onMove(std::shared_ptr<vorn::PortableEvent>) {
    if (arrangement == nullptr) return;
    DecisionTreeArrangement* const again = std::exchange(arrangement, nullptr);
    growLeaves(*tree);
    again->arrange(false);
  }
  static void growLeaves(ItemTree& tree) {
    for (int i = 0; i < 4000; ++i) tree.add(150, 150, 3 + i % 3);
  }
};

// A listener of a move that grows the tree and runs the arrangement again, which then
// needs more room for what it keeps: the rest of the first run's moves read what the
// second left, and the tree stands as the second laid it out.
TEST(Arrangement, ARunFromInsideAMoveThatGrowsTheTreeLeavesItsLayout) {
  const auto build = [] {
    // 0 over 1 and 2; 1 over 3 and 4; 2 over 5.
    auto tree = std::make_shared<ItemTree>();
    tree->add(150, 150);
    for (const int parent : {0, 0, 1, 1, 2}) tree->add(150, 150, parent);
    return tree;
  };
  auto expected = build(), tree = build();
  TreeGrower::growLeaves(*expected);
  arrangementFor(expected).arrange(false);
  auto arrangement = arrangementFor(tree);
  auto grower = std::make_shared<TreeGrower>();
  grower->tree = tree.get();
  grower->arrangement = &arrangement;
  const int move = vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE");
  tree->nodes[1]->addEventListener(move, vorn::EventCallback<TreeGrower>::create(grower, &TreeGrower::onMove));
  arrangement.arrange(false);
  ASSERT_EQ(grower->arrangement, nullptr);
  ASSERT_EQ(tree->nodes.size(), expected->nodes.size());
  for (std::size_t row = 0; row < tree->nodes.size(); ++row) {
    ASSERT_EQ(tree->nodes[row]->getPosition().x, expected->nodes[row]->getPosition().x) << row;
    ASSERT_EQ(tree->nodes[row]->getPosition().y, expected->nodes[row]->getPosition().y) << row;
  }
  for (std::size_t row = 1; row < tree->nodes.size(); ++row) {
    ASSERT_EQ(tree->nodes[row]->getIncomingLink()->getStartOffset(),
              expected->nodes[row]->getIncomingLink()->getStartOffset())
        << row;
  }
}

// The link into a child is the one from its parent's output port as it stands when the
// child is reached: the links from a port the host gave the parent after the parent was
// reached, and before its children were, are taken with their thicknesses.
TEST(Arrangement, TakesTheLinksFromAPortGivenAfterTheParentWasReached) {
  // 0 over 1 and 2; 1 over 3 and 4. The host remakes 1's ports when asked about the link
  // into 1 (as 1 is reached) or into 2 (between 1 and its children).
  for (const int trigger : {1, 2}) {
    SCOPED_TRACE(trigger);
    auto tree = std::make_shared<PortsRemakingHost>();
    tree->add(150, 150);
    for (const int parent : {0, 0, 1, 1}) tree->add(150, 150, parent);
    for (const auto& link : tree->links) tree->thickness[link.get()] = 10.0f;
    tree->trigger = tree->nodes[static_cast<std::size_t>(trigger)]->getIncomingLink().get();
    tree->node = tree->nodes[1];
    arrangementFor(tree).arrange(false);
    ASSERT_FALSE(tree->node);
    const auto& outgoing = tree->nodes[1]->getOutputPort()->getLinks();
    ASSERT_EQ(outgoing.size(), 2u);
    EXPECT_EQ(outgoing[0]->getStartOffset(), -5.0f);
    EXPECT_EQ(outgoing[1]->getStartOffset(), 5.0f);
  }
}

/// A tree of the given parents whose boxes and link thicknesses are random multiples of
/// 0.5, so that the layout's sums are exact.
std::shared_ptr<ItemTree> randomBoxes(const std::vector<int>& parents, std::mt19937& random) {
  auto tree = std::make_shared<ItemTree>();
  std::uniform_int_distribution<int> half(20, 400), thickness(1, 60);
  for (const int parent : parents)
    tree->add(static_cast<float>(half(random)) * 0.5f, static_cast<float>(half(random)) * 0.5f, parent);
  for (const auto& link : tree->links) tree->thickness[link.get()] = static_cast<float>(thickness(random)) * 0.5f;
  return tree;
}

// On random trees, shallow and bushy, deep and thin, and deep and branching: the same
// positions, link starts, neighbours and row gaps as the oracle, exactly.
TEST(Arrangement, MatchesTheDirectTranscription) {
  using testing_support::Shape;
  std::mt19937 random(20260101);
  struct Case {
    Shape shape;
    std::size_t count;
  };
  std::vector<Case> cases;
  for (const std::size_t count : {2u, 10u, 100u, 1000u, 3000u}) cases.push_back({Shape::RandomRecursive, count});
  for (const std::size_t count : {3u, 101u, 2001u}) cases.push_back({Shape::Caterpillar, count});
  for (const std::size_t count : {50u, 500u, 3000u}) cases.push_back({Shape::DecisionTree, count});
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      auto tree = randomBoxes(testing_support::parentsOf(c.shape, c.count), random);
      for (const bool curved : {false, true}) {
        SCOPED_TRACE(testing::Message() << testing_support::nameOf(c.shape) << ", " << c.count << " nodes, round "
                                        << round << (curved ? ", curved" : ""));
        auto arrangement = arrangementFor(tree);
        arrangement.curvedLinks = curved;
        arrangement.depthLimit = round == 2 ? 3 + static_cast<int>(c.count % 7) : -1;
        arrangement.arrange(false);
        Oracle oracle;
        oracle.curvedLinks = curved;
        oracle.run(*tree->nodes.front(), *tree, arrangement.depthLimit);
        for (const auto& node : tree->nodes) {
          const auto found = oracle.positions.find(node.get());
          if (found == oracle.positions.end()) continue;
          const int row = node->getObservationIndex();
          ASSERT_EQ(xOf(node), found->second.first) << "row " << row;
          ASSERT_EQ(yOf(node), found->second.second) << "row " << row;
          const auto neighbour = [](const auto& table, const TreeNodeItem* n) {
            const auto at = table.find(n);
            return at == table.end() ? nullptr : at->second;
          };
          ASSERT_EQ(arrangement.getLeftNeighbour(node).get(), neighbour(oracle.leftNeighbours, node.get()))
              << "row " << row;
          ASSERT_EQ(arrangement.getRightNeighbour(node).get(), neighbour(oracle.rightNeighbours, node.get()))
              << "row " << row;
        }
        for (const auto& [link, offset] : oracle.startOffsets) {
          ASSERT_EQ(link->getStartOffset(), offset) << "link into row " << link->getToNode()->getObservationIndex();
        }
        EXPECT_EQ(arrangement.getLevelGaps(), oracle.levelGaps);
      }
    }
  }
}

TEST(Arrangement, KeepsItsPromisesOnRandomTrees) {
  std::mt19937 random(7);
  auto tree = ItemTree::randomRecursive(2000, random);
  auto arrangement = arrangementFor(tree);
  arrangement.arrange(false);
  // Positions are floats tens of thousands of units out, a few of their last places apart.
  constexpr float TOLERANCE = 0.02f;
  // Rows strictly descending, and each parent centred over its first and last child.
  for (const auto& node : tree->nodes) {
    const auto& children = node->getChildren();
    if (children.empty()) continue;
    EXPECT_NEAR(xOf(node), (xOf(children.front()) + xOf(children.back())) * 0.5f, TOLERANCE);
    for (const auto& child : children) EXPECT_LT(child->getBounds().y + child->getBounds().height, node->getBounds().y);
  }
  // Neighbours on a row keep at least the gap between them.
  for (const auto& node : tree->nodes) {
    if (const auto right = arrangement.getRightNeighbour(node)) {
      EXPECT_GE(right->getBounds().x - (node->getBounds().x + node->getBounds().width), 50.0f - TOLERANCE);
    }
  }
}

// A chain of a hundred thousand nodes laid out on a thread with a 1 MiB stack: no pass
// may recurse.
TEST(Arrangement, LaysOutADeepChainOnASmallStack) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(150, 150);
  constexpr int DEPTH = 100000;
  for (int i = 1; i < DEPTH; ++i) tree->add(150, 150, i - 1);
  testsupport::runOnSmallStack(1 << 20, [&] {
    auto arrangement = arrangementFor(tree);
    arrangement.curvedLinks = true;
    arrangement.arrange(false);
  });
  EXPECT_EQ(xOf(tree->nodes.back()), 0.0f);
  EXPECT_EQ(yOf(tree->nodes.back()), -(DEPTH - 1) * 300.0f);
}

}  // namespace
