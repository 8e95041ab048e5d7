// Picking on a display list: what lies under a screen point is what a walk over every
// object says, through rebuilds, moves of nodes and of their links' ends, new link
// ends, and view transforms of every scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plavex/DisplayList.h"

namespace {

using plavex::CVNLDLink;
using plavex::CVNLDNode;
using plavex::DisplayList;
using plavex::DisplayListEditor;

/// The distance in double from (px, py) to the segment between two screen points: to an
/// end where the foot of the perpendicular lies beyond it, else across the line, measured
/// from the end nearer the point, so that a far end of any size costs the near end none
/// of its precision.
double exactDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double ux = bx - ax, uy = by - ay;
  const double qax = px - ax, qay = py - ay, qbx = px - bx, qby = py - by;
  if (!(qax * ux + qay * uy > 0)) return std::hypot(qax, qay);
  if (!(qbx * ux + qby * uy < 0)) return std::hypot(qbx, qby);
  const bool fromA = std::hypot(qax, qay) < std::hypot(qbx, qby);
  const double cross = fromA ? qax * uy - qay * ux : qbx * uy - qby * ux;
  return std::abs(cross) / std::hypot(ux, uy);
}

/// The contract, walked: the last drawn node whose screen box holds the point, else
/// every link with a display id whose line, between two screen points of a finite place,
/// passes within the tolerance.
std::vector<std::int32_t> walked(const DisplayList& list, float sx, float sy) {
  const auto& nodes = list.getNodes();
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const auto [x0, y0] = list.toScreen((*it)->x, (*it)->y);
    const auto [x1, y1] = list.toScreen((*it)->x + (*it)->width, (*it)->y + (*it)->height);
    if (sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1) {
      if ((*it)->displayId == 0) return {};
      return {(*it)->displayId};
    }
  }
  std::vector<std::int32_t> ids;
  for (const CVNLDLink* link : list.getLinks()) {
    if (link->displayId == 0 || link->fromNode == nullptr || link->toNode == nullptr) continue;
    const auto [ax, ay] =
        list.toScreen(link->fromNode->x + link->fromNode->outLink[0], link->fromNode->y + link->fromNode->outLink[1]);
    const auto [bx, by] =
        list.toScreen(link->toNode->x + link->toNode->inLink[0], link->toNode->y + link->toNode->inLink[1]);
    if (std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) &&
        exactDistance(sx, sy, ax, ay, bx, by) <= DisplayList::LINK_PICK_TOLERANCE)
      ids.push_back(link->displayId);
  }
  return ids;
}

std::vector<std::int32_t> picked(const DisplayList& list, float sx, float sy) {
  std::vector<std::int32_t> ids;
  for (const auto& info : list.pick(sx, sy)) ids.push_back(info.displayNodeId);
  return ids;
}

/// Compares pick and hit test with the walk on a lattice of screen points `latticeStep`
/// apart (none at 0, for a view that puts every object far from it) and on every node's
/// corners and every link's middle; answers how many points hit something.
int expectPicksAsWalked(const DisplayList& list, const std::string& when, float latticeStep = 2.5f) {
  int hits = 0;
  const auto probe = [&](float sx, float sy) {
    const auto expected = walked(list, sx, sy);
    EXPECT_EQ(picked(list, sx, sy), expected) << when << " at (" << sx << ", " << sy << ")";
    hits += !expected.empty();
  };
  for (float sx = -20; latticeStep > 0 && sx <= 420; sx += latticeStep)
    for (float sy = -20; sy <= 320; sy += latticeStep) probe(sx, sy);
  for (const CVNLDNode* node : list.getNodes()) {
    const auto [x0, y0] = list.toScreen(node->x, node->y);
    const auto [x1, y1] = list.toScreen(node->x + node->width, node->y + node->height);
    probe(x0, y0), probe(x1, y1), probe((x0 + x1) / 2, (y0 + y1) / 2);
  }
  for (const CVNLDLink* link : list.getLinks()) {
    if (link->fromNode == nullptr || link->toNode == nullptr) continue;
    const auto [ax, ay] =
        list.toScreen(link->fromNode->x + link->fromNode->outLink[0], link->fromNode->y + link->fromNode->outLink[1]);
    const auto [bx, by] =
        list.toScreen(link->toNode->x + link->toNode->inLink[0], link->toNode->y + link->toNode->inLink[1]);
    probe((ax + bx) / 2, (ay + by) / 2 + 2.0f);
  }
  return hits;
}

/// A lattice of nodes joined to their right neighbours, plus long links across it, a
/// link of no id and a link without ends; one node without an id.
struct Scene {
  DisplayListEditor editor;
  std::vector<CVNLDNode*> nodes;
  std::vector<CVNLDLink*> links;

