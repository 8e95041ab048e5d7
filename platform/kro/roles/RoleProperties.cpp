/*
 * Recovers the typed class of an abstract property, so that roles can be read, made and stored
 * without the caller knowing their kind. The functions go through visitKinds, which tries the
 * single or the vector shape with each role kind and runs a generic lambda on the match. Results
 * leave the lambda through captured locals, whose initial values are the answer for a property
 * that fits nothing.
 */
#include "kro/roles/RoleProperties.h"

#include "vorn/properties/VectorProperty.h"

namespace kro::RoleProperties {

namespace {

/// Calls `visit` with the property as its typed class, for the first role kind that fits;
/// answers whether one did.
template <template <class> class Shape, class Property, class Visit>
bool visitKinds(Property& property, Visit&& visit) {
  // The tag carries the kind as a type only, so no role is constructed to try it.
  auto attempt = [&](auto kind) {
    using R = typename decltype(kind)::type;
    using Typed = std::conditional_t<std::is_const_v<Property>, const Shape<R>, Shape<R>>;
    if (auto* typed = dynamic_cast<Typed*>(&property)) {
      visit(*typed);
      return true;
    }
    return false;
  };
  // The chain stops at the first match, so `visit` runs at most once; createRoleFor relies on this
  // when it moves its column.
  return attempt(std::type_identity<AnalysisRole>{}) || attempt(std::type_identity<ClassificationRole>{}) ||
         attempt(std::type_identity<PlotRole>{}) || attempt(std::type_identity<Role>{});
}

template <class R>
using Single = vorn::Property<std::shared_ptr<R>>;
template <class R>
using Vector = vorn::VectorProperty<std::shared_ptr<R>>;

// Unwraps the handle type: a Property of std::shared_ptr<PlotRole> gives PlotRole.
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

// An empty answer means either an unset property or one of another shape; isSingleRoleProperty
// tells them apart.
std::shared_ptr<Role> getRole(const vorn::AbstractProperty& property) {
  std::shared_ptr<Role> role;
  visitKinds<Single>(property, [&](const auto& typed) { role = typed.get(); });
  return role;
}

std::vector<std::shared_ptr<Role>> getRoles(const vorn::AbstractProperty& property) {
  std::vector<std::shared_ptr<Role>> roles;
  visitKinds<Vector>(property, [&](const auto& typed) {
    // The handles are copied into a separate list, so changing it leaves the property's vector
    // alone. Empty entries are copied too, and callers must expect them.
    if (const auto& vector = typed.get()) roles.assign(vector->begin(), vector->end());
  });
  return roles;
}

std::shared_ptr<Role> createRoleFor(const vorn::AbstractProperty& property, vorn::Text column) {
  std::shared_ptr<Role> role;
  auto make = [&](auto kind) {
    using R = typename decltype(kind)::type;
    role = column ? R::create(std::move(column)) : R::create();
  };
  // Only the static type of `typed` is used, not its value, so a property that holds no role yet
  // still yields the right kind.
  if (visitKinds<Single>(property,
                         [&](const auto& typed) { make(std::type_identity<RoleOf<std::decay_t<decltype(typed)>>>{}); }))
    return role;
  visitKinds<Vector>(
      property, [&](const auto& typed) { make(std::type_identity<ElementRoleOf<std::decay_t<decltype(typed)>>>{}); });
  return role;
}

bool setRole(vorn::AbstractProperty& property, const std::shared_ptr<Role>& role) {
  bool stored = false;
  visitKinds<Single>(property, [&](auto& typed) {
    using R = RoleOf<std::decay_t<decltype(typed)>>;
    auto kind = std::dynamic_pointer_cast<R>(role);
    // A failed cast and an empty role both leave `kind` empty. Testing `role` separates them: a
    // ClassificationRole offered to an AnalysisRole property is refused, while an empty role
    // clears the property and counts as stored.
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
    // Unlike setRole, this refuses an empty role too.
    if (!kind) return;
    if (!typed.get()) typed.set(P::Vector::create());
    typed.get()->push_back(kind);
    appended = true;
  });
  return appended;
}

std::size_t appendRolesOnColumns(vorn::AbstractProperty& property, std::vector<vorn::Text> columns) {
  std::size_t appended = 0;
  visitKinds<Vector>(property, [&](auto& typed) {
    using P = std::decay_t<decltype(typed)>;
    using R = ElementRoleOf<P>;
    std::vector<std::shared_ptr<R>> roles;
    roles.reserve(columns.size());
    // The roles of one list come and usually go together, so they are made side by side.
    vorn::ModelArena arena;
    for (vorn::Text& column : columns)
      if (column && !column->empty()) roles.push_back(R::create(std::move(column), arena));
    // Counted now, because the list may be moved into a new vector below.
    appended = roles.size();
    // With no usable column the property is left as it was, and an absent vector stays absent.
    if (roles.empty()) return;
    const auto& held = typed.get();
    if (!held) {
      // The vector is set already filled, so the property changes once.
      typed.set(P::Vector::create(std::move(roles)));
      return;
    }
    // One change for the whole batch: the vector's listeners hear every addition at once.
    auto change = vorn::VectorChangeEvent<std::shared_ptr<R>>::create(
        vorn::AbstractMonitoredVector::VECTOR_CHANGE_EVENT, held.get());
    // The earlier setting is remembered rather than assumed to be on, so a vector its owner had
    // silenced is still silenced afterwards. It is restored before the batch event is dispatched,
    // which therefore goes out under the owner's setting.
    const bool dispatching = held->getDispatchIsEnabled();
    held->setDispatchIsEnabled(false);
    held->reserve(held->size() + roles.size());
    for (const auto& role : roles) {
      held->push_back(role);
      // The single additions are silent, so the event has to carry each new role itself.
      change->addAdded(role);
    }
    held->setDispatchIsEnabled(dispatching);
    held->dispatchVectorChangeEvent(change);
  });
  return appended;
}

// The result tells only whether the property is a role vector: roles of another kind and empty
// handles are dropped without changing it.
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
    // The vector object stays in the property, whereas assignRoles with no roles puts a new one in
    // its place. An absent or already empty vector is not touched.
    if (const auto& vector = typed.get(); vector && !vector->empty()) vector->clear();
  });
}

}  // namespace kro::RoleProperties
