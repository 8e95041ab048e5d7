// Network diagrams end to end: a template and rows in; nodes, links, colours, a twist and
// a drag out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>

#include "NetworkFixture.h"
#include "SelectionChecks.h"
#include "kro/render/Legends.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/NLDViewportController.h"
#include "linvora/render/NetworkDiagramItemRenderers.h"
#include "linvora/render/NodeDragController.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "script/TouchScript.h"
#include "vorn/events/Callbacks.h"

namespace {

using kro::NetworkDiagramRenderer;
using testing::FloatNear;
using testing::Pointwise;
using testing_support::NetworkScene;

constexpr float PI = std::numbers::pi_v<float>;

float widthOf(const NetworkScene& scene, const char* id) { return scene.node(id)->getBounds().width; }

// Nodes a and b and the link ab from a to b, not yet committed.
NetworkScene linkedPair() {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addLink("ab", "a", "b");
  return scene;
}

TEST(NetworkDiagrams, AreDrawnByTheRendererTheirModelMakes) {
  NetworkScene scene;
  EXPECT_EQ(scene.renderer->getWrapperTypeId(), 30004u);
  EXPECT_EQ(scene.renderer->getNetworkDiagram(), scene.model);
}

TEST(NetworkNodes, StandAtTheirDataPositionsSizedByTheirResponseWithinTheModelsRange) {
  NetworkScene scene(R"(nodeSizeResponse="size")");
  scene.addNode("small", "0", "0", "", "", "", "2");
  scene.addNode("middle", "100", "-40", "", "", "", "6");
  scene.addNode("large", "300", "50", "", "", "", "10");
  scene.addNode("unsized", "200", "0");
  scene.commit();
  const auto bounds = scene.node("middle")->getBounds();
  EXPECT_EQ(bounds.x, 100 - 55 / 2.0f);
  EXPECT_EQ(bounds.y, -40 - 55 / 2.0f);
  EXPECT_EQ(widthOf(scene, "small"), 10.0f);
  EXPECT_EQ(widthOf(scene, "middle"), 55.0f);
  EXPECT_EQ(widthOf(scene, "large"), 100.0f);
  EXPECT_EQ(widthOf(scene, "unsized"), 25.0f);
  const auto* shape = scene.objectOf<plavex::CVNLDNode>(scene.node("large"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->width, 100.0f);
  EXPECT_EQ(shape->kind, kro::NetworkDiagramNodeRenderer::NODE_KIND);

  // The host's size range applies to nodes made afresh.
  NetworkScene narrow(R"(nodeSizeResponse="size")");
  narrow.model->minNodeSize.set(20.0f);
  narrow.model->maxNodeSize.set(40.0f);
  narrow.rows = scene.rows;
  narrow.commit();
  EXPECT_EQ(widthOf(narrow, "small"), 20.0f);
  EXPECT_EQ(widthOf(narrow, "middle"), 30.0f);

  // Without a size response every node is 25 units, centred on its position.
  NetworkScene plain;
  plain.addNode("a", "10", "20");
  plain.commit();
  const auto box = plain.node("a")->getBounds();
  EXPECT_THAT((std::array{box.x, box.y, box.width, box.height}), Pointwise(FloatNear(0), {-2.5f, 7.5f, 25.0f, 25.0f}));
}

TEST(NetworkNodes, KeptAcrossCommitsTakeTheSizeOfTheNewValuesAndRange) {
  NetworkScene scene(R"(nodeSizeResponse="size")");
  scene.renderer->setGlobalBounds({0, 0, 1024, 768});
  scene.addNode("a", "0", "0", "", "", "", "2");
  scene.addNode("b", "100", "0", "", "", "", "10");
  scene.commit();
  ASSERT_EQ(widthOf(scene, "a"), 10.0f);
  ASSERT_EQ(widthOf(scene, "b"), 100.0f);

  // The two values change places: so do the two sizes, on the screen too.
  scene.rows[0][10] = "10";
  scene.rows[1][10] = "2";
  scene.commit();
  EXPECT_EQ(widthOf(scene, "a"), 100.0f);
  EXPECT_EQ(widthOf(scene, "b"), 10.0f);
  EXPECT_EQ(scene.objectOf<plavex::CVNLDNode>(scene.node("a"))->width, 100.0f);
  const auto all = scene.renderer->getItemManager()->getItemBounds(true);
  EXPECT_EQ(all.x, -50.0f);
  EXPECT_EQ(all.width, 155.0f);

  // A larger value widens the range: the kept nodes shrink within it.
  scene.addNode("c", "200", "0", "", "", "", "98");
  scene.commit();
  EXPECT_EQ(widthOf(scene, "a"), 10.0f + 90.0f * 8 / 96);
  EXPECT_EQ(widthOf(scene, "b"), 10.0f);
  EXPECT_EQ(widthOf(scene, "c"), 100.0f);

  // Data without the size column: every node is back to the plain size.
  scene.commit({"kind", "id", "from", "to", "x", "y"});
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(widthOf(scene, id), 25.0f) << id;
}

TEST(NetworkNodes, WhoseSpanOverflowsAFloatGiveAFiniteViewAndNoNaN) {
  NetworkScene scene;
  scene.renderer->setGlobalBounds({0, 0, 1024, 768});
  scene.addNode("west", "-3e38", "0");
  scene.addNode("east", "3e38", "0");
  scene.commit();
  auto& viewport = *scene.renderer->getViewportManager();
  const auto bounds = scene.renderer->getItemManager()->getItemBounds(false);
  EXPECT_TRUE(std::isfinite(bounds.width));
  EXPECT_GT(bounds.width, 3e38f);
  EXPECT_GT(viewport.getMinimumScale(), 0.0f);
  EXPECT_GT(viewport.getScale(), 0.0f);
  const auto content = viewport.screenToContent({512, 384});
  EXPECT_TRUE(std::isfinite(content.x) && std::isfinite(content.y));
}

TEST(NetworkNodes, WhoseResponsesSpanMoreThanADoubleHoldTakeTheirPlaceInTheRanges) {
  NetworkScene scene(R"(nodeSizeResponse="size" nodeColorResponse="heat")");
  scene.addNode("low", "0", "0", "", "", "-1e308", "-1e308");
  scene.addNode("middle", "50", "0", "", "", "0", "0");
  scene.addNode("high", "100", "0", "", "", "1e308", "1e308");
  scene.commit();
  EXPECT_EQ(widthOf(scene, "low"), 10.0f);
  EXPECT_EQ(widthOf(scene, "middle"), 55.0f);
  EXPECT_EQ(widthOf(scene, "high"), 100.0f);
  const auto ramp = scene.model->nodeColorModel.get();
  ASSERT_TRUE(ramp);
  const auto start = ramp->startColor.get(), end = ramp->endColor.get();
  ASSERT_NE(start, end);
  EXPECT_EQ(scene.renderer->mapItemColor(scene.node("low")), start);
  EXPECT_EQ(scene.renderer->mapItemColor(scene.node("middle")), kro::interpolateColor(0.5f, start, end));
  EXPECT_EQ(scene.renderer->mapItemColor(scene.node("high")), end);
}

TEST(NetworkNodes, CarryTheirLabelInTheLabelStyle) {
  NetworkScene scene("", R"(<NodeLabelAttrs fontSize="0.08pt" fontWeight="1"/>)");
  scene.addNode("a", "0", "0", "Router A");
  scene.addNode("b", "50", "0", "");
  scene.commit();
  auto* labelled = scene.objectOf<plavex::CVNLDNode>(scene.node("a"));
  ASSERT_EQ(labelled->GetNumLinesForLabel(4), 1);
  const auto* text = labelled->GetLabelTextObject(4, 0);
  EXPECT_EQ(text->text, "Router A");
  EXPECT_TRUE(text->bold);
  EXPECT_FLOAT_EQ(text->boxWidth, 80.0f);
  EXPECT_EQ(text->boxHeight, 50.0f);
  EXPECT_EQ(scene.objectOf<plavex::CVNLDNode>(scene.node("b"))->GetNumLinesForLabel(4), 0);

  NetworkScene tiny("", R"(<NodeLabelAttrs fontSize="0.012pt"/>)");
  tiny.addNode("a", "0", "0", "A");
  tiny.commit();
  EXPECT_EQ(tiny.objectOf<plavex::CVNLDNode>(tiny.node("a"))->GetLabelTextObject(4, 0)->boxWidth, 50.0f);
}

TEST(NetworkStyles, ChangedAfterTheFirstDrawingAreDrawnAtTheNextUpdate) {
  NetworkScene scene(R"(nodeSizeResponse="size" nodeColorResponse="heat")");
  scene.renderer->setGlobalBounds({0, 0, 1024, 768});
  scene.addNode("a", "0", "0", "A", "", "0", "0");
  scene.addNode("b", "100", "0", "B", "", "10", "10");
  scene.addLink("ab", "a", "b");
  scene.commit();
  auto& model = *scene.model;
  const auto nodeA = [&] { return scene.objectOf<plavex::CVNLDNode>(scene.node("a")); };
  const auto linkAB = [&] { return scene.objectOf<plavex::CVNLDLink>(scene.link("ab")); };
  const float scale = scene.renderer->getViewportManager()->getScale();

  // What the item renderers draw with.
  model.linkAttrs.get()->color.set(0xFF00AA00u);
  model.nodeOutlineAttrs.get()->thickness.set(4u);
  model.nodeLabelAttrs.get()->color.set(0xFF0000AAu);
  model.nodeFillAttrs.get()->transparency.set(0.25f);
  scene.renderer->validateNow();
  EXPECT_EQ(linkAB()->color, 0xFF00AA00u);
  EXPECT_EQ(nodeA()->outlineWidth, 4.0f);
  EXPECT_EQ(nodeA()->GetLabelTextObject(4, 0)->color, 0xFF0000AAu);
  EXPECT_EQ(nodeA()->opacity, 0.75f);
  // An attributes object put in the place of another is drawn, and so are its changes.
  auto line = kro::LineAttributes::create();
  model.linkAttrs.set(line);
  line->color.set(0xFFAA0000u);
  scene.renderer->validateNow();
  EXPECT_EQ(linkAB()->color, 0xFFAA0000u);

  // What the mappers are made of: the colour ramp and the size range.
  model.nodeColorModel.get()->startColor.set(0xFF123456u);
  model.minNodeSize.set(30.0f);
  scene.renderer->validateNow();
  EXPECT_EQ(nodeA()->fillColor, 0xFF123456u);
  EXPECT_EQ(scene.node("a")->getBounds().width, 30.0f);
  EXPECT_EQ(nodeA()->width, 30.0f);
  // None of it moves the view.
  EXPECT_EQ(scene.renderer->getViewportManager()->getScale(), scale);
}

// A model given in the place of another is the one whose changes the view follows: the
// one it replaced reaches the view no more.
TEST(NetworkStyles, OfAModelGivenInThePlaceOfAnotherAreDrawnAndTheOldOnesNot) {
  NetworkScene scene = linkedPair();
  scene.commit();
  const auto old = scene.model;
  auto model = kro::NetworkDiagram::createCopy(old);
  model->linkAttrs.set(kro::LineAttributes::create());
  scene.renderer->setRendererModel(model);
  scene.renderer->validateNow();
  const auto linkAB = [&] { return scene.objectOf<plavex::CVNLDLink>(scene.link("ab")); };
  const auto drawnAs = scene.link("ab")->getDisplayNodeId();

  old->linkAttrs.get()->color.set(0xFF00AA00u);
  scene.renderer->validateNow();
  EXPECT_EQ(scene.link("ab")->getDisplayNodeId(), drawnAs);  // nothing drawn anew
  EXPECT_NE(linkAB()->color, 0xFF00AA00u);

  model->linkAttrs.get()->color.set(0xFFAA0000u);
  scene.renderer->validateNow();
  EXPECT_EQ(linkAB()->color, 0xFFAA0000u);
}

TEST(NetworkNodes, TakeTheResponseColourItsBandsOrElseTheirGroupOrElseTheirFill) {
  const std::string bands =
      R"(<RangeAttributesMap name="hot"><Range min="80" max="100" color="#FFFF0000"/></RangeAttributesMap>)";
  const std::string fill = R"(<NodeFillAttrs color="#FF112233"/>)";
  NetworkScene byResponse(R"(nodeColorResponse="heat" nodeColorGroup="group" nodeColorResponseAttrVar="hot")", fill,
                          bands);
  NetworkScene byGroup(R"(nodeColorGroup="group")", fill);
  NetworkScene byFill("", fill);
  for (auto* scene : {&byResponse, &byGroup, &byFill}) {
    scene->addNode("cool", "0", "0", "", "east", "10");
    scene->addNode("hot", "50", "0", "", "west", "90");
    scene->commit();
  }
  const auto colorOf = [](const NetworkScene& scene, const char* id) {
    return scene.renderer->mapItemColor(scene.node(id));
  };
  // The nodes are drawn in the colours that picking reports.
  for (auto* scene : {&byResponse, &byGroup, &byFill}) {
    EXPECT_EQ(scene->objectOf<plavex::CVNLDNode>(scene->node("hot"))->fillColor, colorOf(*scene, "hot"));
  }

  const auto ramp = byResponse.renderer->getColorMapperForRole("nodeColorResponse");
  ASSERT_TRUE(ramp);
  EXPECT_EQ(colorOf(byResponse, "hot"), 0xFFFF0000u);
  EXPECT_NE(colorOf(byResponse, "cool"), 0xFFFF0000u);
  ramp->setRangeAttributesMap(nullptr, 0);
  EXPECT_EQ(colorOf(byResponse, "cool"), ramp->mapFloat(10));

  const auto groups = byGroup.renderer->getStyleMapperForRole("nodeColorGroup");
  ASSERT_TRUE(groups);
  EXPECT_EQ(colorOf(byGroup, "hot"), *groups->map("west"));
  EXPECT_NE(colorOf(byGroup, "hot"), colorOf(byGroup, "cool"));

  EXPECT_EQ(colorOf(byFill, "hot"), 0xFF112233u);
}

TEST(NetworkLegends, DescribeTheNodeColoursBeforeTheLinkColours) {
  NetworkScene both(R"(nodeColorResponse="heat" linkColorResponse="bytes")", R"(<NodeFillAttrs transparency="0.25"/>)");
  NetworkScene links(R"(linkColorResponse="bytes")");
  NetworkScene none;
  for (auto* scene : {&both, &links, &none}) {
    scene->addNode("a", "0", "0", "", "", "5");
    scene->addNode("b", "50", "0", "", "", "7");
    scene->addLink("ab", "a", "b", "", "100");
    scene->commit();
  }
  const auto legend = both.renderer->getContinuousLegendInfo();
  ASSERT_TRUE(legend);
  EXPECT_EQ(legend->role, both.model->nodeColorResponse.get());
  EXPECT_EQ(legend->colorMapper, both.renderer->getColorMapperForRole("nodeColorResponse"));
  EXPECT_EQ(legend->transparency, 0.25f);
  ASSERT_TRUE(links.renderer->getContinuousLegendInfo());
  EXPECT_EQ(links.renderer->getContinuousLegendInfo()->role, links.model->linkColorResponse.get());
  // A link transparency set explicitly is the legend's for the links.
  links.model->linkAttrs.get()->transparency.set(0.5f);
  EXPECT_EQ(links.renderer->getContinuousLegendInfo()->transparency, 0.5f);
  EXPECT_FALSE(none.renderer->getContinuousLegendInfo());
}

TEST(NetworkLinks, JoinTheirEndNodesWhateverTheRowOrderAndShowArrowheadsByDirection) {
  struct Case {
    const char* direction;
    bool from, to;
  };
  const Case cases[] = {{"both", true, true},  {"BOTH", true, true},   {"To", false, true},
                        {"from", true, false}, {"none", false, false}, {"", false, false}};
  NetworkScene scene("", R"(<LinkAttrs color="#FF445566" thickness="3"/>)");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    scene.addLink("l" + std::to_string(i), "a", "b", cases[i].direction);
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.commit();
  const auto* a = scene.objectOf<plavex::CVNLDNode>(scene.node("a"));
  const auto* b = scene.objectOf<plavex::CVNLDNode>(scene.node("b"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto link = scene.link("l" + std::to_string(i));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getFromNode(), scene.node("a"));
    EXPECT_EQ(link->getToNode(), scene.node("b"));
    const auto* line = scene.objectOf<plavex::CVNLDLink>(link);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fromNode, a);
    EXPECT_EQ(line->toNode, b);
    EXPECT_EQ(line->fromArrow, cases[i].from) << cases[i].direction;
    EXPECT_EQ(line->toArrow, cases[i].to) << cases[i].direction;
    EXPECT_EQ(line->color, 0xFF445566u);
    EXPECT_EQ(line->lineWidth, 3.0f);
  }
  // Every object has a display id of its own, which picking finds the item by.
  std::set<std::int32_t> ids;
  for (const auto* node : scene.display().getNodes()) ids.insert(node->displayId);
  for (const auto* line : scene.display().getLinks()) ids.insert(line->displayId);
  EXPECT_EQ(ids.size(), std::size(cases) + 2);
  EXPECT_EQ(scene.renderer->getItemManager()->getItemForDisplayNodeId(a->displayId), scene.node("a"));
}

// A node renderer that leaves an id unused before each node's, so that the ids of a full
// update do not run on one after another.
class GappedNodeRenderer : public kro::NetworkDiagramNodeRenderer {
public:
  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<kro::NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override {
    editor.generateUniqueDisplayNodeId(1);
    return NetworkDiagramNodeRenderer::createDisplayListNode(item, editor);
  }
};

TEST(NetworkPicking, FindsEachItemByTheDisplayIdOfItsObjectAndNoneThatLeft) {
  for (const bool gapped : {false, true}) {
    SCOPED_TRACE(gapped ? "ids with gaps" : "ids in a run");
    NetworkScene scene;
    const auto& manager = *scene.renderer->getItemManager();
    if (gapped)
      scene.renderer->getItemManager()->setItemRenderer(kro::NodeLinkDiagramItemType::NODE,
                                                        std::make_shared<GappedNodeRenderer>());
    scene.addLink("ab", "a", "b");
    scene.addNode("a", "0", "0");
    scene.addNode("b", "100", "0");
    scene.addNode("c", "200", "0");
    scene.addLink("bc", "b", "c");
    scene.addLink("ca", "c", "a");
    scene.commit();
    const auto everyItemFound = [&] {
      for (const auto& item : manager.getItemCollection()->getItems()) {
        const auto* object = manager.getDisplayNode(item);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(manager.getItemForDisplayNodeId(object->displayId), item) << vorn::textView(item->getId());
      }
    };
    everyItemFound();
    const auto c = scene.node("c");
    const auto bc = scene.link("bc");
    const int cId = manager.getDisplayNode(c)->displayId, bcId = manager.getDisplayNode(bc)->displayId;
    scene.rows.erase(scene.rows.begin() + 3, scene.rows.end());
    scene.commit();
    ASSERT_EQ(manager.getItemCollection()->getItemCount(), 3u);
    everyItemFound();
    EXPECT_NE(manager.getItemForDisplayNodeId(cId), c);
    EXPECT_NE(manager.getItemForDisplayNodeId(bcId), bc);
  }
}

// A link renderer that draws as the network's does but leaves the item without its
// object's id, as an item renderer may: the renderers are asked for the object alone.
class UnnamingLinkRenderer : public kro::NetworkDiagramLinkRenderer {
public:
  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<kro::NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override {
    return SharedBodyItemRenderer::createDisplayListNode(item, editor);
  }
};

TEST(NetworkPicking, AnswersNoItemThatIsGoneByTheIdItsObjectHad) {
  enum class Naming { NAMED, UNNAMED, RENAMED_AFTER };
  // With each way of naming, the view may also draw into a new display list before the
  // removal, when the objects of the old one go with it.
  const std::pair<Naming, bool> cases[] = {{Naming::NAMED, false},         {Naming::UNNAMED, false},
                                           {Naming::RENAMED_AFTER, false}, {Naming::NAMED, true},
                                           {Naming::UNNAMED, true},        {Naming::RENAMED_AFTER, true}};
  for (const auto& [naming, listReplaced] : cases) {
    const bool named = naming != Naming::UNNAMED;
    SCOPED_TRACE(naming == Naming::NAMED     ? "the item names its object's id"
                 : naming == Naming::UNNAMED ? "the item does not name it"
                                             : "the item's id is changed after the update");
    SCOPED_TRACE(listReplaced ? "drawn into a new list since" : "drawn into the same list");
    NetworkScene scene = linkedPair();
    auto& manager = *scene.renderer->getItemManager();
    if (!named) manager.setItemRenderer(kro::NodeLinkDiagramItemType::LINK, std::make_shared<UnnamingLinkRenderer>());
    scene.commit();
    // A link of the host's between the two nodes: no row holds it, only the host and the
    // manager.
    auto extra = scene.renderer->createLinkBetween(scene.node("a"), scene.node("b"));
    ASSERT_TRUE(extra);
    manager.addItem(extra, false);
    scene.renderer->addToTopLevel(extra);
    scene.renderer->requestDisplayListRebuild();
    scene.renderer->validateNow();
    const auto* line = manager.getDisplayNode(extra);
    ASSERT_NE(line, nullptr);
    const int id = line->displayId;
    ASSERT_EQ(manager.getItemForDisplayNodeId(id), extra);
    if (naming == Naming::RENAMED_AFTER) extra->setDisplayNodeId(static_cast<std::uint32_t>(id) + 1000);
    if (listReplaced) scene.renderer->setDisplayListEditor(std::make_shared<plavex::DisplayListEditor>());
    // Removed at once and let go of by the host, before the next full update.
    const std::weak_ptr<kro::NodeLinkDiagramItem> held = extra;
    manager.removeItem(extra, true);
    extra.reset();
    const auto found = manager.getItemForDisplayNodeId(id);
    if (named) {
      EXPECT_FALSE(found);
    }
    EXPECT_TRUE(!found || found == held.lock());
  }
}

TEST(NetworkSelection, OfRowsWithNothingDrawnHighlightsNothing) {
  auto scene = linkedPair();
  const auto source = scene.commit();
  testing_support::expectASelectionPastTheRowsLightsNothing(scene, *source, 0);
  testing_support::expectAnEmptySelectionLightsNothing(scene, *source, 0);
}

// A data commit or a rebuild draws every item anew, with new display ids: the selection
// lights the new objects of its rows, not the ids the old ones had.
TEST(NetworkSelection, LightsTheNewObjectsOfItsRowsAfterACommitOrARebuild) {
  auto scene = linkedPair();
  const auto source = scene.commit();
  source->setSelectedIndices({0});
  scene.renderer->updateSelectionDisplay();
  const auto lit = [&] { return scene.display().getSelections().at(scene.renderer->getSelectionGroupID()); };
  ASSERT_THAT(lit(),
              testing::ElementsAre(std::pair{scene.objectOf<plavex::CVNLDNode>(scene.node("a"))->displayId, 1.0f}));
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "a data commit" : "a rebuild");
    const std::int32_t before = scene.objectOf<plavex::CVNLDNode>(scene.node("a"))->displayId;
    if (commit) {
      scene.renderer->invalidateDataSource();
    } else {
      scene.renderer->requestDisplayListRebuild();
    }
    scene.renderer->validateNow();
    const std::int32_t drawn = scene.objectOf<plavex::CVNLDNode>(scene.node("a"))->displayId;
    ASSERT_NE(drawn, before);
    EXPECT_THAT(lit(), testing::ElementsAre(std::pair{drawn, 1.0f}));
  }
}

