/*
 * Makes and copies tree diagrams and supplies their role metadata and renderer, adding the node
 * and parent roles to what the node-link base copies and registers.
 */
#include "linvora/model/TreeDiagram.h"

#include "linvora/model/NodeLinkDiagramRoleMetadata.h"
#include "linvora/render/TreeDiagramRenderer.h"

namespace kro {

std::shared_ptr<TreeDiagram> TreeDiagram::create() { return make<TreeDiagram>(); }

std::shared_ptr<TreeDiagram> TreeDiagram::createCopy(const std::shared_ptr<TreeDiagram>& source) {
  return source ? make<TreeDiagram>(*source) : nullptr;
}

// Both roles are copied rather than shared, so that a change inside one diagram's role does not
// reach the other diagram.
TreeDiagram::TreeDiagram(const TreeDiagram& other)
    : NodeLinkDiagram(other),
      nodeId(this, other.nodeId, Role::createCopy(other.nodeId.get())),
      parentId(this, other.parentId, Role::createCopy(other.parentId.get())) {}

// A role property added to this class needs its line here and in the copy constructor.
void TreeDiagram::_registerSubModelProperties() {
  NodeLinkDiagram::_registerSubModelProperties();
  registerSubModelProperty(nodeId);
  registerSubModelProperty(parentId);
}

std::shared_ptr<RoleMetadata> TreeDiagram::createRoleMetadata() {
  return std::make_shared<TreeDiagramRoleMetadata>(sharedAs<TreeDiagram>());
}

std::shared_ptr<AbstractRenderer> TreeDiagram::createRenderer() { return TreeDiagramRenderer::create(); }

}  // namespace kro
