// Decision trees end to end: rows in, items, layout and a display list out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "DiagramFixture.h"
#include "SelectionChecks.h"
#include "kro/roles/RoleProperties.h"
#include "linvora/items/ItemArena.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/model/TreeDiagram.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/ItemRenderers.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "support/SmallStack.h"
#include "vorn/events/Callbacks.h"
#include "vorn/events/PortableEvent.h"
#include "vorn/system/Clock.h"
#include "vorn/system/MainLoop.h"

namespace {

using namespace std::chrono_literals;
using kro::TreeNodeItem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::DecisionTreeScene;

// Whether one line of `text` begins with the first piece and holds the others after it,
// in order.
bool hasLine(std::string_view text, std::initializer_list<std::string_view> pieces) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    bool holds = line.starts_with(*pieces.begin());
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
      if (!holds) break;
      at = line.find(piece, at);
      holds = at != std::string_view::npos;
      if (holds) at += piece.size();
    }
    if (holds) return true;
  }
  return false;
}

// `text` with the digits that follow each of `names` replaced by one "#".
std::string withoutNumbersAfter(const std::string& text, std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (std::string_view name : names) {
      if (text.compare(i, name.size(), name) != 0) continue;
      std::size_t digits = i + name.size();
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      if (digits == i + name.size()) continue;
      out.append(name).push_back('#');
      i = digits;
      replaced = true;
      break;
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// Eight, four, four, four and eight upper-case hexadecimal digits joined by "-".
bool hasUuidForm(std::string_view id) {
  constexpr std::string_view FORM = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXX";
  if (id.size() != FORM.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (FORM[i] == '-' ? c != '-' : !hex) return false;
  }
  return true;
}

std::size_t countOf(const kro::ItemCollection& collection, bool links) {
  std::size_t count = 0;
  for (const auto& item : collection.getItems())
    count += (dynamic_cast<kro::LinkItem*>(item.get()) != nullptr) == links;
  return count;
}

/// Expects each node of `ids` to stand in `scene` at a finite position, where it stands in
/// `fresh`, a renderer that saw the same rows first.
void expectLaidOutAsFresh(const DecisionTreeScene& scene, const DecisionTreeScene& fresh,
                          const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    const auto p = scene.node(id)->getPosition(), q = fresh.node(id)->getPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << id;
    EXPECT_EQ(p.x, q.x) << id;
    EXPECT_EQ(p.y, q.y) << id;
  }
}

/// A root "a" with two children, "b" and "c", committed.
DecisionTreeScene rootWithTwoChildren() {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.add("c", "a");
  scene.commit();
  return scene;
}

DecisionTreeScene threeLevels() {
  DecisionTreeScene scene;
  scene.add("a", "", "root");
  scene.add("b", "a", "left");
  scene.add("c", "a", "right");
  scene.add("d", "b", "deep");
  return scene;
}

// Roles by their names: a single role's name gives its role, a list's the first of its
// roles, and the item types give their id roles; what names nothing bound gives none.
TEST(DecisionTreeRoles, AreFoundByTheirNamesAndTheIdRolesByTheItemTypes) {
  DecisionTreeScene scene;
  auto& renderer = *scene.renderer;
  const auto tip = kro::Role::create(vorn::makeText("label")), other = kro::Role::create(vorn::makeText("class"));
  kro::RoleProperties::assignRoles(scene.model->nodeTip, {tip, other});
  kro::RoleProperties::assignRoles(scene.model->nodeDetails, {});
  const auto source = scene.commit();
  EXPECT_EQ(renderer.getRoleForXMLName("nodeId"), scene.model->nodeId.get());
  EXPECT_EQ(renderer.getRoleForXMLName("nodeTip"), tip);
  EXPECT_EQ(renderer.getVariable("nodeTip"), source->getVariable(tip));
  for (const char* none : {"nodeDetails", "linkTip", "nodeColorGroup", "nodeStatus", "NODEID", ""})
    EXPECT_FALSE(renderer.getRoleForXMLName(none)) << none;
  EXPECT_EQ(renderer.getIdRoleForItemType("NODE"), scene.model->nodeId.get());
  for (const char* none : {"LINK", "HUB", "node", ""}) EXPECT_FALSE(renderer.getIdRoleForItemType(none)) << none;
}

TEST(DecisionTreeRows, BecomeItemsThatAreReusedByIdAcrossCommits) {
  DecisionTreeScene scene = rootWithTwoChildren();
  const auto& collection = *scene.renderer->getItemManager()->getItemCollection();
  EXPECT_EQ(countOf(collection, false), 3u);
  EXPECT_EQ(countOf(collection, true), 2u);
  const auto a = scene.node("a"), b = scene.node("b");
  const auto linkIntoB = b->getIncomingLink();
  EXPECT_EQ(scene.renderer->getTreeRoot(), a);
  EXPECT_EQ(scene.renderer->getTreeDepth(), 1);

  // c goes, d comes below b; a and b stay the same objects, with the same link.
  scene.rows = {{"a", "", "", "", "1"}, {"d", "b", "", "", "1"}, {"b", "a", "", "", "1"}};
  scene.commit();
  EXPECT_EQ(scene.node("a"), a);
  EXPECT_EQ(scene.node("b"), b);
  EXPECT_EQ(b->getObservationIndex(), 2);
  EXPECT_EQ(b->getIncomingLink(), linkIntoB);
  EXPECT_FALSE(scene.node("c"));
  ASSERT_TRUE(scene.node("d"));
  EXPECT_EQ(scene.node("d")->getParent(), b);
  EXPECT_EQ(countOf(collection, false), 3u);
  EXPECT_EQ(countOf(collection, true), 2u);
  EXPECT_EQ(scene.renderer->getTreeDepth(), 2);
}

// A decision-tree renderer that counts, per item, how often a commit's first pass
// reaches it.
class PassCountingRenderer : public kro::DecisionTreeRenderer {
public:
  static std::shared_ptr<PassCountingRenderer> make() {
    std::shared_ptr<PassCountingRenderer> renderer(new PassCountingRenderer());
    renderer->initialize();
    return renderer;
  }
  void updateItemFirstPass(const ItemPtr& item, const VariableTable& variables) override {
    ++firstPasses[item.get()];
    DecisionTreeRenderer::updateItemFirstPass(item, variables);
  }
  std::unordered_map<const kro::NodeLinkDiagramItem*, int> firstPasses;
};

// Rows that repeat an id make one item, which the passes of a commit reach once and the
// later row binds; an item of the host's whose id another item holds is neither indexed,
// counted as held nor queued, so no commit puts it into the diagram.
TEST(DecisionTreeRows, AnIdRepeatedOrHeldAlreadyGivesOneItemThatEachPassReachesOnce) {
  const auto renderer = PassCountingRenderer::make();
  DecisionTreeScene scene(renderer);
  scene.add("a", "");
  scene.add("b", "a");
  scene.add("b", "a");
  scene.commit();
  auto& manager = *renderer->getItemManager();
  const auto a = scene.node("a"), b = scene.node("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(renderer->firstPasses[b.get()], 1);
  EXPECT_EQ(b->getObservationIndex(), 2);
  EXPECT_EQ(manager.getItemForObservation(1), b);
  EXPECT_EQ(manager.getItemForObservation(2), b);
  EXPECT_FALSE(manager.getItemForObservation(-1));
  EXPECT_FALSE(manager.getItemForObservation(3));
  EXPECT_EQ(countOf(*manager.getItemCollection(), false), 2u);

  const auto impostor = manager.createItem(kro::NodeLinkDiagramItemType::NODE);
  impostor->setId(vorn::makeText("a"));
  manager.addItem(impostor, true);
  EXPECT_EQ(scene.node("a"), a);
  EXPECT_FALSE(manager.containsItem(impostor));
  EXPECT_TRUE(manager.containsItem(a));
  renderer->firstPasses.clear();
  scene.commit();
  EXPECT_EQ(renderer->firstPasses.count(impostor.get()), 0u);
  const auto& collection = *manager.getItemCollection();
  EXPECT_EQ(collection.indexOfItem(impostor), collection.getItemCount());
  EXPECT_EQ(countOf(collection, false), 2u);
}

// Items that a pass queues get the passes still to run over them: queued during the
// first pass, both; during the second, the second alone. Nodes that the first pass saw
// join the diagram; the queue is empty after.
class QueueingRenderer : public kro::DecisionTreeRenderer {
public:
  static std::shared_ptr<QueueingRenderer> make() {
    std::shared_ptr<QueueingRenderer> renderer(new QueueingRenderer());
    renderer->initialize();
    return renderer;
  }
  void updateItemFirstPass(const ItemPtr& item, const VariableTable& variables) override {
    ++passes[item.get()].first;
    if (item == trigger && early) getItemManager()->addItem(early, true);
    DecisionTreeRenderer::updateItemFirstPass(item, variables);
  }
  void updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) override {
    ++passes[item.get()].second;
    if (item == trigger && late) getItemManager()->addItem(late, true);
    DecisionTreeRenderer::updateItemSecondPass(item, variables);
  }
  ItemPtr trigger, early, late;
  std::unordered_map<const kro::NodeLinkDiagramItem*, std::pair<int, int>> passes;
};

TEST(ItemPasses, ReachWhatAPassQueuesWithThePassesStillToRun) {
  const auto renderer = QueueingRenderer::make();
  DecisionTreeScene scene(renderer);
  scene.add("a", "");
  scene.add("b", "a");
  scene.commit();
  auto& manager = *renderer->getItemManager();
  const auto early = manager.createItem(kro::NodeLinkDiagramItemType::NODE);
  const auto late = manager.createItem(kro::NodeLinkDiagramItemType::NODE);
  early->setId(vorn::makeText("early"));
  late->setId(vorn::makeText("late"));
  renderer->trigger = scene.node("b");
  renderer->early = early;
  renderer->late = late;
  renderer->passes.clear();
  scene.commit();

  EXPECT_EQ(renderer->passes[early.get()], std::make_pair(1, 1));
  EXPECT_EQ(renderer->passes[late.get()], std::make_pair(0, 1));
  EXPECT_EQ(renderer->passes[scene.node("a").get()], std::make_pair(1, 1));
  const auto& collection = *manager.getItemCollection();
  EXPECT_LT(collection.indexOfItem(early), collection.getItemCount());
  EXPECT_EQ(manager.getItemById(vorn::makeText("late")), late);
  // Touched by the commit, both stay through it; the queue was emptied.
  renderer->trigger = nullptr;
  renderer->passes.clear();
  manager.updateQueuedItems();
  EXPECT_TRUE(renderer->passes.empty());
  EXPECT_TRUE(manager.containsItem(early));
  scene.commit();
  EXPECT_FALSE(manager.containsItem(early));
  EXPECT_FALSE(manager.containsItem(late));
}

// A pass that removes an item of the commit, one whose passes are still to come or one
// already passed, at once or at the commit's end: it is out of the diagram when the
// commit ends, with its link, and the next commit brings its row back.
class RemovingRenderer : public kro::DecisionTreeRenderer {
public:
  static std::shared_ptr<RemovingRenderer> make() {
    std::shared_ptr<RemovingRenderer> renderer(new RemovingRenderer());
    renderer->initialize();
    return renderer;
  }
  void updateItemFirstPass(const ItemPtr& item, const VariableTable& variables) override {
    if (item == trigger && victim && !afterSecondPass)
      getItemManager()->removeItem(std::exchange(victim, nullptr), now);
    DecisionTreeRenderer::updateItemFirstPass(item, variables);
  }
  void updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) override {
    DecisionTreeRenderer::updateItemSecondPass(item, variables);
    if (item == trigger && victim && afterSecondPass) getItemManager()->removeItem(std::exchange(victim, nullptr), now);
  }
  ItemPtr trigger, victim;
  bool now = true, afterSecondPass = false;
};

TEST(ItemRemoval, DuringAPassTakesTheItemOutOfTheCommit) {
  struct Case {
    const char* trigger;
    const char* victim;
    bool now;
  };
  for (const Case& removal :
       {Case{"b", "d", true}, Case{"d", "b", true}, Case{"b", "d", false}, Case{"d", "b", false}}) {
    SCOPED_TRACE(std::string(removal.trigger) + " removes " + removal.victim + (removal.now ? " now" : " later"));
    const auto renderer = RemovingRenderer::make();
    DecisionTreeScene scene(renderer);
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "a");
    scene.add("d", "c");
    scene.commit();
    auto& manager = *renderer->getItemManager();
    const std::size_t held = manager.getItemCount();
    const auto victim = scene.node(removal.victim);
    const auto parent = victim->getParent();
    renderer->trigger = scene.node(removal.trigger);
    renderer->victim = victim;
    renderer->now = removal.now;
    scene.commit();
    ASSERT_FALSE(renderer->victim);

    EXPECT_FALSE(scene.node(removal.victim));
    const auto& items = manager.getItemCollection()->getItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), victim), 0);
    EXPECT_EQ(manager.getItemCount(), held - 2);
    EXPECT_EQ(items.size(), held - 2);
    EXPECT_EQ(std::count(parent->getChildren().begin(), parent->getChildren().end(), victim), 0);
    for (const auto& link : parent->getOutputPort()->getLinks()) EXPECT_NE(link->getToNode(), victim);

    scene.commit();
    ASSERT_TRUE(scene.node(removal.victim));
    EXPECT_EQ(scene.node(removal.victim)->getParent(), parent);
    EXPECT_EQ(manager.getItemCount(), held);
    EXPECT_EQ(items.size(), held);
  }
}

// A parent that a node left in this commit's second pass, removed right after while it
// still lists the node: the node keeps its new parent, its link from it and one entry
// among its children, and the next commit changes nothing.
TEST(ItemRemoval, OfAParentANodeJustLeftDuringThePassesLeavesTheNodeWithItsNewParent) {
  const auto renderer = RemovingRenderer::make();
  DecisionTreeScene scene(renderer);
  scene.add("a", "");
  scene.add("p", "a");
  scene.add("q", "a");
  scene.add("c", "p");
  scene.commit();
  auto& manager = *renderer->getItemManager();
  const auto p = scene.node("p"), q = scene.node("q"), c = scene.node("c");
  scene.rows[3][1] = "q";
  renderer->trigger = c;
  renderer->victim = p;
  renderer->afterSecondPass = true;
  scene.commit();
  ASSERT_FALSE(renderer->victim);

  for (const int round : {0, 1}) {
    SCOPED_TRACE(round);
    EXPECT_EQ(scene.node("c"), c);
    EXPECT_EQ(c->getParent(), q);
    EXPECT_THAT(q->getChildren(), ElementsAre(c));
    ASSERT_TRUE(c->getIncomingLink());
    EXPECT_EQ(c->getIncomingLink()->getFromNode(), q);
    EXPECT_EQ(c->getIncomingLinks().size(), 1u);
    ASSERT_EQ(q->getOutputPort()->getLinks().size(), 1u);
    if (round == 0) {
      EXPECT_FALSE(scene.node("p"));
      EXPECT_THAT(scene.node("a")->getChildren(), ElementsAre(q));
    }
    const auto& items = manager.getItemCollection()->getItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), p), 0);
    EXPECT_EQ(manager.getItemCount(), items.size());
    scene.commit();
  }
}

// Untouched items wait for removal only when the prune asks for it; a prune that does
// not still forgets what was touched before it.
TEST(ItemRemoval, OfTheItemsNoCommitTouchedWaitsForAPruneThatAsksForIt) {
  DecisionTreeScene scene = rootWithTwoChildren();
  auto& manager = *scene.renderer->getItemManager();
  const std::size_t held = manager.getItemCount();
  manager.addItem(scene.node("a"), false);  // touched again since the commit
  manager.pruneUntouchedItems(false);
  EXPECT_EQ(manager.commitPendingRemovals(), 0);
  EXPECT_EQ(manager.getItemCount(), held);
  manager.pruneUntouchedItems(true);
  EXPECT_EQ(manager.commitPendingRemovals(), static_cast<int>(held));
  EXPECT_FALSE(scene.node("a"));
}

// The links a commit makes have ids once asked: each different, each found by its id,
// and the link stays the same one, found again, across the next commit.
TEST(DecisionTreeRows, LinksTakeIdsWhenAskedAndAreFoundByThem) {
  DecisionTreeScene scene = rootWithTwoChildren();
  const auto& manager = *scene.renderer->getItemManager();
  const auto intoB = scene.node("b")->getIncomingLink(), intoC = scene.node("c")->getIncomingLink();
  ASSERT_TRUE(intoB && intoC);
  EXPECT_TRUE(manager.containsItem(intoB));
  const vorn::Text idOfB = intoB->getId();
  ASSERT_TRUE(idOfB && !idOfB->empty());
  EXPECT_NE(*idOfB, *intoC->getId());
  EXPECT_EQ(manager.getItemById(idOfB), intoB);
  EXPECT_EQ(manager.getItemById(intoC->getId()), intoC);
  EXPECT_EQ(manager.getItemCount(), 5u);
  scene.commit();
  EXPECT_EQ(scene.node("b")->getIncomingLink(), intoB);
  EXPECT_EQ(manager.getItemById(idOfB), intoB);
  EXPECT_EQ(manager.getItemCount(), 5u);
  // The row of b goes, and its link with it: its id names nothing any more.
  scene.rows.erase(scene.rows.begin() + 1);
  scene.commit();
  EXPECT_FALSE(manager.getItemById(idOfB));
  EXPECT_FALSE(manager.containsItem(intoB));
  EXPECT_EQ(manager.getItemCount(), 3u);
}

// Enough rows that ids share their places in the index, and a commit that drops every
// third row among them: each id still left finds its own item and each dropped one none,
// and the collection tells where each item stands.
TEST(DecisionTreeRows, ManyIdsStayFoundWhileScatteredRowsGo) {
  constexpr int ROWS = 3000;
  DecisionTreeScene scene;
  for (int i = 0; i < ROWS; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 4));
  scene.commit();
  std::vector<std::shared_ptr<kro::TreeNodeItem>> before;
  for (int i = 0; i < ROWS; ++i) before.push_back(scene.node("n" + std::to_string(i)));
  std::erase_if(scene.rows, [](const auto& row) { return std::stoi(row[0].substr(1)) % 3 == 2; });
  scene.commit();
  const auto& manager = *scene.renderer->getItemManager();
  for (int i = 0; i < ROWS; ++i) {
    const auto found = scene.node("n" + std::to_string(i));
    if (i % 3 == 2) {
      EXPECT_FALSE(found) << i;
    } else {
      EXPECT_EQ(found, before[static_cast<std::size_t>(i)]) << i;
    }
  }
  const auto& collection = *manager.getItemCollection();
  for (std::size_t at = 0; at < collection.getItemCount(); ++at)
    EXPECT_EQ(collection.indexOfItem(collection.getItemAt(at)), at);
  EXPECT_EQ(manager.getItemCount(), collection.getItemCount());
}

TEST(DecisionTreeRows, ARootThatGainsAParentHandsTheTreeToItsNewTop) {
  auto scene = threeLevels();
  scene.commit();
  // A new top above the old root, with a subtree of its own beside it.
  scene.add("top", "");
  scene.add("e", "top");
  scene.rows[0][1] = "top";
  scene.commit();
  EXPECT_EQ(*scene.renderer->getTreeRoot()->getId(), "top");
  EXPECT_EQ(scene.renderer->getTreeDepth(), 3);

  // Laid out as a renderer that sees these rows first lays them out.
  auto fresh = threeLevels();
  fresh.rows = scene.rows;
  fresh.commit();
  expectLaidOutAsFresh(scene, fresh, {"top", "e", "a", "b", "c", "d"});
  EXPECT_EQ(scene.display().getNodes().size(), 6u);
}

TEST(TreeDiagramRows, ADisplayRootThatStoodForTheTreeRootFollowsANewTop) {
  auto model = kro::TreeDiagram::create();
  model->nodeId.set(kro::Role::create(vorn::makeText("id")));
  model->parentId.set(kro::Role::create(vorn::makeText("parent")));
  auto renderer = std::static_pointer_cast<kro::TreeDiagramRenderer>(model->createRenderer());
  renderer->setRendererModel(model);
  std::vector<std::vector<std::string>> rows{{"a", ""}, {"b", "a"}};
  const auto commit = [&] {
    auto source = kro::TableDataSource::create({"id", "parent"});
    for (const auto& row : rows) source->addRow(row);
    renderer->setDataSource(source);
    renderer->validateNow();
  };
  const auto node = [&](const char* id) {
    return std::dynamic_pointer_cast<TreeNodeItem>(renderer->getItemManager()->getItemById(vorn::makeText(id)));
  };
  commit();
  ASSERT_EQ(renderer->getDisplayRoot(), node("a"));

  rows = {{"a", "top"}, {"b", "a"}, {"top", ""}, {"e", "top"}};
  commit();
  EXPECT_EQ(renderer->getTreeRoot(), node("top"));
  EXPECT_EQ(renderer->getDisplayRoot(), node("top"));
  EXPECT_FALSE(renderer->isDisplayingPartialTree());

  // A display root someone chose stays while its node does, whatever the top.
  renderer->setDisplayRoot(node("a"));
  rows.push_back({"over", ""});
  rows[2][1] = "over";
  commit();
  EXPECT_EQ(renderer->getTreeRoot(), node("over"));
  EXPECT_EQ(renderer->getDisplayRoot(), node("a"));
  EXPECT_TRUE(renderer->isDisplayingPartialTree());

  // One whose row went, and one the renderer does not hold, give way to the tree's root.
  rows.erase(rows.begin());  // a
  commit();
  ASSERT_FALSE(node("a"));
  EXPECT_EQ(renderer->getDisplayRoot(), renderer->getTreeRoot());
  renderer->setDisplayRoot(TreeNodeItem::create());
  renderer->validateNow();
  EXPECT_EQ(renderer->getDisplayRoot(), renderer->getTreeRoot());
  EXPECT_FALSE(renderer->isDisplayingPartialTree());
}

// The tree drawn hangs from the top of the first row's node, whatever the rows were
// before: a root kept from the last commit that now stands apart is not it.
TEST(DecisionTreeRows, TakeTheirRootFromTheFirstRowAtEveryCommit) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.commit();
  ASSERT_EQ(*scene.renderer->getTreeRoot()->getId(), "a");

  scene.rows = {};
  scene.add("x", "");
  scene.add("y", "x");
  scene.add("a", "");
  scene.commit();
  DecisionTreeScene fresh;
  fresh.rows = scene.rows;
  fresh.commit();
  EXPECT_EQ(*fresh.renderer->getTreeRoot()->getId(), "x");
  EXPECT_EQ(*scene.renderer->getTreeRoot()->getId(), "x");
  expectLaidOutAsFresh(scene, fresh, {"x", "y"});
}