  Scene() {
    editor.newAnimationNode()->setTransform({10, 20, 0}, {1, 1, 1});
    constexpr int SIDE = 12;
    for (int i = 0; i < SIDE * SIDE; ++i) {
      const float x = static_cast<float>(i % SIDE) * 30.0f, y = static_cast<float>(i / SIDE) * 22.0f;
      CVNLDNode* node = editor.newNode(x, y, 12, 8, 0, 0);
      node->SetInLinkConnectionPoint(6, 8);
      node->SetOutLinkConnectionPoint(6, 0);
      node->displayId = i == 5 ? 0 : editor.generateUniqueDisplayNodeId(1);
      nodes.push_back(node);
    }
    const auto join = [&](int from, int to, bool id) {
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(nodes[static_cast<std::size_t>(from)], nodes[static_cast<std::size_t>(to)]);
      link->displayId = id ? editor.generateUniqueDisplayNodeId(1) : 0;
      links.push_back(link);
    };
    for (int i = 0; i + 1 < SIDE * SIDE; ++i) join(i, i + 1, i != 7);
    for (int i = 0; i < SIDE * SIDE; i += 5) join(i, (i * 7 + 3) % (SIDE * SIDE), true);
    links.push_back(editor.newLink(nullptr, nullptr, 0, false, 0));
    links.back()->displayId = editor.generateUniqueDisplayNodeId(1);
    editor.finishRebuild();
  }
  const DisplayList& list() const { return *editor.getDisplayList(); }
};

TEST(DisplayListPicking, AnswersAsTheWalkThroughMovesAndNewLinkEnds) {
  Scene scene;
  EXPECT_GT(expectPicksAsWalked(scene.list(), "after the rebuild"), 0);

  // Nodes onto others drawn before and after them, one far out of the built area, one
  // grown over many; links follow their moved ends, and get new ones.
  scene.nodes[100]->SetSize(scene.nodes[3]->x + 4, scene.nodes[3]->y + 2, 12, 8);
  scene.nodes[2]->SetSize(scene.nodes[40]->x - 3, scene.nodes[40]->y + 1, 12, 8);
  scene.nodes[60]->SetSize(5000, -4000, 12, 8);
  scene.nodes[70]->SetSize(50, 50, 200, 120);
  scene.nodes[80]->SetOutLinkConnectionPoint(-40, 30);
  scene.nodes[9]->SetInLinkConnectionPoint(-30, 40);
  scene.links[20]->SetLinkNodes(scene.nodes[0], scene.nodes[143]);
  scene.links.back()->SetLinkNodes(scene.nodes[11], scene.nodes[130]);
  scene.links[30]->SetThickSpline(scene.nodes[90], nullptr, 0, 0, 4);
  scene.links[120]->SetThickSpline(nullptr, scene.nodes[12], 0, 0, 4);
  expectPicksAsWalked(scene.list(), "after moves");
  // What a rebound link's new end does moves it too.
  scene.nodes[143]->SetSize(200, 10, 12, 8);
  scene.nodes[130]->SetSize(10, 200, 12, 8);
  expectPicksAsWalked(scene.list(), "after its new ends moved");
  // Many moves before the next question, as a layout makes them.
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    scene.nodes[i]->SetSize(static_cast<float>((i * 37) % 13) * 25.0f, static_cast<float>((i * 11) % 9) * 25.0f, 12, 8);
  }
  EXPECT_GT(expectPicksAsWalked(scene.list(), "after a layout of its own"), 0);
  // A node, and then a link, made after the index are found by the next question.
  CVNLDNode* late = scene.editor.newNode(100, 240, 30, 20, 0, 0);
  late->displayId = scene.editor.generateUniqueDisplayNodeId(1);
  EXPECT_GT(expectPicksAsWalked(scene.list(), "after a node was made"), 0);
  CVNLDLink* lateLink = scene.editor.newLink(scene.nodes[0], late, 0, false, 0);
  lateLink->displayId = scene.editor.generateUniqueDisplayNodeId(1);
  EXPECT_GT(expectPicksAsWalked(scene.list(), "after a link was made"), 0);
}

// A copy of a list's node is no list's: its moves, even once it is gone, leave the list's
// picks as they were. A node of the list given the copy's values stays the list's, and
// its moves are followed.
TEST(DisplayListPicking, ACopyOfAListsNodeIsNoListsAndItsMovesTellTheListNothing) {
  Scene scene;
  expectPicksAsWalked(scene.list(), "after the rebuild");
  {
    CVNLDNode copy = *scene.nodes[50];
    copy.SetSize(0, 0, 400, 300);
  }
  expectPicksAsWalked(scene.list(), "after a copy moved");
  CVNLDNode copy = *scene.nodes[50];
  *scene.nodes[60] = copy;
  scene.nodes[60]->SetSize(150, 150, 40, 30);
  expectPicksAsWalked(scene.list(), "after a node given a copy moved");
  // A link between two nodes of no list, through an index made since, is measured from
  // those nodes as they stand.
  CVNLDNode from = *scene.nodes[20], to = *scene.nodes[100];
  scene.links[40]->SetLinkNodes(&from, &to);
  scene.editor.finishRebuild();
  expectPicksAsWalked(scene.list(), "with a link between nodes of no list");
  from.SetSize(300, 250, 12, 8);
  expectPicksAsWalked(scene.list(), "after a node of no list moved");
}

