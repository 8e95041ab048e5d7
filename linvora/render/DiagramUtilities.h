#pragma once

#include <array>
#include <memory>
#include <vector>

#include "kro/attributes/Attributes.h"
#include "kro/roles/Role.h"
#include "plavex/DisplayList.h"
#include "vorn/text/Text.h"

/// Small operations that the renderers, the viewport and the arrangement share.

namespace kro {

/// Copies a text style onto a display text: font name and size (kept when the style has
/// none), bold and italic (each marking the text modified only when it changes), colour.
void applyTextAttributes(const std::shared_ptr<TextAttributes>& attributes, plavex::CVText& text);

/// The plain fill and line styles that an editor hands to new objects, from attribute
/// objects; a missing object or a transparency that is not a number gives the defaults.
plavex::FillStyle fillStyleOf(const std::shared_ptr<FillAttributes>& fill);
plavex::LineStyle lineStyleOf(const std::shared_ptr<LineAttributes>& line);

/// A point through a column-major 4 x 4 matrix, z taken as 0.
std::array<float, 2> transformPoint(const plavex::Matrix& m, float x, float y);

/// The roles a role-vector property holds, in order; none without a vector.
template <class VectorProperty>
std::vector<std::shared_ptr<Role>> rolesOf(const VectorProperty& property) {
  std::vector<std::shared_ptr<Role>> roles;
  if (const auto& vector = property.get()) {
    for (std::size_t i = 0; i < vector->size(); ++i) roles.push_back(vector->at(i));
  }
  return roles;
}

/// A fresh item id: 8, 4, 4 and 4 random upper-case hexadecimal digits, then a process-
/// wide counter in 8 digits ("3FA2B1C0-9D4E-07A1-C2F3-00000001"), dash separated. The
/// random part comes from a private engine seeded with the time in whole seconds.
vorn::Text generateUniqueItemId();

}  // namespace kro