// Rows that only move, so that another tree of a forest comes first, hand the drawing to
// that tree, laid out as a renderer that sees the rows first lays it out. (Direct links:
// curved ones take new widths from the new root, which lays the tree out anyway.)
TEST(DecisionTreeRows, AnotherTreeMovedToTheFirstRowIsLaidOutFromItsRoot) {
  DecisionTreeScene scene, fresh;
  for (auto* of : {&scene, &fresh}) of->model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  scene.rows = {{"a", ""}, {"b", "a"}, {"x", ""}, {"y", "x"}};
  scene.commit();
  scene.rows = fresh.rows = {{"x", ""}, {"y", "x"}, {"a", ""}, {"b", "a"}};
  scene.commit();
  fresh.commit();
  ASSERT_EQ(*scene.renderer->getTreeRoot()->getId(), "x");
  expectLaidOutAsFresh(scene, fresh, {"x", "y"});
}

// Children stand in the order of their rows and are laid out so, as by a renderer that
// sees the rows first, also when the rows move under a parent the children keep, and
// when a new child joins them there.
TEST(DecisionTreeRows, ChildrenThatKeepTheirParentFollowTheirRowsToNewPlaces) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    Rows rows;
    std::vector<std::string> children;
  };
  for (const auto& [rows, children] : {Case{{{"a", ""}, {"c", "a"}, {"b", "a"}}, {"c", "b"}},
                                       Case{{{"a", ""}, {"c", "a"}, {"d", "a"}, {"b", "a"}}, {"c", "d", "b"}}}) {
    SCOPED_TRACE(testing::PrintToString(children));
    DecisionTreeScene scene, fresh;
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "a");
    scene.commit();
    scene.rows = fresh.rows = rows;
    scene.commit();
    fresh.commit();
    std::vector<std::string> order;
    for (const auto& child : scene.node("a")->getChildren()) order.push_back(*child->getId());
    EXPECT_EQ(order, children);
    for (const auto& id : children) {
      EXPECT_EQ(scene.node(id)->getPosition().x, fresh.node(id)->getPosition().x) << id;
      EXPECT_EQ(scene.node(id)->getIncomingLink()->getStartOffset(),
                fresh.node(id)->getIncomingLink()->getStartOffset())
          << id;
    }
  }
}

// A node that moves to another parent takes its place among that parent's children by
// its row, and the layout shows the children in that order.
TEST(DecisionTreeRows, ANodeMovedToAnotherParentStandsAmongItsChildrenByRow) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("x", "a");
  scene.add("b", "x");
  scene.add("c", "a");
  scene.commit();
  scene.rows[2][1] = "a";  // b, in the row between x and c, now below a
  scene.commit();
  const auto a = scene.node("a"), x = scene.node("x"), b = scene.node("b"), c = scene.node("c");
  ASSERT_EQ(b->getParent(), a);
  EXPECT_EQ(a->getChildren(), (std::vector<std::shared_ptr<TreeNodeItem>>{x, b, c}));
  EXPECT_LT(x->getPosition().x, b->getPosition().x);
  EXPECT_LT(b->getPosition().x, c->getPosition().x);
  // A link that the host adds into b leaves b's incoming link the one from its parent.
  const auto fromParent = b->getIncomingLink();
  const auto extra = scene.renderer->createLinkBetween(c, b);
  ASSERT_TRUE(extra);
  EXPECT_EQ(b->getIncomingLinks().size(), 2u);
  EXPECT_EQ(b->getIncomingLink(), fromParent);
  extra->detach();
}

TEST(DecisionTreeRows, WithoutAnIdColumnAreNewItemsEachCommitAndTheOldOnesGo) {
  DecisionTreeScene scene;
  scene.model->nodeId.set(nullptr);
  scene.add("a", "");
  scene.add("b", "");
  scene.commit();
  const auto first = scene.renderer->getItemManager()->getItemForObservation(0);
  scene.commit();
  EXPECT_NE(scene.renderer->getItemManager()->getItemForObservation(0), first);
  EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), 2u);
  EXPECT_EQ(scene.renderer->getItemManager()->getItemCollection()->getItemCount(), 2u);
}

TEST(DecisionTreeRows, ParentCyclesAreCutAtTheirLowestRow) {
  DecisionTreeScene scene;
  scene.add("x", "");   // row 0, a root of its own
  scene.add("b", "a");  // rows 1 to 3: a cycle, each naming the next as its parent
  scene.add("a", "c");
  scene.add("c", "b");
  scene.add("s", "s");  // row 4: its own parent
  scene.commit();
  EXPECT_FALSE(scene.node("b")->getParent());
  EXPECT_FALSE(scene.node("b")->getIncomingLink());
  EXPECT_EQ(scene.node("c")->getParent(), scene.node("b"));
  EXPECT_EQ(scene.node("a")->getParent(), scene.node("c"));
  EXPECT_FALSE(scene.node("s")->getParent());
  EXPECT_EQ(countOf(*scene.renderer->getItemManager()->getItemCollection(), true), 2u);
}

// A parent value may name any item by its id, a link's too: only a node is a parent.
TEST(DecisionTreeRows, AParentIdThatNamesALinkGivesNoParent) {
  DecisionTreeScene scene = rootWithTwoChildren();
  const auto intoB = scene.node("b")->getIncomingLink();
  ASSERT_TRUE(intoB && intoB->getId());
  const std::string linkId(*intoB->getId());
  scene.rows[2][1] = linkId;  // c, the row of a node that had a parent
  scene.add("d", linkId);     // a new node
  scene.commit();
  for (const char* id : {"c", "d"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(scene.node(id)->getParent());
    EXPECT_FALSE(scene.node(id)->getIncomingLink());
  }
  EXPECT_EQ(scene.node("b")->getIncomingLink(), intoB);
  EXPECT_EQ(scene.node("b")->getParent(), scene.node("a"));
  EXPECT_EQ(scene.renderer->getTreeRoot(), scene.node("a"));
  EXPECT_EQ(countOf(*scene.renderer->getItemManager()->getItemCollection(), true), 1u);
}

// A chain of parents that closed a cycle only through a row that is gone is no cycle:
// the rows left hang as in a renderer that sees them first.
TEST(DecisionTreeRows, ACycleThroughARowThatWentIsNoCycle) {
  DecisionTreeScene scene, fresh;
  scene.add("a", "c");  // a cycle, cut at a
  scene.add("b", "a");
  scene.add("c", "b");
  scene.commit();
  ASSERT_FALSE(scene.node("a")->getParent());
  scene.rows = fresh.rows = {{"a", "c"}, {"c", "b"}};  // b is gone: c is the root, a below it
  scene.commit();
  fresh.commit();
  EXPECT_EQ(scene.node("a")->getParent(), scene.node("c"));
  EXPECT_EQ(*scene.renderer->getTreeRoot()->getId(), "c");
  expectLaidOutAsFresh(scene, fresh, {"a", "c"});
}

TEST(DecisionTreeRows, ARemovedNodeLeavesItsParentAndItsChildrenLoseItsLinks) {
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "removed at once" : "its row gone");
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "b");
    scene.commit();
    const auto a = scene.node("a"), b = scene.node("b"), c = scene.node("c");
    if (atOnce) {
      scene.renderer->getItemManager()->removeItem(b, true);
    } else {
      scene.rows = {{"a", "", "", "", "1"}, {"c", "b", "", "", "1"}};
      scene.commit();
    }
    EXPECT_FALSE(scene.node("b"));
    EXPECT_TRUE(a->getChildren().empty());
    EXPECT_TRUE(b->getChildren().empty());
    EXPECT_FALSE(c->getParent());
    EXPECT_FALSE(c->getIncomingLink());
    EXPECT_TRUE(a->getOutputPort()->getLinks().empty());
    EXPECT_TRUE(b->getOutputPort()->getLinks().empty());
    EXPECT_EQ(countOf(*scene.renderer->getItemManager()->getItemCollection(), true), 0u);
  }
}

TEST(DecisionTreeRows, ALinkRemovedFromANodeComesBackFromItsParentAtTheNextCommit) {
  struct Case {
    bool atOnce;
    const char* parent;  // of b at the next commit
  };
  for (const auto& [atOnce, parent] : {Case{false, "a"}, Case{true, "a"}, Case{true, "x"}, Case{false, "x"}}) {
    SCOPED_TRACE(std::string(atOnce ? "removed at once" : "removed with the pending removals") + ", under " + parent);
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "b");
    scene.add("x", "a");
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    const auto gone = scene.node("b")->getIncomingLink();
    ASSERT_TRUE(gone);
    manager.removeItem(gone, atOnce);
    manager.commitPendingRemovals();
    ASSERT_FALSE(scene.node("b")->getIncomingLink());

    scene.rows[1][1] = parent;
    scene.commit();
    const auto b = scene.node("b"), to = scene.node(parent);
    EXPECT_EQ(b->getParent(), to);
    const auto link = b->getIncomingLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getFromNode(), to);
    EXPECT_TRUE(manager.containsItem(link));
    EXPECT_EQ(countOf(*manager.getItemCollection(), true), 3u);
    // Drawn as a diagram of the same rows made afresh draws it.
    DecisionTreeScene fresh;
    fresh.rows = scene.rows;
    fresh.commit();
    EXPECT_EQ(scene.display().getLinks().size(), fresh.display().getLinks().size());
    const auto* object = manager.getDisplayNode(link);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<const plavex::CVNLDLink*>(object)->toNode, manager.getDisplayNode(b));
    EXPECT_EQ(static_cast<const plavex::CVNLDLink*>(object)->fromNode, manager.getDisplayNode(to));
  }
}

TEST(DecisionTreeRows, RemovingTheHubOfAStarLetsGoOfEveryChildAtOnce) {
  constexpr int CHILDREN = 100'000;
  DecisionTreeScene scene;
  scene.add("root", "");
  scene.add("hub", "root");
  for (int i = 0; i < CHILDREN; ++i) scene.add("n" + std::to_string(i), "hub");
  scene.add("other", "root");  // a sibling of the hub, removed with it
  scene.commit();
  const auto root = scene.node("root");
  ASSERT_EQ(scene.node("hub")->getChildren().size(), static_cast<std::size_t>(CHILDREN));

  scene.rows.erase(scene.rows.begin() + 1);
  scene.rows.pop_back();
  scene.commit();
  EXPECT_TRUE(root->getChildren().empty());
  EXPECT_TRUE(root->getOutputPort()->getLinks().empty());
  for (const char* id : {"n0", "n50000", "n99999"}) {
    const auto child = scene.node(id);
    ASSERT_TRUE(child) << id;
    EXPECT_FALSE(child->getParent()) << id;
    EXPECT_FALSE(child->getIncomingLink()) << id;
  }
  EXPECT_EQ(countOf(*scene.renderer->getItemManager()->getItemCollection(), true), 0u);
  EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), static_cast<std::size_t>(CHILDREN) + 1);
}

TEST(DecisionTreeRows, ChildrenThatMoveTogetherTakeTheirLinksAlongInRowOrder) {
  constexpr int CHILDREN = 1'000;
  DecisionTreeScene scene;
  scene.add("root", "");
  scene.add("from", "root");
  scene.add("to", "root");
  for (int i = 0; i < CHILDREN; ++i) scene.add("n" + std::to_string(i), "from");
  scene.commit();
  std::vector<std::shared_ptr<kro::LinkItem>> links;
  for (int i = 0; i < CHILDREN; ++i) links.push_back(scene.node("n" + std::to_string(i))->getIncomingLink());

  // Every child but the last moves to "to" in one commit; the last stays behind.
  for (int i = 0; i + 1 < CHILDREN; ++i) scene.rows[static_cast<std::size_t>(3 + i)][1] = "to";
  scene.commit();
  const auto from = scene.node("from"), to = scene.node("to");
  ASSERT_EQ(from->getOutputPort()->getLinks().size(), 1u);
  EXPECT_EQ(from->getOutputPort()->getLinkAt(0), links.back());
  const auto& moved = to->getOutputPort()->getLinks();
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(CHILDREN - 1));
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), links.begin()));
  EXPECT_EQ(to->getChildren().size(), static_cast<std::size_t>(CHILDREN - 1));

  // The ports still know where each link stands: a child that goes takes its link out
  // of the list it left, and the one it is in, exactly.
  scene.rows.erase(scene.rows.begin() + 3 + CHILDREN / 2);
  scene.rows.pop_back();
  scene.commit();
  EXPECT_TRUE(from->getOutputPort()->getLinks().empty());
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(CHILDREN - 2));
  EXPECT_EQ(std::count(moved.begin(), moved.end(), links[CHILDREN / 2]), 0);
  EXPECT_EQ(moved[CHILDREN / 2], links[CHILDREN / 2 + 1]);
  for (const auto& link : moved) EXPECT_EQ(link->getFromNode(), to);
}

TEST(DecisionTreeRows, ManyVanishedParentsAndManyCyclesCostOnePassEach) {
  // Sizes at which a search per removed link would take minutes.
  constexpr int ORPHANS = 60'000, PAIRS = 30'000;
  DecisionTreeScene scene;
  scene.add("root", "");
  for (int i = 0; i < ORPHANS; ++i) scene.add("n" + std::to_string(i), "root");
  scene.commit();
  ASSERT_EQ(scene.node("root")->getChildren().size(), static_cast<std::size_t>(ORPHANS));

  // Every child's parent now names no item; and pairs that name each other appear.
  for (auto& row : scene.rows) {
    if (row[1] == "root") row[1] = "gone";
  }
  for (int i = 0; i < PAIRS; ++i) {
    scene.add("p" + std::to_string(i), "q" + std::to_string(i));
    scene.add("q" + std::to_string(i), "p" + std::to_string(i));
  }
  scene.commit();
  const auto root = scene.node("root");
  EXPECT_TRUE(root->getChildren().empty());
  EXPECT_TRUE(root->getOutputPort()->getLinks().empty());
  EXPECT_FALSE(scene.node("n77")->getIncomingLink());
  // Each pair is cut at its lower row: p keeps no parent, q hangs below it by one link.
  for (const int i : {0, PAIRS / 2, PAIRS - 1}) {
    const auto p = scene.node("p" + std::to_string(i)), q = scene.node("q" + std::to_string(i));
    EXPECT_FALSE(p->getParent()) << i;
    EXPECT_FALSE(p->getIncomingLink()) << i;
    EXPECT_EQ(q->getParent(), p) << i;
    ASSERT_TRUE(q->getIncomingLink()) << i;
    EXPECT_EQ(q->getIncomingLink()->getFromNode(), p) << i;
  }
  EXPECT_EQ(countOf(*scene.renderer->getItemManager()->getItemCollection(), true), static_cast<std::size_t>(PAIRS));
}

TEST(ItemRemoval, OfASetWaitsForTheCommitOrGoesAtOnce) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.add("c", "a");
  scene.add("d", "a");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto a = scene.node("a");
  const auto b = scene.node("b"), c = scene.node("c"), d = scene.node("d");

  manager.removeItems({b, c}, false);
  EXPECT_TRUE(manager.containsItem(b));
  EXPECT_EQ(manager.commitPendingRemovals(), 2);
  EXPECT_FALSE(manager.containsItem(b));
  EXPECT_FALSE(manager.containsItem(c));

  manager.removeItems({d}, true);
  EXPECT_FALSE(manager.containsItem(d));
  EXPECT_TRUE(a->getChildren().empty());
  EXPECT_TRUE(a->getOutputPort()->getLinks().empty());
}

TEST(ItemRemoval, InABatchTakesTheIdAtOnceAndTheRestAtTheOuterEnd) {
  DecisionTreeScene scene;
  for (const char* id : {"b", "c", "d"}) scene.add(id, "a");
  scene.add("a", "");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto a = scene.node("a"), b = scene.node("b"), c = scene.node("c");
  const auto& collection = *manager.getItemCollection();
  const auto nodesBefore = countOf(collection, false), linksBefore = countOf(collection, true);

  manager.beginRemovalBatch();
  manager.beginRemovalBatch();
  manager.removeItems({b, c, nullptr}, true);
  // The ids are free at once, for a new item to take.
  EXPECT_FALSE(manager.getItemById(vorn::makeText("b")));
  EXPECT_FALSE(manager.containsItem(c));
  manager.endRemovalBatch();
  // Batches nest: the inner end leaves the rest to the outer one.
  EXPECT_EQ(a->getChildren().size(), 3u);
  manager.endRemovalBatch();

  EXPECT_THAT(a->getChildren(), ElementsAre(scene.node("d")));
  ASSERT_EQ(a->getOutputPort()->getLinks().size(), 1u);
  EXPECT_EQ(a->getOutputPort()->getLinks().front()->getToNode(), scene.node("d"));
  EXPECT_EQ(countOf(collection, false), nodesBefore - 2);
  EXPECT_EQ(countOf(collection, true), linksBefore - 2);
}

// An item queued for its passes more than once and removed before they run stays
// removed: no pass puts it back into the collection, at once or at a batch's end.
TEST(ItemRemoval, OfAnItemQueuedTwiceKeepsItOutOfTheCollectionWhenThePassesRun) {
  for (const bool inBatch : {false, true}) {
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    const auto b = scene.node("b");
    const auto& items = manager.getItemCollection()->getItems();
    manager.queueItemUpdate(b);
    manager.queueItemUpdate(b);
    if (inBatch) manager.beginRemovalBatch();
    manager.removeItem(b, true);
    if (inBatch) manager.endRemovalBatch();
    manager.updateQueuedItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), b), 0) << inBatch;
    EXPECT_FALSE(manager.containsItem(b)) << inBatch;
    EXPECT_TRUE(scene.node("a")->getChildren().empty()) << inBatch;
  }
}

// An item that the host moved into a collection of its own leaves that one when it is
// removed at once, as it would the top-level one, also at the end of a batch.
TEST(ItemRemoval, OfAnItemInAnotherCollectionTakesItOutOfThatOne) {
  for (const bool inBatch : {false, true}) {
    SCOPED_TRACE(inBatch);
    DecisionTreeScene scene = rootWithTwoChildren();
    auto& manager = *scene.renderer->getItemManager();
    const auto b = scene.node("b"), c = scene.node("c");
    const auto other = kro::ItemCollection::create();
    scene.renderer->moveItemToCollection(b, other);
    scene.renderer->moveItemToCollection(c, other);
    const auto& top = *manager.getItemCollection();
    const std::size_t linksBefore = countOf(top, true);
    if (inBatch) manager.beginRemovalBatch();
    manager.removeItem(b, true);
    if (inBatch) manager.endRemovalBatch();
    EXPECT_THAT(other->getItems(), ElementsAre(c));
    EXPECT_EQ(top.indexOfItem(b), top.getItemCount());
    EXPECT_FALSE(manager.containsItem(b));
    EXPECT_THAT(scene.node("a")->getChildren(), ElementsAre(c));
    // Its link from the root goes with it.
    EXPECT_EQ(countOf(top, true), linksBefore - 1);
  }
}

// A row whose item went in a batch that is still open gets a new item at a commit, and
// the batch's end takes out the old one alone: the new one keeps the id, the parent and
// a link from it.
TEST(ItemRemoval, InABatchLeavesTheItemThatACommitMadeMeanwhileForItsRow) {
  DecisionTreeScene scene = rootWithTwoChildren();
  auto& manager = *scene.renderer->getItemManager();
  const auto a = scene.node("a"), b = scene.node("b");
  const std::size_t held = manager.getItemCount();
  manager.beginRemovalBatch();
  manager.removeItem(b, true);
  scene.commit();
  const auto newB = scene.node("b");
  ASSERT_TRUE(newB);
  EXPECT_NE(newB, b);
  manager.endRemovalBatch();

  EXPECT_EQ(scene.node("b"), newB);
  EXPECT_TRUE(manager.containsItem(newB));
  EXPECT_EQ(newB->getParent(), a);
  EXPECT_THAT(a->getChildren(), ElementsAre(newB, scene.node("c")));
  ASSERT_TRUE(newB->getIncomingLink());
  EXPECT_EQ(newB->getIncomingLink()->getFromNode(), a);
  EXPECT_EQ(a->getOutputPort()->getLinks().size(), 2u);
  const auto& items = manager.getItemCollection()->getItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), b), 0);
  EXPECT_EQ(std::count(items.begin(), items.end(), newB), 1);
  EXPECT_EQ(manager.getItemCount(), held);
  EXPECT_EQ(items.size(), held);
  // An end without a begin ends nothing: a removal at once goes at once after it.
  manager.endRemovalBatch();
  manager.removeItem(scene.node("c"), true);
  EXPECT_FALSE(scene.node("c"));
  EXPECT_THAT(a->getChildren(), ElementsAre(newB));
}

TEST(ItemSharedParts, StayWhileAnyItemOrCopyHoldsThemAndGoWithTheLast) {
  // Items share their context (data source and the rest) and their move watch (the
  // manager's hook): a copy holds them as the item does, and the last holder to go lets
  // them go, after which a new hook is heard through as it should be.
  std::weak_ptr<kro::TableDataSource> source;
  std::weak_ptr<kro::ItemMoveHook> hook;
  {
    auto data = kro::TableDataSource::create({"id"});
    auto moves = std::make_shared<kro::ItemMoveHook>();
    source = data;
    hook = moves;
    auto first = kro::NodeItem::create();
    auto second = kro::NodeItem::create();
    for (const auto& node : {first, second}) {
      node->setDataSource(data);
      node->hearMovesThrough(moves);
    }
    EXPECT_EQ(first->getContext(), second->getContext());
    kro::NodeItem copy(*first);
    data.reset();
    moves.reset();
    first.reset();
    second.reset();
    ASSERT_FALSE(source.expired());
    ASSERT_FALSE(hook.expired());
    EXPECT_EQ(copy.getDataSource(), source.lock());
    EXPECT_EQ(copy.getContext()->dataSource, source.lock());
    EXPECT_EQ(copy.getMoveHook(), hook.lock());
  }
  EXPECT_TRUE(source.expired());
  EXPECT_TRUE(hook.expired());
  for (int round = 0; round < 3; ++round) {
    auto later = std::make_shared<kro::ItemMoveHook>();
    auto node = kro::NodeItem::create();
    node->hearMovesThrough(later);
    EXPECT_EQ(node->getMoveHook(), later);
    EXPECT_FALSE(node->getContext());
  }
}