TEST(DisplayListPicking, AnswersAsTheWalkAtEveryViewTransform) {
  Scene scene;
  plavex::CVAnimate& transform = *scene.list().getTransform();
  struct View {
    std::array<float, 3> translation, scale;
  };
  const View views[] = {{{0, 0, 0}, {0.25f, 0.25f, 1}}, {{-300, -100, 0}, {3, 3, 1}},  {{50, 10, 0}, {2, 0.5f, 1}},
                        {{400, 300, 0}, {-1, -1, 1}},   {{0, 0, 0}, {0, 1, 1}},        {{0, 0, 0}, {0, 0, 1}},
                        {{NAN, 0, 0}, {1, 1, 1}},       {{0, INFINITY, 0}, {1, 1, 1}}, {{0, 0, 0}, {INFINITY, 1, 1}},
                        {{0, 0, 0}, {1, NAN, 1}}};
  for (const View& view : views) {
    transform.setTransform(view.translation, view.scale);
    // A view of no positive, finite scale or no finite translation is answered by a walk
    // like the test's own, which a coarser lattice checks as well.
    const bool indexed = view.scale[0] > 0 && view.scale[1] > 0 && std::isfinite(view.scale[0]) &&
                         std::isfinite(view.scale[1]) && std::isfinite(view.translation[0]) &&
                         std::isfinite(view.translation[1]);
    expectPicksAsWalked(scene.list(),
                        "at scale " + std::to_string(view.scale[0]) + " x " + std::to_string(view.scale[1]),
                        indexed ? 2.5f : 10.0f);
  }
  EXPECT_TRUE(scene.list().pick(NAN, 10).empty());
  // Views panned far, where a screen unit is much coarser than the diagram's: the screen
  // places of nodes and links round to the translation's precision.
  for (const View& view : {View{{1e8f + 0.37f, -3e7f, 0}, {1, 1, 1}}, View{{-2e9f, 7e8f, 0}, {3, 3, 1}},
                           View{{5e11f, 5e11f, 0}, {0.5f, 0.25f, 1}}}) {
    transform.setTransform(view.translation, view.scale);
    EXPECT_GT(expectPicksAsWalked(scene.list(), "panned to " + std::to_string(view.translation[0]), 0), 0);
  }
}

TEST(DisplayListPicking, AnswersAsTheWalkAmongLongLinksOfEveryDirection) {
  // Spokes from a hub out to rings of every size, at turns that no two rings share, and
  // a few spokes that the next question finds moved.
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({200, 150, 0}, {0.1f, 0.1f, 1});
  const auto node = [&](float x, float y) {
    CVNLDNode* made = editor.newNode(x - 2, y - 2, 4, 4, 0, 0);
    made->SetOutLinkConnectionPoint(2, 2);
    made->SetInLinkConnectionPoint(2, 2);
    made->displayId = editor.generateUniqueDisplayNodeId(1);
    return made;
  };
  CVNLDNode* hub = node(0, 0);
  std::vector<CVNLDNode*> ends;
  for (int ring = 0; ring < 9; ++ring) {
    const float radius = 40.0f * static_cast<float>(1 << ring) * 0.4f;
    for (int turn = 0; turn < 53; ++turn) {
      const double angle = (turn + ring * 0.37) * 2 * 3.14159265358979 / 53;
      CVNLDNode* end = node(radius * static_cast<float>(std::cos(angle)), radius * static_cast<float>(std::sin(angle)));
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(turn % 2 == 0 ? hub : end, turn % 2 == 0 ? end : hub);
      link->displayId = editor.generateUniqueDisplayNodeId(1);
      ends.push_back(end);
    }
  }
  editor.finishRebuild();
  EXPECT_GT(expectPicksAsWalked(*editor.getDisplayList(), "among the spokes"), 0);
  for (std::size_t i = 0; i < ends.size(); i += 7) ends[i]->SetSize(ends[i]->y, -ends[i]->x, 4, 4);
  EXPECT_GT(expectPicksAsWalked(*editor.getDisplayList(), "after some spokes turned"), 0);
}

TEST(DisplayListPicking, AnswersAsTheWalkForLongLinksOfOneDirectionFarApart) {
  // Long links alike in length and direction, far apart along it, beside many short ones
  // that make the cells small: the far ones must be found as well as the near one. Two
  // links farther apart than their count of bins spans, or three whose middles lie 2.9
  // lengths apart, so that the last lies past the middle of its bin.
  const std::vector<std::vector<float>> layouts = {{0, 90000}, {0, 30000, 58000}};
  for (const auto& starts : layouts) {
    DisplayListEditor editor;
    editor.newAnimationNode()->setTransform({10, 150, 0}, {0.0036f, 0.0036f, 1});
    const auto node = [&](float x, float y) {
      CVNLDNode* made = editor.newNode(x, y, 4, 4, 0, 0);
      made->displayId = editor.generateUniqueDisplayNodeId(1);
      return made;
    };
    const auto join = [&](CVNLDNode* from, CVNLDNode* to) {
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(from, to);
      link->displayId = editor.generateUniqueDisplayNodeId(1);
    };
    for (int column = 0; column < 20; ++column) {
      CVNLDNode* above = nullptr;
      for (int row = 0; row < 20; ++row) {
        CVNLDNode* made = node(static_cast<float>(column) * 5500.0f, static_cast<float>(row) * 50.0f);
        if (above != nullptr) join(above, made);
        above = made;
      }
    }
    for (const float x : starts) join(node(x, -100), node(x + 20000, -100));
    editor.finishRebuild();
    EXPECT_GT(expectPicksAsWalked(*editor.getDisplayList(), std::to_string(starts.size()) + " far apart"), 0);
  }
}

