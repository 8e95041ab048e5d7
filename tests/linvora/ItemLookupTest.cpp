// What lies under a point: the item manager's lookup answers as a walk over the
// collection in its order would, while items move, grow, overlap and come and go.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DiagramFixture.h"
#include "linvora/items/ItemManager.h"

namespace {

using testing_support::DecisionTreeScene;

/// The contract, walked: the first rectangular item of the collection whose bounds hold
/// the point, edges included.
kro::ItemManager::ItemPtr walked(kro::ItemManager& manager, float x, float y) {
  for (const auto& item : manager.getItemCollection()->getItems()) {
    auto* rect = dynamic_cast<kro::RectangularItem*>(item.get());
    if (rect == nullptr) continue;
    const kro::Rect b = rect->getBounds();
    if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height) return item;
  }
  return nullptr;
}

/// Compares the lookup with the walk on a lattice over the items' bounds and a margin,
/// on every item's corners and centre, and answers how many points hit an item.
int expectLookupAsWalked(kro::ItemManager& manager, const std::string& when) {
  const kro::Rect all = manager.getItemBounds(true);
  int hits = 0;
  const auto probe = [&](float x, float y) {
    const auto expected = walked(manager, x, y);
    EXPECT_EQ(manager.getItemAtPoint(x, y), expected) << when << " at (" << x << ", " << y << ")";
    hits += expected != nullptr;
  };
  constexpr int STEPS = 40;
  for (int i = -2; i <= STEPS + 2; ++i) {
    for (int j = -2; j <= STEPS + 2; ++j) {
      probe(all.x + all.width * static_cast<float>(i) / STEPS, all.y + all.height * static_cast<float>(j) / STEPS);
    }
  }
  for (const auto& item : manager.getItemCollection()->getItems()) {
    auto* rect = dynamic_cast<kro::RectangularItem*>(item.get());
    if (rect == nullptr) continue;
    const kro::Rect b = rect->getBounds();
    for (const float fx : {0.0f, 0.5f, 1.0f})
      for (const float fy : {0.0f, 0.5f, 1.0f}) probe(b.x + b.width * fx, b.y + b.height * fy);
  }
  return hits;
}

DecisionTreeScene treeOf(int nodes) {
  DecisionTreeScene scene;
  for (int i = 0; i < nodes; ++i) {
    scene.add("n" + std::to_string(i), i == 0 ? "" : "n" + std::to_string((i - 1) / 3), "node " + std::to_string(i));
  }
  scene.commit();
  return scene;
}

TEST(ItemLookup, AnswersAsTheWalkWhileItemsMoveOverlapAndGrow) {
  auto scene = treeOf(120);
  auto& manager = *scene.renderer->getItemManager();
  EXPECT_GT(expectLookupAsWalked(manager, "after the commit"), 0);

  // One node onto another, which stands earlier or later in the collection; one far out
  // of everything the grid was made over; one on the edge of its old place.
  const auto n7 = scene.node("n7")->getPosition();
  scene.node("n90")->setPosition(n7.x + 3, n7.y + 2);
  scene.node("n3")->setPosition(n7.x - 2, n7.y - 1);
  scene.node("n50")->setPosition(1e6f, -1e6f);
  const auto n8 = scene.node("n8")->getBounds();
  scene.node("n8")->setPosition(scene.node("n8")->getPosition().x + n8.width, scene.node("n8")->getPosition().y);
  expectLookupAsWalked(manager, "after moves");
  EXPECT_EQ(manager.getItemAtPoint(1e6f + 1, -1e6f + 1), walked(manager, 1e6f + 1, -1e6f + 1));

  // A node that covers the whole tree comes first where it stands first, and a node of
  // no size, or not yet placed, is found nowhere until it is.
  const kro::Rect all = manager.getItemBounds(true);
  scene.node("n0")->setMetrics({-10, -10, all.width + 20, all.height + 20});
  scene.node("n0")->setPosition(all.x, all.y);
  scene.node("n11")->setPosition(NAN, NAN);
  expectLookupAsWalked(manager, "with a covering node");
  scene.node("n0")->setMetrics({0, 0, std::numeric_limits<float>::infinity(), 10});
  scene.node("n11")->setPosition(n7.x, n7.y);
  expectLookupAsWalked(manager, "with an endless node");

  // Many moves at once, as a layout makes them, before the next question.
  for (int i = 0; i < 120; ++i) {
    const auto node = scene.node("n" + std::to_string(i));
    node->setPosition(static_cast<float>((i * 37) % 11) * 30.0f, static_cast<float>((i * 17) % 7) * 20.0f);
  }
  EXPECT_GT(expectLookupAsWalked(manager, "after a layout of its own"), 0);
}