TEST(ItemIndex, ARegisteredDisplayIdFindsItsItem) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto b = scene.node("b");
  manager.registerDisplayNodeId(900000, b);
  manager.registerDisplayNodeId(0, b);
  manager.registerDisplayNodeId(-3, b);
  EXPECT_EQ(manager.getItemForDisplayNodeId(900000), b);
  EXPECT_FALSE(manager.getItemForDisplayNodeId(0));
  EXPECT_FALSE(manager.getItemForDisplayNodeId(-3));
  // The renderer's own numbering still finds the items.
  EXPECT_EQ(manager.getItemForDisplayNodeId(static_cast<int>(scene.node("a")->getDisplayNodeId())), scene.node("a"));
}

// What a selection of a row lights: the row's item while it stands for that row, is in
// the diagram and is held; nothing for a row that a later row's item took over, a row
// past the rows, an item moved out of the diagram or one removed.
TEST(ItemIndex, TheDrawnItemOfARowIsItsItemWhileItStandsForItInTheDiagram) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.add("b", "a");
  scene.add("c", "a");
  scene.add("d", "a");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto a = scene.node("a"), b = scene.node("b"), c = scene.node("c"), d = scene.node("d");
  scene.renderer->moveItemToCollection(c, kro::ItemCollection::create());
  manager.removeItem(d, true);
  const std::vector<std::pair<std::size_t, kro::NodeLinkDiagramItem*>> expected{
      {0, a.get()}, {1, nullptr}, {2, b.get()}, {3, nullptr}, {4, nullptr}, {5, nullptr}, {99, nullptr}};
  for (const auto& [row, item] : expected) EXPECT_EQ(manager.getDrawnItemOfRow(row), item) << row;
}

// A display id is forgotten only for the item it names, whether it was registered one by
// one or given by the renderer's numbering.
TEST(ItemIndex, ADroppedDisplayIdIsForgottenOnlyForTheItemItNames) {
  DecisionTreeScene scene = rootWithTwoChildren();
  auto& manager = *scene.renderer->getItemManager();
  const auto a = scene.node("a"), b = scene.node("b");
  const int registered = 900000, numbered = static_cast<int>(a->getDisplayNodeId());
  ASSERT_GT(numbered, 0);
  manager.registerDisplayNodeId(registered, b);
  struct Case {
    int id;
    std::shared_ptr<kro::TreeNodeItem> dropper;
    std::shared_ptr<kro::TreeNodeItem> left;
  };
  for (const Case& drop :
       {Case{registered, a, b}, Case{numbered, b, a}, Case{registered, b, nullptr}, Case{numbered, a, nullptr}}) {
    SCOPED_TRACE(drop.id);
    manager.dropDisplayNodeId(drop.id, drop.dropper);
    EXPECT_EQ(manager.getItemForDisplayNodeId(drop.id), drop.left);
  }
  EXPECT_EQ(manager.getItemForDisplayNodeId(static_cast<int>(b->getDisplayNodeId())), b);
}

// The id index does not follow an id changed while the item is indexed: the item is
// found by neither id, but the index stays whole. Another item's removal leaves every
// other id found, and the renamed item goes as any other once no commit touches it, also
// when its new id is empty or names another item; the next commit makes a new item for
// its old id.
TEST(ItemIndex, AnItemRenamedWhileIndexedLeavesTheOthersFoundAndGoesWhenUntouched) {
  for (const char* renamed : {"z", "", "a"}) {
    SCOPED_TRACE(renamed);
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "a");
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    const auto a = scene.node("a"), c = scene.node("c");
    const std::size_t held = manager.getItemCount();
    c->setId(*renamed != '\0' ? vorn::makeText(renamed) : nullptr);

    manager.removeItem(scene.node("b"), true);
    EXPECT_EQ(scene.node("a"), a);
    EXPECT_FALSE(scene.node("b"));
    EXPECT_FALSE(scene.node("c"));

    scene.commit();
    const auto newC = scene.node("c");
    ASSERT_TRUE(newC);
    EXPECT_NE(newC, c);
    EXPECT_EQ(scene.node("a"), a);
    EXPECT_TRUE(scene.node("b"));
    EXPECT_FALSE(c->getParent());
    EXPECT_EQ(manager.getItemCount(), held);
    // Gone for good: a commit that changes nothing removes nothing.
    scene.commit();
    EXPECT_EQ(manager.getItemCount(), held);
    EXPECT_EQ(scene.node("c"), newC);
  }
}

// An item renamed while indexed and then added again is indexed anew under its new id,
// and held once: the next commit that does not touch it takes it out for good.
TEST(ItemIndex, AnItemRenamedAndAddedAgainIsHeldOnceUnderItsNewId) {
  // A new id, none, and a fresh one made when asked.
  for (const char* renamed : std::initializer_list<const char*>{"z", "", nullptr}) {
    SCOPED_TRACE(renamed ? renamed : "fresh");
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.add("c", "a");
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    const std::size_t held = manager.getItemCount();
    const auto c = scene.node("c");
    if (renamed == nullptr) {
      c->giveFreshIdWhenAsked();
    } else {
      c->setId(*renamed != '\0' ? vorn::makeText(renamed) : nullptr);
    }
    manager.addItem(c, false);
    EXPECT_EQ(manager.getItemCount(), held);
    if (renamed != nullptr && *renamed != '\0') {
      EXPECT_EQ(manager.getItemById(vorn::makeText(renamed)), c);
    }

    // Touched by the addition, it stays through one commit, beside the new item of its
    // old row, and goes at the next.
    scene.commit();
    EXPECT_EQ(manager.getItemCount(), held + 1);
    scene.commit();
    EXPECT_EQ(manager.getItemCount(), held);
    EXPECT_FALSE(manager.getItemById(vorn::makeText("z")));
    const auto& items = manager.getItemCollection()->getItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), c), 0);
    scene.commit();
    EXPECT_EQ(manager.getItemCount(), held);
  }
}

// Many renamed items among many more, whose places in the index other removals move: at
// the next commit every id finds a node of its row, and the renamed ones are gone.
TEST(ItemIndex, ManyItemsRenamedWhileIndexedGoAndLeaveEveryOtherIdFound) {
  constexpr int ROWS = 3000;
  DecisionTreeScene scene;
  for (int i = 0; i < ROWS; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 4));
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const std::size_t held = manager.getItemCount();
  std::vector<std::shared_ptr<kro::TreeNodeItem>> renamed;
  for (int i = 1; i < ROWS; i += 7) {
    renamed.push_back(scene.node("n" + std::to_string(i)));
    renamed.back()->setId(vorn::makeText("renamed" + std::to_string(i % 3)));
  }
  for (int i = 3; i < ROWS; i += 11) {
    if (const auto node = scene.node("n" + std::to_string(i))) manager.removeItem(node, true);
  }
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round);
    scene.commit();
    EXPECT_EQ(manager.getItemCount(), held);
    for (int i = 0; i < ROWS; ++i) {
      const auto node = scene.node("n" + std::to_string(i));
      ASSERT_TRUE(node) << i;
      EXPECT_EQ(node->getObservationIndex(), i);
    }
    const auto& collection = *manager.getItemCollection();
    for (const auto& gone : renamed) EXPECT_EQ(collection.indexOfItem(gone), collection.getItemCount());
  }
}

// Items taken out one at a time until few are left, in an order that has nothing to do
// with their places in the index: each removal closes its gap, also where a run of
// taken slots goes on past the table's end into its start, and every id left still
// finds its own node after each round.
TEST(ItemIndex, IdsRemovedOneByOneLeaveEveryOtherFound) {
  // Tables of a few sizes, so that in some a run of taken slots wraps round.
  for (const int rows : {700, 1100, 1900, 3100, 5300}) {
    SCOPED_TRACE(rows);
    DecisionTreeScene scene;
    for (int i = 0; i < rows; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n0");
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    std::vector<std::shared_ptr<kro::TreeNodeItem>> nodes;
    for (int i = 0; i < rows; ++i) nodes.push_back(scene.node("n" + std::to_string(i)));
    std::vector<bool> gone(static_cast<std::size_t>(rows), false);
    for (const int step : {7, 3, 2}) {
      SCOPED_TRACE(step);
      for (int i = 1; i < rows; ++i) {
        if (gone[i] || i % step != 0) continue;
        manager.removeItem(nodes[static_cast<std::size_t>(i)], true);
        gone[i] = true;
      }
      for (int i = 0; i < rows; ++i) {
        const auto found = manager.getItemById(vorn::makeText("n" + std::to_string(i)));
        if (gone[i]) {
          EXPECT_FALSE(found) << i;
        } else {
          EXPECT_EQ(found, nodes[static_cast<std::size_t>(i)]) << i;
        }
      }
    }
  }
}

TEST(ItemIndex, FindsEveryLinkWhoseIdWasAskedForBesideEveryNode) {
  // The links of a commit take their ids when asked: as many again as the rows' items.
  constexpr int NODES = 3'000;
  DecisionTreeScene scene;
  for (int i = 0; i < NODES; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 2));
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  std::vector<std::pair<vorn::Text, std::shared_ptr<kro::LinkItem>>> links;
  for (int i = 1; i < NODES; ++i) {
    const auto link = scene.node("n" + std::to_string(i))->getIncomingLink();
    ASSERT_TRUE(link) << i;
    links.emplace_back(link->getId(), link);
  }
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round == 0 ? "as asked" : "after the next commit");
    for (const auto& [id, link] : links) ASSERT_EQ(manager.getItemById(id), link) << *id;
    for (int i = 0; i < NODES; ++i) ASSERT_TRUE(scene.node("n" + std::to_string(i))) << i;
    scene.commit();
  }
}

TEST(ItemValues, TheDetailsLineIsTheColumnNameAColonAndTheRowsValue) {
  DecisionTreeScene scene;
  scene.add("a", "", "Age 42");
  scene.add("b", "a", "");
  scene.commit();
  const auto title = scene.model->nodeTitle.get();
  const auto missing = kro::Role::create(vorn::makeText("nowhere"));
  struct Case {
    const char* node;
    std::shared_ptr<kro::Role> role;
    const char* details;  // null: no details line
  };
  for (const auto& [node, role, details] : {Case{"a", title, "label:Age 42"}, Case{"b", title, "label:"},
                                            Case{"a", missing, nullptr}, Case{"a", nullptr, nullptr}}) {
    const auto text = scene.node(node)->getDetailsText(role);
    if (details == nullptr) {
      EXPECT_FALSE(text) << node;
    } else {
      ASSERT_TRUE(text) << node;
      EXPECT_EQ(vorn::textView(text), details) << node;
    }
  }
}

// A role the data does not bind, an item without a row and one whose row is past the
// data's last read nothing and take no write: no row of the data changes.
TEST(ItemValues, AMissingRoleOrRowReadsNothingAndTakesNoWrite) {
  DecisionTreeScene scene;
  scene.add("a", "", "7");
  scene.add("b", "a", "8");
  const auto source = scene.commit();
  const auto title = scene.model->nodeTitle.get();
  const auto unbound = kro::Role::create(vorn::makeText("nowhere"));
  const auto a = scene.node("a");
  struct Case {
    const char* why;
    std::shared_ptr<kro::Role> role;
    int row;
  };
  for (const auto& [why, role, row] : {Case{"unbound role", unbound, 0}, Case{"no role", nullptr, 0},
                                       Case{"no row", title, -1}, Case{"past the last row", title, 2}}) {
    a->setObservationIndex(row);
    EXPECT_TRUE(vorn::textView(a->getStringValue(role)).empty()) << why;
    EXPECT_TRUE(std::isnan(a->getNumericValue(role))) << why;
    a->setNumericValue(role, 99);
    const auto labels = source->getVariable(title);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->getObservationCount(), 2u) << why;
    EXPECT_EQ(labels->getStringValue(0), "7") << why;
    EXPECT_EQ(labels->getStringValue(1), "8") << why;
  }
  a->setObservationIndex(1);
  a->setNumericValue(title, 9.5);
  EXPECT_EQ(source->getVariable(title)->getStringValue(1), "9.5");
  EXPECT_EQ(a->getNumericValue(title), 9.5);
}

TEST(ItemMoves, ReachAListenerToEveryEventType) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.commit();
  struct Log {
    std::vector<int> types;
    void onEvent(std::shared_ptr<vorn::PortableEvent> event) { types.push_back(event->getType()); }
  };
  auto log = std::make_shared<Log>();
  const auto a = scene.node("a");
  a->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Log>::create(log, &Log::onEvent));
  a->setPosition(3, 4);
  EXPECT_THAT(log->types, testing::Contains(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE")));
}

// A listener of the layout's moves that commits other rows: that commit's layout waits
// for the one that moves, and the nodes stand as a renderer that sees those rows first
// lays them out, none of those that went touched after it.
TEST(ItemMoves, AListenerThatCommitsAgainLeavesTheLayoutOfItsRows) {
  const auto binary = [](int count) {
    DecisionTreeScene scene;
    for (int i = 0; i < count; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 2));
    return scene;
  };
  auto scene = binary(40);
  scene.commit();
  struct Recommit {
    DecisionTreeScene* scene;
    bool done = false;
    void onMove(std::shared_ptr<vorn::PortableEvent>) {
      if (std::exchange(done, true)) return;
      scene->rows.resize(10);
      scene->add("z", "n1");
      scene->commit();
    }
  };
  auto recommit = std::make_shared<Recommit>(Recommit{&scene});
  for (const auto& item : scene.renderer->getItemManager()->getItemsByObservation()) {
    item->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                           vorn::EventCallback<Recommit>::create(recommit, &Recommit::onMove));
  }
  scene.add("extra", "n2");
  scene.commit();
  ASSERT_TRUE(recommit->done);
  auto fresh = binary(0);
  fresh.rows = scene.rows;
  fresh.commit();
  ASSERT_EQ(scene.renderer->getItemManager()->getItemCount(), fresh.renderer->getItemManager()->getItemCount());
  std::vector<std::string> ids;
  for (const auto& row : fresh.rows) ids.push_back(row[0]);
  expectLaidOutAsFresh(scene, fresh, ids);
}

// A host's listener that removes a node and its link at once while the layout moves the
// items: the layout goes on over what is left, the node is gone from the collection and
// the index, and the next commit brings its row back.
TEST(ItemMoves, AListenerThatRemovesItemsAtOnceDuringTheLayoutLeavesTheRestWhole) {
  for (const char* victim : {"n1", "n5", "n39"}) {
    SCOPED_TRACE(victim);
    DecisionTreeScene scene;
    for (int i = 0; i < 40; ++i) scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 2));
    scene.commit();
    auto& manager = *scene.renderer->getItemManager();
    struct Remove {
      kro::ItemManager* manager;
      std::shared_ptr<kro::NodeLinkDiagramItem> victim;
      bool done = false;
      void onMove(std::shared_ptr<vorn::PortableEvent>) {
        if (std::exchange(done, true)) return;
        manager->removeItem(victim, true);
        if (auto link = std::static_pointer_cast<kro::TreeNodeItem>(victim)->getIncomingLink())
          manager->removeItem(link, true);
      }
    };
    auto remove = std::make_shared<Remove>(Remove{&manager, scene.node(victim)});
    for (const auto& item : manager.getItemsByObservation()) {
      item->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                             vorn::EventCallback<Remove>::create(remove, &Remove::onMove));
    }
    scene.add("extra", "n2");
    scene.commit();
    ASSERT_TRUE(remove->done);
    EXPECT_FALSE(scene.node(victim));
    const auto& items = manager.getItemCollection()->getItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), remove->victim), 0);
    EXPECT_EQ(manager.getItemCount(), items.size());
    // The next commit brings the row back.
    scene.commit();
    ASSERT_TRUE(scene.node(victim));
    EXPECT_EQ(manager.getItemCount(), 2u * 41u - 1u);
  }
}

TEST(ItemMoves, WidenTheItemBoundsAndAListenerReadsThemWidened) {
  DecisionTreeScene scene;
  scene.add("a", "");
  scene.add("b", "a");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const kro::Rect before = manager.getItemBounds(false);
  struct Reader {
    kro::ItemManager* manager;
    kro::Rect seen;
    void onMove(std::shared_ptr<vorn::PortableEvent>) { seen = manager->getItemBounds(false); }
  };
  auto reader = std::make_shared<Reader>(Reader{&manager, {}});
  const auto b = scene.node("b");
  b->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                      vorn::EventCallback<Reader>::create(reader, &Reader::onMove));
  b->setPosition(b->getPosition().x, b->getPosition().y + 5000);
  EXPECT_GT(reader->seen.height, before.height + 4000);
}

TEST(Items, KeptByTheHostOutliveTheirRendererWithPortsAndLinks) {
  std::shared_ptr<TreeNodeItem> a, b;
  {
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.commit();
    a = scene.node("a");
    b = scene.node("b");
    // Items that left the diagram, and the diagram emptied and filled anew, while the
    // host keeps them.
    scene.rows.clear();
    scene.commit();
    scene.add("c", "");
    scene.add("d", "c");
    scene.commit();
    EXPECT_EQ(scene.node("d")->getParent(), scene.node("c"));
  }
  b->setPosition(1, 2);
  EXPECT_EQ(b->getPosition().y, 2.0f);
  EXPECT_EQ(*a->getId(), "a");
  EXPECT_EQ(b->getInputPort()->getOwner(), b);
  a->getOutputPort()->addLink(kro::LinkItem::create());
  EXPECT_EQ(a->getOutputPort()->getLinks().size(), 1u);
}

// A manager the host keeps past its renderer calls nothing back: the passes wait with
// their queue, a point finds nothing, and items still come, are found and go.
TEST(ItemManager, ThatOutlivesItsRendererSkipsItsCallsAndStillIndexesAndRemoves) {
  std::shared_ptr<kro::ItemManager> manager;
  std::shared_ptr<TreeNodeItem> a;
  {
    DecisionTreeScene scene;
    scene.add("a", "");
    scene.add("b", "a");
    scene.commit();
    manager = scene.renderer->getItemManager();
    a = scene.node("a");
  }
  const auto centre = a->getBounds();
  EXPECT_FALSE(manager->getItemAtPoint(centre.x + centre.width / 2, centre.y + centre.height / 2));
  const auto e = manager->createItem(kro::NodeLinkDiagramItemType::NODE);
  ASSERT_TRUE(e);
  e->setId(vorn::makeText("e"));
  manager->addItem(e, true);
  manager->updateQueuedItems();
  EXPECT_EQ(manager->getItemById(vorn::makeText("e")), e);
  // The queue was kept: the item is not in the collection, which only the passes fill.
  const auto& collection = *manager->getItemCollection();
  EXPECT_EQ(collection.indexOfItem(e), collection.getItemCount());
  manager->pruneUntouchedItems(true);
  EXPECT_EQ(manager->commitPendingRemovals(), 3);
  EXPECT_FALSE(manager->getItemById(vorn::makeText("a")));
  EXPECT_EQ(manager->getItemById(vorn::makeText("e")), e);
  manager->removeItem(e, true);
  EXPECT_EQ(manager->getItemCount(), 0u);
  EXPECT_TRUE(a->getOutputPort()->getLinks().empty());
}

TEST(Items, AParentThatGoesFirstLeavesItsOwnChildrenWithoutAParent) {
  auto parent = TreeNodeItem::create(), other = TreeNodeItem::create();
  auto child = TreeNodeItem::create(), movedOn = TreeNodeItem::create();
  child->setParent(parent);
  movedOn->setParent(parent);
  // The parent still holds an entry for the child that moved on when it goes.
  EXPECT_EQ(movedOn->setParentLeavingLater(other), parent);
  parent.reset();
  EXPECT_EQ(child->getParent(), nullptr);
  EXPECT_EQ(movedOn->getParent(), other);
  EXPECT_EQ(other->getChildren().size(), 1u);
}

TEST(Items, AChainOfAnyDepthGoesWithoutUsingTheStackPerLevel) {
  // A chain as a tree of parent cycles cut into one makes, let go on a thread whose stack
  // holds a few frames a level for a small share of its depth; a node held elsewhere
  // stays, with its subtree, and no parent.
  constexpr int DEPTH = 100'000, HELD = DEPTH - 10;
  constexpr std::size_t STACK_BYTES = std::size_t{128} << 10;
  auto root = TreeNodeItem::create();
  std::shared_ptr<TreeNodeItem> held, last = root;
  for (int i = 1; i < DEPTH; ++i) {
    auto node = TreeNodeItem::create();
    node->setParent(last);
    if (i == HELD) held = node;
    last = std::move(node);
  }
  const std::weak_ptr<TreeNodeItem> deepest = last;
  last.reset();
  testsupport::runOnSmallStack(STACK_BYTES, [&] { root.reset(); });
  EXPECT_EQ(held->getParent(), nullptr);
  ASSERT_EQ(held->getChildren().size(), 1u);
  EXPECT_EQ(held->getChildren().front()->getParent(), held);
  EXPECT_FALSE(deepest.expired());
  held.reset();
  EXPECT_TRUE(deepest.expired());
}

// Children that leave their parent one after another each leave it, and those that stay
// keep their order.
TEST(Items, ChildrenThatLeaveOneAfterAnotherEachLeaveTheirParent) {
  const auto a = TreeNodeItem::create(), away = TreeNodeItem::create();
  std::vector<std::shared_ptr<TreeNodeItem>> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(TreeNodeItem::create());
    children.back()->setObservationIndex(i);
    children.back()->setParent(a);
  }
  children[0]->setParent(away);
  children[2]->setParent(away);
  children[1]->setParent(nullptr);
  EXPECT_EQ(a->getChildren(), (std::vector<std::shared_ptr<TreeNodeItem>>{children[3]}));
  EXPECT_EQ(away->getChildren(), (std::vector<std::shared_ptr<TreeNodeItem>>{children[0], children[2]}));
}