TEST(DisplayListPicking, AnswersAsTheWalkAmongManyLongLinksSideBySide) {
  // Hundreds of long links alike in length and direction, side by side, so that they
  // share a bin of the line index: a question near them reaches part of the bin, or at a
  // small scale most of it, and finds hundreds at once. Some are moved before the last
  // questions.
  DisplayListEditor editor;
  plavex::CVAnimate& transform = *editor.newAnimationNode();
  const auto node = [&](float x, float y) {
    CVNLDNode* made = editor.newNode(x, y, 4, 4, 0, 0);
    made->displayId = editor.generateUniqueDisplayNodeId(1);
    return made;
  };
  // Links without ends first, which no pick finds, so that the slots of the long ones
  // run past 2048.
  for (int i = 0; i < 1900; ++i) editor.newLink(nullptr, nullptr, 0, false, 0)->displayId = i + 100000;
  std::vector<CVNLDNode*> starts;
  for (int i = 0; i < 400; ++i) {
    const float x = static_cast<float>((i * 37) % 11) * 300.0f, y = static_cast<float>(i) * 2.0f;
    CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
    starts.push_back(node(x, y));
    link->SetLinkNodes(starts.back(), node(x + 10000.0f + static_cast<float>(i % 7), y + 3.0f));
    link->displayId = editor.generateUniqueDisplayNodeId(1);
  }
  editor.finishRebuild();
  const float scales[] = {0.02f, 0.005f};
  for (const float scale : scales) {
    transform.setTransform({10, 20, 0}, {scale, scale, 1});
    EXPECT_GT(expectPicksAsWalked(*editor.getDisplayList(), "side by side at " + std::to_string(scale)), 0);
  }
  for (std::size_t i = 0; i < starts.size(); i += 9) starts[i]->SetSize(starts[i]->x, starts[i]->y + 150.0f, 4, 4);
  EXPECT_GT(expectPicksAsWalked(*editor.getDisplayList(), "after some moved"), 0);
}

TEST(DisplayListPicking, AnswersAsTheWalkAfterAnEndMovedHundredsOfTimes) {
  // A long link across a lattice of short ones, whose end is asked about after each of
  // 256 moves, one more than the index counts a slot's moves to: neither the link nor its
  // end is found where the build put them, nor missed where they are.
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({10, 20, 0}, {1, 1, 1});
  std::vector<CVNLDNode*> nodes;
  for (int i = 0; i < 200; ++i) {
    CVNLDNode* made =
        editor.newNode(static_cast<float>(i % 20) * 20.0f, static_cast<float>(i / 20) * 20.0f, 4, 4, 0, 0);
    made->displayId = editor.generateUniqueDisplayNodeId(1);
    nodes.push_back(made);
  }
  const auto join = [&](CVNLDNode* from, CVNLDNode* to) {
    CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
    link->SetLinkNodes(from, to);
    link->displayId = editor.generateUniqueDisplayNodeId(1);
  };
  for (int i = 0; i + 1 < 200; ++i) join(nodes[static_cast<std::size_t>(i)], nodes[static_cast<std::size_t>(i + 1)]);
  join(nodes.front(), nodes.back());
  editor.finishRebuild();
  const DisplayList& list = *editor.getDisplayList();
  expectPicksAsWalked(list, "after the rebuild");
  for (int move = 0; move < 256; ++move) {
    nodes.back()->SetSize(move % 2 == 0 ? 300.0f : 380.0f, 280.0f, 4, 4);
    EXPECT_EQ(picked(list, 200, 110), walked(list, 200, 110)) << "after move " << move;
  }
  EXPECT_GT(expectPicksAsWalked(list, "after the moves"), 0);
}

