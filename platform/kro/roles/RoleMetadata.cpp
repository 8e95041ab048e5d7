/*
 * Files a model's role properties into lists by purpose, indexes them by name in both directions,
 * and answers queries from those tables. The tables hold raw pointers to members of the model, so
 * queries check the weak model handle before handing any out. Only the properties are stored, not
 * their roles: rolesOf and getTipRoles read the roles through RoleProperties at each call, so they
 * follow later changes to the model.
 */
#include "kro/roles/RoleMetadata.h"

#include <algorithm>

#include "kro/model/RendererModel.h"
#include "kro/roles/RoleProperties.h"

namespace kro {

namespace {
// Getters that return a reference answer with these when they have nothing, so that the reference
// never points to a temporary.
const std::vector<vorn::Text> NO_NAMES;
const std::vector<vorn::AbstractProperty*> NO_PROPERTIES;

void fileOnce(std::vector<vorn::AbstractProperty*>& list, vorn::AbstractProperty* property) {
  if (std::find(list.begin(), list.end(), property) == list.end()) list.push_back(property);
}
}  // namespace

RoleMetadata::RoleMetadata(const std::shared_ptr<DataRendererModel>& model) : model_(model) {}

RoleMetadata::~RoleMetadata() = default;

// The full list is filled whatever the mask says: IDENTIFIER_ROLES alone files the property both
// there and among all roles.
void RoleMetadata::_addRoleProperty(vorn::AbstractProperty& property, unsigned lists) {
  fileOnce(roleProperties_, &property);
  if (lists & DEFAULT_TIP_ROLES) fileOnce(defaultTipRoleProperties_, &property);
  if (lists & IDENTIFIER_ROLES) fileOnce(identifierRoleProperties_, &property);
}

void RoleMetadata::_addXMLName(vorn::AbstractProperty& property, vorn::Text name) {
  if (!name) return;
  // The key is copied from the text here, before the next line moves the handle away.
  propertiesByName_.try_emplace(*name, &property);
  namesByProperty_[&property].push_back(std::move(name));
}

void RoleMetadata::_bindRoles(std::initializer_list<RoleBinding> bindings) {
  for (const RoleBinding& binding : bindings) _addRoleProperty(binding.property, binding.lists);
  for (const RoleBinding& binding : bindings)
    for (const std::string* name : binding.names) _addXMLName(binding.property, vorn::makeText(*name));
}

vorn::AbstractProperty* RoleMetadata::getPropertyForXMLName(std::string_view name) const {
  if (!modelLives()) return nullptr;
  // NameHash and std::equal_to<> are transparent, so the view is looked up without building a
  // string.
  auto it = propertiesByName_.find(name);
  return it == propertiesByName_.end() ? nullptr : it->second;
}

// A name bound to a role vector gives null here, just as an unknown name does.
vorn::AbstractProperty* RoleMetadata::getRolePropertyForXMLName(std::string_view name) const {
  vorn::AbstractProperty* property = getPropertyForXMLName(name);
  return property && RoleProperties::isSingleRoleProperty(*property) ? property : nullptr;
}

vorn::AbstractProperty* RoleMetadata::getRoleVectorPropertyForXMLName(std::string_view name) const {
  vorn::AbstractProperty* property = getPropertyForXMLName(name);
  return property && RoleProperties::isRoleVectorProperty(*property) ? property : nullptr;
}

bool RoleMetadata::isKnownRoleProperty(const vorn::AbstractProperty* property) const {
  if (property == nullptr || !modelLives()) return false;
  // The pointer is only compared, not followed, so a property of another model may be asked about.
  return std::find(roleProperties_.begin(), roleProperties_.end(), property) != roleProperties_.end();
}

const std::vector<vorn::Text>& RoleMetadata::getXMLNamesForRoleProperty(const vorn::AbstractProperty* property) const {
  if (!modelLives()) return NO_NAMES;
  auto it = namesByProperty_.find(property);
  return it == namesByProperty_.end() ? NO_NAMES : it->second;
}

vorn::Text RoleMetadata::getRoleName(const vorn::AbstractProperty* property) const {
  const auto& names = getXMLNamesForRoleProperty(property);
  return names.empty() ? nullptr : names.front();
}

const std::vector<vorn::AbstractProperty*>& RoleMetadata::getRoleProperties(List list) const {
  if (!modelLives()) return NO_PROPERTIES;
  switch (list) {
    case DEFAULT_TIP_ROLES:
      return defaultTipRoleProperties_;
    case IDENTIFIER_ROLES:
      return identifierRoleProperties_;
    // A combination of flags matches no case either and also gets the full list.
    case ROLES:
      break;
  }
  return roleProperties_;
}

std::vector<std::shared_ptr<Role>> RoleMetadata::rolesOf(List list) const {
  // The model must outlive the walk over its properties.
  auto model = getModel();
  std::vector<std::shared_ptr<Role>> roles;
  if (!model) return roles;
  for (vorn::AbstractProperty* property : getRoleProperties(list)) {
    // A property has one shape, so one of these two reads yields nothing and the shape need not be
    // asked first. Empty roles are skipped, but a role held by two properties appears twice.
    if (auto role = RoleProperties::getRole(*property)) roles.push_back(std::move(role));
    for (auto& role : RoleProperties::getRoles(*property))
      if (role) roles.push_back(std::move(role));
  }
  return roles;
}

std::vector<std::shared_ptr<Role>> RoleMetadata::getTipRoles(const vorn::AbstractProperty* tipProperty) const {
  // Holding the model keeps tipProperty alive while its roles are read.
  auto model = getModel();
  if (!model || !isKnownRoleProperty(tipProperty)) return {};
  std::vector<std::shared_ptr<Role>> roles = RoleProperties::getRoles(*tipProperty);
  // Empty entries go before the final test, so a tip vector holding nothing but empty handles
  // still falls back to the default tip roles.
  std::erase(roles, nullptr);
  if (auto single = RoleProperties::getRole(*tipProperty)) roles.push_back(std::move(single));
  return roles.empty() ? getDefaultTipRoles() : roles;
}

}  // namespace kro