// A later row that gives a row's id to an item of another type takes the id from the row's
// item, which leaves the diagram: a selection of the row lights nothing, not the old
// object's id, which another object may hold by now.
TEST(NetworkSelection, OfARowWhoseItemALaterRowRetypedLightsNothing) {
  NetworkScene scene;
  scene.addNode("x", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addNode("c", "200", "0");
  scene.commit();
  scene.addLink("x", "b", "c");
  const auto source = scene.commit();
  ASSERT_TRUE(scene.link("x"));
  const auto& selections = scene.display().getSelections();
  source->setSelectedIndices({1});
  scene.renderer->updateSelectionDisplay();
  ASSERT_THAT(selections.at(0),
              testing::ElementsAre(std::pair{scene.objectOf<plavex::CVNLDNode>(scene.node("b"))->displayId, 1.0f}));
  source->setSelectedIndices({0});
  scene.renderer->updateSelectionDisplay();
  const auto lit = selections.find(0);
  EXPECT_TRUE(lit == selections.end() || lit->second.empty());
}

// A view given a new display list draws every item into it at the next update, though
// only one item waits to be restyled: the objects of the old list went with it.
TEST(NetworkDisplayList, IsDrawnWholeIntoANewListGivenAfterARebuild) {
  NetworkScene scene = linkedPair();
  scene.commit();
  scene.renderer->validateNow();
  scene.renderer->setDisplayListEditor(std::make_shared<plavex::DisplayListEditor>());
  scene.renderer->getItemManager()->markItemForRestyle(scene.node("a"));
  scene.renderer->validateNow();
  const auto& list = *scene.renderer->getDisplayListEditor()->getDisplayList();
  EXPECT_EQ(list.getNodes().size(), 2u);
  EXPECT_EQ(list.getLinks().size(), 1u);
  EXPECT_NE(list.getTransform(), nullptr);
}

TEST(NetworkOverview, ShowsTheLinksAloneBlendedWhenAColourIsGiven) {
  NetworkScene scene("", R"(<LinkAttrs color="#FF808080"/>)");
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addLink("ab", "a", "b", "TO");
  scene.commit();
  const auto overview = scene.renderer->createOverviewContentRenderer();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  EXPECT_TRUE(list.getNodes().empty());
  ASSERT_EQ(list.getLinks().size(), 1u);
  EXPECT_EQ(list.getLinks()[0]->color, 0xFF808080u);
  EXPECT_TRUE(list.getLinks()[0]->toArrow);

  // A link the view hides is drawn in the overview halfway from its grey to the colour.
  const auto links = scene.renderer->getItemManager()->getItemRenderer(kro::NodeLinkDiagramItemType::LINK);
  plavex::DisplayListEditor editor;
  const std::uint32_t red = 0xFFFF0000u;
  const auto* blended = dynamic_cast<plavex::CVNLDLink*>(
      links->createOverviewDisplayListNode(scene.link("ab"), editor, nullptr, &red, 0.5f));
  ASSERT_NE(blended, nullptr);
  EXPECT_EQ(blended->color, 0xFFC04040u);
}

TEST(NetworkOverview, LeavesTheIdsThatSelectionFindsInTheMainView) {
  auto scene = linkedPair();
  scene.commit();
  // Drawn a second time, the main view's objects take ids that the overview's fresh
  // list hands out anew.
  const auto source = scene.commit();
  const std::int32_t drawn = scene.objectOf<plavex::CVNLDLink>(scene.link("ab"))->displayId;
  const auto overview = scene.renderer->createOverviewContentRenderer();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  ASSERT_EQ(overview->getDisplayListEditor()->getDisplayList()->getLinks().size(), 1u);

  EXPECT_EQ(scene.link("ab")->getDisplayNodeId(), static_cast<std::uint32_t>(drawn));
  source->setSelectedIndices({2});
  scene.renderer->updateSelectionDisplay();
  EXPECT_THAT(scene.display().getSelections().at(scene.renderer->getSelectionGroupID()),
              testing::ElementsAre(std::pair{drawn, 1.0f}));
}

TEST(NetworkItems, ReserveADisplayIdEachTimeTheyAreDrawn) {
  auto scene = linkedPair();
  scene.commit();
  const auto& manager = *scene.renderer->getItemManager();
  plavex::DisplayListEditor editor;
  const std::vector<std::pair<std::string, std::shared_ptr<kro::NodeLinkDiagramItem>>> items{
      {kro::NodeLinkDiagramItemType::NODE, scene.node("a")}, {kro::NodeLinkDiagramItemType::LINK, scene.link("ab")}};
  for (const auto& [type, item] : items) {
    const auto renderer = manager.getItemRenderer(type);
    const auto* first = renderer->createDisplayListNode(item, editor);
    const auto* second = renderer->createDisplayListNode(item, editor);
    ASSERT_TRUE(first && second) << type;
    EXPECT_NE(first->displayId, second->displayId) << type;
    EXPECT_EQ(item->getDisplayNodeId(), static_cast<std::uint32_t>(second->displayId)) << type;
  }
}

// The bounds of the shown nodes follow what waits to leave the display and what comes
// back before it went; the bounds of all nodes hold the hidden ones too, also once none
// is shown.
TEST(NetworkItems, BoundsOfTheShownFollowDetachingAndAttachingAndThoseOfAllHoldTheHidden) {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "50");
  scene.addNode("c", "-200", "0");
  scene.commit();
  auto& manager = *scene.renderer->getItemManager();
  const auto& collection = manager.getItemCollection();
  const auto boundsOf = [&](bool includeHidden) {
    const kro::Rect b = manager.getItemBounds(includeHidden);
    return std::array<float, 4>{b.x, b.y, b.width, b.height};
  };
  // Nodes of the plain size, 25, centred on their positions.
  const std::array<float, 4> all{-212.5f, -12.5f, 325.0f, 75.0f}, withoutC{-12.5f, -12.5f, 125.0f, 75.0f};
  EXPECT_EQ(boundsOf(false), all);
  EXPECT_EQ(boundsOf(true), all);

  manager.detachItemFromCollection(scene.node("c"), collection);
  EXPECT_FALSE(manager.isItemShown(scene.node("c")));
  EXPECT_EQ(boundsOf(false), withoutC);
  EXPECT_EQ(boundsOf(true), all);
  manager.attachItemToCollection(scene.node("c"), collection);
  EXPECT_EQ(boundsOf(false), all);

  for (const char* id : {"a", "b", "c"}) manager.detachItemFromCollection(scene.node(id), collection);
  EXPECT_EQ(boundsOf(false), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(boundsOf(true), all);
}

TEST(NetworkLinks, KeepTheirPortsWhenAnEndNamesNoNodeOrItsColumnIsMissing) {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addLink("ab", "a", "b");
  scene.addLink("toLink", "a", "ab");
  scene.addLink("toNothing", "nowhere", "b");
  scene.commit();
  EXPECT_EQ(scene.link("ab")->getToNode(), scene.node("b"));
  EXPECT_FALSE(scene.link("toLink")->getFromPort());
  EXPECT_FALSE(scene.link("toNothing")->getToPort());

  // Its end renamed to no node, a link stays on its former ports.
  scene.rows[2][3] = "gone";
  scene.commit();
  EXPECT_EQ(scene.link("ab")->getToNode(), scene.node("b"));

  // Without a "to" column no link is joined.
  NetworkScene missing;
  missing.rows = scene.rows;
  missing.commit({"kind", "id", "from", "x", "y"});
  EXPECT_FALSE(missing.link("ab")->getFromPort());
  EXPECT_FALSE(missing.link("ab")->getToPort());
}

TEST(NetworkLinks, ToANodeWhoseRowWentLetGoOfTheSceneWithTheRenderer) {
  // The link row still names b after b's row went, so the link stays on b's port; when
  // the renderer goes, nothing of the scene may stay behind.
  std::weak_ptr<kro::LinkItem> link;
  std::weak_ptr<kro::TableDataSource> source;
  std::weak_ptr<kro::NetworkDiagram> model;
  {
    auto scene = linkedPair();
    scene.commit();
    scene.rows.erase(scene.rows.begin() + 1);
    scene.commit();
    ASSERT_FALSE(scene.node("b"));
    ASSERT_TRUE(scene.link("ab")->getToPort());
    link = scene.link("ab");
    source = scene.source;
    model = scene.model;
  }
  EXPECT_TRUE(link.expired());
  EXPECT_TRUE(source.expired());
  EXPECT_TRUE(model.expired());
}

TEST(NetworkLinks, ThatMoveToAnotherHubTogetherLeaveTheOldOneInOrder) {
  constexpr int LINKS = 1'000;
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  for (int i = 0; i < LINKS; ++i) {
    scene.addNode("n" + std::to_string(i), "50", std::to_string(i));
    scene.addLink("l" + std::to_string(i), "a", "n" + std::to_string(i));
  }
  scene.commit();
  // Every other link moves from a to b in one commit.
  for (int i = 0; i < LINKS; i += 2) scene.rows[static_cast<std::size_t>(3 + 2 * i)][2] = "b";
  scene.commit();
  const auto& stayed = scene.node("a")->getOutputPort()->getLinks();
  const auto& moved = scene.node("b")->getOutputPort()->getLinks();
  ASSERT_EQ(stayed.size(), static_cast<std::size_t>(LINKS / 2));
  ASSERT_EQ(moved.size(), static_cast<std::size_t>(LINKS / 2));
  for (int i = 0; i < LINKS / 2; ++i) {
    EXPECT_EQ(stayed[static_cast<std::size_t>(i)], scene.link("l" + std::to_string(2 * i + 1))) << i;
    EXPECT_EQ(moved[static_cast<std::size_t>(i)], scene.link("l" + std::to_string(2 * i))) << i;
  }
  EXPECT_EQ(scene.display().getLinks().size(), static_cast<std::size_t>(LINKS));
}

TEST(NetworkNodes, WithoutAPositionThatReadsKeepWhereTheyStood) {
  NetworkScene scene;
  scene.addNode("a", "10", "20");
  scene.commit();
  scene.rows[0][5] = "";
  scene.addNode("new", "", "5");
  scene.commit();
  EXPECT_EQ(scene.node("a")->getPosition().x, 10.0f);
  EXPECT_EQ(scene.node("a")->getPosition().y, 20.0f);
  EXPECT_TRUE(std::isnan(scene.node("new")->getPosition().x));
  EXPECT_TRUE(std::isnan(scene.node("new")->getPosition().y));
  // Neither a NaN node nor its bounds spoil the view.
  const auto transform = scene.display().getTransform();
  EXPECT_TRUE(std::isfinite(transform->translation[0]) && std::isfinite(transform->scale[0]));

  // Without a y column at all, nodes keep their places too.
  scene.commit({"kind", "id", "x"});
  EXPECT_EQ(scene.node("a")->getPosition().y, 20.0f);
}

/// A small network spread wider than the view, so that a twist has room.
NetworkScene spreadNetwork() {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "400", "100");
  scene.addNode("c", "-300", "250");
  scene.addLink("ab", "a", "b", "to");
  scene.commit();
  return scene;
}

// Validated again, the overview draws the links of the view's last commit and where a
// moved node took them; a pan alone leaves it as it was.
TEST(NetworkOverview, FollowsTheViewsCommitsAndMovedNodesButNotItsPans) {
  NetworkScene scene = spreadNetwork();
  const auto overview = scene.renderer->createOverviewContentRenderer();
  overview->setGlobalBounds({0, 0, 200, 150});
  overview->validateNow();
  const auto& list = *overview->getDisplayListEditor()->getDisplayList();
  ASSERT_EQ(list.getLinks().size(), 1u);

  scene.addLink("bc", "b", "c");
  scene.commit();
  overview->validateNow();
  EXPECT_EQ(list.getLinks().size(), 2u);

  scene.renderer->panBy(30.0f, 0.0f, false);
  scene.renderer->validateNow();
  EXPECT_TRUE(overview->isValid());

  scene.node("c")->setPosition(-300.0f, 600.0f);
  scene.renderer->itemMoved(scene.node("c"));
  scene.renderer->validateNow();
  EXPECT_FALSE(overview->isValid());
}

TEST(NetworkRotation, TurnsAboutTheContentOriginKeepingTheGesturesCentreInPlace) {
  NetworkScene scene = spreadNetwork();
  auto& renderer = *scene.renderer;
  const auto centre = scene.screenOf("b");
  const auto c = scene.node("c")->getPosition();
  renderer.beginRotation({centre[0], centre[1]});
  renderer.rotateBy(PI / 2);
  renderer.validateNow();

  // b, under the gesture's centre, keeps its screen place; c turned a quarter about the
  // origin.
  EXPECT_NEAR(scene.screenOf("b")[0], centre[0], 1.0f);
  EXPECT_NEAR(scene.screenOf("b")[1], centre[1], 1.0f);
  EXPECT_NEAR(scene.node("c")->getPosition().x, -c.y, 1e-3f);
  EXPECT_NEAR(scene.node("c")->getPosition().y, c.x, 1e-3f);
  // The display objects followed.
  const auto* shape = scene.objectOf<plavex::CVNLDNode>(scene.node("c"));
  EXPECT_NEAR(shape->x + shape->width / 2, -c.y, 1e-3f);

  renderer.endRotation();
  renderer.validateNow();
  const auto settled = scene.node("c")->getPosition();
  renderer.invalidateProperties();
  renderer.validateNow();
  EXPECT_EQ(scene.node("c")->getPosition().x, settled.x);

  // A data commit puts the nodes back where their rows say.
  scene.commit();
  EXPECT_EQ(scene.node("c")->getPosition().x, c.x);
}

// A commit while a twist runs leaves a node whose position it does not read (an empty
// cell, or no position columns at all) where the twist put it; the twist goes on turning
// that node from where it began, once.
TEST(NetworkRotation, TurnsANodeWhosePositionACommitWithinItDidNotReadOnce) {
  for (const bool positionColumns : {true, false}) {
    NetworkScene scene = spreadNetwork();
    auto& renderer = *scene.renderer;
    renderer.beginRotation({512, 384});
    renderer.rotateBy(PI / 2);
    renderer.validateNow();
    if (positionColumns) {
      scene.rows[1][5] = "";  // b's x
      scene.commit();
    } else {
      scene.commit({"kind", "id", "from", "to"});
    }
    // A quarter turn from (400, 100), as before the commit.
    EXPECT_NEAR(scene.node("b")->getPosition().x, -100.0f, 1e-2f) << positionColumns;
    EXPECT_NEAR(scene.node("b")->getPosition().y, 400.0f, 1e-2f) << positionColumns;
    renderer.rotateBy(PI / 2);
    renderer.validateNow();
    // Half a turn.
    EXPECT_NEAR(scene.node("b")->getPosition().x, -400.0f, 1e-2f) << positionColumns;
    EXPECT_NEAR(scene.node("b")->getPosition().y, -100.0f, 1e-2f) << positionColumns;
    renderer.endRotation();
  }
}

// A commit while a twist runs is turned with it at once: a node it moved turns from its
// new place, one it added from its own, one it took out is left alone, and the twist goes
// on from there.
TEST(NetworkRotation, TurnsTheRowsOfACommitMadeWhileItRuns) {
  NetworkScene scene = spreadNetwork();
  auto& renderer = *scene.renderer;
  const auto c = scene.node("c");
  renderer.beginRotation({512, 384});
  renderer.rotateBy(PI / 2);
  renderer.validateNow();
  const auto cTurned = c->getPosition();
  scene.rows[0][5] = "50";                   // a's x
  scene.rows.erase(scene.rows.begin() + 2);  // c
  scene.addNode("d", "200", "0");
  scene.commit();
  const auto expectAt = [&](const std::string& id, float x, float y) {
    EXPECT_NEAR(scene.node(id)->getPosition().x, x, 1e-2f) << id;
    EXPECT_NEAR(scene.node(id)->getPosition().y, y, 1e-2f) << id;
  };
  // A quarter turn: (x, y) stands at (-y, x).
  expectAt("a", 0.0f, 50.0f);
  expectAt("b", -100.0f, 400.0f);
  expectAt("d", 0.0f, 200.0f);
  ASSERT_FALSE(scene.node("c"));
  renderer.rotateBy(PI / 2);
  renderer.validateNow();
  expectAt("a", -50.0f, 0.0f);
  expectAt("b", -400.0f, -100.0f);
  expectAt("d", -200.0f, 0.0f);
  EXPECT_EQ(c->getPosition().x, cTurned.x);
  // The drawing follows.
  const auto* shape = scene.objectOf<plavex::CVNLDNode>(scene.node("d"));
  EXPECT_NEAR(shape->x + shape->width / 2, -200.0f, 1e-2f);
  renderer.endRotation();
}

// A host that commits from a listener of a node's move, while the twist turns the nodes:
// the nodes stand as that commit's turn put them, not where the interrupted turn would.
TEST(NetworkRotation, TurnsEveryNodeOnceWhenAListenerOfItsMovesCommitsOrEndsTheTwist) {
  // A listener of a's move, the first node the turn places, commits a new place for b, or
  // ends the twist. b then stands where that commit's turn put it, or turned with the rest.
  struct Row {
    const char* name;
    bool commits;
    float bx, by;
  };
  for (const Row row : {Row{"commits", true, -100.0f, -400.0f}, Row{"ends the twist", false, -100.0f, 400.0f}}) {
    SCOPED_TRACE(row.name);
    NetworkScene scene = spreadNetwork();
    auto& renderer = *scene.renderer;
    struct Listener {
      NetworkScene* scene;
      bool commits;
      bool done = false;
      void onMove(std::shared_ptr<vorn::PortableEvent>) {
        if (std::exchange(done, true)) return;
        if (!commits) return scene->renderer->endRotation();
        scene->rows[1][5] = "-400";  // b's x
        scene->commit();
      }
    };
    auto listener = std::make_shared<Listener>(Listener{&scene, row.commits});
    renderer.beginRotation({512, 384});
    scene.node("a")->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                                      vorn::EventCallback<Listener>::create(listener, &Listener::onMove));
    renderer.rotateBy(PI / 2);
    renderer.validateNow();
    ASSERT_TRUE(listener->done);
    // A quarter turn from (-400, 100) after the commit, from (400, 100) without one.
    EXPECT_NEAR(scene.node("b")->getPosition().x, row.bx, 1e-2f);
    EXPECT_NEAR(scene.node("b")->getPosition().y, row.by, 1e-2f);
    renderer.endRotation();
  }
}