// A collection answers where each item first stands, after every kind of change.
TEST(Items, ACollectionFindsWhereEachItemFirstStandsThroughEveryChange) {
  const auto collection = kro::ItemCollection::create();
  const auto a = kro::NodeItem::create(), b = kro::NodeItem::create(), c = kro::NodeItem::create(),
             d = kro::NodeItem::create();
  const auto expectOrder = [&](std::vector<std::shared_ptr<kro::NodeItem>> order, const char* after) {
    SCOPED_TRACE(after);
    ASSERT_EQ(collection->getItemCount(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(collection->getItemAt(i), order[i]) << i;
      const auto first = std::find(order.begin(), order.end(), order[i]) - order.begin();
      EXPECT_EQ(collection->indexOfItem(order[i]), static_cast<std::size_t>(first)) << i;
    }
  };
  EXPECT_EQ(collection->indexOfItem(a), 0u);
  for (const auto& item : {a, b, c}) collection->addItem(item);
  expectOrder({a, b, c}, "three added");
  collection->insertItemAt(d, 1);
  expectOrder({a, d, b, c}, "one inserted");
  EXPECT_EQ(collection->removeItemAt(0), a);
  expectOrder({d, b, c}, "the first taken out");
  EXPECT_EQ(collection->indexOfItem(a), 3u);
  collection->addItem(b);
  expectOrder({d, b, c, b}, "one added a second time");
  collection->removeItem(b);
  expectOrder({d, c, b}, "its first entry removed");
  collection->removeItem(a);
  expectOrder({d, c, b}, "one that it does not hold removed");
}

TEST(Items, BlocksPastAnArenasFirstChunksGoBackToItAndServeAgain) {
  // Enough blocks for the chunks that grow past the first ones, some of huge-page size.
  constexpr std::size_t BYTES = 1024, BLOCKS = 100'000;
  kro::ItemArena::Holder holder;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < BLOCKS; ++i) {
    blocks.push_back((*holder).allocate(BYTES, alignof(void*)));
    std::memset(blocks.back(), static_cast<int>(i), BYTES);
  }
  for (const std::size_t i : {BLOCKS / 2, BLOCKS - 1}) {
    kro::ItemArena::release(blocks[i], BYTES, alignof(void*));
    EXPECT_EQ((*holder).allocate(BYTES, alignof(void*)), blocks[i]) << i;
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i - 1])[BYTES - 1], static_cast<unsigned char>(i - 1)) << i;
  }
  for (void* block : blocks) kro::ItemArena::release(block, BYTES, alignof(void*));
  // Every block back: the chunks went, and the arena cuts new ones.
  void* again = (*holder).allocate(BYTES, alignof(void*));
  std::memset(again, 1, BYTES);
  kro::ItemArena::release(again, BYTES, alignof(void*));
}

TEST(Items, BlocksTooLargeOrTooAlignedForAnArenaComeFromTheHeapAndLeaveItsOwnAlone) {
  // An item class of a host's own may be larger than the arena cuts, or ask for more
  // alignment: such blocks come from the heap with that alignment and go back there,
  // and neither counts among the arena's blocks, which stay where they are.
  kro::ItemArena::Holder holder;
  constexpr std::size_t SMALL = 64;
  void* own = (*holder).allocate(SMALL, alignof(void*));
  std::memset(own, 7, SMALL);
  struct Case {
    std::size_t bytes, alignment;
  };
  for (const auto& [bytes, alignment] : {Case{1025, alignof(void*)}, Case{64 * 1024, alignof(void*)}, Case{48, 64}}) {
    void* block = (*holder).allocate(bytes, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << bytes;
    std::memset(block, 1, bytes);
    kro::ItemArena::release(block, bytes, alignment);
  }
  EXPECT_EQ(static_cast<unsigned char*>(own)[SMALL - 1], 7u);
  // The arena's block is still given out: a new one is another.
  void* next = (*holder).allocate(SMALL, alignof(void*));
  EXPECT_NE(next, own);
  kro::ItemArena::release(next, SMALL, alignof(void*));
  kro::ItemArena::release(own, SMALL, alignof(void*));
}

TEST(Items, BlocksOfNoBytesFromAnArenaAreEachTheirOwnAndTakeNothingOfTheNext) {
  // As the heap does, an arena gives each block of no bytes an address of its own: two
  // alike would be one block given out twice, and one given back would write its place
  // in the arena's list of free blocks over the block that followed it.
  kro::ItemArena::Holder holder;
  constexpr std::size_t SMALL = 16;
  void* first = (*holder).allocate(0, alignof(void*));
  void* second = (*holder).allocate(0, alignof(void*));
  void* next = (*holder).allocate(SMALL, alignof(void*));
  EXPECT_NE(first, second);
  EXPECT_NE(second, next);
  std::memset(next, 7, SMALL);
  kro::ItemArena::release(second, 0, alignof(void*));
  kro::ItemArena::release(first, 0, alignof(void*));
  for (std::size_t i = 0; i < SMALL; ++i) EXPECT_EQ(static_cast<unsigned char*>(next)[i], 7u) << i;
  kro::ItemArena::release(next, SMALL, alignof(void*));
}

TEST(Items, ASizeThatNoBlockCanHaveIsRefusedByAnArenaAsByTheHeap) {
  // Rounded up to a step or to its alignment, such a size would start again from
  // nothing and come out as a small block.
  kro::ItemArena::Holder holder;
  constexpr std::size_t MOST = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t bytes, alignment;
  };
  for (const auto& [bytes, alignment] :
       {Case{MOST, alignof(void*)}, Case{MOST - 3, alignof(void*)}, Case{MOST - 40, 64}}) {
    EXPECT_THROW((*holder).allocate(bytes, alignment), std::bad_alloc) << bytes;
  }
  void* block = (*holder).allocate(64, alignof(void*));
  std::memset(block, 1, 64);
  kro::ItemArena::release(block, 64, alignof(void*));
}

TEST(Items, AnArenaAllocatorRefusesACountWhoseBytesNoSizeCanHold) {
  // The count times the object's size would carry past the largest size and come out
  // as a small block.
  kro::ItemArena::Holder holder;
  const kro::ItemArena::Scope scope(*holder);
  using Object = std::array<std::byte, 16>;
  kro::ItemArenaAllocator<Object> allocator;
  constexpr std::size_t MOST = std::numeric_limits<std::size_t>::max();
  for (const std::size_t count : {MOST / sizeof(Object) + 1, MOST / sizeof(Object) + 2, MOST}) {
    EXPECT_THROW(static_cast<void>(allocator.allocate(count)), std::bad_array_new_length) << count;
  }
  Object* one = allocator.allocate(1);
  one->fill(std::byte{1});
  allocator.deallocate(one, 1);
}

// An empty handle is no item: a collection given one holds nothing more, so that the
// manager's walks over it, a point lookup and the next commits meet only items.
TEST(Items, ACollectionTakesNoEmptyHandle) {
  DecisionTreeScene scene = rootWithTwoChildren();
  auto& manager = *scene.renderer->getItemManager();
  auto& collection = *manager.getItemCollection();
  const std::size_t count = collection.getItemCount();
  collection.addItem(nullptr);
  collection.insertItemAt(nullptr, 0);
  EXPECT_EQ(collection.getItemCount(), count);
  EXPECT_EQ(collection.indexOfItem(nullptr), count);
  const auto a = scene.node("a")->getBounds();
  EXPECT_EQ(manager.getItemAtPoint(a.x + a.width / 2, a.y + a.height / 2), scene.node("a"));
  manager.invalidateItemBounds();
  EXPECT_GT(manager.getItemBounds(true).width, 0);
  scene.rows.pop_back();
  scene.commit();
  EXPECT_FALSE(scene.node("c"));
  EXPECT_EQ(collection.getItemCount(), count - 2);
}

TEST(Items, OfTwoDiagramsMadeInTurnEachGoBackToTheirOwnDiagram) {
  // Enough rows for many blocks of memory in each diagram, made one diagram after the
  // other, so that the items of the two lie close together in time.
  constexpr int ROWS = 5000;
  const auto idOf = [](int i) { return "n" + std::to_string(i); };
  DecisionTreeScene other;
  std::shared_ptr<TreeNodeItem> kept;
  {
    DecisionTreeScene first;
    for (int i = 0; i < ROWS; ++i) {
      first.add(idOf(i), i == 0 ? "" : idOf((i - 1) / 2));
      other.add(idOf(i), i == 0 ? "" : idOf((i - 1) / 2));
      if (i % 1000 == 999) first.commit(), other.commit();
    }
    kept = first.node(idOf(ROWS - 1));
  }
  // The other diagram gives up half of its items and makes them again, while an item of
  // the first outlives its diagram and then goes.
  const auto rows = other.rows;
  other.rows.resize(ROWS / 2);
  other.commit();
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->getId(), idOf(ROWS - 1));
  kept.reset();
  other.rows = rows;
  other.commit();
  for (const int i : {0, ROWS / 2 - 1, ROWS / 2, ROWS - 1}) {
    const auto node = other.node(idOf(i));
    ASSERT_TRUE(node) << i;
    EXPECT_EQ(*node->getId(), idOf(i));
    EXPECT_EQ(node->getParent(), i == 0 ? nullptr : other.node(idOf((i - 1) / 2))) << i;
  }
  EXPECT_EQ(other.display().getNodes().size(), static_cast<std::size_t>(ROWS));
}

// A decision-tree renderer given no model, or a tree of another class, commits its rows
// as that model binds them, draws nothing of its own and answers the settings' defaults;
// its model given back draws the tree again.
TEST(DecisionTreeDisplay, WithoutADecisionTreeModelDrawsNothingAndTakesTheDefaults) {
  for (const bool none : {true, false}) {
    SCOPED_TRACE(none ? "no model" : "a plain tree model");
    auto scene = threeLevels();
    scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    std::shared_ptr<kro::TreeDiagram> plain;
    if (!none) {
      plain = kro::TreeDiagram::create();
      plain->nodeId.set(kro::Role::create(vorn::makeText("id")));
      plain->parentId.set(kro::Role::create(vorn::makeText("parent")));
    }
    scene.renderer->setRendererModel(plain);
    const auto source = scene.commit();
    source->applySelection({0u, 3u}, false);
    scene.renderer->validateNow();
    auto& renderer = *scene.renderer;
    // Rows without an id role are nodes without names or parents.
    EXPECT_EQ(renderer.getItemManager()->getItemCount(), none ? 4u : 7u);
    if (!none) {
      ASSERT_TRUE(scene.node("d"));
      EXPECT_EQ(scene.node("d")->getParent(), scene.node("b"));
      EXPECT_EQ(renderer.getLinkThickness(scene.node("d")->getIncomingLink()), 1.0f);
    }
    EXPECT_TRUE(scene.display().getNodes().empty());
    EXPECT_TRUE(scene.display().getLinks().empty());
    EXPECT_EQ(renderer.getDisplayDepth(), -1);
    EXPECT_FALSE(renderer.getContinuousLegendInfo());
    EXPECT_FALSE(renderer.getDiscreteLegendEntries());

    scene.renderer->setRendererModel(scene.model);
    scene.commit();
    ASSERT_TRUE(scene.node("a"));
    EXPECT_EQ(scene.node("d")->getParent(), scene.node("b"));
    EXPECT_EQ(scene.display().getNodes().size(), 4u);
    EXPECT_EQ(scene.display().getLinks().size(), 3u);
  }
}

TEST(DecisionTreeDisplay, HandsTheDetailThresholdAndTheOverviewLabelDelimiterToTheDisplayList) {
  struct Case {
    float threshold;  // of the model; NaN: left as it is
    const char* delimiter;
    float shown;  // the display list's threshold
  };
  for (const auto& [threshold, delimiter, shown] :
       {Case{NAN, nullptr, 0.38f}, Case{75.0f, ", ", 0.5f}, Case{0.0f, "", 0.0f}}) {
    auto scene = threeLevels();
    if (!std::isnan(threshold)) scene.model->nodeDetailThreshold.set(threshold);
    if (delimiter != nullptr) scene.model->overviewNodeLabelDelimiter.set(vorn::makeText(delimiter));
    scene.commit();
    EXPECT_FLOAT_EQ(scene.display().getDetailThreshold(), shown) << threshold;
    EXPECT_EQ(scene.display().getOverviewLabelDelimiter(), delimiter == nullptr ? "\n" : delimiter) << threshold;
  }
}

TEST(DecisionTreeDisplay, ShowsTheWindowOfItsDisplayRootAndDepth) {
  auto scene = threeLevels();
  scene.model->displayDepth.set(2);
  scene.commit();
  EXPECT_TRUE(scene.renderer->isPartialDisplay());
  EXPECT_THAT(scene.display().dump(), HasSubstr("\"left\""));
  EXPECT_THAT(scene.display().dump(), Not(HasSubstr("\"deep\"")));
  EXPECT_EQ(scene.display().getNodes().size(), 3u);
  EXPECT_EQ(scene.display().getLinks().size(), 2u);

  scene.model->displayDepth.set(-1);
  scene.model->displayRoot.set(vorn::makeText("b"));
  scene.renderer->validateNow();
  EXPECT_EQ(scene.renderer->getDisplayRoot(), scene.node("b"));
  EXPECT_EQ(scene.display().getNodes().size(), 2u);  // b and d
  EXPECT_EQ(scene.display().getLinks().size(), 1u);  // the link into b is hidden
  EXPECT_EQ(scene.node("b")->getPosition().x, 0.0f);
}

// The display root is the node the model names at every commit: a commit without it
// shows the whole tree, and one that brings it back shows its subtree again.
TEST(DecisionTreeDisplay, ADisplayRootThatACommitTookOutComesBackWithItsRow) {
  auto scene = threeLevels();
  scene.model->displayRoot.set(vorn::makeText("b"));
  scene.commit();
  ASSERT_EQ(scene.renderer->getDisplayRoot(), scene.node("b"));
  const auto rows = scene.rows;

  scene.rows = {rows[0], rows[2]};  // a and c
  scene.commit();
  EXPECT_EQ(scene.renderer->getDisplayRoot(), scene.node("a"));
  EXPECT_FALSE(scene.renderer->isPartialDisplay());
  EXPECT_EQ(scene.display().getNodes().size(), 2u);
  EXPECT_EQ(scene.display().getLinks().size(), 1u);

  scene.rows = rows;
  scene.commit();
  ASSERT_TRUE(scene.node("b"));
  EXPECT_EQ(scene.renderer->getDisplayRoot(), scene.node("b"));
  EXPECT_TRUE(scene.renderer->isPartialDisplay());
  EXPECT_EQ(scene.display().getNodes().size(), 2u);  // b and d
  EXPECT_EQ(scene.display().getLinks().size(), 1u);
  EXPECT_EQ(scene.node("b")->getPosition().x, 0.0f);
}

TEST(DecisionTreeDisplay, ADisplayRootTheHostRemovedGivesWayToTheTreeRootAtTheNextUpdate) {
  // b, the display root, goes at once by the host's hand; then the display depth stays or
  // changes before the view is updated again: the tree root takes its place, and the
  // drawing is its tree, not d, which b's removal cut off.
  for (const int depth : {-1, 1}) {
    SCOPED_TRACE(depth);
    auto scene = threeLevels();
    scene.model->displayRoot.set(vorn::makeText("b"));
    scene.commit();
    ASSERT_EQ(scene.renderer->getDisplayRoot(), scene.node("b"));
    scene.renderer->getItemManager()->removeItem(scene.node("b"), true);
    scene.model->displayDepth.set(depth);
    scene.renderer->validateNow();
    EXPECT_EQ(scene.renderer->getDisplayRoot(), scene.node("a"));
    EXPECT_EQ(scene.renderer->isPartialDisplay(), depth == 1);
    // a alone at depth 1; a and c, joined, at any depth.
    EXPECT_EQ(scene.display().getNodes().size(), depth == 1 ? 1u : 2u);
    EXPECT_EQ(scene.display().getLinks().size(), depth == 1 ? 0u : 1u);
  }

  // The tree root a, shown whole, goes at once: b, the top of the first row left, takes
  // the tree, drawn with d below it.
  auto scene = threeLevels();
  scene.commit();
  scene.renderer->getItemManager()->removeItem(scene.node("a"), true);
  scene.renderer->validateNow();
  EXPECT_EQ(scene.renderer->getDisplayRoot(), scene.node("b"));
  EXPECT_EQ(scene.display().getNodes().size(), 2u);
  EXPECT_EQ(scene.display().getLinks().size(), 1u);
}

TEST(TreeDiagramRows, AFirstRowWithoutAnIdStillGivesTheTreeRoot) {
  // A node whose row names no id is held without one: the first row's node is the
  // tree's root all the same, with or without another tree beside it.
  for (const bool forest : {false, true}) {
    SCOPED_TRACE(forest);
    auto model = kro::TreeDiagram::create();
    model->nodeId.set(kro::Role::create(vorn::makeText("id")));
    model->parentId.set(kro::Role::create(vorn::makeText("parent")));
    auto renderer = std::static_pointer_cast<kro::TreeDiagramRenderer>(model->createRenderer());
    renderer->setRendererModel(model);
    auto source = kro::TableDataSource::create({"id", "parent"});
    source->addRow({"", ""});
    if (forest) source->addRow({"b", ""});
    renderer->setDataSource(source);
    renderer->validateNow();
    const auto first = renderer->getItemManager()->getItemForObservation(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer->getTreeRoot(), first);
    EXPECT_EQ(renderer->getDisplayRoot(), first);
  }
}

TEST(DecisionTreeDisplay, SettingsOutOfEveryRangeDrawATreeOfNumbers) {
  for (const int depth : {std::numeric_limits<int>::min(), -5, 0, 1, std::numeric_limits<int>::max()}) {
    for (const float threshold : {NAN, -1.0f, INFINITY, -INFINITY, 3e38f}) {
      auto scene = threeLevels();
      scene.model->displayDepth.set(depth);
      scene.model->nodeDetailThreshold.set(threshold);
      scene.commit();
      const auto& list = scene.display();
      EXPECT_FLOAT_EQ(list.getDetailThreshold(), std::isnan(threshold) ? 0.38f : threshold / 150.0f)
          << depth << ", " << threshold;
      EXPECT_FALSE(list.getNodes().empty()) << depth << ", " << threshold;
      for (const auto* node : list.getNodes()) {
        EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y) && std::isfinite(node->width) &&
                    std::isfinite(node->height))
            << depth << ", " << threshold;
      }
    }
  }
}

