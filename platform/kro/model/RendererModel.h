#pragma once

#include <memory>

#include "kro/Export.h"
#include "kro/model/KROModel.h"
#include "kro/roles/Role.h"
#include "vorn/properties/VectorProperty.h"

namespace kro {

class AbstractRenderer;
class RoleMetadata;

/// A model that a renderer can draw.
///
/// The framework asks the model for a new renderer (`createRenderer`) and binds the two
/// afterwards; the model never holds its renderer. Main thread only.
class KRO_EXPORT RendererModel : public KROModel {
public:
  /// A new renderer for this model, or an empty handle for a model that has no renderer
  /// of its own (the framework then draws nothing for it).
  virtual std::shared_ptr<AbstractRenderer> createRenderer() { return nullptr; }

protected:
  RendererModel() = default;
  RendererModel(const RendererModel&) = default;
};

/// A renderer model whose drawing is driven by data: its roles bind data columns to
/// visual purposes, and its role metadata tells which properties are roles and by which
/// names they are known.
class KRO_EXPORT DataRendererModel : public RendererModel {
public:
  /// The model's role metadata, made on the first call by `createRoleMetadata` and kept;
  /// every later call answers the same object. Throws `std::bad_weak_ptr` (from
  /// `createRoleMetadata`) on a model that no shared handle holds.
  const std::shared_ptr<RoleMetadata>& getRoleMetadata();

  /// A new role metadata object for this model on every call. It holds the model weakly.
  virtual std::shared_ptr<RoleMetadata> createRoleMetadata() = 0;

  /// The roles that a template's named role definitions made, in the order they were
  /// made; role lists take them from here. No vector until the first. Shared by copies,
  /// as role vectors are.
  vorn::VectorProperty<std::shared_ptr<Role>> definedRoles{this};

protected:
  DataRendererModel() = default;
  /// A copy makes its own metadata when first asked.
  DataRendererModel(const DataRendererModel& other)
      : RendererModel(other), definedRoles(this, other.definedRoles, other.definedRoles.get()) {}

  void _registerSubModelProperties() override {
    RendererModel::_registerSubModelProperties();
    registerSubModelArrayProperty(definedRoles);
  }

private:
  std::shared_ptr<RoleMetadata> roleMetadata_;
};

}  // namespace kro