TEST(DisplayListPicking, AnswersAsTheWalkAfterMoreMovesThanItFollowsOneByOne) {
  // More objects move between two questions than the index notes one by one: it is laid
  // anew, also over the nodes that moved after it stopped noting, and a node and a link
  // made then.
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({10, 20, 0}, {1, 1, 1});
  constexpr int SIDE = 40;
  std::vector<CVNLDNode*> nodes;
  for (int i = 0; i < SIDE * SIDE; ++i) {
    CVNLDNode* made =
        editor.newNode(static_cast<float>(i % SIDE) * 10.0f, static_cast<float>(i / SIDE) * 7.0f, 4, 3, 0, 0);
    made->displayId = editor.generateUniqueDisplayNodeId(1);
    nodes.push_back(made);
  }
  for (int i = 0; i + 1 < SIDE * SIDE; i += 3) {
    CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
    link->SetLinkNodes(nodes[static_cast<std::size_t>(i)], nodes[static_cast<std::size_t>(i + 1)]);
    link->displayId = editor.generateUniqueDisplayNodeId(1);
  }
  editor.finishRebuild();
  const DisplayList& list = *editor.getDisplayList();
  expectPicksAsWalked(list, "after the rebuild");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->SetSize(static_cast<float>((i * 37) % 41) * 9.0f, static_cast<float>((i * 11) % 43) * 6.5f, 4, 3);
  }
  CVNLDNode* late = editor.newNode(150, 150, 30, 20, 0, 0);
  late->displayId = editor.generateUniqueDisplayNodeId(1);
  CVNLDLink* lateLink = editor.newLink(nodes[0], late, 0, false, 0);
  lateLink->displayId = editor.generateUniqueDisplayNodeId(1);
  EXPECT_GT(expectPicksAsWalked(list, "after every node moved"), 0);
}

TEST(DisplayListPicking, AnswersAsTheWalkAmongBoxesOfNoSizeOfNoPlaceAndOfEveryPlace) {
  // Boxes that a layout of hostile data can leave: a point, a line, one inside out, ones
  // at no number, ones out to the float range and past it; links run to each. Laid so by
  // a rebuild, and moved so after one.
  constexpr float BIG = 3e38f;
  struct Box {
    float x, y, width, height;
  };
  const std::vector<Box> boxes = {{100, 100, 0, 0},        {120, 50, 0, 40},           {200, 200, -30, -20},
                                  {NAN, 40, 10, 10},       {60, NAN, 10, 10},          {70, 70, NAN, 10},
                                  {-BIG, 150, BIG, 4},     {250, -BIG, 4, BIG},        {-BIG, -BIG, BIG, BIG},
                                  {300, 100, INFINITY, 6}, {-INFINITY, 30, 1e9f, 4},   {40, 260, 20, INFINITY},
                                  {-BIG, 10, 2 * BIG, 2},  {INFINITY, INFINITY, 1, 1}, {150, 150, 1e-30f, 1e-30f}};
  const auto probeFar = [](const DisplayList& list, const std::string& when) {
    for (const float x : {-1e30f, 1e30f, -BIG, BIG})
      for (const float y : {-1e30f, 0.0f, 150.0f, BIG})
        EXPECT_EQ(picked(list, x, y), walked(list, x, y)) << when << " at (" << x << ", " << y << ")";
  };
  {
    Scene scene;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      scene.nodes[30 + 7 * i]->SetSize(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
    expectPicksAsWalked(scene.list(), "after the moves");
    probeFar(scene.list(), "after the moves");
  }
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({10, 20, 0}, {1, 1, 1});
  std::vector<CVNLDNode*> nodes;
  const auto add = [&](const Box& b) {
    CVNLDNode* node = editor.newNode(b.x, b.y, b.width, b.height, 0, 0);
    node->displayId = editor.generateUniqueDisplayNodeId(1);
    nodes.push_back(node);
  };
  for (int i = 0; i < 100; ++i) add({static_cast<float>(i % 10) * 30.0f, static_cast<float>(i / 10) * 22.0f, 12, 8});
  for (const Box& b : boxes) add(b);
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
    link->SetLinkNodes(nodes[i], nodes[(i * 13 + 5) % nodes.size()]);
    link->displayId = editor.generateUniqueDisplayNodeId(1);
  }
  editor.finishRebuild();
  expectPicksAsWalked(*editor.getDisplayList(), "after the rebuild");
  probeFar(*editor.getDisplayList(), "after the rebuild");
}

TEST(DisplayListPicking, AnswersAsTheWalkWithOneNodeFarFromTheRest) {
  // A place a data source may hold puts one node out at the float range, linked to the
  // rest; the index is laid over the rest and finds the far node where it lies.
  for (const std::array<float, 2> far : {std::array{3.4e38f, 100.0f}, {-3.4e38f, 100.0f}, {100.0f, 3.4e38f}}) {
    DisplayListEditor editor;
    editor.newAnimationNode()->setTransform({10, 20, 0}, {1, 1, 1});
    std::vector<CVNLDNode*> nodes;
    for (int i = 0; i < 200; ++i) {
      const bool isFar = i == 77;
      CVNLDNode* node = editor.newNode(isFar ? far[0] : static_cast<float>(i % 14) * 30.0f,
                                       isFar ? far[1] : static_cast<float>(i / 14) * 22.0f, 12, 8, 0, 0);
      node->SetInLinkConnectionPoint(6, 8);
      node->SetOutLinkConnectionPoint(6, 0);
      node->displayId = editor.generateUniqueDisplayNodeId(1);
      nodes.push_back(node);
    }
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(nodes[i], nodes[i % 9 == 0 ? 77 : i + 1]);
      link->displayId = editor.generateUniqueDisplayNodeId(1);
    }
    editor.finishRebuild();
    const DisplayList& list = *editor.getDisplayList();
    const std::string when = "with a node at (" + std::to_string(far[0]) + ", " + std::to_string(far[1]) + ")";
    EXPECT_GT(expectPicksAsWalked(list, when), 0);
    const auto [sx, sy] = list.toScreen(far[0] + 6, far[1] + 4);
    EXPECT_EQ(picked(list, sx, sy), std::vector<std::int32_t>{nodes[77]->displayId}) << when;
  }
}

