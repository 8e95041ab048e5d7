#pragma once

#include <memory>

#include "kro/roles/RoleMetadata.h"
#include "linvora/Export.h"

namespace kro {

class NodeLinkDiagram;
class TreeDiagram;
class DecisionTree;
class NetworkDiagram;

/// The role metadata of the diagram models: each class binds the role properties that its
/// model class adds to their names (`NodeLinkDiagramRoleNames`), so that a model's
/// metadata knows the roles along its whole class chain:
/// - node-link: "nodeTip", "linkTip";
/// - tree: also "nodeId" (alias "nodeID") and "parentId" (alias "parentID"), the two
///   identifier roles;
/// - decision tree: also its ten own roles;
/// - network diagram: the node-link roles and its thirteen own; its label, colour and size
///   roles are the default tip roles.
/// Made by the models' `createRoleMetadata`; each holds its model weakly.

class LINVORA_EXPORT NodeLinkDiagramRoleMetadata : public DataVisualizationRoleMetadata {
public:
  NodeLinkDiagramRoleMetadata(const std::shared_ptr<NodeLinkDiagram>& model, bool summarize);

private:
  std::weak_ptr<NodeLinkDiagram> diagram_;
};

class LINVORA_EXPORT TreeDiagramRoleMetadata : public NodeLinkDiagramRoleMetadata {
public:
  explicit TreeDiagramRoleMetadata(const std::shared_ptr<TreeDiagram>& model);

private:
  std::weak_ptr<TreeDiagram> tree_;
};

class LINVORA_EXPORT DecisionTreeRoleMetadata : public TreeDiagramRoleMetadata {
public:
  explicit DecisionTreeRoleMetadata(const std::shared_ptr<DecisionTree>& model);

private:
  std::weak_ptr<DecisionTree> decisionTree_;
};

class LINVORA_EXPORT NetworkDiagramRoleMetadata : public NodeLinkDiagramRoleMetadata {
public:
  explicit NetworkDiagramRoleMetadata(const std::shared_ptr<NetworkDiagram>& model);

private:
  std::weak_ptr<NetworkDiagram> network_;
};

}  // namespace kro