// A pinch that begins while a twist never heard its end starts afresh: the twist is over,
// so a zoom that follows leaves no turn for the next commit, which places every node at
// its data position.
TEST(NetworkRotation, ThatNeverEndedIsOverWhenTheNextPinchBegins) {
  NetworkScene scene = spreadNetwork();
  auto controller = kro::NLDViewportController::create(scene.model);
  controller->setRotationEnabled(true);
  controller->setControllerOperations(scene.renderer);
  const vornui::Point left{412, 384}, right{612, 384};
  const auto pinch = [&](vornui::GestureState state, vornui::Point a, vornui::Point b) {
    vornui::Gesture gesture{.type = vornui::GestureRecognizerType::PINCH, .state = state, .touches = {a, b}};
    gesture.focalPoint = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    ASSERT_TRUE(controller->handlePinch(gesture));
  };
  // Each finger across its radius, the two in opposite directions: a twist, whose end
  // never comes.
  pinch(vornui::GestureState::BEGAN, left, right);
  pinch(vornui::GestureState::CHANGED, {left.x, left.y - 40}, {right.x, right.y + 40});
  scene.renderer->validateNow();
  ASSERT_NE(scene.renderer->getRotationAngle(), 0.0f);
  ASSERT_NE(scene.node("c")->getPosition().x, -300.0f);
  // The fingers spread along their radii: a zoom, which ends.
  pinch(vornui::GestureState::BEGAN, left, right);
  pinch(vornui::GestureState::CHANGED, {left.x - 20, left.y}, {right.x + 20, right.y});
  pinch(vornui::GestureState::ENDED, {left.x - 20, left.y}, {right.x + 20, right.y});
  scene.commit();
  EXPECT_EQ(scene.node("c")->getPosition().x, -300.0f);
  EXPECT_EQ(scene.node("c")->getPosition().y, 250.0f);
  EXPECT_EQ(scene.node("b")->getPosition().x, 400.0f);
}