TEST(DisplayListPicking, AnswersAsTheWalkWithShapesOverTheWholeFloatRange) {
  // A lattice over the whole float range with long links across it, their middles near
  // the corners, where a line's place along and across its direction passes what a
  // float holds; links from nodes at no number and at infinity. Probed at the ends of
  // every link, which lie just off their nodes (a walk of every shape for each probe is
  // slow under the sanitizers: the probes are kept to where the range matters).
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({0, 0, 0}, {1, 1, 1});
  constexpr int SIDE = 41;
  constexpr float STEP = 1.69e37f, SIZE = 1e36f, OFF = -4e35f;
  std::vector<CVNLDNode*> nodes;
  const auto add = [&](float x, float y) {
    CVNLDNode* node = editor.newNode(x, y, SIZE, SIZE, 0, 0);
    node->SetInLinkConnectionPoint(OFF, OFF);
    node->SetOutLinkConnectionPoint(OFF, OFF);
    node->displayId = editor.generateUniqueDisplayNodeId(1);
    nodes.push_back(node);
    return node;
  };
  for (int j = 0; j < SIDE; ++j)
    for (int i = 0; i < SIDE; ++i)
      add(static_cast<float>(i - SIDE / 2) * STEP, static_cast<float>(j - SIDE / 2) * STEP);
  const auto at = [&](int i, int j) { return nodes[static_cast<std::size_t>(j * SIDE + i)]; };
  const auto join = [&](CVNLDNode* from, CVNLDNode* to) {
    CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
    link->SetLinkNodes(from, to);
    link->displayId = editor.generateUniqueDisplayNodeId(1);
  };
  for (int j = 0; j < SIDE; ++j) {
    for (int i = 0; i < SIDE; ++i) {
      if (i + 1 < SIDE) join(at(i, j), at(i + 1, j));
      if (j + 1 < SIDE) join(at(i, j), at(i, j + 1));
      if (i % 2 != 0 || j % 2 != 0) continue;
      if (i + 8 < SIDE && j + 8 < SIDE) join(at(i, j), at(i + 8, j + 8));
      if (i + 8 < SIDE && j >= 8) join(at(i + 8, j - 8), at(i, j));
    }
  }
  // Lines near the range's edge, each from a node on an axis to one near a corner: their
  // middles' place across a direction near their own passes the range.
  constexpr int MID = SIDE / 2, EDGE = SIDE - 2, NEAR_CORNER = SIDE - 3;
  for (const auto& [from, to] : {std::array{at(EDGE, MID), at(EDGE, NEAR_CORNER)},
                                 {at(1, MID), at(1, 2)},
                                 {at(MID, EDGE), at(2, EDGE)},
                                 {at(MID, 1), at(NEAR_CORNER, 1)}}) {
    join(from, to);
    join(to, from);
  }
  for (const std::array<float, 2> odd : {std::array{NAN, 0.0f}, {INFINITY, 1e38f}, {-INFINITY, -INFINITY}})
    join(at(20, 20), add(odd[0], odd[1]));
  editor.finishRebuild();
  const DisplayList& list = *editor.getDisplayList();
  int hits = 0;
  for (const CVNLDLink* link : list.getLinks()) {
    for (const CVNLDNode* end : {link->fromNode, link->toNode}) {
      const float x = end->x + OFF, y = end->y + OFF;
      const auto expected = walked(list, x, y);
      EXPECT_EQ(picked(list, x, y), expected) << "at (" << x << ", " << y << ")";
      hits += !expected.empty();
    }
  }
  EXPECT_GT(hits, 0);
  // Zoomed out until the points just beyond the lattice's edges lie past the float range,
  // within reach of the links along its outer rows and columns: probed along each edge.
  list.getTransform()->setTransform({200, 150, 0}, {4e-37f, 4e-37f, 1});
  // The lattice is square: its link ends span [low, high] on screen along either axis.
  const float low = list.toScreen(at(0, 0)->x + OFF, 0)[0], high = list.toScreen(at(SIDE - 1, 0)->x + OFF, 0)[0];
  int beyond = 0;
  for (float along = low; along <= high; along += 2.0f) {
    for (const float off : {1.0f, 2.0f, 2.9f}) {
      for (const auto& [x, y] :
           {std::array{low - off, along}, {high + off, along}, {along, low - off}, {along, high + off}}) {
        const auto expected = walked(list, x, y);
        EXPECT_EQ(picked(list, x, y), expected) << "zoomed out, at (" << x << ", " << y << ")";
        beyond += !expected.empty();
      }
    }
  }
  EXPECT_GT(beyond, 0);
}

