/*
 * Builds and copies the model that holds a network diagram's roles, style attributes and node size
 * range. A fresh model starts with attribute objects tied to style elements, while its roles are
 * left for a parser or host to set. The copy constructor and the sub-model list both name the
 * properties one by one, so a property added to the class needs its place there too. The model
 * also makes its matching renderer and role metadata.
 */
#include "linvora/model/NetworkDiagram.h"

#include "linvora/model/NodeLinkDiagramRoleMetadata.h"
#include "linvora/render/NetworkDiagramRenderer.h"

namespace kro {

std::shared_ptr<NetworkDiagram> NetworkDiagram::create() { return make<NetworkDiagram>(); }

// An empty source gives an empty result, so the copy constructor is reached only with a model to
// read.
std::shared_ptr<NetworkDiagram> NetworkDiagram::createCopy(const std::shared_ptr<NetworkDiagram>& source) {
  return source ? make<NetworkDiagram>(*source) : nullptr;
}

// Node fill and outline share style element 26, while labels use 108 and links 111. Both colour
// models list 38 ahead of 26 in their chains. The size range is not set here: it comes from the
// member initialisers, 10 to 100.
NetworkDiagram::NetworkDiagram()
    : nodeColorModel(this, ColorModel::create(), AttributesModel::createStyleChain({COLOR_MODEL_STYLE, NODE_STYLE})),
      linkColorModel(this, ColorModel::create(), AttributesModel::createStyleChain({COLOR_MODEL_STYLE, NODE_STYLE})),
      linkAttrs(this, LineAttributes::create(), AttributesModel::createStyleChain({LINK_STYLE})),
      nodeFillAttrs(this, FillAttributes::create(), AttributesModel::createStyleChain({NODE_STYLE})),
      nodeOutlineAttrs(this, LineAttributes::create(), AttributesModel::createStyleChain({NODE_STYLE})),
      nodeLabelAttrs(this, TextAttributes::create(), AttributesModel::createStyleChain({LABEL_STYLE})) {}

// A property left out here would silently fall back to its member initialiser: a source with
// `maxNodeSize` 60 would give a copy with 100, and a role would be missing from the copy.
NetworkDiagram::NetworkDiagram(const NetworkDiagram& other)
    : NodeLinkDiagram(other),
      nodeX(this, other.nodeX, PlotRole::createCopy(other.nodeX.get())),
      nodeY(this, other.nodeY, PlotRole::createCopy(other.nodeY.get())),
      type(this, other.type, ClassificationRole::createCopy(other.type.get())),
      linkId(this, other.linkId, ClassificationRole::createCopy(other.linkId.get())),
      fromId(this, other.fromId, ClassificationRole::createCopy(other.fromId.get())),
      toId(this, other.toId, ClassificationRole::createCopy(other.toId.get())),
      linkDirection(this, other.linkDirection, Role::createCopy(other.linkDirection.get())),
      nodeId(this, other.nodeId, ClassificationRole::createCopy(other.nodeId.get())),
      nodeLabel(this, other.nodeLabel, Role::createCopy(other.nodeLabel.get())),
      nodeColorGroup(this, other.nodeColorGroup, ClassificationRole::createCopy(other.nodeColorGroup.get())),
      nodeColorResponse(this, other.nodeColorResponse, AnalysisRole::createCopy(other.nodeColorResponse.get())),
      linkColorResponse(this, other.linkColorResponse, AnalysisRole::createCopy(other.linkColorResponse.get())),
      nodeSizeResponse(this, other.nodeSizeResponse, AnalysisRole::createCopy(other.nodeSizeResponse.get())),
      nodeColorModel(this, other.nodeColorModel, ColorModel::createCopy(other.nodeColorModel.get())),
      linkColorModel(this, other.linkColorModel, ColorModel::createCopy(other.linkColorModel.get())),
      minNodeSize(this, other.minNodeSize, other.minNodeSize.get()),
      maxNodeSize(this, other.maxNodeSize, other.maxNodeSize.get()),
      linkAttrs(this, other.linkAttrs, LineAttributes::createCopy(other.linkAttrs.get())),
      nodeFillAttrs(this, other.nodeFillAttrs, FillAttributes::createCopy(other.nodeFillAttrs.get())),
      nodeOutlineAttrs(this, other.nodeOutlineAttrs, LineAttributes::createCopy(other.nodeOutlineAttrs.get())),
      nodeLabelAttrs(this, other.nodeLabelAttrs, TextAttributes::createCopy(other.nodeLabelAttrs.get())) {}

// Lists only properties that hold an object; `minNodeSize` and `maxNodeSize` are plain numbers and
// stay out. The tips are registered by the base class.
void NetworkDiagram::_registerSubModelProperties() {
  NodeLinkDiagram::_registerSubModelProperties();
  for (vorn::AbstractProperty* property : std::initializer_list<vorn::AbstractProperty*>{
           &nodeX, &nodeY, &type, &linkId, &fromId, &toId, &linkDirection, &nodeId, &nodeLabel, &nodeColorGroup,
           &nodeColorResponse, &linkColorResponse, &nodeSizeResponse, &nodeColorModel, &linkColorModel, &linkAttrs,
           &nodeFillAttrs, &nodeOutlineAttrs, &nodeLabelAttrs})
    registerSubModelProperty(*property);
}

std::shared_ptr<AbstractRenderer> NetworkDiagram::createRenderer() { return NetworkDiagramRenderer::create(); }

// Needs a shared handle on this model, so it can't be called from a constructor.
std::shared_ptr<RoleMetadata> NetworkDiagram::createRoleMetadata() {
  return std::make_shared<NetworkDiagramRoleMetadata>(sharedAs<NetworkDiagram>());
}

}  // namespace kro