// A host that gives the renderer its model again while a twist runs lets go of the
// controllers that run it: the twist ends there as at a lift, so the commit that the model
// brings, and every one after it, places each node at its data position.
TEST(NetworkRotation, UnderWayWhenTheModelIsGivenAgainEndsWithItsControllers) {
  using touch_script::TouchScript;
  using vornui::TouchPhase;
  NetworkScene scene = spreadNetwork();
  vorn::TestClock clock;
  TouchScript script{*scene.renderer, clock};
  const vornui::Point left{412, 384}, right{612, 384}, leftTurned{412, 344}, rightTurned{612, 424};
  script.frame({{TouchPhase::DOWN, TouchScript::FIRST, left}});
  script.frame({{TouchPhase::DOWN, TouchScript::SECOND, right}});
  script.frame(
      {{TouchPhase::MOVE, TouchScript::FIRST, leftTurned}, {TouchPhase::MOVE, TouchScript::SECOND, rightTurned}});
  ASSERT_NE(scene.renderer->getRotationAngle(), 0.0f);
  ASSERT_NE(scene.node("c")->getPosition().x, -300.0f);

  scene.renderer->setRendererModel(scene.model);
  script.frame({{TouchPhase::UP, TouchScript::FIRST, leftTurned}, {TouchPhase::UP, TouchScript::SECOND, rightTurned}});
  scene.commit();
  EXPECT_EQ(scene.node("c")->getPosition().x, -300.0f);
  EXPECT_EQ(scene.node("c")->getPosition().y, 250.0f);
  // A zoom through the controllers the model's return installs, then a commit.
  script.pinch({512, 384}, 1.2f);
  scene.commit();
  EXPECT_EQ(scene.node("c")->getPosition().x, -300.0f);
  EXPECT_EQ(scene.node("c")->getPosition().y, 250.0f);
  EXPECT_EQ(scene.node("b")->getPosition().x, 400.0f);
}

