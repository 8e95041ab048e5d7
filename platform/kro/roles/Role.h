#pragma once

#include <memory>

#include "kro/Export.h"
#include "kro/attributes/AttributesMap.h"
#include "kro/model/KROModel.h"
#include "vorn/properties/Property.h"
#include "vorn/text/Text.h"

namespace kro {

/// A binding of one data column to one visual purpose of a model (a node's id, its
/// colour, a tip line). A model holds each role in a property, alone or in a vector; the
/// role metadata names those properties.
///
/// The kinds say how a renderer reads the column: `AnalysisRole` as a continuous number
/// (a response), `ClassificationRole` as discrete categories (ids, groups), `PlotRole` as
/// a position; a plain `Role` as text. Made by `create`; `createCopy` gives a new role
/// of the same kind with the same contents. Main thread only.
class KRO_EXPORT Role : public KROModel {
public:
  static std::shared_ptr<Role> create() { return make<Role>(); }
  /// A role on `column`, which counts as given; no event.
  static std::shared_ptr<Role> create(vorn::Text column) { return make<Role>(std::move(column)); }
  /// The same, made in a block of `arena`.
  static std::shared_ptr<Role> create(vorn::Text column, vorn::ModelArena& arena) {
    return makeIn<Role>(arena, std::move(column));
  }
  static std::shared_ptr<Role> createCopy(const std::shared_ptr<Role>& source) {
    return source ? make<Role>(*source) : nullptr;
  }

  /// The name of the data column, verbatim.
  vorn::Property<vorn::Text> column{this};
  /// The attributes map that a template attached to the role by name; may be empty. A
  /// plain member, not a property: it is settled once, when a template resolves.
  const std::shared_ptr<AttributesMap>& getAttributesMap() const { return attributesMap_; }
  void setAttributesMap(std::shared_ptr<AttributesMap> map) { attributesMap_ = std::move(map); }

protected:
  Role() = default;
  explicit Role(vorn::Text column) : column(this, std::move(column)) {}
  Role(const Role& other)
      : KROModel(other), column(this, other.column, other.column.get()), attributesMap_(other.attributesMap_) {}

private:
  std::shared_ptr<AttributesMap> attributesMap_;
};

/// The factories of one role kind Self: `create`, `create(column)` and `createCopy`.
template <class Self>
class KRO_EXPORT RoleKind : public MadeAs<Self, Role> {
public:
  static std::shared_ptr<Self> create(vorn::Text column) { return KROModel::make<Self>(std::move(column)); }
  static std::shared_ptr<Self> create(vorn::Text column, vorn::ModelArena& arena) {
    return KROModel::makeIn<Self>(arena, std::move(column));
  }
  static std::shared_ptr<Self> create() { return MadeAs<Self, Role>::create(); }

protected:
  RoleKind() = default;
  explicit RoleKind(vorn::Text column) : MadeAs<Self, Role>(std::move(column)) {}
  RoleKind(const RoleKind&) = default;
};

/// A role whose column is read as a continuous number.
class KRO_EXPORT AnalysisRole : public RoleKind<AnalysisRole> {
protected:
  using RoleKind::RoleKind;
};

/// A role whose column is read as discrete categories.
class KRO_EXPORT ClassificationRole : public RoleKind<ClassificationRole> {
protected:
  using RoleKind::RoleKind;
};

/// A role whose column gives a position.
class KRO_EXPORT PlotRole : public RoleKind<PlotRole> {
protected:
  using RoleKind::RoleKind;
};

}  // namespace kro
