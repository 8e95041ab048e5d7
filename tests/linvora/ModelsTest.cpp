/*
 * Checks the diagram models without drawing anything: what a new model holds, what a copy shares
 * with its source, which events a change raises and how role metadata finds a model's properties
 * by name. Tests that need a model build their own, so none depends on what another left behind. A
 * Recorder's count runs on through a test, so the expected numbers are totals and depend on the
 * order of the steps. The metadata answers with the addresses of the model's own properties, which
 * is why results are compared with pointers to members.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "linvora/linvora.h"
#include "support/TestModels.h"

namespace {

using namespace kro;
using testing_support::Recorder;
using vorn::AbstractProperty;
namespace Names = NodeLinkDiagramRoleNames;

// Makes a new role on every call, so comparing pointers tells a copied role from a shared one,
// while the column text tells which role it is.
std::shared_ptr<ClassificationRole> classification(const char* column) {
  auto role = ClassificationRole::create();
  role->column = vorn::makeText(column);
  return role;
}

// The second argument of getValueFromString is the answer for text that matches no name. The
// matching cases pass a fallback other than the expected value, so falling back cannot pass for a
// match.
TEST(LinkTypes, ReadAnyCaseExactlyAndWriteTheirForms) {
  using namespace DecisionTreeLinkType;
  EXPECT_EQ(getValueFromString("curved", DIRECT), CURVED);
  EXPECT_EQ(getValueFromString("Orthogonal", CURVED), ORTHOGONAL);
  EXPECT_EQ(getValueFromString("DIRECT", CURVED), DIRECT);
  // Only case is forgiven: an empty, shortened or padded name gives the fallback, as an unknown
  // word does.
  for (const char* bad : {"", "DIREC", " DIRECT", "DIRECT ", "straight"})
    EXPECT_EQ(getValueFromString(bad, ORTHOGONAL), ORTHOGONAL) << bad;

  // Values outside the three names are written as the curved type, but the two writers differ in
  // case: "CURVED" from one, "curved" from the other. Named values give the same upper-case text
  // from both.
  const auto unknown = static_cast<type>(3);
  for (const auto outside : {unknown, static_cast<type>(-1), static_cast<type>(1 << 30)}) {
    EXPECT_EQ(*getStringFromValue(outside), "CURVED") << static_cast<int>(outside);
    EXPECT_EQ(*getXmlRepresentation(outside), "curved") << static_cast<int>(outside);
  }
  EXPECT_EQ(*getXmlRepresentation(ORTHOGONAL), "ORTHOGONAL");
  // Writing and reading back turns an unknown value into a known one: 3 is written "curved", which
  // reads as CURVED and not as the fallback DIRECT.
  EXPECT_EQ(getValueFromString(*getXmlRepresentation(unknown), DIRECT), CURVED);
  // This compares pointers, not text: two calls give two string objects, so callers must compare
  // what they point to.
  EXPECT_NE(getStringFromValue(DIRECT), getStringFromValue(DIRECT));
  for (const auto& [value, name] : {std::pair{CURVED, "CURVED"}, {ORTHOGONAL, "ORTHOGONAL"}, {DIRECT, "DIRECT"}}) {
    EXPECT_EQ(*getStringFromValue(value), name);
    EXPECT_EQ(*getXmlRepresentation(value), name);
  }
}

TEST(LibraryConstants, HoldTheirValuesOnceLoaded) {
  EXPECT_EQ(NodeLinkDiagramItemType::NODE, "NODE");
  EXPECT_EQ(NodeLinkDiagramItemType::LINK, "LINK");
  EXPECT_EQ(Names::TYPE, "type");
  EXPECT_EQ(Names::OVERVIEW_NODE_FILL_RATIO, "overviewNodeFillRatio");
  EXPECT_EQ(Names::TO_ID, "toId");
  // NaN is the one float value unequal to itself, so this inequality is the test for it. The
  // rectangle's edge below is tested the same way.
  EXPECT_NE(DiagramConstants::FLOAT_NAN, DiagramConstants::FLOAT_NAN);
  EXPECT_TRUE(DiagramConstants::UNDEFINED_RECT.getMinX() != DiagramConstants::UNDEFINED_RECT.getMinX());
  // Loading the library registered the item-move type: it is older than a name given now.
  const int fresh = vorn::EventDispatcher::eventType("ModelsTest::A_NAME_GIVEN_NOW");
  // The order of the two calls matters. Had nothing registered ITEM_MOVE before, this call would
  // do so after the fresh name and get the higher number, and the test would fail.
  EXPECT_LT(vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE"), fresh);
}

TEST(NewModels, HaveTheirDefaults) {
  auto tree = DecisionTree::create();
  EXPECT_EQ(tree->displayDepth.get(), -1);
  EXPECT_EQ(tree->displayRoot.get(), nullptr);
  EXPECT_TRUE(tree->colorBranchNodes.get());
  EXPECT_EQ(vorn::textView(tree->overviewNodeLabelDelimiter.get()), "\n");
  // An equality check would fail even on the right default, since NaN equals nothing.
  EXPECT_TRUE(std::isnan(tree->nodeDetailThreshold.get()));
  EXPECT_EQ(tree->linkType.get(), DecisionTreeLinkType::CURVED);
  // The tip property starts with no vector at all, while the four role vectors below start with an
  // empty one. Pushing straight into the vector therefore works for nodeDetails but not here;
  // RoleProperties::appendRole also works where there is none yet.
  EXPECT_EQ(tree->nodeTip.get(), nullptr);
  for (AbstractProperty* vector : {static_cast<AbstractProperty*>(&tree->nodeDetails),
                                   static_cast<AbstractProperty*>(&tree->overviewNodeColorGroup),
                                   static_cast<AbstractProperty*>(&tree->overviewNodeFillRatio),
                                   static_cast<AbstractProperty*>(&tree->overviewNodeLabel)})
    EXPECT_TRUE(RoleProperties::isRoleVectorProperty(*vector) && RoleProperties::getRoles(*vector).empty());
  ASSERT_TRUE(tree->nodeDetails.get());
  EXPECT_EQ(tree->nodeId.get(), nullptr);
  ASSERT_TRUE(tree->nodeColorModel.get());
  EXPECT_EQ(*tree->nodeColorModel.get()->getStyleChain(), (std::vector<std::int32_t>{38, 26}));
  EXPECT_EQ(*tree->linkAttrs.get()->getStyleChain(), (std::vector<std::int32_t>{111}));

  auto network = NetworkDiagram::create();
  EXPECT_EQ(network->minNodeSize.get(), 10.0f);
  EXPECT_EQ(network->maxNodeSize.get(), 100.0f);
  EXPECT_TRUE(network->nodeColorModel.get() && network->linkColorModel.get());
  EXPECT_EQ(network->fromId.get(), nullptr);
  EXPECT_EQ(network->nodeTip.get(), nullptr);
  // An exact count notices a property dropped from the list as well as one added, so a new
  // sub-model property has to change the number here.
  EXPECT_EQ(network->getSubModelProperties().size(), 19u);
  EXPECT_EQ(tree->getSubModelArrayProperties().size(), 7u);  // with the defined roles
}

TEST(NewModels, DrawWithTheSharedStyleUntilGivenOneOfTheirOwn) {
  auto tree = DecisionTree::create();
  EXPECT_EQ(tree->getStyle(), vorn::Style::getSharedInstance());
  // Null here shows that the shared style was only lent by getStyle and not stored in the model.
  EXPECT_EQ(tree->getStyleNoDefault(), nullptr);
  const auto own = vorn::Style::create();
  tree->setStyle(own);
  EXPECT_EQ(tree->getStyle(), own);
}

TEST(NewModels, AnswerTheirWrapperTypeIds) {
  // Layer adds nothing of its own, so the type id and the null overlay and model below are the
  // base class's answers.
  struct Layer : LayoutOverlayMapNodeLinkLayer {};
  Layer layer;
  EXPECT_EQ(TreeDiagram::create()->getWrapperTypeId(), 30006u);
  EXPECT_EQ(DecisionTree::create()->getWrapperTypeId(), 30001u);
  EXPECT_EQ(NetworkDiagram::create()->getWrapperTypeId(), 30003u);
  EXPECT_EQ(layer.getWrapperTypeId(), 30002u);
  EXPECT_EQ(layer.getOverlay(), nullptr);
  EXPECT_EQ(layer.getRendererModel(), nullptr);
}

// A copy is deep for single roles and shallow for role vectors: changing a role of the copy leaves
// the source alone, while appending to a vector of the copy changes both.
TEST(Copies, HaveNewRolesButShareRoleVectors) {
  auto source = TreeDiagram::create();
  source->nodeId = classification("node");
  RoleProperties::appendRole(source->nodeTip, classification("label"));
  EXPECT_EQ(TreeDiagram::createCopy(nullptr), nullptr);

  auto copy = TreeDiagram::createCopy(source);
  ASSERT_NE(copy->nodeId.get(), source->nodeId.get());
  EXPECT_EQ(vorn::textView(copy->nodeId.get()->column.get()), "node");
  copy->nodeId.get()->column = vorn::makeText("other");
  EXPECT_EQ(vorn::textView(source->nodeId.get()->column.get()), "node");

  ASSERT_EQ(copy->nodeTip.get(), source->nodeTip.get());
  auto heardBySource = Recorder::create(), heardByCopy = Recorder::create();
  heardBySource->listenTo(*source, AbstractProperty::CHANGE_EVENT);
  heardByCopy->listenTo(*copy, AbstractProperty::CHANGE_EVENT);
  RoleProperties::appendRole(copy->nodeTip, classification("count"));
  // The source held "label" and gains "count" through the copy, which makes two. Both models
  // listen to the one vector, so the single append is heard once on each.
  EXPECT_EQ(RoleProperties::getRoles(source->nodeTip).size(), 2u);
  EXPECT_EQ(heardBySource->count(), 1u);
  EXPECT_EQ(heardByCopy->count(), 1u);
}

TEST(Copies, OfDecisionTreesCopyAttributesAndSettings) {
  auto source = DecisionTree::create();
  source->displayDepth = 3;
  source->linkType = DecisionTreeLinkType::DIRECT;
  source->nodeFillAttrs.get()->color = 0xFFEEEEEEu;
  auto copy = DecisionTree::createCopy(source);
  // Attribute objects are cloned with their values, unlike the role vector nodeDetails, which
  // stays shared.
  EXPECT_NE(copy->nodeFillAttrs.get(), source->nodeFillAttrs.get());
  EXPECT_EQ(copy->nodeFillAttrs.get()->color.get(), 0xFFEEEEEEu);
  EXPECT_EQ(copy->nodeDetails.get(), source->nodeDetails.get());
  EXPECT_EQ(copy->displayDepth.get(), 3);
  EXPECT_EQ(copy->linkType.get(), DecisionTreeLinkType::DIRECT);
  EXPECT_EQ(copy->overviewNodeLabelDelimiter.get(), source->overviewNodeLabelDelimiter.get());

  // The copy watches its own attribute objects.
  auto heard = Recorder::create();
  heard->listenTo(*copy, AbstractProperty::CHANGE_EVENT);
  copy->nodeFillAttrs.get()->transparency = 0.5f;
  source->nodeFillAttrs.get()->transparency = 0.5f;
  // One change was made on each side. A count of two would mean that the copy still listens to its
  // source's fill, and zero that its own fill was never connected.
  EXPECT_EQ(heard->count(), 1u);
}

TEST(Copies, OfNetworkDiagramsKeepSizesAndCopyRolesAndColorModels) {
  auto source = NetworkDiagram::create();
  source->fromId = classification("from");
  // 5 and 50 differ from the defaults of 10 and 100, so a copy that merely kept its defaults would
  // fail.
  source->minNodeSize = 5.0f;
  source->maxNodeSize = 50.0f;
  auto copy = NetworkDiagram::createCopy(source);
  EXPECT_NE(copy->fromId.get(), source->fromId.get());
  EXPECT_EQ(vorn::textView(copy->fromId.get()->column.get()), "from");
  EXPECT_NE(copy->nodeColorModel.get(), source->nodeColorModel.get());
  EXPECT_EQ(copy->minNodeSize.get(), 5.0f);
  EXPECT_EQ(copy->maxNodeSize.get(), 50.0f);
}

TEST(ModelEvents, AChangeInsideAnAttributeObjectIsAChangeOfItsProperty) {
  auto tree = DecisionTree::create();
  auto heard = Recorder::create();
  heard->listenTo(*tree, AbstractProperty::CHANGE_EVENT);
  auto fill = tree->nodeFillAttrs.get();
  fill->color = 0xFF112233u;
  ASSERT_EQ(heard->count(), 1u);
  auto event = heard->last<vorn::PropertyChangeEvent<std::shared_ptr<FillAttributes>>>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->getOriginalSource(), &tree->nodeFillAttrs);
  // The fill object was altered, not replaced, so old and new value are the same pointer. A
  // listener that compares the two to find out whether anything changed would miss this event.
  EXPECT_EQ(event->getOldValue(), fill);
  EXPECT_EQ(event->getNewValue(), fill);

  auto replacement = FillAttributes::create();
  tree->nodeFillAttrs = replacement;
  replacement->color = 1;
  fill->color = 2;
  // The total is one for the first colour, one for the replacement and one for the replacement's
  // colour. The last change adds nothing, because the tree let go of the old fill when it was
  // replaced.
  EXPECT_EQ(heard->count(), 3u);
  EXPECT_EQ(*replacement->getStyleChain(), (std::vector<std::int32_t>{26}));
}

TEST(ModelEvents, RoleVectorsPassOnTheirRolesChanges) {
  auto tree = DecisionTree::create();
  auto heard = Recorder::create();
  heard->listenTo(tree->nodeDetails, AbstractProperty::CHANGE_EVENT);
  auto role = Role::create();
  tree->nodeDetails.get()->push_back(role);
  ASSERT_EQ(heard->count(), 1u);
  auto event = heard->last<vorn::PropertyChangeEvent<std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<Role>>>>>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->getOldValue(), tree->nodeDetails.get());
  EXPECT_EQ(event->getNewValue(), tree->nodeDetails.get());
  role->column = vorn::makeText("x");
  EXPECT_EQ(heard->count(), 2u);
  tree->nodeDetails.get()->clear();
  role->column = vorn::makeText("y");
  // Push, column change and clear make three. Clearing also ends the listening to the role, so its
  // later change goes unheard.
  EXPECT_EQ(heard->count(), 3u);

  auto same = Role::create();
  tree->nodeTitle = same;
  heard->listenTo(tree->nodeTitle, AbstractProperty::CHANGE_EVENT);
  tree->nodeTitle = same;
  // The first assignment came before the recorder listened to nodeTitle, and assigning the same
  // role again raises no event, so the total stays at three.
  EXPECT_EQ(heard->count(), 3u);
}

TEST(RoleMetadataOfModels, BindsNamesAlongTheClassChain) {
  auto tree = DecisionTree::create();
  const auto& metadata = tree->getRoleMetadata();
  ASSERT_TRUE(metadata);
  // getRoleMetadata keeps handing out one object, while createRoleMetadata builds a new one at
  // each call.
  EXPECT_EQ(tree->getRoleMetadata(), metadata);
  EXPECT_NE(tree->createRoleMetadata(), tree->createRoleMetadata());

  // The decision tree binds two spellings to one property; the network diagram below knows only
  // "nodeId".
  EXPECT_EQ(metadata->getRolePropertyForXMLName("nodeID"), &tree->nodeId);
  EXPECT_EQ(metadata->getRolePropertyForXMLName("nodeId"), &tree->nodeId);
  EXPECT_EQ(metadata->getRolePropertyForXMLName("parentID"), &tree->parentId);
  EXPECT_EQ(metadata->getRoleVectorPropertyForXMLName("nodeDetails"), &tree->nodeDetails);
  // Lookups are separated by kind: a role vector's name finds nothing when asked for as a single
  // role.
  EXPECT_EQ(metadata->getRolePropertyForXMLName("nodeDetails"), nullptr);
  EXPECT_EQ(metadata->getRoleVectorPropertyForXMLName("nodeTip"), &tree->nodeTip);
  EXPECT_EQ(metadata->getRoleProperties().size(), 14u);
  EXPECT_EQ(metadata->getRoleProperties(RoleMetadata::IDENTIFIER_ROLES),
            (std::vector<AbstractProperty*>{&tree->nodeId, &tree->parentId}));
  EXPECT_TRUE(metadata->getRoleProperties(RoleMetadata::DEFAULT_TIP_ROLES).empty());
  // The order counts: "nodeId" comes first, and it is also the name getRoleName gives.
  EXPECT_THAT(metadata->getXMLNamesForRoleProperty(&tree->nodeId),
              testing::ElementsAre(testing::Pointee(std::string("nodeId")), testing::Pointee(std::string("nodeID"))));
  // displayDepth is a property of the model but not a role, so the metadata does not know it and
  // has no name for it.
  EXPECT_FALSE(metadata->isKnownRoleProperty(&tree->displayDepth));
  EXPECT_EQ(vorn::textView(metadata->getRoleName(&tree->nodeId)), "nodeId");
  EXPECT_EQ(metadata->getRoleName(&tree->displayDepth), nullptr);

  auto network = NetworkDiagram::create();
  const auto& networkMetadata = network->getRoleMetadata();
  EXPECT_EQ(networkMetadata->getRolePropertyForXMLName("nodeId"), &network->nodeId);
  EXPECT_EQ(networkMetadata->getRolePropertyForXMLName("nodeID"), nullptr);
  EXPECT_EQ(networkMetadata->getRoleProperties().size(), 15u);
  EXPECT_EQ(
      networkMetadata->getRoleProperties(RoleMetadata::DEFAULT_TIP_ROLES),
      (std::vector<AbstractProperty*>{&network->nodeColorGroup, &network->nodeColorResponse,
                                      &network->linkColorResponse, &network->nodeLabel, &network->nodeSizeResponse}));

  for (const auto& model : std::vector<std::shared_ptr<DataRendererModel>>{tree, network, TreeDiagram::create()})
    for (const std::string* unbound : {&Names::NODE_STATUS, &Names::NODE_STATUS_TIP, &Names::NODE_COLOR_VALUE})
      EXPECT_EQ(model->getRoleMetadata()->getPropertyForXMLName(*unbound), nullptr) << *unbound;
}

TEST(RoleMetadataOfModels, HoldsItsModelWeaklyAndNeedsAShareHandle) {
  auto tree = TreeDiagram::create();
  auto metadata = tree->createRoleMetadata();
  tree->nodeId = classification("node");
  // The metadata was made before the role was assigned and still finds it, so roles are read from
  // the model when asked for.
  EXPECT_EQ(metadata->getAnimationIdentifierRoles().size(), 1u);
  // Only its address is kept: once the model is gone, no answer may name its properties.
  const vorn::AbstractProperty* nodeId = &tree->nodeId;
  ASSERT_TRUE(metadata->isKnownRoleProperty(nodeId));
  // The test holds the only owning handle, so this destroys the model. From here on nodeId may be
  // compared as an address but never dereferenced.
  tree.reset();
  EXPECT_EQ(metadata->getModel(), nullptr);
  EXPECT_EQ(metadata->getPropertyForXMLName("nodeId"), nullptr);
  EXPECT_EQ(metadata->getRolePropertyForXMLName("nodeId"), nullptr);
  EXPECT_TRUE(metadata->getAllRoles().empty());
  EXPECT_TRUE(metadata->getAnimationIdentifierRoles().empty());
  for (const auto list : {RoleMetadata::ROLES, RoleMetadata::DEFAULT_TIP_ROLES, RoleMetadata::IDENTIFIER_ROLES})
    EXPECT_TRUE(metadata->getRoleProperties(list).empty()) << list;
  EXPECT_FALSE(metadata->isKnownRoleProperty(nodeId));
  EXPECT_TRUE(metadata->getXMLNamesForRoleProperty(nodeId).empty());
  EXPECT_FALSE(metadata->getRoleName(nodeId));
  EXPECT_TRUE(metadata->getTipRoles(nodeId).empty());

  struct Unheld : DecisionTree {};
  Unheld unheld;
  // Metadata needs a shared handle to its model, and an object on the stack has no shared_ptr
  // owning it. A model must be held by one before its metadata is asked for.
  EXPECT_THROW(unheld.createRoleMetadata(), std::bad_weak_ptr);
}

TEST(RoleMetadataOfModels, TipRolesFallBackToTheDefaultTipRoles) {
  auto network = NetworkDiagram::create();
  network->nodeLabel = classification("label");
  const auto& metadata = network->getRoleMetadata();
  // With no tip roles given, the default tip properties answer. Of the network's five only
  // nodeLabel is set, and the unset ones are left out rather than listed as null.
  EXPECT_EQ(metadata->getTipRoles(&network->nodeTip), (std::vector<std::shared_ptr<Role>>{network->nodeLabel.get()}));
  auto tip = classification("count");
  RoleProperties::appendRole(network->nodeTip, tip);
  // One role of its own replaces the defaults altogether: the label is no longer in the answer,
  // though it is still set.
  EXPECT_EQ(metadata->getTipRoles(&network->nodeTip), (std::vector<std::shared_ptr<Role>>{tip}));
}

}  // namespace