// The other trees of a forest lie outside the display window, and no layout places them:
// they are not drawn, unless the display root stands in one, whose tree then shows its
// window laid out from the display root. A subtree cut from the tree by a parent id that
// names no row any more leaves the drawing too, rather than stay where it stood.
TEST(DecisionTreeDisplay, AForestDrawsTheTreeOfItsDisplayRootAlone) {
  const auto drawnIds = [](const DecisionTreeScene& scene) {
    std::vector<std::string> ids;
    for (const auto* node : scene.display().getNodes()) {
      EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y)) << node->displayId;
      ids.push_back(*scene.renderer->getItemManager()->getItemForDisplayNodeId(node->displayId)->getId());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  struct Case {
    const char* displayRoot;
    std::vector<std::string> drawn;
  };
  for (const Case& c : {Case{"", {"a", "b"}}, Case{"x", {"x", "y"}}, Case{"y", {"y"}}}) {
    SCOPED_TRACE(c.displayRoot);
    DecisionTreeScene scene;
    scene.rows = {{"a", ""}, {"b", "a"}, {"x", "gone"}, {"y", "x"}};
    if (*c.displayRoot != 0) scene.model->displayRoot.set(vorn::makeText(c.displayRoot));
    scene.commit();
    EXPECT_EQ(drawnIds(scene), c.drawn);
    EXPECT_EQ(scene.display().getLinks().size(), c.drawn.size() - 1);
    if (c.drawn.size() == 2) {
      EXPECT_LT(scene.node(c.drawn[1])->getPosition().y, scene.node(c.drawn[0])->getPosition().y);
    }
  }

  DecisionTreeScene scene;
  scene.rows = {{"a", ""}, {"b", "a"}, {"c", "b"}};
  scene.commit();
  scene.rows[2][1] = "gone";
  scene.commit();
  EXPECT_EQ(drawnIds(scene), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(scene.display().getLinks().size() == 1u);
}

TEST(DecisionTreeDisplay, ANarrowerWindowDropsTheObjectsOfWhatItHides) {
  auto scene = threeLevels();
  scene.commit();
  const auto& manager = *scene.renderer->getItemManager();
  const auto d = scene.node("d");
  const auto oldId = static_cast<int>(d->getDisplayNodeId());
  ASSERT_NE(manager.getDisplayNode(d), nullptr);
  scene.model->displayDepth.set(2);
  scene.renderer->validateNow();
  EXPECT_EQ(manager.getDisplayNode(d), nullptr);
  EXPECT_NE(manager.getItemForDisplayNodeId(oldId), d);
  EXPECT_EQ(scene.display().getNodes().size(), 3u);
  EXPECT_THAT(scene.display().dump(), Not(HasSubstr("\"deep\"")));
}

TEST(DecisionTreeDisplay, ASelectionOfRowsWithoutItemsHighlightsNothing) {
  auto scene = threeLevels();
  const auto source = scene.commit();
  testing_support::expectASelectionPastTheRowsLightsNothing(scene, *source, 3);
  testing_support::expectAnEmptySelectionLightsNothing(scene, *source, 3);
}

TEST(DecisionTreeDisplay, RestylesMarkedNodesInCollectionOrderAndAllOnceAllWereMarked) {
  auto scene = threeLevels();
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto idOf = [&](const char* id) { return scene.node(id)->getDisplayNodeId(); };
  // Marked last to first; renumbered first to last, as a walk over the collection would.
  scene.renderer->itemMoved(scene.node("d"));
  scene.renderer->itemMoved(scene.node("a"));
  scene.renderer->validateNow();
  EXPECT_LT(idOf("a"), idOf("d"));

  manager.markAllForRestyle();
  scene.renderer->validateNow();
  const auto before = idOf("b");
  // Once every item was restyled, a later move of one restyles them all again.
  scene.renderer->itemMoved(scene.node("a"));
  scene.renderer->validateNow();
  EXPECT_NE(idOf("b"), before);
}

// A node removed at once after it was marked for a redraw is passed over by the
// incremental one, which redraws the rest that were marked; its object goes at the next
// full update, with the link into it.
TEST(DecisionTreeDisplay, ANodeRemovedAfterItWasMarkedIsNotRedrawnAndGoesAtTheNextFullUpdate) {
  auto scene = threeLevels();
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto b = scene.node("b"), d = scene.node("d");
  const auto boxOf = [&](const char* label) {
    const std::string dump = scene.display().dump();
    const auto at = dump.rfind("box=", dump.find(std::string("\"") + label + "\""));
    return dump.substr(at, dump.find(' ', at) - at);
  };
  const std::string deepBox = boxOf("deep"), leftBox = boxOf("left");
  scene.renderer->itemMoved(d);
  scene.renderer->itemMoved(b);
  manager.removeItem(d, true);
  d->setPosition(5000, 5000);
  b->setPosition(b->getPosition().x + 40, b->getPosition().y);
  scene.renderer->validateNow();
  EXPECT_FALSE(manager.isRestylePending());
  EXPECT_EQ(boxOf("deep"), deepBox);
  EXPECT_NE(boxOf("left"), leftBox);

  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  EXPECT_THAT(scene.display().dump(), Not(HasSubstr("\"deep\"")));
  EXPECT_EQ(scene.display().getNodes().size(), 3u);
  EXPECT_EQ(scene.display().getLinks().size(), 2u);
}

// Taking an item out of the display and putting it back before the next full update
// changes nothing: the removal is cancelled, its object kept; the same for an addition
// taken back. Each side, asked twice, counts once.
TEST(DecisionTreeDisplay, AnAttachOrDetachUndoneBeforeTheNextUpdateOnlyCancelsTheOther) {
  auto scene = threeLevels();
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto& collection = manager.getItemCollection();
  const auto d = scene.node("d");
  const auto* object = manager.getDisplayNode(d);
  ASSERT_NE(object, nullptr);
  const kro::Rect shown = manager.getItemBounds(false);

  manager.detachItemFromCollection(d, collection);
  manager.detachItemFromCollection(d, collection);
  EXPECT_FALSE(manager.isItemShown(d));
  manager.attachItemToCollection(d, collection);
  EXPECT_TRUE(manager.isItemShown(d));
  EXPECT_EQ(manager.getDisplayNode(d), object);
  const kro::Rect again = manager.getItemBounds(false);
  EXPECT_EQ(std::tie(again.x, again.y, again.width, again.height),
            std::tie(shown.x, shown.y, shown.width, shown.height));

  // A node of the host's, in the collection, waits to be drawn until taken back.
  const auto extra = manager.createItem(kro::NodeLinkDiagramItemType::NODE);
  auto* node = static_cast<kro::RectangularItem*>(extra.get());
  node->setMetrics({0, 0, 10, 10});
  node->setPosition(shown.x + shown.width + 100, shown.y);
  extra->setCollection(collection);
  collection->addItem(extra);
  manager.attachItemToCollection(extra, collection);
  manager.attachItemToCollection(extra, collection);
  EXPECT_TRUE(manager.isItemShown(extra));
  EXPECT_GT(manager.getItemBounds(false).width, shown.width);
  manager.detachItemFromCollection(extra, collection);
  EXPECT_FALSE(manager.isItemShown(extra));
  EXPECT_EQ(manager.getDisplayNode(extra), nullptr);
  EXPECT_EQ(manager.getItemBounds(false).width, shown.width);
  EXPECT_GT(manager.getItemBounds(true).width, shown.width);
}

// A drawn node that the host moves into a collection of its own keeps no object past the
// next full update, and is drawn anew once moved back, with its link joined to it.
TEST(DecisionTreeDisplay, ANodeMovedOutAcrossAFullUpdateIsDrawnAgainWhenMovedBack) {
  auto scene = threeLevels();
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto d = scene.node("d");
  ASSERT_NE(manager.getDisplayNode(d), nullptr);
  const auto other = kro::ItemCollection::create();
  scene.renderer->moveItemToCollection(d, other);
  EXPECT_FALSE(manager.isItemShown(d));
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  EXPECT_EQ(manager.getDisplayNode(d), nullptr);
  EXPECT_THAT(scene.display().dump(), Not(HasSubstr("\"deep\"")));

  scene.renderer->moveItemToCollection(d, manager.getItemCollection());
  EXPECT_TRUE(manager.isItemShown(d));
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  const auto* object = manager.getDisplayNode(d);
  ASSERT_NE(object, nullptr);
  EXPECT_THAT(scene.display().dump(), HasSubstr("\"deep\""));
  EXPECT_EQ(manager.getItemForDisplayNodeId(static_cast<int>(d->getDisplayNodeId())), d);
  const auto* line = manager.getDisplayNode(d->getIncomingLink());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(static_cast<const plavex::CVNLDLink*>(line)->toNode, object);
}

// The bounds of the items: of the shown ones, and of all, over the collection or over a
// list; a bound that is not finite is left out, and an extent past the float range is
// cut to the largest float.
TEST(ItemBounds, UniteTheShownItemsOrAllAndStayFinite) {
  DecisionTreeScene scene;
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto& collection = manager.getItemCollection();
  const auto place = [&](float x, float y, float w, float h, bool shown) {
    auto item = manager.createItem(kro::NodeLinkDiagramItemType::NODE);
    auto& node = static_cast<kro::RectangularItem&>(*item);
    node.setMetrics({0, 0, w, h});
    node.setPosition(x, y);
    item->setCollection(collection);
    collection->addItem(item);
    if (shown) manager.attachItemToCollection(item, collection);
    manager.invalidateItemBounds();
    return item;
  };
  const auto rect = [](const kro::Rect& r) { return std::vector<float>{r.x, r.y, r.width, r.height}; };
  const std::vector<float> none{0, 0, 0, 0};
  EXPECT_EQ(rect(manager.getItemBounds(false)), none);
  EXPECT_EQ(rect(manager.getItemBounds(true)), none);

  const auto a = place(0, 0, 10, 10, true);
  place(20, 5, 10, 10, true);
  EXPECT_EQ(rect(manager.getItemBounds(true)), (std::vector<float>{0, 0, 30, 15}));
  const auto c = place(-10, 0, 5, 5, false);
  place(NAN, NAN, 100, 100, true);
  place(5, INFINITY, 100, 100, false);
  EXPECT_EQ(rect(manager.getItemBounds(false)), (std::vector<float>{0, 0, 30, 15}));
  EXPECT_EQ(rect(manager.getItemBounds(true)), (std::vector<float>{-10, 0, 40, 15}));

  const auto link = manager.createItem(kro::NodeLinkDiagramItemType::LINK);
  EXPECT_EQ(rect(manager.getBoundsOfItems({a, c, nullptr, link}, true)), (std::vector<float>{0, 0, 10, 10}));
  EXPECT_EQ(rect(manager.getBoundsOfItems({a, c, nullptr, link}, false)), (std::vector<float>{-10, 0, 20, 10}));
  EXPECT_EQ(rect(manager.getBoundsOfItems({nullptr, link}, false)), none);

  constexpr float MOST = std::numeric_limits<float>::max();
  place(-3e38f, 0, 10, 10, true);
  place(3e38f, 0, 10, 10, true);
  const kro::Rect wide = manager.getItemBounds(false);
  EXPECT_EQ(wide.x, -3e38f);
  EXPECT_EQ(wide.width, MOST);
  EXPECT_EQ(wide.height, 15);
}

TEST(DecisionTreeDisplay, DumpsNodesWithLabelsAndLinksJoinedToThem) {
  auto scene = threeLevels();
  scene.model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  scene.commit();
  const auto dump = scene.display().dump();
  // Display ids are renumbered in collection order: nodes first (rows), then links.
  EXPECT_THAT(dump, HasSubstr("node id=1 box=(-75,-75,150,150)"));
  EXPECT_THAT(dump, HasSubstr("label0 \"root\""));
  EXPECT_TRUE(hasLine(dump, {"link id=", " from=1 to=2 ", " shape=0"})) << dump;
  EXPECT_EQ(scene.renderer->getItemManager()->getItemForDisplayNodeId(1), scene.node("a"));
}

// The display node drawn for a tree node of the scene.
const plavex::CVNLDNode& drawnNode(const DecisionTreeScene& scene, const std::string& id) {
  return *scene.renderer->getItemManager()->getDisplayNode(scene.node(id))->asNode();
}

// The lines of one label of a display node, joined by "\n".
std::string labelText(const plavex::CVNLDNode& node, std::size_t label) {
  std::string text;
  for (const auto& line : node.labels[label]) text += (text.empty() ? "" : "\n") + std::string(line.text);
  return text;
}

// Rows of a root "a" with two children: (label, class, count) of each.
DecisionTreeScene classBarScene(const std::function<void(kro::DecisionTree&)>& configure) {
  DecisionTreeScene scene;
  configure(*scene.model);
  scene.add("a", "", "root", "yes", "2");
  scene.add("b", "a", "left", "no", "5");
  scene.add("c", "a", "right", "  ", "-1");
  scene.commit();
  return scene;
}

// What a node shows of its row: without overview roles its overview label is its output
// label; with them, the values that are there, joined; its class bar's ratios lie in
// [0, 1]; an inner node shows a bar only when it has colours, which a colour response
// alone gives it, without segments.
TEST(DecisionTreeDisplay, NodesShowTheirOverviewLabelAndClassBarAsTheirRowsSay) {
  const auto role = [](const char* name) { return kro::ClassificationRole::create(vorn::makeText(name)); };
  auto labels = classBarScene([&](kro::DecisionTree& tree) { tree.nodeOutputLabel.set(role("class")); });
  EXPECT_EQ(labelText(drawnNode(labels, "b"), 4), "no");
  // The output label's box is as wide as the node's label box and as high as the node.
  const auto output = drawnNode(labels, "b").labels[3];
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(output[0].boxWidth, labels.renderer->getLabelBox(labels.node("b"))[0]);
  EXPECT_EQ(output[0].boxHeight, labels.node("b")->getBounds().height);

  labels = classBarScene([&](kro::DecisionTree& tree) {
    kro::RoleProperties::appendRole(tree.overviewNodeLabel, role("label"));
    kro::RoleProperties::appendRole(tree.overviewNodeLabel, role("class"));
    tree.overviewNodeLabelDelimiter.set(vorn::makeText("/"));
  });
  EXPECT_EQ(labelText(drawnNode(labels, "b"), 4), "left/no");
  EXPECT_EQ(labelText(drawnNode(labels, "c"), 4), "right");

  const auto bars = classBarScene([&](kro::DecisionTree& tree) {
    tree.colorBranchNodes.set(true);
    kro::RoleProperties::appendRole(tree.overviewNodeColorGroup, role("class"));
    kro::RoleProperties::appendRole(tree.overviewNodeFillRatio, kro::AnalysisRole::create(vorn::makeText("count")));
  });
  EXPECT_TRUE(drawnNode(bars, "a").contentShown);
  ASSERT_EQ(drawnNode(bars, "b").contentColors.size(), 1u);
  EXPECT_EQ(drawnNode(bars, "b").contentColors[0].second, 1.0f);
  ASSERT_EQ(drawnNode(bars, "c").contentColors.size(), 1u);
  EXPECT_EQ(drawnNode(bars, "c").contentColors[0].second, 0.0f);

  const auto plain = classBarScene([&](kro::DecisionTree& tree) { tree.colorBranchNodes.set(true); });
  EXPECT_FALSE(drawnNode(plain, "a").contentShown);
  EXPECT_TRUE(drawnNode(plain, "b").contentShown);

  const auto response = classBarScene([&](kro::DecisionTree& tree) {
    tree.colorBranchNodes.set(true);
    tree.nodeColorResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  });
  EXPECT_TRUE(drawnNode(response, "a").contentShown);
  EXPECT_TRUE(drawnNode(response, "b").contentColors.empty());
}

// In the overview an inner node keeps the fill colour unless branch nodes are coloured,
// and a leaf takes the colour of the first overview group, as the first segment of its
// class bar does.
TEST(DecisionTreeOverview, ColoursLeavesByTheFirstGroupAndInnerNodesOnlyWhenAskedTo) {
  for (const bool branches : {false, true}) {
    SCOPED_TRACE(branches ? "branch nodes coloured" : "branch nodes plain");
    const auto scene = classBarScene([&](kro::DecisionTree& tree) {
      tree.colorBranchNodes.set(branches);
      for (const char* name : {"class", "label"})
        kro::RoleProperties::appendRole(tree.overviewNodeColorGroup,
                                        kro::ClassificationRole::create(vorn::makeText(name)));
    });
    auto overview = scene.renderer->createOverviewContentRenderer();
    overview->setGlobalBounds({0, 0, 200, 150});
    overview->validateNow();
    const auto& list = *overview->getDisplayListEditor()->getDisplayList();
    const auto overviewOf = [&](const std::string& id) -> const plavex::CVNLDNode& {
      const auto b = scene.node(id)->getBounds();
      for (const auto* node : list.getNodes()) {
        if (node->x == b.x && node->y == b.y) return *node;
      }
      ADD_FAILURE() << "no overview node for " << id;
      return *list.getNodes().front();
    };
    const auto& bar = drawnNode(scene, "b").contentColors;
    ASSERT_EQ(bar.size(), 2u);
    ASSERT_NE(bar[0].first, bar[1].first);
    EXPECT_EQ(overviewOf("b").fillColor, bar[0].first);
    const std::uint32_t plain = scene.model->nodeFillAttrs.get()->color.get();
    if (branches) {
      // The root's own class bar shows the colour of its first group.
      const auto& rootBar = drawnNode(scene, "a").contentColors;
      ASSERT_FALSE(rootBar.empty());
      ASSERT_NE(rootBar[0].first, plain);
      EXPECT_EQ(overviewOf("a").fillColor, rootBar[0].first);
    } else {
      EXPECT_EQ(overviewOf("a").fillColor, plain);
    }
  }
}

TEST(DecisionTreeOverview, ColoursNodesByTheirOwnGroupBeforeTheOverviewsGroups) {
  const auto scene = classBarScene([](kro::DecisionTree& tree) {
    tree.nodeColorGroup.set(kro::ClassificationRole::create(vorn::makeText("class")));
    kro::RoleProperties::appendRole(tree.overviewNodeColorGroup,
                                    kro::ClassificationRole::create(vorn::makeText("parent")));
  });
  auto overview = scene.renderer->createOverviewContentRenderer();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  // The overview's group would give b the first colour of its order, where b's own class
  // is the second of its own.
  const auto groups = scene.renderer->getStyleMapperForRole("nodeColorGroup");
  ASSERT_TRUE(groups);
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  for (const char* id : {"a", "b"}) {
    const auto b = scene.node(id)->getBounds();
    const auto* drawn = [&]() -> const plavex::CVNLDNode* {
      for (const auto* node : list.getNodes()) {
        if (node->x == b.x && node->y == b.y) return node;
      }
      return nullptr;
    }();
    ASSERT_NE(drawn, nullptr) << id;
    const auto expected =
        groups->map(vorn::textView(scene.node(id)->getStringValue(scene.model->nodeColorGroup.get())));
    ASSERT_TRUE(expected) << id;
    EXPECT_EQ(drawn->fillColor, *expected) << id;
  }
}

TEST(DecisionTreeDisplay, AMovedNodeIsRedrawnInPlaceWithoutARebuild) {
  auto scene = threeLevels();
  scene.commit();
  const auto d = scene.node("d");
  auto* object = dynamic_cast<plavex::CVNLDNode*>(scene.renderer->getItemManager()->getDisplayNode(d));
  ASSERT_NE(object, nullptr);
  d->setPosition(1000, 2000);
  scene.renderer->itemMoved(d);
  scene.renderer->validateNow();
  EXPECT_EQ(scene.renderer->getItemManager()->getDisplayNode(d), object);
  EXPECT_EQ(object->x, 925.0f);
  EXPECT_EQ(object->y, 1925.0f);
  // The moved node widens the bounds that the viewport fits.
  EXPECT_GE(scene.renderer->getItemManager()->getItemBounds(false).height, 2075.0f + 75.0f);
}

TEST(DecisionTreeDisplay, ARebuildForgetsTheOldDisplayIds) {
  auto scene = threeLevels();
  scene.commit();
  const auto& manager = *scene.renderer->getItemManager();
  const auto oldId = static_cast<int>(scene.node("a")->getDisplayNodeId());
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  const auto newId = static_cast<int>(scene.node("a")->getDisplayNodeId());
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(manager.getItemForDisplayNodeId(newId), scene.node("a"));
  EXPECT_FALSE(manager.getItemForDisplayNodeId(oldId));
  // An incremental update renumbers too, and forgets the ids it replaced.
  scene.renderer->itemMoved(scene.node("a"));
  scene.renderer->validateNow();
  EXPECT_NE(static_cast<int>(scene.node("a")->getDisplayNodeId()), newId);
  EXPECT_FALSE(manager.getItemForDisplayNodeId(newId));
  EXPECT_EQ(manager.getItemForDisplayNodeId(static_cast<int>(scene.node("a")->getDisplayNodeId())), scene.node("a"));
}

// Diagrams that take blocks of ids, perhaps the one an item that outlived its diagram
// held its id in, and move them at each update.
void renumberLaterDiagrams() {
  for (int diagram = 0; diagram < 3; ++diagram) {
    auto scene = threeLevels();
    scene.commit();
    for (int update = 0; update < 3; ++update) {
      scene.renderer->itemMoved(scene.node("d"));
      scene.renderer->validateNow();
    }
  }
}

TEST(DecisionTreeDisplay, AnItemKeptByTheHostKeepsItsDisplayIdWhileLaterDiagramsRenumber) {
  std::shared_ptr<TreeNodeItem> kept;
  std::uint32_t id = 0;
  {
    auto scene = threeLevels();
    scene.commit();
    kept = scene.node("a");
    id = kept->getDisplayNodeId();
  }
  renumberLaterDiagrams();
  EXPECT_EQ(kept->getDisplayNodeId(), id);
}

TEST(DecisionTreeDisplay, CopiesOfANumberedItemHoldItsBlockOfIdsAsTheItemDoes) {
  std::shared_ptr<TreeNodeItem> kept;
  std::uint32_t id = 0, copiedId = 0;
  std::shared_ptr<kro::LinkItem> copy;
  {
    auto scene = threeLevels();
    scene.commit();
    kept = scene.node("a");
    id = kept->getDisplayNodeId();
    const auto link = scene.node("b")->getIncomingLink();
    ASSERT_TRUE(link);
    copiedId = link->getDisplayNodeId();
    // Copies made and dropped, and one assigned over another item, while the diagram lives.
    for (int i = 0; i < 10; ++i) std::make_shared<kro::LinkItem>(*link).reset();
    for (int i = 0; i < 10; ++i) *kro::LinkItem::create() = *link;
    copy = kro::LinkItem::create();
    *copy = *link;
  }
  renumberLaterDiagrams();
  EXPECT_EQ(kept->getDisplayNodeId(), id);
  EXPECT_EQ(copy->getDisplayNodeId(), copiedId);
}

TEST(DecisionTreeDisplay, EveryUpdateNumbersTheItemsAndTheirObjectsInCollectionOrder) {
  auto scene = threeLevels();
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto& items = manager.getItemCollection()->getItems();
  // Each item's id is the first item's plus its place, its object carries the same, and
  // the id finds the item.
  const auto numberedInOrder = [&] {
    const auto first = items.front()->getDisplayNodeId();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto id = items[i]->getDisplayNodeId();
      ASSERT_EQ(id, first + i) << i;
      ASSERT_EQ(manager.getDisplayNode(items[i])->displayId, static_cast<std::int32_t>(id)) << i;
      ASSERT_EQ(manager.getItemForDisplayNodeId(static_cast<int>(id)), items[i]) << i;
    }
  };
  const auto update = [&] {
    scene.renderer->itemMoved(scene.node("d"));
    scene.renderer->validateNow();
  };
  const auto before = items.front()->getDisplayNodeId();
  update();
  numberedInOrder();
  EXPECT_NE(items.front()->getDisplayNodeId(), before);
  // An id set by hand, on an item or on an object, is numbered again with the others.
  scene.node("b")->setDisplayNodeId(999);
  update();
  numberedInOrder();
  manager.getDisplayNode(scene.node("c"))->displayId = 999;
  update();
  numberedInOrder();
  // An item that leaves keeps the id it last had.
  const auto d = scene.node("d");
  const auto left = d->getDisplayNodeId();
  scene.rows.pop_back();
  scene.commit();
  update();
  numberedInOrder();
  EXPECT_EQ(d->getDisplayNodeId(), left);
  EXPECT_NE(manager.getItemForDisplayNodeId(static_cast<int>(left)), d);
}

TEST(DecisionTreeDisplay, AMovedNodeOutsideTheDisplayWindowChangesNothingDrawn) {
  auto scene = threeLevels();
  scene.model->displayDepth.set(2);
  scene.commit();
  const auto d = scene.node("d");  // below the window: it has no display object
  ASSERT_EQ(scene.renderer->getItemManager()->getDisplayNode(d), nullptr);
  // An incremental update renumbers the display objects; what they show stays.
  const auto drawn = [&] { return withoutNumbersAfter(scene.display().dump(), {"id=", "from=", "to="}); };
  const auto before = drawn();
  d->setPosition(500, 500);
  scene.renderer->itemMoved(d);
  scene.renderer->validateNow();
  EXPECT_FALSE(d->isRestylePending());
  EXPECT_EQ(drawn(), before);
  EXPECT_EQ(scene.renderer->getItemManager()->getDisplayNode(d), nullptr);
}

TEST(DecisionTreeDisplay, HighlightsThePathFromASelectedNodeToTheRoot) {
  auto scene = threeLevels();
  auto source = scene.commit();
  source->setSelectedIndices({3});
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  const auto& selection = scene.display().getSelections().at(0);
  // d itself, the link into d, and the link into b above it; thickness 1 throughout.
  ASSERT_EQ(selection.size(), 3u);
  for (const auto& [id, weight] : selection) EXPECT_EQ(weight, 1.0f) << id;
  EXPECT_EQ(selection[0].first, static_cast<std::int32_t>(scene.node("d")->getDisplayNodeId()));
  source->setSelectedIndices({});
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  EXPECT_FALSE(scene.display().getSelections().contains(0));

  // Links drawn with no thickness at all: the link into the node counts in full, the
  // one above it by 0 / 1.0.
  scene.model->linkAttrs.get()->thickness.set(0u);
  source->setSelectedIndices({3});
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  EXPECT_THAT(scene.display().getSelections().at(0),
              testing::ElementsAre(testing::Pair(testing::_, 1.0f), testing::Pair(testing::_, 1.0f),
                                   testing::Pair(testing::_, 0.0f)));
}