TEST(ItemLookup, AnswersAsTheWalkAfterMovesOfMoreNodesThanItFollowsOneByOne) {
  // Every node of a tree too large for the moves to be followed one at a time moves
  // before the next question, twice.
  constexpr int NODES = 1'500;
  auto scene = treeOf(NODES);
  auto& manager = *scene.renderer->getItemManager();
  EXPECT_GT(expectLookupAsWalked(manager, "after the commit"), 0);
  for (const int round : {1, 2}) {
    for (int i = 0; i < NODES; ++i) {
      const auto node = scene.node("n" + std::to_string(i));
      node->setPosition(static_cast<float>((i * 37 * round) % 41) * 30.0f, static_cast<float>((i * 17) % 37) * 20.0f);
    }
    EXPECT_GT(expectLookupAsWalked(manager, "after moving every node, round " + std::to_string(round)), 0);
  }
}

TEST(ItemLookup, FollowsTheCollectionAsItChanges) {
  auto scene = treeOf(40);
  auto& manager = *scene.renderer->getItemManager();
  auto& collection = *manager.getItemCollection();
  const auto n5 = scene.node("n5");
  const auto at = n5->getBounds();
  const float x = at.x + at.width / 2, y = at.y + at.height / 2;
  ASSERT_EQ(manager.getItemAtPoint(x, y), n5);

  // An item put in front of the one under the point takes its place; one taken out
  // leaves the point to what lies beneath, and a moved one found where it went.
  const auto n6 = scene.node("n6");
  n6->setPosition(n5->getPosition().x, n5->getPosition().y);
  EXPECT_EQ(manager.getItemAtPoint(x, y), walked(manager, x, y));
  collection.insertItemAt(n6, 0);
  EXPECT_EQ(manager.getItemAtPoint(x, y), n6);
  expectLookupAsWalked(manager, "with an item standing twice");
  collection.removeItemAt(0);
  n6->setPosition(0, 0);
  expectLookupAsWalked(manager, "after it left again");
  collection.removeItem(n5);
  n5->setPosition(1000, 1000);  // no longer in the collection: nowhere to be found
  EXPECT_EQ(manager.getItemAtPoint(x, y), walked(manager, x, y));
  EXPECT_EQ(manager.getItemAtPoint(1001, 1001), walked(manager, 1001, 1001));
  expectLookupAsWalked(manager, "after a removal");
  scene.commit();
  expectLookupAsWalked(manager, "after another commit");
  EXPECT_EQ(manager.getItemAtPoint(NAN, y), nullptr);

  // Emptied at once, the collection leaves nothing to be found anywhere.
  const auto n7 = scene.node("n7")->getBounds();
  collection.removeAllItems();
  EXPECT_TRUE(collection.getItems().empty());
  EXPECT_EQ(manager.getItemAtPoint(n7.x + n7.width / 2, n7.y + n7.height / 2), nullptr);
  EXPECT_EQ(expectLookupAsWalked(manager, "after the collection was emptied"), 0);
}

// Items that the manager removes leave the lookup at once, and what stood after them is
// found where it stands.
TEST(ItemLookup, FollowsTheItemsTheManagerRemoves) {
  auto scene = treeOf(40);
  auto& manager = *scene.renderer->getItemManager();
  expectLookupAsWalked(manager, "after the commit");
  manager.removeItem(scene.node("n2"), true);
  manager.removeItem(scene.node("n5"), true);
  EXPECT_GT(expectLookupAsWalked(manager, "after two removals"), 0);
}

// A point that is no number, or lies at an infinity, holds no item, also when an item
// spans the whole range of floats; the lookup answers as before for the points after it.
TEST(ItemLookup, FindsNothingAtAPointThatIsNoNumberOrInfinite) {
  auto scene = treeOf(10);
  auto& manager = *scene.renderer->getItemManager();
  constexpr float NAN_ = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
  const auto wide = scene.node("n3");
  wide->setMetrics({-std::numeric_limits<float>::max() / 2, -std::numeric_limits<float>::max() / 2,
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::max()});
  for (const auto& [x, y] : {std::pair{NAN_, 0.0f}, std::pair{0.0f, NAN_}, std::pair{NAN_, NAN_}, std::pair{INF, 0.0f},
                             std::pair{0.0f, -INF}, std::pair{-INF, INF}}) {
    EXPECT_FALSE(manager.getItemAtPoint(x, y)) << x << ", " << y;
  }
  EXPECT_GT(expectLookupAsWalked(manager, "after points of no number"), 0);
}

}  // namespace