TEST(NetworkRotation, IsClampedToHalfATurnEachWay) {
  NetworkScene scene = spreadNetwork();
  auto& renderer = *scene.renderer;
  struct Step {
    float delta, angle;
  };
  renderer.beginRotation({512, 384});
  for (const Step step : {Step{2.0f, 2.0f}, Step{2.0f, PI}, Step{0.0f, PI}, Step{-1.0f, PI - 1.0f}, Step{-7.0f, -PI}}) {
    renderer.rotateBy(step.delta);
    EXPECT_FLOAT_EQ(renderer.getRotationAngle(), step.angle) << step.delta;
  }
  renderer.validateNow();
  // Half a turn back: every node stands opposite its start.
  EXPECT_NEAR(scene.node("b")->getPosition().x, -400.0f, 1e-2f);
  EXPECT_NEAR(scene.node("b")->getPosition().y, -100.0f, 1e-2f);
  // A new twist starts from where the nodes now stand.
  renderer.endRotation();
  renderer.beginRotation({512, 384});
  EXPECT_EQ(renderer.getRotationAngle(), 0.0f);
}

// A drag under way when the host gives the renderer its model again is dropped with its
// controller: the commit that the model brings puts its nodes back at their data positions,
// the rest of its moves and its end go nowhere, and the next drag starts afresh.
TEST(NetworkDrag, UnderWayWhenTheModelIsGivenAgainIsDroppedWithItsController) {
  using touch_script::TouchScript;
  using vornui::TouchPhase;
  NetworkScene scene = spreadNetwork();
  vorn::TestClock clock;
  TouchScript script{*scene.renderer, clock};
  scene.source->applySelection({1}, false);  // b
  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  const vornui::Point from{scene.screenOf("b")[0], scene.screenOf("b")[1]};
  const vornui::Point on{from.x + 40, from.y}, further{from.x + 80, from.y};
  script.frame({{TouchPhase::DOWN, TouchScript::FIRST, from}});
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, on}});
  ASSERT_NE(scene.node("b")->getPosition().x, 400.0f);

  scene.renderer->setRendererModel(scene.model);
  script.frame({{TouchPhase::MOVE, TouchScript::FIRST, further}});
  script.frame({{TouchPhase::UP, TouchScript::FIRST, further}});
  EXPECT_EQ(scene.node("b")->getPosition().x, 400.0f);
  EXPECT_EQ(x->getStringValue(1), "400");

  script.drag(from, on);
  EXPECT_NE(scene.node("b")->getPosition().x, 400.0f);
  EXPECT_NEAR(x->getNumericValue(1), scene.node("b")->getPosition().x, 1e-4);
}

