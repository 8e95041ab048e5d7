#include "kro/roles/RoleProperties.h"

#include "vorn/properties/VectorProperty.h"

namespace kro::RoleProperties {

namespace {

/// Calls `visit` with the property as its typed class, for the first role kind that fits;
/// answers whether one did.
template <template <class> class Shape, class Property, class Visit>
bool visitKinds(Property& property, Visit&& visit) {
  auto attempt = [&](auto kind) {
    using R = typename decltype(kind)::type;
    using Typed = std::conditional_t<std::is_const_v<Property>, const Shape<R>, Shape<R>>;
    if (auto* typed = dynamic_cast<Typed*>(&property)) {
      visit(*typed);
      return true;
    }
    return false;
  };
  return attempt(std::type_identity<AnalysisRole>{}) || attempt(std::type_identity<ClassificationRole>{}) ||
         attempt(std::type_identity<PlotRole>{}) || attempt(std::type_identity<Role>{});
}

template <class R>
using Single = vorn::Property<std::shared_ptr<R>>;
template <class R>
using Vector = vorn::VectorProperty<std::shared_ptr<R>>;

template <class P>
using RoleOf = typename P::value_type::element_type;
template <class P>
using ElementRoleOf = typename P::Vector::value_type::element_type;

}  // namespace

bool isSingleRoleProperty(const vorn::AbstractProperty& property) {
  // A vector property is a Property of a vector handle, never of a role handle, so the
  // two shapes cannot be confused.
  return visitKinds<Single>(property, [](const auto&) {});
}

bool isRoleVectorProperty(const vorn::AbstractProperty& property) {
  return visitKinds<Vector>(property, [](const auto&) {});
}

std::shared_ptr<Role> getRole(const vorn::AbstractProperty& property) {
  std::shared_ptr<Role> role;
  visitKinds<Single>(property, [&](const auto& typed) { role = typed.get(); });
  return role;
}

std::vector<std::shared_ptr<Role>> getRoles(const vorn::AbstractProperty& property) {
  std::vector<std::shared_ptr<Role>> roles;
  visitKinds<Vector>(property, [&](const auto& typed) {
    if (const auto& vector = typed.get()) roles.assign(vector->begin(), vector->end());
  });
  return roles;
}

std::shared_ptr<Role> createRoleFor(const vorn::AbstractProperty& property) {
  std::shared_ptr<Role> role;
  if (visitKinds<Single>(property, [&](const auto& typed) { role = RoleOf<std::decay_t<decltype(typed)>>::create(); }))
    return role;
  visitKinds<Vector>(property, [&](const auto& typed) { role = ElementRoleOf<std::decay_t<decltype(typed)>>::create(); });
  return role;
}

bool setRole(vorn::AbstractProperty& property, const std::shared_ptr<Role>& role) {
  bool stored = false;
  visitKinds<Single>(property, [&](auto& typed) {
    using R = RoleOf<std::decay_t<decltype(typed)>>;
    auto kind = std::dynamic_pointer_cast<R>(role);
    if (role && !kind) return;
    typed.set(kind);
    stored = true;
  });
  return stored;
}

bool appendRole(vorn::AbstractProperty& property, const std::shared_ptr<Role>& role) {
  bool appended = false;
  visitKinds<Vector>(property, [&](auto& typed) {
    using P = std::decay_t<decltype(typed)>;
    auto kind = std::dynamic_pointer_cast<ElementRoleOf<P>>(role);
    if (!kind) return;
    if (!typed.get()) typed.set(P::Vector::create());
    typed.get()->push_back(kind);
    appended = true;
  });
  return appended;
}

bool assignRoles(vorn::AbstractProperty& property, const std::vector<std::shared_ptr<Role>>& roles) {
  return visitKinds<Vector>(property, [&](auto& typed) {
    using P = std::decay_t<decltype(typed)>;
    auto vector = P::Vector::create();
    for (const auto& role : roles)
      if (auto kind = std::dynamic_pointer_cast<ElementRoleOf<P>>(role)) vector->push_back(kind);
    typed.set(vector);
  });
}

void clearRoles(vorn::AbstractProperty& property) {
  visitKinds<Vector>(property, [&](auto& typed) {
    if (const auto& vector = typed.get(); vector && !vector->empty()) vector->clear();
  });
}

}  // namespace kro::RoleProperties