TEST(DecisionTreeDisplay, AHighlightFollowsThePathThatTheLastChangeLeft) {
  // d was below b below a; each row changes what lies above d before d is selected: the
  // highlight lights d and the links of the path d stands on now, and no link that left.
  struct Case {
    const char* what;
    std::function<void(DecisionTreeScene&)> change;
    std::vector<const char*> path;  // the nodes whose incoming links light, from d up
  };
  const Case cases[] = {
      {"kept", [](DecisionTreeScene&) {}, {"d", "b"}},
      {"its parent's row gone", [](DecisionTreeScene& scene) { scene.rows.erase(scene.rows.begin() + 1); }, {}},
      {"moved below c", [](DecisionTreeScene& scene) { scene.rows[3][1] = "c"; }, {"d", "c"}},
      {"the link into b removed by the host",
       [](DecisionTreeScene& scene) {
         scene.renderer->getItemManager()->removeItem(scene.node("b")->getIncomingLink(), true);
       },
       {"d"}},
      {"the link into d removed by the host",
       [](DecisionTreeScene& scene) {
         scene.renderer->getItemManager()->removeItem(scene.node("d")->getIncomingLink(), true);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scene = threeLevels();
    auto source = scene.commit();
    const std::size_t rows = scene.rows.size();
    c.change(scene);
    // A commit when the rows changed; otherwise the source the host already holds.
    if (scene.rows.size() != rows || scene.rows[3][1] != "b") source = scene.commit();
    const auto d = scene.node("d");
    ASSERT_TRUE(d);
    source->setSelectedIndices({static_cast<std::size_t>(d->getObservationIndex())});
    scene.renderer->requestDisplayListRebuild();
    scene.renderer->validateNow();
    const auto id = [](const kro::NodeLinkDiagramItem& item) {
      return static_cast<std::int32_t>(item.getDisplayNodeId());
    };
    std::vector<std::pair<std::int32_t, float>> expected{{id(*d), 1.0f}};
    for (const char* node : c.path) {
      const auto link = scene.node(node)->getIncomingLink();
      ASSERT_TRUE(link) << node;
      expected.emplace_back(id(*link), 1.0f);
    }
    EXPECT_EQ(scene.display().getSelections().at(0), expected);
  }
}

TEST(DecisionTreeDisplay, ALinkWithoutAWidthValueIsAsThickAsItsLineAndWeighsANumber) {
  // Direct and right-angled links as thick as the mapped count: d has none, so the link
  // into d is as thick as `linkAttrs` say and drawn so, and the highlight of d lights the
  // link above it, 15 thick, by that thickness over 15.
  for (const auto type : {kro::DecisionTreeLinkType::DIRECT, kro::DecisionTreeLinkType::ORTHOGONAL}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto scene = threeLevels();
    scene.model->linkType.set(type);
    scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    scene.rows[1][4] = "9";
    scene.rows[3][4] = "";
    auto source = scene.commit();
    const auto line = static_cast<float>(scene.model->linkAttrs.get()->thickness.get());
    const auto linkInto = [&](const char* node) { return scene.node(node)->getIncomingLink(); };
    ASSERT_EQ(scene.renderer->getLinkThickness(linkInto("b")), 15.0f);
    EXPECT_EQ(scene.renderer->getLinkThickness(linkInto("d")), line);
    const auto* drawn =
        dynamic_cast<const plavex::CVNLDLink*>(scene.renderer->getItemManager()->getDisplayNode(linkInto("d")));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->lineWidth, line);
    source->setSelectedIndices({3});
    scene.renderer->requestDisplayListRebuild();
    scene.renderer->validateNow();
    const auto id = [&](const kro::NodeLinkDiagramItem& item) {
      return static_cast<std::int32_t>(item.getDisplayNodeId());
    };
    EXPECT_THAT(scene.display().getSelections().at(0),
                testing::ElementsAre(testing::Pair(id(*scene.node("d")), 1.0f), testing::Pair(id(*linkInto("d")), 1.0f),
                                     testing::Pair(id(*linkInto("b")), std::min(line / 15.0f, 1.0f))));
  }
}

// The highlight as walking every selected node's path one link at a time gives it: up to
// the first node selected before it, each link adding its share, capped at 1 per walk.
std::vector<std::pair<std::int32_t, float>> walkedHighlight(const DecisionTreeScene& scene,
                                                            const std::vector<std::size_t>& selected) {
  std::unordered_map<int, std::vector<kro::NodeLinkDiagramItem*>> byRow;
  for (const auto& item : scene.renderer->getItemManager()->getItemCollection()->getItems()) {
    if (item->getObservationIndex() >= 0 && item->getDisplayNodeId() > 0)
      byRow[item->getObservationIndex()].push_back(item.get());
  }
  std::unordered_map<std::int32_t, float> weights;
  std::vector<std::int32_t> order;
  std::unordered_set<const kro::NodeLinkDiagramItem*> marked;
  const auto add = [&](const kro::NodeLinkDiagramItem& item, float weight, bool set) {
    const auto id = static_cast<std::int32_t>(item.getDisplayNodeId());
    auto [slot, fresh] = weights.try_emplace(id, 0.0f);
    if (fresh) order.push_back(id);
    slot->second = set ? weight : slot->second + weight;
  };
  const auto divisor = [](float t) { return std::isfinite(t) && t != 0.0f ? t : 1.0f; };
  for (const std::size_t row : selected) {
    for (auto* item : byRow[static_cast<int>(row)]) {
      add(*item, 1.0f, true);
      auto* node = dynamic_cast<TreeNodeItem*>(item);
      if (node == nullptr) continue;
      marked.insert(node);
      auto link = node->getIncomingLink();
      if (!link) continue;
      const float t0 = scene.renderer->getLinkThickness(link);
      add(*link, 1.0f, false);
      while (true) {
        const auto parent = std::dynamic_pointer_cast<TreeNodeItem>(link->getFromNode());
        if (!parent || marked.contains(parent.get())) break;
        link = parent->getIncomingLink();
        if (!link) break;
        add(*link, std::min(t0 / divisor(scene.renderer->getLinkThickness(link)), 1.0f), false);
      }
    }
  }
  std::vector<std::pair<std::int32_t, float>> result;
  for (const auto id : order) result.emplace_back(id, std::min(weights[id], 1.0f));
  return result;
}

void expectHighlightAsWalked(DecisionTreeScene& scene, const std::shared_ptr<kro::TableDataSource>& source,
                             const std::vector<std::size_t>& selected, const std::string& what) {
  source->setSelectedIndices(selected);
  scene.renderer->requestDisplayListRebuild();
  scene.renderer->validateNow();
  const auto expected = walkedHighlight(scene, source->getSelectedIndices());
  const auto& drawn = scene.display().getSelections().at(0);
  ASSERT_EQ(drawn.size(), expected.size()) << what;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].first, expected[i].first) << what << " #" << i;
    if (std::isnan(expected[i].second)) {
      EXPECT_TRUE(std::isnan(drawn[i].second)) << what << " #" << i;
    } else {
      EXPECT_NEAR(drawn[i].second, expected[i].second, 1e-5f) << what << " #" << i;
    }
  }
}

TEST(DecisionTreeDisplay, AHighlightWeighsEachLinkAsWalkingEveryPathToItsEndWould) {
  std::mt19937 random(12);
  for (const auto type : {kro::DecisionTreeLinkType::CURVED, kro::DecisionTreeLinkType::DIRECT}) {
    // Random trees in shuffled rows, so that selected nodes come before and after their
    // ancestors; some counts are zero, which gives curved widths of no number, and some
    // are missing, which gives direct links the line's thickness.
    for (int round = 0; round < 4; ++round) {
      constexpr int NODES = 300;
      DecisionTreeScene scene;
      scene.model->linkType.set(type);
      scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
      for (int i = 0; i < NODES; ++i) {
        const std::string parent =
            i == 0 ? "" : "n" + std::to_string(std::uniform_int_distribution<int>(0, i - 1)(random));
        const int count = std::uniform_int_distribution<int>(-1, 9)(random);
        scene.add("n" + std::to_string(i), parent, "", "", count < 0 ? "" : std::to_string(count));
      }
      std::shuffle(scene.rows.begin(), scene.rows.end(), random);
      const auto source = scene.commit();
      std::vector<std::size_t> some, all;
      for (std::size_t row = 0; row < NODES; ++row) {
        all.push_back(row);
        if (std::bernoulli_distribution(0.3)(random)) some.push_back(row);
      }
      const std::string what = std::to_string(static_cast<int>(type)) + "/" + std::to_string(round);
      expectHighlightAsWalked(scene, source, some, what + " some");
      expectHighlightAsWalked(scene, source, all, what + " all");
    }
  }

  // A chain whose rows run from the leaf up, all selected: every walk reaches the root.
  constexpr int CHAIN = 2'000;
  DecisionTreeScene chain;
  chain.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  for (int i = 0; i < CHAIN; ++i) chain.add("c" + std::to_string(i), i + 1 < CHAIN ? "c" + std::to_string(i + 1) : "");
  const auto source = chain.commit();
  std::vector<std::size_t> all(CHAIN);
  std::iota(all.begin(), all.end(), 0);
  expectHighlightAsWalked(chain, source, all, "chain");
}

/// Curved links below a (count 40) into b and c of the counts given, and into d, the
/// only child of c, whose share is zero of zero.
DecisionTreeScene curvedCounts(const char* b, const char* c) {
  DecisionTreeScene scene;
  scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  scene.add("a", "", "", "", "40");
  scene.add("b", "a", "", "", b);
  scene.add("c", "a", "", "", c);
  scene.add("d", "c", "", "", "0");
  scene.commit();
  return scene;
}

float thicknessInto(const DecisionTreeScene& scene, const char* id) {
  return scene.renderer->getLinkThickness(scene.node(id)->getIncomingLink());
}

TEST(DecisionTreeLinks, CurvedWidthsFollowTheResponseShareAmongSiblings) {
  const auto scene = curvedCounts("30", "10");
  EXPECT_FLOAT_EQ(thicknessInto(scene, "b"), 105.0f);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "c"), 35.0f);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "d"), 1.0f);  // no number: the line thickness
}

// A host that takes the data source away leaves the tree as the last rows made it: its
// items, their places, the links' widths and the view.
TEST(DecisionTreeLinks, AndTheTreeStayAsTheyWereWhenTheDataSourceIsTakenAway) {
  auto scene = curvedCounts("30", "10");
  const auto& viewport = *scene.renderer->getViewportManager();
  const float scale = viewport.getScale();
  const auto translation = viewport.getTranslation();
  const auto b = scene.node("b");
  const auto position = b->getPosition();
  const float start = b->getIncomingLink()->getStartOffset();
  scene.renderer->setDataSource(nullptr);
  scene.renderer->validateNow();
  EXPECT_EQ(scene.node("b"), b);
  EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), 7u);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "b"), 105.0f);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "c"), 35.0f);
  EXPECT_EQ(b->getPosition().x, position.x);
  EXPECT_EQ(b->getPosition().y, position.y);
  EXPECT_EQ(b->getIncomingLink()->getStartOffset(), start);
  EXPECT_EQ(viewport.getScale(), scale);
  EXPECT_EQ(viewport.getTranslation(), translation);
}

TEST(DecisionTreeLinks, CurvedWidthsFollowACommitThatChangesTheValuesAlone) {
  auto scene = curvedCounts("30", "10");
  const float startBefore = scene.node("b")->getIncomingLink()->getStartOffset();
  scene.rows[1][4] = "10";
  scene.rows[2][4] = "30";
  scene.commit();
  EXPECT_FLOAT_EQ(thicknessInto(scene, "b"), 35.0f);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "c"), 105.0f);
  // Laid out anew: the links start where their new widths put them.
  EXPECT_NE(scene.node("b")->getIncomingLink()->getStartOffset(), startBefore);
  const auto drawnInto = [](const DecisionTreeScene& of, const char* id) {
    return dynamic_cast<plavex::CVNLDLink*>(
        of.renderer->getItemManager()->getDisplayNode(of.node(id)->getIncomingLink()));
  };
  const auto fresh = curvedCounts("10", "30");
  for (const char* id : {"b", "c"}) {
    const auto *drawn = drawnInto(scene, id), *expected = drawnInto(fresh, id);
    ASSERT_TRUE(drawn && expected) << id;
    EXPECT_EQ(drawn->thickness, expected->thickness) << id;
    EXPECT_EQ(drawn->startOffset, expected->startOffset) << id;
  }
}

TEST(DecisionTreeLinks, CurvedWidthsNameNoNodeOfAnEarlierTree) {
  // A node made after another has gone may stand where it stood; it takes no width of
  // the other's. y, in a second tree, is not under the tree root and has no width.
  auto scene = curvedCounts("30", "10");
  for (int round = 0; round < 20; ++round) {
    scene.rows = {{"a", "", "", "", "40"}, {"c", "a", "", "", "10"}};
    scene.commit();
    scene.rows = {{"a", "", "", "", "40"},
                  {"y", "x", "", "", "30"},
                  {"x", "", "", "", "1"},
                  {"c", "a", "", "", "10"},
                  {"b", "a", "", "", "30"}};
    scene.commit();
    ASSERT_EQ(*scene.renderer->getTreeRoot()->getId(), "a");
    EXPECT_FLOAT_EQ(thicknessInto(scene, "y"), 1.0f) << round;
    EXPECT_FLOAT_EQ(thicknessInto(scene, "b"), 105.0f) << round;
  }
}

TEST(DecisionTreeLinks, CurvedWidthsBeyondAnyNumberTakeTheLineThickness) {
  // Siblings whose values cancel divide by a zero total into infinite widths.
  const auto scene = curvedCounts("1e300", "-1e300");
  ASSERT_EQ(scene.node("b")->getNumericValue(scene.model->linkWidthResponse.get()), 1e300);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "b"), 1.0f);
  EXPECT_FLOAT_EQ(thicknessInto(scene, "c"), 1.0f);
}

TEST(DecisionTreeLinks, ThatLoseTheirWidthColumnAreAsThickAsInATreeMadeAfresh) {
  const auto withoutCounts = [](DecisionTreeScene& scene) {
    auto source = kro::TableDataSource::create({"id", "parent", "label", "class"});
    source->addRow({"a", "", "", ""});
    source->addRow({"b", "a", "", ""});
    scene.renderer->setDataSource(source);
    scene.renderer->validateNow();
  };
  DecisionTreeScene kept, fresh;
  for (auto* scene : {&kept, &fresh}) {
    scene->model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
    scene->model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  }
  kept.add("a", "", "", "", "40");
  kept.add("b", "a", "", "", "10");
  kept.add("c", "a", "", "", "30");
  kept.commit();
  withoutCounts(kept);
  withoutCounts(fresh);
  const auto thickness = [](const DecisionTreeScene& scene) {
    return scene.renderer->getLinkThickness(scene.node("b")->getIncomingLink());
  };
  ASSERT_TRUE(std::isfinite(thickness(fresh)));
  EXPECT_EQ(thickness(kept), thickness(fresh));
}

// A line thickness that the model sets explicitly wins over the width response.
TEST(DecisionTreeLinks, AnExplicitLineThicknessWinsOverTheWidthResponse) {
  auto scene = threeLevels();
  scene.model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  scene.rows[3][4] = "9";
  scene.commit();
  const auto link = scene.node("d")->getIncomingLink();
  ASSERT_EQ(scene.renderer->getLinkThickness(link), 15.0f);
  scene.model->linkAttrs.get()->thickness.set(4);
  EXPECT_EQ(scene.renderer->getLinkThickness(link), 4.0f);
}

// A change of link type lays the tree out again, as a tree made with that type lays it.
TEST(DecisionTreeLinks, AChangeOfTypeLaysTheTreeOutAsOneMadeWithTheNewType) {
  const auto wide = [](DecisionTreeScene& scene) {
    scene.add("a", "");
    for (int i = 0; i < 6; ++i) scene.add("c" + std::to_string(i), "a");
  };
  DecisionTreeScene scene, fresh;
  scene.model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  wide(scene);
  scene.commit();
  const float directY = scene.node("c0")->getPosition().y;
  scene.model->linkType.set(kro::DecisionTreeLinkType::CURVED);
  scene.renderer->validateNow();
  wide(fresh);
  fresh.commit();
  ASSERT_NE(fresh.node("c0")->getPosition().y, directY);
  expectLaidOutAsFresh(scene, fresh, {"a", "c0", "c3", "c5"});
}

// A row's label height comes from the nodes the layout placed on it, wherever the nodes
// of another tree of the forest, which the layout leaves without a depth, stand among
// them: in the rows of this commit, or first in the diagram since an earlier commit.
TEST(DecisionTreeDisplay, LabelHeightsOfTheShownRowsComeFromTheirNodesAlone) {
  using Rows = std::vector<std::vector<std::string>>;
  // a above b above c, and e a leaf below a: e's row takes the height a leaf leaves.
  const Rows tree{{"a", ""}, {"b", "a"}, {"c", "b"}, {"e", "a"}};
  struct Case {
    const char* what;
    Rows before;  // committed first; none when empty
    Rows rows;
  };
  const Case cases[] = {
      {"another tree among the rows", {}, {{"a", ""}, {"b", "a"}, {"c", "b"}, {"y", ""}, {"e", "a"}}},
      {"another tree first since an earlier commit",
       {{"x", ""}, {"y", ""}, {"a", ""}, {"b", "a"}},
       {{"a", ""}, {"b", "a"}, {"c", "b"}, {"e", "a"}, {"y", ""}}},
  };
  DecisionTreeScene fresh;
  for (const auto& row : tree) fresh.add(row[0], row[1]);
  fresh.commit();
  const auto heightOf = [](DecisionTreeScene& scene, const char* id) {
    return scene.renderer->getLabelBox(scene.node(id))[1];
  };
  ASSERT_LT(heightOf(fresh, "e"), heightOf(fresh, "a"));
  for (const auto& [what, before, rows] : cases) {
    SCOPED_TRACE(what);
    DecisionTreeScene scene;
    if (!before.empty()) {
      for (const auto& row : before) scene.add(row[0], row[1]);
      scene.commit();
      scene.rows.clear();
    }
    for (const auto& row : rows) scene.add(row[0], row[1]);
    scene.commit();
    ASSERT_EQ(scene.renderer->getTreeRoot(), scene.node("a"));
    for (const char* id : {"a", "b", "c", "e"}) EXPECT_EQ(heightOf(scene, id), heightOf(fresh, id)) << id;
  }
}

// A node that shows a class bar leaves a quarter of the gap below it free: binding the
// colour role after the first drawing, a commit of the same rows with no new layout,
// gives the overview labels the boxes of a tree drawn with the role from the start.
TEST(DecisionTreeDisplay, LabelHeightsFollowAColourRoleBoundAfterTheFirstDrawing) {
  const auto withLabels = [](DecisionTreeScene& scene) {
    kro::RoleProperties::appendRole(scene.model->overviewNodeLabel, kro::Role::create(vorn::makeText("label")));
    scene.add("a", "", "root", "yes");
    scene.add("b", "a", "leaf", "no");
  };
  const auto overviewFit = [](const DecisionTreeScene& scene, const char* id) {
    const auto lines = drawnNode(scene, id).labels[4];
    return lines.empty() ? std::array<float, 2>{-1, -1} : std::array{lines[0].fitWidth, lines[0].fitHeight};
  };
  DecisionTreeScene scene;
  withLabels(scene);
  scene.commit();
  const auto before = overviewFit(scene, "a");
  scene.model->nodeColorGroup.set(kro::ClassificationRole::create(vorn::makeText("class")));
  scene.renderer->validateNow();

  DecisionTreeScene fresh;
  fresh.model->nodeColorGroup.set(kro::ClassificationRole::create(vorn::makeText("class")));
  withLabels(fresh);
  fresh.commit();
  ASSERT_NE(overviewFit(fresh, "a"), before);
  for (const char* id : {"a", "b"}) {
    EXPECT_EQ(overviewFit(scene, id), overviewFit(fresh, id)) << id;
    EXPECT_EQ(scene.renderer->getLabelBox(scene.node(id)), fresh.renderer->getLabelBox(fresh.node(id))) << id;
  }
}

// A node whose parent's row goes heads a tree of its own, which the window leaves out: the
// depth it had in the tree before gives no row of the tree shown a height.
TEST(DecisionTreeDisplay, LabelHeightsLeaveOutANodeThatLeftTheTreeWithItsParent) {
  // b heads the tree once a goes; c, a leaf, heads another; d stands on b's row 1 above e.
  const std::vector<std::vector<std::string>> after{{"b", "a"}, {"c", "a"}, {"d", "b"}, {"e", "d"}};
  DecisionTreeScene scene;
  scene.add("a", "");
  for (const auto& row : after) scene.add(row[0], row[1]);
  scene.commit();
  scene.rows.erase(scene.rows.begin());
  scene.commit();

  DecisionTreeScene fresh;
  for (const auto& row : after) fresh.add(row[0], row[1]);
  fresh.commit();
  ASSERT_EQ(scene.renderer->getTreeRoot(), scene.node("b"));
  for (const char* id : {"b", "d", "e"})
    EXPECT_EQ(scene.renderer->getLabelBox(scene.node(id)), fresh.renderer->getLabelBox(fresh.node(id))) << id;
  // No layout counts the depths of the other trees: c keeps the one it had.
  EXPECT_EQ(scene.node("c")->getDepth(), 1);
}

// A display root in another tree of a forest shows that tree's rows, which its own nodes
// size as they would as the only tree: x's leaf w gives row 1 the height a leaf leaves.
TEST(DecisionTreeDisplay, LabelHeightsOfAForestComeFromTheTreeOfTheDisplayRoot) {
  DecisionTreeScene fresh;
  for (const auto& [id, parent] : {std::pair{"x", ""}, {"y", "x"}, {"z", "y"}, {"w", "x"}}) fresh.add(id, parent);
  fresh.commit();
  DecisionTreeScene scene;
  for (const auto& [id, parent] :
       {std::pair{"a", ""}, {"b", "a"}, {"c", "b"}, {"x", ""}, {"y", "x"}, {"z", "y"}, {"w", "x"}})
    scene.add(id, parent);
  scene.model->displayRoot.set(vorn::makeText("x"));
  scene.commit();
  ASSERT_EQ(scene.renderer->getTreeRoot(), scene.node("a"));
  ASSERT_LT(fresh.renderer->getLabelBox(fresh.node("w"))[1], fresh.renderer->getLabelBox(fresh.node("x"))[1]);
  for (const char* id : {"x", "y", "z", "w"})
    EXPECT_EQ(scene.renderer->getLabelBox(scene.node(id))[1], fresh.renderer->getLabelBox(fresh.node(id))[1]) << id;
}