TEST(NetworkDrag, EndWritesTheNewPositionsIntoTheDataWhichKeepThemAcrossACommit) {
  NetworkScene scene = spreadNetwork();
  auto& renderer = *scene.renderer;
  const auto a = scene.node("a"), b = scene.node("b");
  // What the drag controller does: move, redraw each frame, and report the moved nodes.
  a->setPosition(-50.5f, 75.25f);
  renderer.itemMoved(a);
  b->setPosition(420.0f, 90.0f);
  renderer.itemMoved(b);
  renderer.validateNow();
  EXPECT_EQ(scene.objectOf<plavex::CVNLDNode>(a)->x, -50.5f - 12.5f);
  renderer.onItemsMoved(std::make_shared<std::vector<std::shared_ptr<kro::RectangularItem>>>(
      std::vector<std::shared_ptr<kro::RectangularItem>>{a, b}));

  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  const auto y = scene.source->getVariable(scene.model->nodeY.get());
  EXPECT_EQ(x->getNumericValue(0), -50.5);
  EXPECT_EQ(y->getNumericValue(0), 75.25);
  EXPECT_EQ(x->getNumericValue(1), 420.0);

  renderer.setDataSource(scene.source);
  renderer.validateNow();
  EXPECT_EQ(scene.node("a")->getPosition().x, -50.5f);
  EXPECT_EQ(scene.node("b")->getPosition().y, 90.0f);
}

// A node that a commit took out of the diagram while it was dragged writes nothing at the
// drag's end: its row may name another node by then, whose place it would take.
TEST(NetworkDrag, EndWritesNothingForANodeThatLeftTheDiagramMeanwhile) {
  NetworkScene scene = spreadNetwork();
  auto& renderer = *scene.renderer;
  const auto a = scene.node("a"), b = scene.node("b");
  // The host renames row 0's node in place and commits while the finger is down.
  const auto id = scene.source->getVariable(scene.model->nodeId.get());
  ASSERT_TRUE(id->setStringValue(0, "z"));
  renderer.invalidateDataSource();
  renderer.validateNow();
  ASSERT_FALSE(renderer.getItemManager()->containsItem(a));
  a->setPosition(77.0f, 88.0f);
  b->setPosition(420.0f, 90.0f);
  renderer.onItemsMoved(std::make_shared<std::vector<std::shared_ptr<kro::RectangularItem>>>(
      std::vector<std::shared_ptr<kro::RectangularItem>>{a, b}));

  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  EXPECT_EQ(x->getStringValue(0), "0");
  EXPECT_EQ(x->getNumericValue(1), 420.0);
}

TEST(NetworkDrag, WritesNothingWithoutBothPositionRoles) {
  NetworkScene scene("", "", "", R"(type="kind" nodeId="id" nodeY="y")");
  scene.addNode("a", "10", "20");
  scene.commit();
  const auto a = scene.node("a");
  a->setPosition(1.0f, 2.0f);
  scene.renderer->onItemsMoved(std::make_shared<std::vector<std::shared_ptr<kro::RectangularItem>>>(
      std::vector<std::shared_ptr<kro::RectangularItem>>{a}));
  EXPECT_EQ(scene.source->getVariable(scene.model->nodeY.get())->getStringValue(0), "20");
}

TEST(NetworkView, ZoomsToTheItemsNamed) {
  NetworkScene scene = spreadNetwork();
  auto ids =
      std::make_shared<std::vector<vorn::Text>>(std::vector<vorn::Text>{vorn::makeText("c"), vorn::makeText("none")});
  scene.renderer->zoomToItems(ids, false, true);
  scene.renderer->validateNow();
  EXPECT_EQ(scene.renderer->getViewportManager()->getScale(), 1.0f);
  EXPECT_NEAR(scene.screenOf("c")[0], 512.0f, 1.0f);
  EXPECT_NEAR(scene.screenOf("c")[1], 384.0f, 1.0f);

  // Two nodes far one above the other: the scale fits their height, and both are on show.
  NetworkScene tall;
  tall.addNode("top", "0", "0");
  tall.addNode("bottom", "0", "2000");
  tall.addNode("aside", "5000", "0");
  tall.commit();
  tall.renderer->zoomToItems(std::make_shared<std::vector<vorn::Text>>(
                                 std::vector<vorn::Text>{vorn::makeText("top"), vorn::makeText("bottom")}),
                             false, true);
  tall.renderer->validateNow();
  EXPECT_LT(tall.renderer->getViewportManager()->getScale(), 0.5f);
  for (const char* id : {"top", "bottom"}) {
    EXPECT_GE(tall.screenOf(id)[1], 0.0f) << id;
    EXPECT_LE(tall.screenOf(id)[1], 768.0f) << id;
    EXPECT_NEAR(tall.screenOf(id)[0], 512.0f, 1.0f) << id;
  }
}

}  // namespace

// The gestures a host's touches make, through the renderer's own controllers.
struct NetworkGestures : testing::Test {
  NetworkScene scene = spreadNetwork();
  vorn::TestClock clock;
  touch_script::TouchScript script{*scene.renderer, clock};

  vornui::Point screen(const char* id) const {
    const auto p = scene.screenOf(id);
    return {p[0], p[1]};
  }
};

TEST_F(NetworkGestures, ATwistTurnsTheDiagramWithoutTouchingTheData) {
  const auto before = scene.node("c")->getPosition();
  script.twist(screen("a"), 30.0f);
  EXPECT_NEAR(scene.renderer->getRotationAngle(), PI / 6, 1e-3f);
  const auto after = scene.node("c")->getPosition();
  EXPECT_NEAR(std::atan2(after.y, after.x) - std::atan2(before.y, before.x), PI / 6, 1e-3f);
  EXPECT_EQ(scene.source->getVariable(scene.model->nodeX.get())->getStringValue(2), "-300");
}

