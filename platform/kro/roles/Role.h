#pragma once

#include <memory>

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
class Role : public KROModel {
public:
  static std::shared_ptr<Role> create() { return make<Role>(); }
  /// A role on `column`, which counts as given; no event.
  static std::shared_ptr<Role> create(vorn::Text column) { return make<Role>(std::move(column)); }
  static std::shared_ptr<Role> createCopy(const std::shared_ptr<Role>& source) {
    return source ? make<Role>(*source) : nullptr;
  }

  /// The name of the data column, verbatim.
  vorn::Property<vorn::Text> column{this};
  /// The attributes map that a template attached to the role by name; may be empty.
  vorn::Property<std::shared_ptr<AttributesMap>> attributesMap{this};

protected:
  Role() = default;
  explicit Role(vorn::Text column) : column(this, std::move(column)) {}
  Role(const Role& other)
      : KROModel(other),
        column(this, other.column, other.column.get()),
        attributesMap(this, other.attributesMap, other.attributesMap.get()) {}
};

/// A role whose column is read as a continuous number.
class AnalysisRole : public Role {
public:
  static std::shared_ptr<AnalysisRole> create() { return make<AnalysisRole>(); }
  static std::shared_ptr<AnalysisRole> create(vorn::Text column) { return make<AnalysisRole>(std::move(column)); }
  static std::shared_ptr<AnalysisRole> createCopy(const std::shared_ptr<AnalysisRole>& source) {
    return source ? make<AnalysisRole>(*source) : nullptr;
  }

protected:
  AnalysisRole() = default;
  explicit AnalysisRole(vorn::Text column) : Role(std::move(column)) {}
  AnalysisRole(const AnalysisRole&) = default;
};

/// A role whose column is read as discrete categories.
class ClassificationRole : public Role {
public:
  static std::shared_ptr<ClassificationRole> create() { return make<ClassificationRole>(); }
  static std::shared_ptr<ClassificationRole> create(vorn::Text column) { return make<ClassificationRole>(std::move(column)); }
  static std::shared_ptr<ClassificationRole> createCopy(const std::shared_ptr<ClassificationRole>& source) {
    return source ? make<ClassificationRole>(*source) : nullptr;
  }

protected:
  ClassificationRole() = default;
  explicit ClassificationRole(vorn::Text column) : Role(std::move(column)) {}
  ClassificationRole(const ClassificationRole&) = default;
};

/// A role whose column gives a position.
class PlotRole : public Role {
public:
  static std::shared_ptr<PlotRole> create() { return make<PlotRole>(); }
  static std::shared_ptr<PlotRole> create(vorn::Text column) { return make<PlotRole>(std::move(column)); }
  static std::shared_ptr<PlotRole> createCopy(const std::shared_ptr<PlotRole>& source) {
    return source ? make<PlotRole>(*source) : nullptr;
  }

protected:
  PlotRole() = default;
  explicit PlotRole(vorn::Text column) : Role(std::move(column)) {}
  PlotRole(const PlotRole&) = default;
};

}  // namespace kro