// A label box is centred on its node and reaches halfway to the neighbours on its row,
// never past the edge of the diagram on either side.
TEST(DecisionTreeDisplay, LabelBoxesReachHalfwayToTheNeighboursAndNotPastTheDiagram) {
  DecisionTreeScene scene = rootWithTwoChildren();
  const auto b = scene.node("b"), c = scene.node("c");
  const float width = b->getBounds().width;
  ASSERT_LT(b->getBounds().x + width, c->getBounds().x);
  // Each leaf stands at an edge of the diagram, which bounds its box to its own width.
  EXPECT_EQ(scene.renderer->getLabelBox(b)[0], width);
  EXPECT_EQ(scene.renderer->getLabelBox(c)[0], c->getBounds().width);

  // A node between two neighbours at different distances: halfway to each, its box is as
  // wide as the nearer distance between centres, whichever side that is on.
  const auto centreOf = [](const DecisionTreeScene& row, const char* id) {
    const auto bounds = row.node(id)->getBounds();
    return bounds.x + bounds.width / 2;
  };
  // Subtrees below two neighbours hold them further apart than a leaf from its neighbour.
  for (const auto& wide : {std::vector<std::string>{"l", "m"}, std::vector<std::string>{"m", "r"}}) {
    SCOPED_TRACE(wide[0] + wide[1]);
    DecisionTreeScene row;
    row.add("a", "");
    for (const char* id : {"l", "m", "r"}) row.add(id, "a");
    for (const auto& parent : wide) {
      for (const char* child : {"1", "2", "3"}) row.add(parent + child, parent);
    }
    row.commit();
    const float left = centreOf(row, "m") - centreOf(row, "l"), right = centreOf(row, "r") - centreOf(row, "m");
    ASSERT_NE(left, right);
    EXPECT_FLOAT_EQ(row.renderer->getLabelBox(row.node("m"))[0], std::min(left, right));
  }
}

TEST(DecisionTreeLegends, DescribeTheColourGroupsOrTheColourResponse) {
  auto scene = threeLevels();
  scene.rows[0][3] = "yes", scene.rows[1][3] = "no", scene.rows[2][3] = "yes", scene.rows[3][3] = "maybe";
  scene.model->nodeColorGroup.set(kro::ClassificationRole::create(vorn::makeText("class")));
  scene.commit();
  EXPECT_FALSE(scene.renderer->getContinuousLegendInfo());
  const auto entries = scene.renderer->getDiscreteLegendEntries();
  ASSERT_TRUE(entries);
  std::vector<std::string> labels;
  for (const auto& entry : *entries) labels.push_back(entry->label);
  EXPECT_THAT(labels, testing::ElementsAre("yes", "no", "maybe"));
  EXPECT_EQ((*entries)[0]->role, scene.model->nodeColorGroup.get());

  scene.model->nodeColorGroup.set(nullptr);
  scene.model->nodeColorResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  scene.commit();
  const auto info = scene.renderer->getContinuousLegendInfo();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->colorMapper);
  EXPECT_FALSE(scene.renderer->getDiscreteLegendEntries());
  // A fill transparency set explicitly is the legend's.
  scene.model->nodeFillAttrs.get()->transparency.set(0.4f);
  EXPECT_EQ(scene.renderer->getContinuousLegendInfo()->transparency, 0.4f);

  // Grouped by the overview's roles alone: the entries name the role when it is the only
  // one, and none when there are two.
  scene.model->nodeColorResponse.set(nullptr);
  const auto group = kro::ClassificationRole::create(vorn::makeText("class"));
  kro::RoleProperties::appendRole(scene.model->overviewNodeColorGroup, group);
  scene.commit();
  auto grouped = scene.renderer->getDiscreteLegendEntries();
  ASSERT_TRUE(grouped && !grouped->empty());
  EXPECT_EQ((*grouped)[0]->role, group);
  kro::RoleProperties::appendRole(scene.model->overviewNodeColorGroup,
                                  kro::ClassificationRole::create(vorn::makeText("label")));
  scene.commit();
  grouped = scene.renderer->getDiscreteLegendEntries();
  ASSERT_TRUE(grouped && !grouped->empty());
  EXPECT_FALSE((*grouped)[0]->role);

  // A change of the node fill after the entries were made makes them anew with it.
  scene.model->nodeFillAttrs.get()->transparency.set(0.25f);
  const auto restyled = scene.renderer->getDiscreteLegendEntries();
  ASSERT_TRUE(restyled && !restyled->empty());
  EXPECT_EQ((*restyled)[0]->styleAttributes->getFloatAttribute(vorn::AttributeNames::TRANSPARENCY, -1.0f), 0.25f);
}

// The swatches are those of the grouping the nodes are drawn in: none once the overview's
// groups no longer colour them, whether a colour response takes their place or they go.
TEST(DecisionTreeLegends, HoldNoSwatchesOfGroupsThatNoLongerColourTheNodes) {
  auto scene = threeLevels();
  scene.rows[0][3] = "yes", scene.rows[1][3] = "no", scene.rows[2][3] = "yes", scene.rows[3][3] = "maybe";
  kro::RoleProperties::appendRole(scene.model->overviewNodeColorGroup,
                                  kro::ClassificationRole::create(vorn::makeText("class")));
  scene.commit();
  ASSERT_TRUE(scene.renderer->getDiscreteLegendEntries());
  ASSERT_EQ(scene.renderer->getDiscreteLegendEntries()->size(), 3u);

  scene.model->nodeColorResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  scene.commit();
  ASSERT_TRUE(drawnNode(scene, "d").contentColors.empty());
  EXPECT_FALSE(scene.renderer->getDiscreteLegendEntries());

  scene.model->nodeColorResponse.set(nullptr);
  scene.commit();
  ASSERT_TRUE(scene.renderer->getDiscreteLegendEntries());
  scene.model->overviewNodeColorGroup.set(decltype(scene.model->overviewNodeColorGroup)::Vector::create());
  scene.commit();
  EXPECT_FALSE(scene.renderer->getDiscreteLegendEntries());
  EXPECT_FALSE(scene.renderer->getStyleMapperForRole("overviewNodeColorGroup"));
}

// A node whose colour response has no value has no place on the legend's ramp: it keeps
// the fill colour, in the view and in the overview, as a network's node does.
TEST(DecisionTreeColours, ANodeWithoutAResponseValueKeepsTheFillColour) {
  auto scene = threeLevels();
  scene.rows[0][4] = "4", scene.rows[1][4] = "1", scene.rows[2][4] = "3", scene.rows[3][4] = "";
  scene.model->nodeColorResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
  scene.model->nodeFillAttrs.get()->color.set(0xFF123456u);
  auto overview = scene.renderer->createOverviewContentRenderer();
  scene.commit();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto legend = scene.renderer->getContinuousLegendInfo();
  ASSERT_TRUE(legend);
  EXPECT_EQ(drawnNode(scene, "c").fillColor, legend->colorMapper->mapFloat(3));
  EXPECT_EQ(drawnNode(scene, "d").fillColor, 0xFF123456u);
  const auto b = scene.node("d")->getBounds();
  const auto& nodes = overview->getDisplayListEditor()->getDisplayList()->getNodes();
  const auto drawn = std::find_if(nodes.begin(), nodes.end(),
                                  [&](const plavex::CVNLDNode* node) { return node->x == b.x && node->y == b.y; });
  ASSERT_NE(drawn, nodes.end());
  EXPECT_EQ((*drawn)->fillColor, 0xFF123456u);
}

// The whole tree, hidden nodes too, fitted and centred into the frame as the overview's
// layout placed it: also with a display root below the tree root, whose subtree the view
// lays out elsewhere than the whole tree has it.
TEST(DecisionTreeOverview, ShowsTheWholeTreeFittedIntoItsFrame) {
  for (const bool belowTheRoot : {false, true}) {
    SCOPED_TRACE(belowTheRoot ? "display root b" : "display depth 2");
    auto scene = threeLevels();
    if (belowTheRoot) {
      scene.model->displayRoot.set(vorn::makeText("b"));
    } else {
      scene.model->displayDepth.set(2);
    }
    auto overview = scene.renderer->createOverviewContentRenderer();
    scene.commit();
    overview->setGlobalBounds({0, 0, 200, 150});
    overview->validateNow();
    const auto& list = *overview->getDisplayListEditor()->getDisplayList();
    EXPECT_EQ(list.getNodes().size(), 4u);  // the hidden nodes too, from the whole-tree layout
    const float scale = list.getTransform()->scale[0];
    EXPECT_LT(scale, 1.0f);
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (const auto* node : list.getNodes()) {
      const auto [x0, y0] = list.toScreen(node->x, node->y);
      const auto [x1, y1] = list.toScreen(node->x + node->width, node->y + node->height);
      left = std::min(left, x0), right = std::max(right, x1), bottom = std::min(bottom, y0), top = std::max(top, y1);
    }
    EXPECT_GE(left, -1.0f);
    EXPECT_GE(bottom, -1.0f);
    EXPECT_LE(right, 201.0f);
    EXPECT_LE(top, 151.0f);
    EXPECT_NEAR((left + right) * 0.5f, 100.0f, 1.0f);
    EXPECT_NEAR((bottom + top) * 0.5f, 75.0f, 1.0f);
  }
}

// The overview of a view that shows part of a tree lays the whole tree out with the
// widths of the curved links it draws, so that it spreads them on their parents and
// places its rows as a view of the whole tree does, at the first drawing already.
TEST(DecisionTreeOverview, LaysCurvedLinksOutByTheWidthsItDrawsThemWith) {
  const auto drawn = [](int displayDepth) {
    DecisionTreeScene scene;
    scene.model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    scene.model->displayDepth.set(displayDepth);
    auto overview = scene.renderer->createOverviewContentRenderer();
    scene.add("a", "", "", "", "40");
    scene.add("b", "a", "", "", "30");
    scene.add("c", "a", "", "", "10");
    scene.add("d", "b", "", "", "20");
    scene.add("e", "b", "", "", "10");
    scene.commit();
    overview->setGlobalBounds({0, 0, 200, 150});
    overview->validateNow();
    const auto& list = *overview->getDisplayListEditor()->getDisplayList();
    std::vector<std::array<float, 4>> objects;
    for (const auto* link : list.getLinks()) objects.push_back({0, link->thickness, link->startOffset, 0});
    for (const auto* node : list.getNodes()) objects.push_back({1, node->x, node->y, node->width});
    std::sort(objects.begin(), objects.end());
    return objects;
  };
  // A display depth of 2 hides d and e, so that the overview has a layout of its own.
  const auto whole = drawn(-1);
  ASSERT_EQ(whole.size(), 9u);
  EXPECT_EQ(drawn(2), whole);
}

TEST(DecisionTreeOverview, AFrameOfNoSizeOrInsideOutLeavesNoNumberThatIsNone) {
  for (const bool single : {false, true}) {
    testing_support::DecisionTreeScene scene;
    scene.add("a", "", "root");
    if (!single) scene.add("b", "a", "leaf");
    auto overview = scene.renderer->createOverviewContentRenderer();
    scene.commit();
    for (const kro::Rect frame : {kro::Rect{0, 0, 0, 0}, kro::Rect{0, 0, 200, 0}, kro::Rect{0, 0, -50, -40},
                                  kro::Rect{0, 0, 1e-30f, 1e-30f}, kro::Rect{0, 0, 3e38f, 3e38f}}) {
      overview->setGlobalBounds(frame);
      overview->validateNow();
      const auto* transform = overview->getDisplayListEditor()->getDisplayList()->getTransform();
      ASSERT_NE(transform, nullptr);
      for (const float v :
           {transform->translation[0], transform->translation[1], transform->scale[0], transform->scale[1]})
        EXPECT_TRUE(std::isfinite(v)) << frame.width << " x " << frame.height << (single ? ", one node" : "");
    }
  }
}

// The host may keep an overview past its view: validated again, it draws nothing more,
// and neither a new partial window nor a new frame touches what it last drew.
TEST(DecisionTreeOverview, KeptPastItsViewKeepsWhatItLastDrew) {
  auto scene = threeLevels();
  scene.model->displayDepth.set(2);
  auto overview = scene.renderer->createOverviewContentRenderer();
  scene.commit();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  ASSERT_EQ(list.getNodes().size(), 4u);
  const auto transform = *list.getTransform();

  scene.renderer.reset();
  overview->setGlobalBounds({0, 0, 400, 300});
  overview->invalidateProperties();
  overview->invalidateDisplayList();
  overview->validateNow();
  const auto& after = *overview->getDisplayListEditor()->getDisplayList();
  EXPECT_EQ(after.getNodes().size(), 4u);
  EXPECT_EQ(after.getTransform()->scale, transform.scale);
  EXPECT_EQ(after.getTransform()->translation, transform.translation);
}

// Each drawing of the overview starts from the editor's own styles: a node drawn with no
// link before it in the drawing takes no outline from the links of an earlier one.
TEST(DecisionTreeOverview, DrawsWhatItKeepsAsAnOverviewMadeForItsRowsAlone) {
  const auto drawn = [](DecisionTreeScene& scene,
                        const std::shared_ptr<kro::NodeLinkDiagramOverviewContentRenderer>& overview) {
    scene.commit();
    overview->setGlobalBounds({0, 0, 200, 150});
    overview->validateNow();
    const auto& list = *overview->getDisplayListEditor()->getDisplayList();
    return withoutNumbersAfter(list.dump(), {"id=", "from=", "to="});
  };
  const auto thick = [](DecisionTreeScene& scene) { scene.model->linkAttrs.get()->thickness.set(5u); };
  DecisionTreeScene scene;
  thick(scene);
  auto overview = scene.renderer->createOverviewContentRenderer();
  scene.add("a", "");
  scene.add("b", "a");
  drawn(scene, overview);
  scene.rows.pop_back();
  const auto kept = drawn(scene, overview);
  const auto& node = *overview->getDisplayListEditor()->getDisplayList()->getNodes().at(0);

  DecisionTreeScene fresh;
  thick(fresh);
  auto freshOverview = fresh.renderer->createOverviewContentRenderer();
  fresh.add("a", "");
  EXPECT_EQ(kept, drawn(fresh, freshOverview));
  const auto& made = *freshOverview->getDisplayListEditor()->getDisplayList()->getNodes().at(0);
  EXPECT_EQ(node.outlineWidth, made.outlineWidth);
  EXPECT_EQ(node.outlineColor, made.outlineColor);
  EXPECT_EQ(node.outlineStyle, made.outlineStyle);
}

// A host validates the overview after the view changed, as it validates the view: the
// overview then shows what the view's last update drew, not what it drew first. A view
// that only panned leaves the overview as it was.
TEST(DecisionTreeOverview, FollowsTheViewsChangesWhenValidatedAgain) {
  auto scene = threeLevels();
  auto overview = scene.renderer->createOverviewContentRenderer();
  const auto source = scene.commit();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  ASSERT_EQ(list.getNodes().size(), 4u);

  source->addRow(std::vector<std::string>{"e", "c", "new"});
  scene.renderer->invalidateDataSource();
  scene.renderer->validateNow();
  overview->validateNow();
  EXPECT_EQ(list.getNodes().size(), 5u);

  scene.renderer->panBy(30.0f, 0.0f, false);
  scene.renderer->validateNow();
  EXPECT_TRUE(overview->isValid());

  scene.renderer->setDataSource(kro::TableDataSource::create({"id", "parent", "label", "class", "count"}));
  scene.renderer->validateNow();
  overview->validateNow();
  EXPECT_TRUE(list.getNodes().empty());
}

// An overview made once a partial tree was laid out has the whole tree laid out for it,
// and shows every node in a place: at the renderer's next validation, or at the
// overview's own when the host validates it first.
TEST(DecisionTreeOverview, MadeAfterAPartialLayoutPlacesEveryNode) {
  for (const bool overviewFirst : {false, true}) {
    auto scene = threeLevels();
    scene.model->displayDepth.set(2);
    scene.commit();
    auto overview = scene.renderer->createOverviewContentRenderer();
    overview->setGlobalBounds({0, 0, 200, 150});
    const auto& list = *overview->getDisplayListEditor()->getDisplayList();
    const auto expectEveryNodePlaced = [&] {
      ASSERT_EQ(list.getNodes().size(), 4u) << overviewFirst;
      for (const auto* node : list.getNodes()) {
        EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y))
            << node->x << ", " << node->y << (overviewFirst ? " overview first" : "");
      }
    };
    if (overviewFirst) {
      overview->validateNow();
      expectEveryNodePlaced();
      EXPECT_TRUE(overview->isValid());
    }
    scene.renderer->validateNow();
    overview->validateNow();
    expectEveryNodePlaced();
    // The main view shows its own part of the tree.
    EXPECT_EQ(scene.display().getNodes().size(), 3u) << overviewFirst;
  }
}

// In a view that shows part of a forest's tree, the overview shows the tree that the view's
// window lies in, laid out whole, and nothing of the other trees, which no layout of this
// window places: what it draws and frames is what an overview made afresh for the same
// rows and window draws, whatever earlier layouts placed. The cases: a subtree cut from
// the tree; a display root in another tree whose window then narrows; a display root
// that goes back to the first tree from another one.
TEST(DecisionTreeOverview, OfAForestShowsTheWholeTreeOfTheWindowAsAFreshOneDoes) {
  using Rows = std::vector<std::vector<std::string>>;
  struct State {
    Rows rows;
    const char* displayRoot;
    int displayDepth;
  };
  struct Case {
    const char* name;
    State before, after;
    std::vector<std::string> ids;
  };
  const Rows tree = {{"a", "", "a"}, {"b", "a", "b"}, {"c", "b", "c"}, {"x", "a", "x"}, {"y", "x", "y"}};
  const Rows forest = {{"a", "", "a"},     {"b", "a", "b"}, {"c", "b", "c"},
                       {"x", "gone", "x"}, {"y", "x", "y"}, {"z", "y", "z"}};
  Rows cut = tree;
  cut[3][1] = "gone";
  const Case cases[] = {
      {"cut subtree", {tree, "", 2}, {cut, "", 2}, {"a", "b", "c"}},
      {"window narrowed in another tree", {forest, "x", -1}, {forest, "x", 2}, {"x", "y", "z"}},
      {"display root back in the first tree", {forest, "x", -1}, {forest, "b", -1}, {"a", "b", "c"}},
  };
  const auto apply = [](DecisionTreeScene& scene, const State& state) {
    scene.rows = state.rows;
    scene.model->displayRoot.set(vorn::makeText(state.displayRoot));
    scene.model->displayDepth.set(state.displayDepth);
  };
  const auto drawn = [](DecisionTreeScene& scene,
                        const std::shared_ptr<kro::NodeLinkDiagramOverviewContentRenderer>& overview) {
    scene.commit();
    overview->setGlobalBounds({0, 0, 400, 300});
    overview->validateNow();
    return overview->getDisplayListEditor()->getDisplayList();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecisionTreeScene scene, fresh;
    apply(scene, c.before);
    const auto overview = scene.renderer->createOverviewContentRenderer();
    drawn(scene, overview);
    apply(scene, c.after);
    const auto list = drawn(scene, overview);
    apply(fresh, c.after);
    const auto freshList = drawn(fresh, fresh.renderer->createOverviewContentRenderer());
    ASSERT_TRUE(scene.renderer->isPartialDisplay());

    // The nodes of the window's tree, each at its place in the overview's layout, and no other.
    const auto& nodes = list->getNodes();
    EXPECT_EQ(nodes.size(), c.ids.size());
    EXPECT_EQ(list->getLinks().size(), c.ids.size() - 1);
    const auto& positions = scene.renderer->getOverviewPositions();
    ASSERT_TRUE(positions);
    for (const auto& id : c.ids) {
      const auto node = scene.node(id);
      const auto place = positions->find(node.get());
      ASSERT_NE(place, positions->end()) << id;
      const auto b = node->getBoundsAt(place->second);
      EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y)) << id;
      EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const plavex::CVNLDNode* drawn) {
        return drawn->x == b.x && drawn->y == b.y;
      })) << id;
    }
    const auto* transform = list->getTransform();
    ASSERT_NE(transform, nullptr);
    for (const float v : {transform->translation[0], transform->translation[1], transform->scale[0]})
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(withoutNumbersAfter(list->dump(), {"id=", "from=", "to="}),
              withoutNumbersAfter(freshList->dump(), {"id=", "from=", "to="}));
  }
}

