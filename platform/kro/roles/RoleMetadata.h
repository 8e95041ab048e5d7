#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro/Export.h"
#include "kro/roles/Role.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/text/Text.h"

namespace kro {

class DataRendererModel;

/// Tells which properties of one model are roles and by which XML names each is known.
///
/// The parsers find a role property by the attribute name a template uses; the renderers
/// find the role they need by the same name. A subclass per model class binds the model's
/// role properties in its constructor (`_addRoleProperty`, `_addXMLName`) and changes
/// nothing afterwards.
///
/// Three lists of role properties are kept, each in binding order:
/// - the role properties: every role the model has (`getAllRoles`);
/// - the default tip role properties: what a data tip shows when the model names no tip
///   roles (`getDefaultTipRoles`, `getTipRoles`);
/// - the identifier role properties: the roles that identify an item across data changes
///   (`getAnimationIdentifierRoles`).
///
/// The metadata holds its model weakly. Its answers point to the model's member
/// properties, so every query first makes sure the model still lives and answers nothing
/// once it is gone; a pointer it gave stays valid while the caller holds the model.
/// Names compare exactly (case-sensitive). Main thread only.
class KRO_EXPORT RoleMetadata : public vorn::EventDispatcher {
public:
  enum List : unsigned { ROLES = 1u << 0, DEFAULT_TIP_ROLES = 1u << 1, IDENTIFIER_ROLES = 1u << 2 };

  /// The model, while it lives.
  std::shared_ptr<DataRendererModel> getModel() const { return model_.lock(); }

  /// The single-role property bound to `name`, or null.
  vorn::AbstractProperty* getRolePropertyForXMLName(std::string_view name) const;
  /// The role-vector property bound to `name`, or null.
  vorn::AbstractProperty* getRoleVectorPropertyForXMLName(std::string_view name) const;
  /// Either kind of role property bound to `name`, or null.
  vorn::AbstractProperty* getPropertyForXMLName(std::string_view name) const;

  bool isKnownRoleProperty(const vorn::AbstractProperty* property) const;
  /// The names bound to `property`, in binding order; none for an unknown property.
  const std::vector<vorn::Text>& getXMLNamesForRoleProperty(const vorn::AbstractProperty* property) const;
  /// The first name bound to `property`, or an empty handle.
  vorn::Text getRoleName(const vorn::AbstractProperty* property) const;

  /// The role properties of one list, in binding order (empty once the model is gone).
  const std::vector<vorn::AbstractProperty*>& getRoleProperties(List list = ROLES) const;

  /// The roles held by the properties of a list, in binding order, vectors flattened.
  std::vector<std::shared_ptr<Role>> getAllRoles() const { return rolesOf(ROLES); }
  std::vector<std::shared_ptr<Role>> getDefaultTipRoles() const { return rolesOf(DEFAULT_TIP_ROLES); }
  std::vector<std::shared_ptr<Role>> getAnimationIdentifierRoles() const { return rolesOf(IDENTIFIER_ROLES); }
  /// The roles a tip property holds; the default tip roles when it holds none.
  std::vector<std::shared_ptr<Role>> getTipRoles(const vorn::AbstractProperty* tipProperty) const;

  ~RoleMetadata() override;

protected:
  explicit RoleMetadata(const std::shared_ptr<DataRendererModel>& model);

  /// Files a role property of the model in the lists given (a mask of `List`, of which
  /// `ROLES` is always implied). A property filed twice in one list is kept once.
  void _addRoleProperty(vorn::AbstractProperty& property, unsigned lists = ROLES);
  /// Binds `name` to a role property; the first property bound to a name keeps it.
  void _addXMLName(vorn::AbstractProperty& property, vorn::Text name);

  /// One role property with its names, in binding order, and its lists.
  struct RoleBinding {
    vorn::AbstractProperty& property;
    std::initializer_list<const std::string*> names;
    unsigned lists = ROLES;
  };
  /// Files every property of `bindings` in its lists, then binds their names, in order.
  void _bindRoles(std::initializer_list<RoleBinding> bindings);

private:
  bool modelLives() const { return !model_.expired(); }
  std::vector<std::shared_ptr<Role>> rolesOf(List list) const;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  std::weak_ptr<DataRendererModel> model_;
  std::vector<vorn::AbstractProperty*> roleProperties_;
  std::vector<vorn::AbstractProperty*> defaultTipRoleProperties_;
  std::vector<vorn::AbstractProperty*> identifierRoleProperties_;
  std::unordered_map<const vorn::AbstractProperty*, std::vector<vorn::Text>> namesByProperty_;
  std::unordered_map<std::string, vorn::AbstractProperty*, NameHash, std::equal_to<>> propertiesByName_;
};

/// The role metadata of a data visualization: adds whether the visualization's data
/// source should summarise its rows before drawing.
class KRO_EXPORT DataVisualizationRoleMetadata : public RoleMetadata {
public:
  bool dataSourceShouldSummarize() const { return summarize_; }

protected:
  DataVisualizationRoleMetadata(const std::shared_ptr<DataRendererModel>& model, bool summarize)
      : RoleMetadata(model), summarize_(summarize) {}

private:
  bool summarize_;
};

}  // namespace kro