TEST(DisplayListPicking, BoundsAreTheScreenBoxOfTheObjectThatCarriesTheId) {
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({100, 50, 0}, {2, 2, 1});
  CVNLDNode* a = editor.newNode(10, 20, 6, 4, 0, 0);
  CVNLDNode* b = editor.newNode(-5, 2, 4, 4, 0, 0);
  editor.newNode(0, 0, 50, 50, 0, 0);  // carries no id
  a->displayId = 1;
  b->displayId = 2;
  a->SetOutLinkConnectionPoint(6, 4);
  // Drawn from right to left and downwards, from (16, 24) to (-5, 2).
  editor.newLink(a, b, 0, false, 0)->displayId = 3;
  editor.newLink(nullptr, nullptr, 0, false, 0)->displayId = 4;  // without ends
  const DisplayList& list = *editor.getDisplayList();
  struct Case {
    std::int32_t id;
    std::optional<std::array<float, 4>> box;
  };
  const Case cases[] = {{1, {{120, 90, 12, 8}}}, {2, {{90, 54, 8, 8}}}, {3, {{90, 54, 42, 44}}},
                        {4, std::nullopt},       {0, std::nullopt},     {99, std::nullopt}};
  for (const Case& c : cases) {
    const auto bounds = list.getBounds(c.id, 0);
    ASSERT_EQ(bounds.has_value(), c.box.has_value()) << "id " << c.id;
    if (bounds) {
      EXPECT_EQ((std::array{bounds->x, bounds->y, bounds->width, bounds->height}), *c.box) << "id " << c.id;
    }
  }
}

TEST(DisplayListPicking, KeepsEveryLongLinkToAFarNodeWithinTheToleranceOfThePoint) {
  // Links from nodes near the origin to nodes from 1e10 to 1e38 out, in both orders, alone
  // or among a lattice of short links or of links 1e16 long (long lines in the grid's
  // border cells, in its cells, or in its line index). The view puts each near end by the screen's origin in turn,
  // where the float measure on screen is sound, and it is picked about that end: every link whose line passes within
  // the tolerance, by the distance in double, that the walk finds too must be picked, before and after every end moved.
  for (const float spacing : {1.9f, 0.0f, 1.1e16f}) {
    DisplayListEditor editor;
    editor.newAnimationNode()->setTransform({0, 0, 0}, {1, 1, 1});
    // Nodes that hold no point, so that every pick is one of links.
    const auto add = [&](float x, float y) {
      CVNLDNode* node = editor.newNode(x, y, -1, -1, 0, 0);
      node->displayId = editor.generateUniqueDisplayNodeId(1);
      return node;
    };
    const auto join = [&](CVNLDNode* from, CVNLDNode* to) {
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(from, to);
      link->displayId = editor.generateUniqueDisplayNodeId(1);
      return link;
    };
    if (spacing > 0) {
      constexpr int SIDE = 24;
      std::vector<CVNLDNode*> grid;
      for (int i = 0; i < SIDE * SIDE; ++i)
        grid.push_back(add(static_cast<float>(i % SIDE - SIDE / 2) * spacing - 0.7f,
                           static_cast<float>(i / SIDE - SIDE / 2) * spacing * 0.9f + 0.4f));
      for (int i = 0; i + 1 < SIDE * SIDE; ++i)
        join(grid[static_cast<std::size_t>(i)], grid[static_cast<std::size_t>(i + 1)]);
    }
    std::vector<CVNLDLink*> longLinks;
    std::vector<CVNLDNode*> ends;
    int turn = 0;
    for (const double magnitude : {1e10, 3e13, 1.4e17, 2e21, 5e26, 1e32, 2.4e38}) {
      for (int k = 0; k < 6; ++k, ++turn) {
        const double angle = turn * 2.39996 + 0.3;
        CVNLDNode* far =
            add(static_cast<float>(magnitude * std::cos(angle)), static_cast<float>(magnitude * std::sin(angle)));
        CVNLDNode* near =
            add(static_cast<float>(turn % 9) * 0.731f - 3.2f, static_cast<float>(turn % 5) * 0.517f - 1.1f);
        longLinks.push_back(k % 2 == 0 ? join(far, near) : join(near, far));
        ends.push_back(near);
        ends.push_back(far);
      }
    }
    editor.finishRebuild();
    const DisplayList& list = *editor.getDisplayList();
    for (const char* when : {"as built", "after every end moved"}) {
      int exactHits = 0;
      for (const float scale : {0.03f, 1.0f, 4.659f, 310.0f}) {
        for (const CVNLDLink* link : longLinks) {
          const CVNLDNode& nearEnd = link->fromNode->x * link->fromNode->x < link->toNode->x * link->toNode->x
                                         ? *link->fromNode
                                         : *link->toNode;
          const CVNLDNode& farEnd = &nearEnd == link->fromNode ? *link->toNode : *link->fromNode;
          list.getTransform()->setTransform({0.21f - nearEnd.x * scale, -0.13f - nearEnd.y * scale, 0},
                                            {scale, scale, 1});
          const auto [bx, by] = list.toScreen(nearEnd.x, nearEnd.y);
          const auto [ax, ay] = list.toScreen(farEnd.x, farEnd.y);
          const double length = std::hypot(static_cast<double>(ax) - bx, static_cast<double>(ay) - by);
          const double ux = (ax - static_cast<double>(bx)) / length, uy = (ay - static_cast<double>(by)) / length;
          for (const double along : {-2.0, -0.5, 0.0, 0.7, 2.5, 40.0}) {
            for (const double off : {-2.97, -1.9, 0.0, 1.2, 2.4, 2.97}) {
              const auto sx = static_cast<float>(bx + along * ux - off * uy);
              const auto sy = static_cast<float>(by + along * uy + off * ux);
              const auto picks = picked(list, sx, sy);
              const auto walk = walked(list, sx, sy);
              for (const CVNLDLink* other : list.getLinks()) {
                const auto [oax, oay] = list.toScreen(other->fromNode->x, other->fromNode->y);
                const auto [obx, oby] = list.toScreen(other->toNode->x, other->toNode->y);
                if (exactDistance(sx, sy, oax, oay, obx, oby) > DisplayList::LINK_PICK_TOLERANCE ||
                    std::find(walk.begin(), walk.end(), other->displayId) == walk.end()) {
                  continue;
                }
                ++exactHits;
                EXPECT_TRUE(std::find(picks.begin(), picks.end(), other->displayId) != picks.end())
                    << when << ", lattice spacing " << spacing << ": link " << other->displayId << " from ("
                    << other->fromNode->x << ", " << other->fromNode->y << ") to (" << other->toNode->x << ", "
                    << other->toNode->y << "), scale " << scale << ", at (" << sx << ", " << sy << ")";
              }
              for (const std::int32_t id : picks)
                EXPECT_TRUE(std::find(walk.begin(), walk.end(), id) != walk.end())
                    << when << ": " << id << " not walked";
            }
          }
        }
      }
      EXPECT_GT(exactHits, 1000) << when;
      for (CVNLDNode* end : ends) end->SetSize(end->x * 1.0000001f + 0.013f, end->y - 0.021f, -1, -1);
    }
  }
}

