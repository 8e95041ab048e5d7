#pragma once

#include <memory>

#include "linvora/Export.h"
#include "linvora/model/NodeLinkDiagram.h"

namespace kro {

/// A node-link diagram whose nodes form a tree: each row names its node and its parent.
class LINVORA_EXPORT TreeDiagram : public NodeLinkDiagram {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30006;

  static std::shared_ptr<TreeDiagram> create();
  /// An empty handle for an empty source.
  static std::shared_ptr<TreeDiagram> createCopy(const std::shared_ptr<TreeDiagram>& source);

  /// The column that identifies a node.
  vorn::Property<std::shared_ptr<Role>> nodeId{this};
  /// The column that holds the identifier of a node's parent.
  vorn::Property<std::shared_ptr<Role>> parentId{this};

  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }
  /// A new `TreeDiagramRoleMetadata` on every call; throws `std::bad_weak_ptr` on a model
  /// that no shared handle holds.
  std::shared_ptr<RoleMetadata> createRoleMetadata() override;
  /// A new `TreeDiagramRenderer` on every call.
  std::shared_ptr<AbstractRenderer> createRenderer() override;

protected:
  TreeDiagram() = default;
  TreeDiagram(const TreeDiagram& other);
  void _registerSubModelProperties() override;
};

}  // namespace kro
