/*
 * Builds the decision tree model, copies it, and hands out its role metadata and renderer. A new
 * tree gets its attribute objects and settings from the constructor's initialisers and the
 * header's defaults, then its empty role vectors in the constructor body. A copy lists every
 * property again and duplicates the single roles and attribute objects, so that restyling one tree
 * leaves the other alone. Properties that hold models are registered in a separate step, so a new
 * one has to be added to the copy constructor and to the registration as well as to the header.
 */
#include "linvora/model/DecisionTree.h"

#include "linvora/model/DiagramConstants.h"
#include "linvora/model/NodeLinkDiagramRoleMetadata.h"
#include "linvora/render/DecisionTreeRenderer.h"

namespace kro {

namespace {
constexpr const char* DEFAULT_OVERVIEW_LABEL_DELIMITER = "\n";
}

std::shared_ptr<DecisionTree> DecisionTree::create() { return make<DecisionTree>(); }

// A null source gives a null copy, so callers may pass an unset tree through.
std::shared_ptr<DecisionTree> DecisionTree::createCopy(const std::shared_ptr<DecisionTree>& source) {
  return source ? make<DecisionTree>(*source) : nullptr;
}

// Several attribute objects share a style element: node fill and outline both chain to NODE_STYLE,
// link line and link fill to LINK_STYLE, and the overview label uses the same LABEL_STYLE as the
// output label. The colour model is the only one with two elements, 38 listed ahead of 26. The
// detail threshold starts as NaN, which compares unequal even to itself, so test it with an is-NaN
// check and not with ==.
DecisionTree::DecisionTree()
    : nodeFillAttrs(this, FillAttributes::create(), AttributesModel::createStyleChain({NODE_STYLE})),
      linkAttrs(this, LineAttributes::create(), AttributesModel::createStyleChain({LINK_STYLE})),
      linkFillAttrs(this, FillAttributes::create(), AttributesModel::createStyleChain({LINK_STYLE})),
      nodeOutlineAttrs(this, LineAttributes::create(), AttributesModel::createStyleChain({NODE_STYLE})),
      nodeTitleAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({TITLE_STYLE})),
      nodeInputLabelAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({INPUT_LABEL_STYLE})),
      nodeOutputLabelAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({LABEL_STYLE})),
      nodeDetailsAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({DETAILS_STYLE})),
      overviewNodeLabelAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({LABEL_STYLE})),
      nodeColorModel(this, ColorModel::create(), AttributesModel::createStyleChain({COLOR_MODEL_STYLE, NODE_STYLE})),
      overviewNodeLabelDelimiter(this, vorn::makeText(DEFAULT_OVERVIEW_LABEL_DELIMITER)),
      nodeDetailThreshold(this, DiagramConstants::FLOAT_NAN) {
  // The header's initialisers pass only the owner, so these vectors are put in place here, and
  // code that fills them finds an empty vector instead of a null handle.
  nodeDetails.set(decltype(nodeDetails)::Vector::create());
  overviewNodeColorGroup.set(decltype(overviewNodeColorGroup)::Vector::create());
  overviewNodeFillRatio.set(decltype(overviewNodeFillRatio)::Vector::create());
  overviewNodeLabel.set(decltype(overviewNodeLabel)::Vector::create());
}

