#pragma once

#include <memory>

#include "kro/model/Region.h"
#include "kro/roles/Role.h"
#include "linvora/Export.h"
#include "linvora/model/PropertyInstances.h"
#include "vorn/properties/VectorProperty.h"

namespace kro {

/// What every node-link diagram model shares: the roles of its nodes' and links' data
/// tips. The abstract base of the tree, decision-tree and network-diagram models.
///
/// A diagram model tells which data columns play which role, holds the style attribute
/// objects of what it draws and a few plain settings; the renderers read it. Models are
/// made by their class's `create` and copied by `createCopy`: a copy has new roles and
/// attribute objects of equal contents, shares the source's role vectors (and so sees
/// roles appended through either), and copies every setting. Main thread only.
class LINVORA_EXPORT NodeLinkDiagram : public Region {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30005;

  /// The data tip of a node: one role per line. No vector until a role is added.
  vorn::VectorProperty<std::shared_ptr<Role>> nodeTip{this};
  /// The data tip of a link.
  vorn::VectorProperty<std::shared_ptr<Role>> linkTip{this};

  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }
  std::shared_ptr<RoleMetadata> createRoleMetadata() override = 0;

protected:
  NodeLinkDiagram() = default;
  NodeLinkDiagram(const NodeLinkDiagram& other);
  void _registerSubModelProperties() override;

  /// This model as its own class, for the role metadata's constructor. Throws
  /// `std::bad_weak_ptr` when no shared handle holds the model.
  template <class M>
  std::shared_ptr<M> sharedAs() {
    return std::dynamic_pointer_cast<M>(shared_from_this());
  }
};

}  // namespace kro
