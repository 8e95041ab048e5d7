/*
 * Makes a model's role metadata on demand; after a throw, the next call retries.
 */
#include "kro/model/RendererModel.h"

#include "kro/roles/RoleMetadata.h"

namespace kro {

const std::shared_ptr<RoleMetadata>& DataRendererModel::getRoleMetadata() {
  if (!roleMetadata_) roleMetadata_ = createRoleMetadata();
  return roleMetadata_;
}

}  // namespace kro