// Single roles, attribute objects and the colour model go through createCopy; role vectors and
// plain settings are passed as the source's current value. A property left out of this list would
// still compile, but would silently take its header default in the copy.
DecisionTree::DecisionTree(const DecisionTree& other)
    : TreeDiagram(other),
      nodeTitle(this, other.nodeTitle, Role::createCopy(other.nodeTitle.get())),
      nodeInputLabel(this, other.nodeInputLabel, Role::createCopy(other.nodeInputLabel.get())),
      nodeOutputLabel(this, other.nodeOutputLabel, Role::createCopy(other.nodeOutputLabel.get())),
      nodeDetails(this, other.nodeDetails, other.nodeDetails.get()),
      linkWidthResponse(this, other.linkWidthResponse, AnalysisRole::createCopy(other.linkWidthResponse.get())),
      nodeColorGroup(this, other.nodeColorGroup, ClassificationRole::createCopy(other.nodeColorGroup.get())),
      nodeColorResponse(this, other.nodeColorResponse, AnalysisRole::createCopy(other.nodeColorResponse.get())),
      overviewNodeColorGroup(this, other.overviewNodeColorGroup, other.overviewNodeColorGroup.get()),
      overviewNodeFillRatio(this, other.overviewNodeFillRatio, other.overviewNodeFillRatio.get()),
      overviewNodeLabel(this, other.overviewNodeLabel, other.overviewNodeLabel.get()),
      nodeFillAttrs(this, other.nodeFillAttrs, FillAttributes::createCopy(other.nodeFillAttrs.get())),
      linkAttrs(this, other.linkAttrs, LineAttributes::createCopy(other.linkAttrs.get())),
      linkFillAttrs(this, other.linkFillAttrs, FillAttributes::createCopy(other.linkFillAttrs.get())),
      nodeOutlineAttrs(this, other.nodeOutlineAttrs, LineAttributes::createCopy(other.nodeOutlineAttrs.get())),
      nodeTitleAttrs(this, other.nodeTitleAttrs, TextAttributes::createCopy(other.nodeTitleAttrs.get())),
      nodeInputLabelAttrs(this, other.nodeInputLabelAttrs, TextAttributes::createCopy(other.nodeInputLabelAttrs.get())),
      nodeOutputLabelAttrs(this, other.nodeOutputLabelAttrs,
                           TextAttributes::createCopy(other.nodeOutputLabelAttrs.get())),
      nodeDetailsAttrs(this, other.nodeDetailsAttrs, TextAttributes::createCopy(other.nodeDetailsAttrs.get())),
      overviewNodeLabelAttrs(this, other.overviewNodeLabelAttrs,
                             TextAttributes::createCopy(other.overviewNodeLabelAttrs.get())),
      nodeColorModel(this, other.nodeColorModel, ColorModel::createCopy(other.nodeColorModel.get())),
      displayDepth(this, other.displayDepth, other.displayDepth.get()),
      displayRoot(this, other.displayRoot, other.displayRoot.get()),
      colorBranchNodes(this, other.colorBranchNodes, other.colorBranchNodes.get()),
      overviewNodeLabelDelimiter(this, other.overviewNodeLabelDelimiter, other.overviewNodeLabelDelimiter.get()),
      nodeDetailThreshold(this, other.nodeDetailThreshold, other.nodeDetailThreshold.get()),
      linkType(this, other.linkType, other.linkType.get()) {}

// The base registers its properties first. Vectors of roles need the array variant, and plain
// settings such as displayDepth are absent because they hold no model.
void DecisionTree::_registerSubModelProperties() {
  TreeDiagram::_registerSubModelProperties();
  registerSubModelProperty(nodeTitle);
  registerSubModelProperty(nodeInputLabel);
  registerSubModelProperty(nodeOutputLabel);
  registerSubModelArrayProperty(nodeDetails);
  registerSubModelProperty(linkWidthResponse);
  registerSubModelProperty(nodeColorGroup);
  registerSubModelProperty(nodeColorResponse);
  registerSubModelArrayProperty(overviewNodeColorGroup);
  registerSubModelArrayProperty(overviewNodeFillRatio);
  registerSubModelArrayProperty(overviewNodeLabel);
  // The attribute properties differ in type, so the list holds pointers to their common base,
  // which lets one loop register them.
  for (vorn::AbstractProperty* attributes : std::initializer_list<vorn::AbstractProperty*>{
           &nodeFillAttrs, &linkAttrs, &linkFillAttrs, &nodeOutlineAttrs, &nodeTitleAttrs, &nodeInputLabelAttrs,
           &nodeOutputLabelAttrs, &nodeDetailsAttrs, &overviewNodeLabelAttrs, &nodeColorModel})
    registerSubModelProperty(*attributes);
}

// The metadata receives a shared pointer obtained from the tree itself, so call this only once a
// shared pointer owns the tree, not from a constructor.
std::shared_ptr<RoleMetadata> DecisionTree::createRoleMetadata() {
  return std::make_shared<DecisionTreeRoleMetadata>(sharedAs<DecisionTree>());
}

// The renderer is created without being given this model; connecting the two is left to the
// caller.
std::shared_ptr<AbstractRenderer> DecisionTree::createRenderer() { return DecisionTreeRenderer::create(); }

}  // namespace kro