// At the end of a twist the view settles, as after a pan: a settle asked for later moves
// nothing.
TEST_F(NetworkGestures, ATwistEndsWithTheViewSettled) {
  script.twist(screen("b"), 90.0f);
  auto& viewport = *scene.renderer->getViewportManager();
  const auto turned = viewport.getTranslation();
  const float scale = viewport.getScale();
  viewport.settle({});
  scene.renderer->validateNow();
  EXPECT_EQ(viewport.getTranslation(), turned);
  EXPECT_EQ(viewport.getScale(), scale);
}

TEST_F(NetworkGestures, ADragOnASelectedNodeMovesItAndWritesItsPositionAtTheEnd) {
  scene.source->applySelection({1}, false);  // b
  const auto b = scene.node("b")->getPosition();
  const auto from = screen("b");
  const float scale = scene.renderer->getViewportManager()->getScale();
  script.drag(from, {from.x + 40.0f, from.y - 20.0f});

  const auto moved = scene.node("b")->getPosition();
  EXPECT_NEAR(moved.x, b.x + 40.0f / scale, 1e-2f);
  EXPECT_NEAR(moved.y, b.y - 20.0f / scale, 1e-2f);
  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  EXPECT_NEAR(x->getNumericValue(1), moved.x, 1e-4);
  EXPECT_EQ(scene.node("a")->getPosition().x, 0.0f);  // not selected, not dragged

  // A drag that begins on a node that is not selected pans the view instead.
  using vornui::TouchPhase;
  const auto a = screen("a");
  const auto translation = scene.renderer->getViewportManager()->getTranslation();
  script.frame({{TouchPhase::DOWN, touch_script::TouchScript::FIRST, a}});
  script.frame({{TouchPhase::MOVE, touch_script::TouchScript::FIRST, {a.x + 40.0f, a.y}}});
  EXPECT_NE(scene.renderer->getViewportManager()->getTranslation(), translation);
  script.frame({{TouchPhase::UP, touch_script::TouchScript::FIRST, {a.x + 40.0f, a.y}}});
  EXPECT_EQ(scene.node("a")->getPosition().x, 0.0f);
  EXPECT_EQ(x->getStringValue(0), "0");
}

// A selection of nodes and links drags the nodes alone, and writes positions into their
// rows only: the link's row keeps its empty positions.
TEST_F(NetworkGestures, ADragOfASelectionWithALinkMovesAndWritesItsNodesAlone) {
  scene.source->applySelection({1, 3}, false);  // b and the link ab
  const auto from = screen("b");
  script.drag(from, {from.x + 40.0f, from.y - 20.0f});
  const auto moved = scene.node("b")->getPosition();
  ASSERT_NE(moved.x, 400.0f);
  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  const auto y = scene.source->getVariable(scene.model->nodeY.get());
  EXPECT_NEAR(x->getNumericValue(1), moved.x, 1e-4);
  EXPECT_EQ(x->getStringValue(3), "");
  EXPECT_EQ(y->getStringValue(3), "");
  EXPECT_EQ(x->getStringValue(0), "0");
  EXPECT_EQ(x->getStringValue(2), "-300");
}

// Where two nodes overlap, the finger is on the one drawn on top, the one a tap there
// picks: a drag there moves that node when it is selected, and pans the view when it is
// not, whichever the node beneath it is.
TEST(NetworkDrag, TakesTheNodeDrawnOnTopWhereNodesOverlap) {
  struct Case {
    const char* selected;
    bool dragged;
  };
  for (const Case& c : {Case{"b", true}, Case{"a", false}}) {
    NetworkScene scene;
    scene.addNode("a", "0", "0");
    scene.addNode("b", "10", "0");  // over a, drawn after it
    scene.addNode("c", "300", "200");
    scene.commit();
    vorn::TestClock clock;
    touch_script::TouchScript script{*scene.renderer, clock};
    const vornui::Point at{(scene.screenOf("a")[0] + scene.screenOf("b")[0]) / 2, scene.screenOf("a")[1]};
    const auto picked = scene.renderer->pickAt(at);
    ASSERT_EQ(picked->size(), 1u);
    ASSERT_EQ(scene.renderer->getItemManager()->getItemForDisplayNodeId(picked->front().displayNodeId),
              scene.node("b"));
    scene.source->applySelection({c.selected[0] == 'a' ? 0u : 1u}, false);
    const auto translation = scene.renderer->getViewportManager()->getTranslation();
    script.drag(at, {at.x + 100.0f, at.y + 50.0f});
    EXPECT_EQ(scene.node("b")->getPosition().x != 10.0f, c.dragged) << c.selected << " selected";
    EXPECT_EQ(scene.node("a")->getPosition().x, 0.0f) << c.selected << " selected";
    EXPECT_EQ(scene.renderer->getViewportManager()->getTranslation() != translation, !c.dragged)
        << c.selected << " selected";
  }
}

// A drag that runs holds its nodes wherever the framework asks about next, also where
// no node stands, until a pan ends it.
TEST(NetworkDrag, ThatRunsIsAcceptedAnywhereUntilAPanEndsIt) {
  NetworkScene scene = linkedPair();
  scene.commit();
  scene.source->applySelection({0u}, false);
  const auto drag = kro::NodeDragController::create(scene.model);
  drag->setControllerOperations(scene.renderer);
  constexpr auto PAN = vornui::GestureRecognizerType::PAN;
  const vornui::Point onA{scene.screenOf("a")[0], scene.screenOf("a")[1]};
  const vornui::Point empty{onA.x, onA.y + 200.0f};
  ASSERT_FALSE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, empty));
  ASSERT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onA));
  EXPECT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, empty));
  vornui::Gesture end;
  end.type = PAN;
  end.state = vornui::GestureState::ENDED;
  EXPECT_TRUE(drag->handlePan(end));
  EXPECT_FALSE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, empty));
}

// A listener of a dragged node's move may end the drag itself: the drag ends once, with
// its nodes where they stood at that end and their rows written so, and the move under
// way goes no further.
TEST(NetworkDrag, EndedByAListenerOfAMoveEndsOnceWhereItsNodesStood) {
  NetworkScene scene = linkedPair();
  scene.commit();
  scene.source->applySelection({0u, 1u}, false);
  const auto drag = kro::NodeDragController::create(scene.model);
  drag->setControllerOperations(scene.renderer);
  constexpr auto PAN = vornui::GestureRecognizerType::PAN;
  const vornui::Point onA{scene.screenOf("a")[0], scene.screenOf("a")[1]};
  ASSERT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onA));
  ASSERT_EQ(drag->getDraggedNodes().size(), 2u);
  struct Listener {
    kro::NodeDragController* drag;
    int ends = 0;
    void onMove(std::shared_ptr<vorn::PortableEvent>) {
      if (ends++ > 0) return;
      vornui::Gesture end{.type = PAN, .state = vornui::GestureState::ENDED, .touches = {}};
      drag->handlePan(end);
    }
  };
  auto listener = std::make_shared<Listener>(Listener{drag.get()});
  scene.node("a")->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                                    vorn::EventCallback<Listener>::create(listener, &Listener::onMove));
  vornui::Gesture move{.type = PAN, .state = vornui::GestureState::CHANGED, .touches = {{onA.x + 50, onA.y}}};
  EXPECT_TRUE(drag->handlePan(move));
  EXPECT_EQ(listener->ends, 1);
  EXPECT_TRUE(drag->getDraggedNodes().empty());
  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  EXPECT_NEAR(x->getNumericValue(0), scene.node("a")->getPosition().x, 1e-4);
  EXPECT_NE(scene.node("a")->getPosition().x, 0.0f);
  EXPECT_EQ(scene.node("b")->getPosition().x, 100.0f);
  EXPECT_EQ(x->getStringValue(1), "100");
}

// A touch that is no point, from a host whose input gave out, moves no node: the drag
// leaves its nodes where its last point put them, and writes those positions, not a
// value of no number, into their rows.
TEST(NetworkDrag, ToAPointThatIsNoNumberLeavesTheNodesWhereTheLastPointPutThem) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
  for (const vornui::Point bad : {vornui::Point{NaN, NaN}, vornui::Point{INF, 10.0f}, vornui::Point{0.0f, -INF}}) {
    SCOPED_TRACE(testing::Message() << bad.x << ", " << bad.y);
    NetworkScene scene = linkedPair();
    scene.commit();
    scene.source->applySelection({0u}, false);
    const auto drag = kro::NodeDragController::create(scene.model);
    drag->setControllerOperations(scene.renderer);
    constexpr auto PAN = vornui::GestureRecognizerType::PAN;
    const vornui::Point onA{scene.screenOf("a")[0], scene.screenOf("a")[1]};
    ASSERT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onA));
    vornui::Gesture move{.type = PAN, .state = vornui::GestureState::CHANGED, .touches = {{onA.x + 50, onA.y}}};
    ASSERT_TRUE(drag->handlePan(move));
    const auto moved = scene.node("a")->getPosition();
    ASSERT_NE(moved.x, 0.0f);
    move.touches = {bad};
    EXPECT_TRUE(drag->handlePan(move));
    EXPECT_EQ(scene.node("a")->getPosition().x, moved.x);
    EXPECT_EQ(scene.node("a")->getPosition().y, moved.y);
    vornui::Gesture end{.type = PAN, .state = vornui::GestureState::ENDED, .touches = {bad}};
    EXPECT_TRUE(drag->handlePan(end));
    const auto x = scene.source->getVariable(scene.model->nodeX.get());
    const auto y = scene.source->getVariable(scene.model->nodeY.get());
    EXPECT_NEAR(x->getNumericValue(0), moved.x, 1e-4);
    EXPECT_NEAR(y->getNumericValue(0), moved.y, 1e-4);
  }
}