// What the view does not show, the overview draws blended with its filter colour; what
// the view shows, in its own colours.
TEST(DecisionTreeOverview, BlendsWhatTheViewHidesWithItsFilterColour) {
  auto scene = threeLevels();
  scene.model->displayDepth.set(2);  // d and the link into it are hidden
  auto overview = scene.renderer->createOverviewContentRenderer();
  overview->setFilterBlendColor(0xFFFF0000u);
  scene.commit();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  const auto countOfColour = [](const auto& objects, auto colourOf) {
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto* object : objects) ++counts[colourOf(*object)];
    std::vector<std::size_t> sizes;
    for (const auto& [colour, count] : counts) sizes.push_back(count);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  };
  EXPECT_EQ(countOfColour(list.getNodes(), [](const plavex::CVNLDNode& node) { return node.fillColor; }),
            (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(countOfColour(list.getLinks(), [](const plavex::CVNLDLink& link) { return link.color; }),
            (std::vector<std::size_t>{1, 2}));
}

// A filter colour given once the overview has drawn is drawn at its next validation, as
// one given before its first.
TEST(DecisionTreeOverview, DrawsAFilterColourGivenAfterItsFirstDrawing) {
  auto scene = threeLevels();
  scene.model->displayDepth.set(2);  // d and the link into it are hidden
  auto overview = scene.renderer->createOverviewContentRenderer();
  scene.commit();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  const auto fills = [&] {
    std::multiset<std::uint32_t> colours;
    for (const auto* node : list.getNodes()) colours.insert(node->fillColor);
    return colours;
  };
  const auto unfiltered = fills();
  ASSERT_EQ(unfiltered.size(), 4u);
  overview->setFilterBlendColor(0xFFFF0000u);
  overview->validateNow();
  // d, which the view hides, is blended; the three shown keep their colour.
  const auto filtered = fills();
  EXPECT_NE(filtered, unfiltered);
  EXPECT_EQ(filtered.count(*unfiltered.begin()), 3u);
  // The same colour again draws nothing anew.
  overview->setFilterBlendColor(0xFFFF0000u);
  EXPECT_TRUE(overview->isValid());
}

// A chain of rows as deep as a large tree is drawn, highlighted, shown in part with its
// overview, given its rows again in reverse and let go on a stack that holds a few frames
// a level for a small share of its depth: no step walks the tree by recursion.
TEST(DecisionTreeDisplay, ADeepChainGoesThroughEveryStepOnASmallStack) {
  constexpr int DEPTH = 20'000;
  constexpr std::size_t STACK_BYTES = std::size_t{512} << 10;
  testsupport::runOnSmallStack(STACK_BYTES, [&] {
    auto scene = std::make_unique<DecisionTreeScene>();
    scene->model->linkWidthResponse.set(kro::AnalysisRole::create(vorn::makeText("count")));
    for (int i = 0; i < DEPTH; ++i) scene->add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string(i - 1));
    auto overview = scene->renderer->createOverviewContentRenderer();
    overview->setGlobalBounds({0, 0, 200, 150});
    auto source = scene->commit();
    source->setSelectedIndices({DEPTH - 1});
    scene->renderer->updateSelectionDisplay();
    EXPECT_EQ(scene->display().getSelections().at(0).size(), static_cast<std::size_t>(DEPTH));
    scene->model->displayDepth.set(3);
    scene->renderer->validateNow();
    overview->validateNow();
    EXPECT_EQ(overview->getDisplayListEditor()->getDisplayList()->getNodes().size(), static_cast<std::size_t>(DEPTH));
    std::reverse(scene->rows.begin(), scene->rows.end());
    scene->commit();
    EXPECT_EQ(scene->renderer->getTreeRoot(), scene->node("n0"));
    EXPECT_EQ(scene->renderer->getTreeDepth(), DEPTH - 1);
    overview.reset();
    scene.reset();
  });
}

// Text attributes mark a text modified where they change its size or a style flag, and
// not when the same attributes are applied again.
TEST(DiagramUtilities, TextAttributesMarkATextModifiedOnlyWhenTheyChangeIt) {
  auto attributes = kro::TextAttributes::create();
  attributes->fontSize.set(std::make_shared<const vorn::Dimension>(17, vorn::Dimension::Unit::POINTS));
  attributes->color.set(0xFF112233u);
  plavex::CVText text("Wg");
  text.SetModifiedFlag(false);
  kro::applyTextAttributes(attributes, text);
  EXPECT_TRUE(text.isModified());
  EXPECT_EQ(text.fontSize, 17.0f);
  EXPECT_EQ(text.color, 0xFF112233u);
  text.SetModifiedFlag(false);
  kro::applyTextAttributes(attributes, text);
  EXPECT_FALSE(text.isModified());
}

TEST(Ports, OutliveTheirNodeInTheLinksThatHoldThemAndNameNoOwnerThen) {
  auto link = kro::LinkItem::create();
  auto alone = kro::Port::create(kro::Port::INPUT, nullptr);
  {
    auto from = kro::NodeItem::create(), to = kro::NodeItem::create();
    link->setFromPort(from->getOutputPort());
    link->setToPort(to->getInputPort());
    EXPECT_EQ(link->getFromNode(), from);
    EXPECT_EQ(link->toNodeAddress(), to.get());
    EXPECT_EQ(from->getOutputPort()->getOwner(), from);
    // A copy of a node shares its ports; its end leaves them naming the node.
    std::make_shared<kro::NodeItem>(*from).reset();
    EXPECT_EQ(from->getOutputPort()->getOwner(), from);
    alone = kro::Port::create(kro::Port::INPUT, to);
    EXPECT_EQ(alone->getOwner(), to);
  }
  EXPECT_FALSE(link->getFromNode());
  EXPECT_EQ(link->toNodeAddress(), nullptr);
  ASSERT_TRUE(link->getToPort());
  EXPECT_EQ(link->getToPort()->getLinkAt(0), link);
  EXPECT_FALSE(alone->getOwner());
  EXPECT_EQ(alone->ownerAddress(), nullptr);
  link->detach();
}

TEST(Ports, ThatANodeLetGoOfWhileItLivesNameItUntilItGoes) {
  auto link = kro::LinkItem::create(), other = kro::LinkItem::create();
  const auto assigned = kro::NodeItem::create();
  {
    auto node = kro::NodeItem::create(), renewed = kro::NodeItem::create();
    link->setFromPort(node->getOutputPort());
    other->setToPort(renewed->getInputPort());
    *node = *assigned;
    renewed->createPorts();
    EXPECT_EQ(node->getOutputPort(), assigned->getOutputPort());
    EXPECT_EQ(link->getFromNode(), node);
    EXPECT_EQ(other->toNodeAddress(), renewed.get());
  }
  EXPECT_FALSE(link->getFromNode());
  EXPECT_EQ(link->fromNodeAddress(), nullptr);
  EXPECT_FALSE(other->getToNode());
  EXPECT_EQ(assigned->getOutputPort()->getOwner(), assigned);
  link->detach();
  other->detach();
}

TEST(Ports, ListLinksInTheOrderOfAttachingWhateverLeftBetweenReads) {
  const auto node = kro::NodeItem::create();
  const auto& port = node->getOutputPort();
  std::vector<std::shared_ptr<kro::LinkItem>> links;
  for (int i = 0; i < 6; ++i) links.push_back(kro::LinkItem::create());
  for (const auto& link : links) port->addLink(link);
  port->addLink(links[2]);  // listed twice

  // Removals between two reads: the first entry of the twice-listed link goes.
  port->removeLink(links[1]);
  port->removeLink(links[2]);
  port->removeLink(links[4]);
  port->removeLink(kro::LinkItem::create());  // not listed: nothing
  EXPECT_THAT(port->getLinks(), testing::ElementsAre(links[0], links[3], links[5], links[2]));
  // Later removals still find each link where it now stands, and appends go last.
  port->addLink(links[1]);
  port->removeLink(links[2]);
  port->removeLink(links[0]);
  EXPECT_THAT(port->getLinks(), testing::ElementsAre(links[3], links[5], links[1]));
  EXPECT_EQ(port->getLinkAt(2), links[1]);

  // A removal pass over marked links closes the places other removals left, too.
  port->removeLink(links[3]);
  links[1]->removing = true;
  port->removeMarkedLinks();
  links[1]->removing = false;
  EXPECT_THAT(port->getLinks(), testing::ElementsAre(links[5]));
  port->removeLink(links[5]);
  EXPECT_TRUE(port->getLinks().empty());
}

// A link may stand in one port more often than its count of entries goes: each removal
// still takes its first entry, until none is left and a removal changes nothing.
TEST(Ports, TakeOneEntryAtEachRemovalOfALinkListedManyTimes) {
  const auto node = kro::NodeItem::create();
  const auto& port = node->getInputPort();
  const auto many = kro::LinkItem::create(), other = kro::LinkItem::create();
  for (int i = 0; i < 5; ++i) {
    port->addLink(many);
    if (i % 2 == 0) port->addLink(other);
  }
  std::vector<std::shared_ptr<kro::LinkItem>> expected = port->getLinks();
  for (int i = 0; i < 6; ++i) {
    port->removeLink(many);
    if (const auto first = std::find(expected.begin(), expected.end(), many); first != expected.end())
      expected.erase(first);
    ASSERT_EQ(port->getLinks(), expected) << i;
  }
  EXPECT_THAT(port->getLinks(), testing::ElementsAre(other, other, other));
  port->addLink(many);
  port->removeLink(other);
  port->removeLink(many);
  EXPECT_THAT(port->getLinks(), testing::ElementsAre(other, other));
}

// A copy of a link names the original's ports but stands in neither: moving the copy and
// detaching it take none of the original's entries, however often the original stands.
TEST(Ports, KeepALinksEntriesWhenACopyOfItLeavesThem) {
  for (const std::size_t entries : {1u, 2u, 3u}) {
    const auto from = kro::NodeItem::create(), to = kro::NodeItem::create(), elsewhere = kro::NodeItem::create();
    const auto link = kro::LinkItem::create(), other = kro::LinkItem::create();
    other->setFromPort(from->getOutputPort());
    link->setFromPort(from->getOutputPort());
    link->setToPort(to->getInputPort());
    for (std::size_t i = 1; i < entries; ++i) to->getInputPort()->addLink(link);

    const auto copy = std::make_shared<kro::LinkItem>(*link);
    copy->setToPort(elsewhere->getInputPort());
    copy->detach();
    EXPECT_THAT(from->getOutputPort()->getLinks(), testing::ElementsAre(other, link)) << entries;
    EXPECT_EQ(to->getInputPort()->getLinks(), std::vector(entries, link)) << entries;
    EXPECT_TRUE(elsewhere->getInputPort()->getLinks().empty()) << entries;

    link->detach();
    EXPECT_THAT(from->getOutputPort()->getLinks(), testing::ElementsAre(other)) << entries;
    EXPECT_EQ(to->getInputPort()->getLinks(), std::vector(entries - 1, link)) << entries;
    // The ports and the links they list hold each other.
    from->getOutputPort()->clearLinks();
    to->getInputPort()->clearLinks();
  }
}

TEST(DiagramUtilities, ItemIdsHaveTheirFormAndACountingTail) {
  const auto first = kro::generateUniqueItemId();
  const auto second = kro::generateUniqueItemId();
  EXPECT_TRUE(hasUuidForm(*first)) << *first;
  EXPECT_EQ(std::stoul(first->substr(24), nullptr, 16) + 1, std::stoul(second->substr(24), nullptr, 16));
}

TEST(DiagramUtilities, ItemIdsLeaveTheHostsRandomSequenceAlone) {
  std::srand(5);
  const int expected = std::rand();
  std::srand(5);
  kro::generateUniqueItemId();
  EXPECT_EQ(std::rand(), expected);
}

TEST(DiagramUtilities, FindsTheLinkBetweenTwoNodesThroughTheShorterList) {
  auto a = kro::NodeItem::create(), b = kro::NodeItem::create(), other = kro::NodeItem::create();
  std::vector<std::shared_ptr<kro::LinkItem>> links;
  for (const auto& target : {other, b, other}) {
    auto link = kro::LinkItem::create();
    link->setFromPort(a->getOutputPort());
    link->setToPort(target->getInputPort());
    links.push_back(link);
  }
  EXPECT_EQ(kro::NodeLinkDiagramRenderer::findLinkBetween(a, b), links[1]);
  EXPECT_FALSE(kro::NodeLinkDiagramRenderer::findLinkBetween(b, a));
  EXPECT_FALSE(kro::NodeLinkDiagramRenderer::findLinkBetween(a, nullptr));
  for (const auto& link : links) link->detach();

  // Two links from c to d, listed in opposite orders by the two ports: with as many links
  // on each side, the walk goes over d's incoming links and answers the first there.
  auto c = kro::NodeItem::create(), d = kro::NodeItem::create();
  const auto first = kro::LinkItem::create(), second = kro::LinkItem::create();
  first->setFromPort(c->getOutputPort());
  second->setFromPort(c->getOutputPort());
  second->setToPort(d->getInputPort());
  first->setToPort(d->getInputPort());
  EXPECT_EQ(kro::NodeLinkDiagramRenderer::findLinkBetween(c, d), second);
  first->detach();
  second->detach();

  // Three links into e, one of them from f, which has one more elsewhere: the walk goes
  // over f's two outgoing links; g, with one link out to somewhere else, finds none.
  auto e = kro::NodeItem::create(), f = kro::NodeItem::create(), g = kro::NodeItem::create();
  const auto join = [](const std::shared_ptr<kro::NodeItem>& from, const std::shared_ptr<kro::NodeItem>& to) {
    auto link = kro::LinkItem::create();
    link->setFromPort(from->getOutputPort());
    link->setToPort(to->getInputPort());
    return link;
  };
  const auto intoE = {join(other, e), join(other, e), join(f, other), join(f, e), join(g, other)};
  EXPECT_EQ(kro::NodeLinkDiagramRenderer::findLinkBetween(f, e), *(intoE.begin() + 3));
  EXPECT_FALSE(kro::NodeLinkDiagramRenderer::findLinkBetween(g, e));
  for (const auto& link : intoE) link->detach();
}

}  // namespace

TEST(DisplayIds, StartAgainFromOnePastTheIdsStillShownWhenTheyRunOut) {
  constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(2), 1);
  editor.newNode(0, 0, 1, 1, 0, 0)->displayId = 1;
  editor.newNode(0, 0, 1, 1, 0, 0)->displayId = 4;
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(MAX - 3), 3);  // up to MAX - 1
  // Three no longer fit below the top: they take the first gap wide enough (2-3 is not).
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(3), 5);
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(1), 8);
  // Once more with an object at 8: the gap 5-7 fits three exactly.
  editor.newNode(0, 0, 1, 1, 0, 0)->displayId = 8;
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(MAX - 9), 9);
  EXPECT_EQ(editor.generateUniqueDisplayNodeId(3), 5);
}

TEST(DisplayIds, AfterTheyRunOutNoIdGivenOutIsOneAnObjectCarries) {
  constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  std::set<std::int32_t> carried;
  for (const std::int32_t id : {1, 4, 8, 12}) {
    editor.newNode(0, 0, 1, 1, 0, 0)->displayId = id;
    carried.insert(id);
  }
  ASSERT_EQ(editor.generateUniqueDisplayNodeId(MAX - 1), 1);
  // From here each id is carried at once, as a network's renderers carry theirs: the ids
  // fill the free runs between the carried ones, each run up to the id that ends it.
  for (int i = 0; i < 10; ++i) {
    const std::int32_t id = editor.generateUniqueDisplayNodeId(1);
    EXPECT_TRUE(carried.insert(id).second) << id << " is carried already";
    editor.newNode(0, 0, 1, 1, 0, 0)->displayId = id;
  }
  EXPECT_EQ(*carried.rbegin(), 14);
}

TEST(DisplayIds, AfterTheyRunOutABlockThatFitsNowhereBelowTheTopIsRefusedAndTheNextStillFit) {
  constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t REFUSED = 0;
  struct Case {
    std::vector<std::int32_t> carried;
    std::int32_t count, first, nextOne;
  };
  // The top itself is never an id: the last block ends at MAX - 1. A refused block leaves
  // the ids as they were, and one id more goes to the first gap.
  for (const Case& c :
       {Case{{}, MAX - 1, 1, 1}, Case{{}, MAX, REFUSED, 1}, Case{{2}, MAX - 3, 3, 1}, Case{{2}, MAX - 2, REFUSED, 1},
        Case{{1, MAX - 1}, MAX - 3, 2, 2}, Case{{1, MAX - 1}, MAX - 2, REFUSED, 2}}) {
    SCOPED_TRACE(testing::PrintToString(c.carried) + " " + std::to_string(c.count));
    plavex::DisplayListEditor editor;
    editor.newAnimationNode();
    for (const std::int32_t id : c.carried) editor.newNode(0, 0, 1, 1, 0, 0)->displayId = id;
    ASSERT_EQ(editor.generateUniqueDisplayNodeId(MAX - 1), 1);
    if (c.first == REFUSED) {
      EXPECT_THROW(editor.generateUniqueDisplayNodeId(c.count), std::length_error);
    } else {
      EXPECT_EQ(editor.generateUniqueDisplayNodeId(c.count), c.first);
    }
    EXPECT_EQ(editor.generateUniqueDisplayNodeId(1), c.nextOne);
  }
}

TEST(DecisionTreeDisplay, StylesChangedAfterTheFirstDrawingAreDrawnAtTheNextUpdate) {
  auto scene = threeLevels();
  scene.model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto nodeOf = [&](const char* id) {
    return dynamic_cast<const plavex::CVNLDNode*>(manager.getDisplayNode(scene.node(id)));
  };
  const auto linkInto = [&](const char* id) {
    return dynamic_cast<const plavex::CVNLDLink*>(manager.getDisplayNode(scene.node(id)->getIncomingLink()));
  };
  ASSERT_NE(nodeOf("b"), nullptr);
  ASSERT_NE(linkInto("b"), nullptr);
  const float scale = scene.renderer->getViewportManager()->getScale();

  // Inside the attributes objects, and a new one in the place of another.
  scene.model->nodeFillAttrs.get()->color.set(0xFF123456u);
  scene.model->nodeOutlineAttrs.get()->thickness.set(5u);
  scene.renderer->validateNow();
  EXPECT_EQ(nodeOf("b")->fillColor, 0xFF123456u);
  EXPECT_EQ(nodeOf("b")->outlineWidth, 5.0f);
  auto line = kro::LineAttributes::create();
  line->thickness.set(7u);
  scene.model->linkAttrs.set(line);
  scene.renderer->validateNow();
  EXPECT_EQ(linkInto("b")->lineWidth, 7.0f);
  line->thickness.set(3u);
  scene.renderer->validateNow();
  EXPECT_EQ(linkInto("b")->lineWidth, 3.0f);
  // None of it moves the view.
  EXPECT_EQ(scene.renderer->getViewportManager()->getScale(), scale);
}

// A change of a style announces nothing, so the drawing keeps the colour it last read. A
// host that then sets the colour the style now gives has it drawn: the set is announced,
// since it changes the value from the one drawn.
TEST(DecisionTreeDisplay, AColourSetToWhatAChangedStyleGivesIsDrawn) {
  auto scene = threeLevels();
  auto style = vorn::Style::create();
  auto bundle = vorn::AttributeBundle::create();
  bundle->setUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 0xFF111111u);
  style->setAttributeBundleForId(0, bundle);
  scene.model->nodeFillAttrs.get()->setStyle(style);
  scene.commit();
  const auto drawnFill = [&] {
    const auto* node =
        dynamic_cast<const plavex::CVNLDNode*>(scene.renderer->getItemManager()->getDisplayNode(scene.node("b")));
    return node != nullptr ? node->fillColor : 0u;
  };
  ASSERT_EQ(drawnFill(), 0xFF111111u);

  bundle->setUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 0xFF222222u);
  scene.model->nodeFillAttrs.get()->color.set(0xFF222222u);
  scene.renderer->validateNow();
  EXPECT_EQ(drawnFill(), 0xFF222222u);
}

// A model given in the place of another, as a new template gives, lays the kept items
// out by its own settings: every node stands where a tree drawn with it from the start
// puts it.
TEST(DecisionTreeDisplay, ANewModelLaysTheItemsItKeepsOutByItsOwnSettings) {
  struct Case {
    const char* what;
    std::function<void(kro::DecisionTree&)> first, then;
  };
  const Case cases[] = {
      {"another link type", [](kro::DecisionTree&) {},
       [](kro::DecisionTree& tree) { tree.linkType.set(kro::DecisionTreeLinkType::DIRECT); }},
      {"a deeper window", [](kro::DecisionTree& tree) { tree.displayDepth.set(1); },
       [](kro::DecisionTree& tree) { tree.displayDepth.set(-1); }},
  };
  for (const auto& [what, first, then] : cases) {
    SCOPED_TRACE(what);
    auto scene = threeLevels();
    first(*scene.model);
    scene.commit();
    const auto& viewport = *scene.renderer->getViewportManager();
    const auto translation = viewport.getTranslation();
    const float scale = viewport.getScale();
    auto model = kro::DecisionTree::createCopy(scene.model);
    then(*model);
    scene.renderer->setRendererModel(model);
    scene.renderer->validateNow();
    EXPECT_EQ(viewport.getTranslation(), translation);
    EXPECT_EQ(viewport.getScale(), scale);

    auto fresh = threeLevels();
    first(*fresh.model);
    then(*fresh.model);
    fresh.commit();
    for (const char* id : {"a", "b", "c", "d"}) {
      const auto kept = scene.node(id)->getPosition(), made = fresh.node(id)->getPosition();
      EXPECT_EQ(kept.x, made.x) << id;
      EXPECT_EQ(kept.y, made.y) << id;
    }
    // What the view shows is drawn as afresh, under the pan and zoom it kept.
    const auto objects = [](const DecisionTreeScene& drawn) {
      const std::string dump = withoutNumbersAfter(drawn.display().dump(), {"id=", "from=", "to="});
      return dump.substr(dump.find('\n') + 1);
    };
    EXPECT_EQ(objects(scene), objects(fresh));
  }
}

// A model given in the place of another draws the items that its rows keep with its own
// styles and follows its later changes, as a renderer made for it does.
TEST(DecisionTreeDisplay, ANewModelDrawsTheItemsItKeepsWithItsOwnStyles) {
  auto scene = threeLevels();
  scene.model->nodeFillAttrs.get()->color.set(0xFF112233u);
  scene.commit();
  const auto kept = scene.node("b");
  auto model = kro::DecisionTree::createCopy(scene.model);
  model->nodeFillAttrs.set(kro::FillAttributes::create());
  model->nodeFillAttrs.get()->color.set(0xFF445566u);
  scene.renderer->setRendererModel(model);
  scene.renderer->validateNow();
  auto& manager = *scene.renderer->getItemManager();
  ASSERT_EQ(scene.node("b"), kept);
  EXPECT_TRUE(kept->getModel() == model);
  const auto fillOf = [&] { return dynamic_cast<const plavex::CVNLDNode&>(*manager.getDisplayNode(kept)).fillColor; };
  EXPECT_EQ(fillOf(), 0xFF445566u);
  model->nodeFillAttrs.get()->color.set(0xFF778899u);
  model->linkAttrs.get()->thickness.set(4u);
  scene.renderer->validateNow();
  EXPECT_EQ(fillOf(), 0xFF778899u);
  // The links the tree renderer made for the kept nodes too.
  const auto link = kept->getIncomingLink();
  EXPECT_TRUE(link->getModel() == model);
  EXPECT_EQ(dynamic_cast<const plavex::CVNLDLink&>(*manager.getDisplayNode(link)).lineWidth, 4.0f);
}
