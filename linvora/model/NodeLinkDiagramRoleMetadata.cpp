/*
 * Ties the role properties of each diagram model to the names by which they are looked up. The
 * constructors run from base to derived, so the tips are bound first, then the tree's identifiers,
 * then the decision tree's roles; a network diagram adds its own directly after the tips. Each
 * constructor reads the model's properties, so the model must not be null.
 */
#include "linvora/model/NodeLinkDiagramRoleMetadata.h"

#include <initializer_list>
#include <string>

#include "linvora/model/DecisionTree.h"
#include "linvora/model/NetworkDiagram.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"

namespace kro {

namespace Names = NodeLinkDiagramRoleNames;

// Names are passed by address, which is why they are string objects and not literals.
NodeLinkDiagramRoleMetadata::NodeLinkDiagramRoleMetadata(const std::shared_ptr<NodeLinkDiagram>& model, bool summarize)
    : DataVisualizationRoleMetadata(model, summarize), diagram_(model) {
  _bindRoles({{model->nodeTip, {&Names::NODE_TIP}}, {model->linkTip, {&Names::LINK_TIP}}});
}

namespace {
const std::string NODE_ID_ALIAS = "nodeID";
const std::string PARENT_ID_ALIAS = "parentID";
}  // namespace

// Both spellings lead to the same property, so "nodeID" and "nodeId" find one role. The flags are
// written out here to mark these two as identifiers as well as roles.
TreeDiagramRoleMetadata::TreeDiagramRoleMetadata(const std::shared_ptr<TreeDiagram>& model)
    : NodeLinkDiagramRoleMetadata(model, false), tree_(model) {
  _bindRoles({{model->nodeId, {&Names::NODE_ID, &NODE_ID_ALIAS}, ROLES | IDENTIFIER_ROLES},
              {model->parentId, {&Names::PARENT_ID, &PARENT_ID_ALIAS}, ROLES | IDENTIFIER_ROLES}});
}

// The tips and the two identifiers are already bound by the base classes, so only the roles that
// the decision tree adds appear here.
DecisionTreeRoleMetadata::DecisionTreeRoleMetadata(const std::shared_ptr<DecisionTree>& model)
    : TreeDiagramRoleMetadata(model), decisionTree_(model) {
  _bindRoles({{model->nodeTitle, {&Names::NODE_TITLE}},
              {model->nodeInputLabel, {&Names::NODE_INPUT_LABEL}},
              {model->nodeOutputLabel, {&Names::NODE_OUTPUT_LABEL}},
              {model->nodeDetails, {&Names::NODE_DETAILS}},
              {model->linkWidthResponse, {&Names::LINK_WIDTH_RESPONSE}},
              {model->nodeColorGroup, {&Names::NODE_COLOR_GROUP}},
              {model->nodeColorResponse, {&Names::NODE_COLOR_RESPONSE}},
              {model->overviewNodeColorGroup, {&Names::OVERVIEW_NODE_COLOR_GROUP}},
              {model->overviewNodeFillRatio, {&Names::OVERVIEW_NODE_FILL_RATIO}},
              {model->overviewNodeLabel, {&Names::OVERVIEW_NODE_LABEL}}});
}

// Here `nodeId` has a single spelling and no identifier flag, unlike in a tree.
NetworkDiagramRoleMetadata::NetworkDiagramRoleMetadata(const std::shared_ptr<NetworkDiagram>& model)
    : NodeLinkDiagramRoleMetadata(model, false), network_(model) {
  // The default tip roles keep an order of their own: colours first, then label and size.
  _bindRoles({{model->nodeX, {&Names::NODE_X}},
              {model->nodeY, {&Names::NODE_Y}},
              {model->type, {&Names::TYPE}},
              {model->linkId, {&Names::LINK_ID}},
              {model->fromId, {&Names::FROM_ID}},
              {model->toId, {&Names::TO_ID}},
              {model->linkDirection, {&Names::LINK_DIRECTION}},
              {model->nodeId, {&Names::NODE_ID}},
              {model->nodeLabel, {&Names::NODE_LABEL}},
              {model->nodeColorGroup, {&Names::NODE_COLOR_GROUP}},
              {model->nodeColorResponse, {&Names::NODE_COLOR_RESPONSE}},
              {model->linkColorResponse, {&Names::LINK_COLOR_RESPONSE}},
              {model->nodeSizeResponse, {&Names::NODE_SIZE_RESPONSE}}});
  // These five are already bound above and are added again for the tip flag. In the binding list
  // the label stands before the colours; here the order is colour group, node colour, link colour,
  // label, size.
  for (vorn::AbstractProperty* tip : std::initializer_list<vorn::AbstractProperty*>{
           &model->nodeColorGroup, &model->nodeColorResponse, &model->linkColorResponse, &model->nodeLabel,
           &model->nodeSizeResponse})
    _addRoleProperty(*tip, ROLES | DEFAULT_TIP_ROLES);
}

}  // namespace kro
