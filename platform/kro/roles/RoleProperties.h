#pragma once

#include <memory>
#include <vector>

#include "kro/Export.h"
#include "kro/roles/Role.h"
#include "vorn/properties/AbstractProperty.h"

/// Generic access to the role properties of a model, whatever their role kind: the
/// parsers and the role metadata meet a property as a `vorn::AbstractProperty` and learn
/// here whether it holds one role (`vorn::Property<std::shared_ptr<R>>`) or a vector of
/// roles (`vorn::VectorProperty<std::shared_ptr<R>>`), R being `Role` or one of its kinds.
/// Main thread only.

namespace kro::RoleProperties {

KRO_EXPORT bool isSingleRoleProperty(const vorn::AbstractProperty& property);
KRO_EXPORT bool isRoleVectorProperty(const vorn::AbstractProperty& property);

/// The role a single-role property holds; empty for any other property.
KRO_EXPORT std::shared_ptr<Role> getRole(const vorn::AbstractProperty& property);
/// The roles a role vector holds, in order; none for an absent vector or another property.
KRO_EXPORT std::vector<std::shared_ptr<Role>> getRoles(const vorn::AbstractProperty& property);

/// A new role of the kind that `property` holds, on `column` (none: no column); empty for
/// a property of no role.
KRO_EXPORT std::shared_ptr<Role> createRoleFor(const vorn::AbstractProperty& property, vorn::Text column = nullptr);

/// Stores `role` in a single-role property. False (and no change) for another property
/// or a role of another kind.
KRO_EXPORT bool setRole(vorn::AbstractProperty& property, const std::shared_ptr<Role>& role);
/// Appends `role` to a role vector, giving the property a new vector first when it holds
/// none. False (and no change) for another property or a role of another kind.
KRO_EXPORT bool appendRole(vorn::AbstractProperty& property, const std::shared_ptr<Role>& role);
/// Makes a role of the vector's kind on each of `columns`, skipping empty ones, and
/// appends them all as one change of the vector (which the property gets first when it
/// holds none). Answers how many roles were appended; none for another property. The
/// roles take the column handles over.
KRO_EXPORT std::size_t appendRolesOnColumns(vorn::AbstractProperty& property, std::vector<vorn::Text> columns);
/// Replaces a role vector by a new one holding `roles` (those of the property's kind), also
/// when there are none. False for a property that is no role vector.
KRO_EXPORT bool assignRoles(vorn::AbstractProperty& property, const std::vector<std::shared_ptr<Role>>& roles);
/// Empties the role vector a property holds, if it holds roles; one change of the vector.
KRO_EXPORT void clearRoles(vorn::AbstractProperty& property);

}  // namespace kro::RoleProperties