TEST(DisplayListPicking, PicksALongLinkOnlyWithinTheToleranceOfItsLine) {
  // Links from a node on screen to one from 1e10 to 1e38 away, in either order, probed
  // beside the near end at distances from the line's own to far past the tolerance, and
  // about the screen's origin, where a measure in float puts any point of the line about
  // as far from it as the far end's rounding: a link is picked where its line passes
  // within the tolerance, and nowhere else, however far its other end lies.
  int turn = 0;
  for (const double magnitude : {1e10, 1.4e17, 2e21, 1e32, 2.4e38}) {
    for (int k = 0; k < 4; ++k, ++turn) {
      DisplayListEditor editor;
      editor.newAnimationNode()->setTransform({0, 0, 0}, {1, 1, 1});
      const auto add = [&](float x, float y) {
        CVNLDNode* node = editor.newNode(x, y, -1, -1, 0, 0);
        node->displayId = editor.generateUniqueDisplayNodeId(1);
        return node;
      };
      const double angle = turn * 2.39996 + 0.3;
      CVNLDNode* near = add(800.3f, 450.7f);
      CVNLDNode* far =
          add(static_cast<float>(magnitude * std::cos(angle)), static_cast<float>(magnitude * std::sin(angle)));
      CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(k % 2 == 0 ? far : near, k % 2 == 0 ? near : far);
      link->displayId = editor.generateUniqueDisplayNodeId(1);
      editor.finishRebuild();
      const DisplayList& list = *editor.getDisplayList();
      const double length = std::hypot(static_cast<double>(far->x) - near->x, static_cast<double>(far->y) - near->y);
      const double ux = (far->x - static_cast<double>(near->x)) / length;
      const double uy = (far->y - static_cast<double>(near->y)) / length;
      std::vector<std::array<float, 2>> probes = {{0, 0}, {1.5f, -2}, {-2, 1}};
      for (const double along : {-1.0, 0.5, 30.0, 2000.0}) {
        for (const double off : {0.0, 2.5, 3.5, 40.0, 1e4, 1e6}) {
          for (const double side : {-1.0, 1.0}) {
            probes.push_back({static_cast<float>(near->x + along * ux - side * off * uy),
                              static_cast<float>(near->y + along * uy + side * off * ux)});
          }
        }
      }
      for (const auto& [sx, sy] : probes) {
        const bool within = exactDistance(sx, sy, near->x, near->y, far->x, far->y) <= DisplayList::LINK_PICK_TOLERANCE;
        EXPECT_EQ(picked(list, sx, sy),
                  within ? std::vector<std::int32_t>{link->displayId} : std::vector<std::int32_t>{})
            << "to (" << far->x << ", " << far->y << "), at (" << sx << ", " << sy << ")";
      }
    }
  }
}

}  // namespace