// A selected node whose row gives it no position yet is dragged with the rest but has no
// place to move to: its row keeps what it holds, the value that did read too.
TEST(NetworkDrag, EndWritesNothingForANodeThatHasNoPositionYet) {
  NetworkScene scene = linkedPair();
  scene.addNode("new", "", "5");
  scene.commit();
  ASSERT_TRUE(std::isnan(scene.node("new")->getPosition().x));
  scene.source->applySelection({0u, 3u}, false);  // a and new
  const auto drag = kro::NodeDragController::create(scene.model);
  drag->setControllerOperations(scene.renderer);
  constexpr auto PAN = vornui::GestureRecognizerType::PAN;
  const vornui::Point onA{scene.screenOf("a")[0], scene.screenOf("a")[1]};
  ASSERT_TRUE(drag->acceptsGestureRecognizerTypeAtPoint(PAN, onA));
  vornui::Gesture move{.type = PAN, .state = vornui::GestureState::CHANGED, .touches = {{onA.x + 50, onA.y}}};
  ASSERT_TRUE(drag->handlePan(move));
  vornui::Gesture end{.type = PAN, .state = vornui::GestureState::ENDED, .touches = {}};
  ASSERT_TRUE(drag->handlePan(end));
  const auto x = scene.source->getVariable(scene.model->nodeX.get());
  const auto y = scene.source->getVariable(scene.model->nodeY.get());
  EXPECT_NEAR(x->getNumericValue(0), scene.node("a")->getPosition().x, 1e-4);
  EXPECT_NE(x->getStringValue(0), "0");
  EXPECT_EQ(x->getStringValue(3), "");
  EXPECT_EQ(y->getStringValue(3), "5");
}

// A listener of a node's move that commits other rows while a commit places the nodes:
// the diagram ends as the rows of the last commit make it in a renderer that sees them
// first.
TEST(NetworkNodes, PlacedWhileAListenerOfTheirMovesCommitsOtherRowsEndAsThoseRowsSay) {
  NetworkScene scene = spreadNetwork(), fresh;
  struct Listener {
    NetworkScene* scene;
    bool done = false;
    void onMove(std::shared_ptr<vorn::PortableEvent>) {
      if (std::exchange(done, true)) return;
      scene->rows = {};
      scene->addNode("a", "10", "10");
      scene->addNode("d", "-50", "70");
      scene->addLink("ad", "a", "d");
      scene->commit();
    }
  };
  auto listener = std::make_shared<Listener>(Listener{&scene});
  scene.node("a")->addEventListener(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"),
                                    vorn::EventCallback<Listener>::create(listener, &Listener::onMove));
  scene.rows[0][5] = "5";  // a moves
  scene.commit();
  ASSERT_TRUE(listener->done);
  scene.renderer->validateNow();
  fresh.rows = scene.rows;
  fresh.commit();
  for (const char* id : {"a", "d"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(scene.node(id));
    EXPECT_EQ(scene.node(id)->getPosition().x, fresh.node(id)->getPosition().x);
    EXPECT_EQ(scene.node(id)->getPosition().y, fresh.node(id)->getPosition().y);
  }
  EXPECT_FALSE(scene.node("b"));
  EXPECT_FALSE(scene.node("c"));
  EXPECT_EQ(scene.link("ad")->getToNode(), scene.node("d"));
  EXPECT_EQ(scene.renderer->getItemManager()->getItemCount(), 3u);
  EXPECT_EQ(scene.display().getNodes().size(), 2u);
}

// Two fingers that go down at one point have no radius to move across: spread apart,
// they zoom and never turn the diagram.
TEST_F(NetworkGestures, APinchSpreadFromOnePointZoomsAndDoesNotTurn) {
  using vornui::TouchPhase;
  const float scale = scene.renderer->getViewportManager()->getScale();
  const vornui::Point at{500, 380};
  script.frame({{TouchPhase::DOWN, touch_script::TouchScript::FIRST, at}});
  script.frame({{TouchPhase::DOWN, touch_script::TouchScript::SECOND, at}});
  for (float apart = 10; apart <= 100; apart += 10) {
    script.frame({{TouchPhase::MOVE, touch_script::TouchScript::FIRST, {at.x - apart, at.y}},
                  {TouchPhase::MOVE, touch_script::TouchScript::SECOND, {at.x + apart, at.y}}});
  }
  EXPECT_EQ(scene.renderer->getRotationAngle(), 0.0f);
  EXPECT_GT(scene.renderer->getViewportManager()->getScale(), scale);
  script.frame({{TouchPhase::UP, touch_script::TouchScript::FIRST, at},
                {TouchPhase::UP, touch_script::TouchScript::SECOND, at}});
}

TEST_F(NetworkGestures, NoScriptLeavesANaNOnAViewOfNoSize) {
  scene.renderer->setGlobalBounds({0, 0, 0, 0});
  scene.source->applySelection({0, 1}, false);
  scene.renderer->validateNow();
  const vornui::Point origin{0, 0};
  const std::vector<std::pair<const char*, std::function<void()>>> scripts{
      {"double tap", [&] { script.doubleTap(origin); }}, {"drag", [&] { script.drag(origin, {40, -30}); }},
      {"pinch", [&] { script.pinch(origin, 3.0f); }},    {"pinch in", [&] { script.pinch(origin, 0.0f); }},
      {"twist", [&] { script.twist(origin, 170.0f); }},
  };
  for (const auto& [name, play] : scripts) {
    play();
    clock.advance(std::chrono::seconds(1));
    scene.renderer->validateNow();
    const auto [tx, ty] = scene.renderer->getViewportManager()->getTranslation();
    EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty) &&
                std::isfinite(scene.renderer->getViewportManager()->getScale()))
        << name;
    for (const auto* node : scene.display().getNodes()) {
      EXPECT_TRUE(std::isfinite(node->x) && std::isfinite(node->y) && std::isfinite(node->width)) << name;
    }
    for (const char* id : {"a", "b", "c"}) {
      EXPECT_TRUE(std::isfinite(scene.node(id)->getPosition().x) && std::isfinite(scene.node(id)->getPosition().y))
          << name << " " << id;
    }
  }
}

// Only "NODE" and "LINK", as written, are kinds of item: a row of any other type gives
// none, and the node its row gave before goes with the commit.
TEST(NetworkRows, OfATypeThatIsNoKindOfItemGiveNoItem) {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addNode("hub", "50", "50");
  scene.commit();
  const auto hub = scene.node("hub");
  ASSERT_TRUE(hub);
  for (const char* type : {"HUB", "node", "", "LINK "}) {
    SCOPED_TRACE(std::string("type \"") + type + "\"");
    scene.rows = {};
    scene.addNode("a", "0", "0");
    scene.addNode("b", "100", "0");
    scene.addNode("hub", "50", "50");
    scene.rows[2][0] = type;
    scene.commit();
    const auto& manager = *scene.renderer->getItemManager();
    EXPECT_FALSE(manager.getItemById(vorn::makeText("hub")));
    EXPECT_FALSE(manager.containsItem(hub));
    EXPECT_FALSE(manager.getItemForObservation(2));
    EXPECT_EQ(scene.display().getNodes().size(), 2u);
  }
}

TEST(NetworkRows, ThatChangeTypeLoseTheirOldItem) {
  NetworkScene scene;
  scene.addNode("a", "0", "0");
  scene.addNode("b", "100", "0");
  scene.addNode("x", "50", "50");
  scene.commit();
  const auto oldX = scene.node("x");
  ASSERT_NE(oldX, nullptr);

  // Row x turns into a link from a to b: the node it made is gone from the diagram.
  scene.rows[2] = {"LINK", "x", "a", "b", "", "", "", "", "", "", "", ""};
  scene.commit();
  EXPECT_EQ(scene.node("x"), nullptr);
  const auto link = scene.link("x");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->getFromNode(), scene.node("a"));
  EXPECT_EQ(link->getToNode(), scene.node("b"));
  const auto& items = scene.renderer->getItemManager()->getItemCollection()->getItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), oldX), 0);
  EXPECT_EQ(scene.display().getNodes().size(), 2u);
}
