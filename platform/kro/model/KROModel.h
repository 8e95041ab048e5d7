#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kro/Export.h"
#include "vorn/model/ModelArena.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/style/Style.h"

namespace kro {

/// The base of every model of the graph framework: a property owner that knows which of
/// its properties hold sub-models (roles, attribute objects, regions) and which style it
/// draws with.
///
/// Models are made by `make` (through each class's static `create`), which takes shared
/// ownership, lets the model register its sub-model properties and then initialises it;
/// a copy is made the same way from a source. The sub-model lists are what the framework
/// walks to print or inspect a model; they hold pointers to the model's own member
/// properties and live as long as the model. Main thread only.
class KRO_EXPORT KROModel : public vorn::BaseModel {
public:
  ~KROModel() override;

  /// The model's style, or the shared style when it has none of its own.
  std::shared_ptr<const vorn::Style> getStyle() const;
  /// The model's own style; empty when it has none.
  const std::shared_ptr<const vorn::Style>& getStyleNoDefault() const { return style_; }
  /// Gives the model its own style (empty: none). Attribute objects resolve their styled
  /// values again.
  virtual void setStyle(std::shared_ptr<const vorn::Style> style) { style_ = std::move(style); }

  /// Whether the model is complete enough to be drawn; the base is always valid.
  virtual bool isValid() const { return true; }

  /// The properties that hold one sub-model, and those that hold a vector of them, in the
  /// order in which they were registered.
  const std::vector<vorn::AbstractProperty*>& getSubModelProperties() const { return subModels_; }
  const std::vector<vorn::AbstractProperty*>& getSubModelArrayProperties() const { return subModelArrays_; }

protected:
  KROModel() = default;
  /// Copies the style; the copy registers its own sub-model properties.
  KROModel(const KROModel& other);
  KROModel& operator=(const KROModel& other) = default;

  /// Makes a model of class M from `arguments` (none, or a source to copy), held by a
  /// shared handle, with its sub-model properties registered and initialised.
  template <class M, class... Arguments>
  static std::shared_ptr<M> make(Arguments&&... arguments) {
    return ready<M>(std::make_shared<Made<M, Arguments...>>(std::forward<Arguments>(arguments)...));
  }
  /// The same, with the model and its shared count side by side in a block of `arena`
  /// with every other model made there: all share one run of blocks, whatever their class.
  template <class M, class... Arguments>
  static std::shared_ptr<M> makeIn(vorn::ModelArena& arena, Arguments&&... arguments) {
    return ready<M>(vorn::makeInArena<Made<M, Arguments...>>(arena, 0, std::forward<Arguments>(arguments)...));
  }

  /// Registers the sub-model properties of each class along the chain: an override calls
  /// its base first, then registers its own in declaration order.
  virtual void _registerSubModelProperties() {}

  void registerSubModelProperty(vorn::AbstractProperty& property) { subModels_.push_back(&property); }
  void registerSubModelArrayProperty(vorn::AbstractProperty& property) { subModelArrays_.push_back(&property); }

private:
  // The constructors of models are protected; this shell is the one way to reach them. One
  // type for both ways of making a model, so that a class brings one set of type
  // information and shared-count tables whichever way its models are made.
  template <class M, class... Arguments>
  struct Made final : M {
    explicit Made(Arguments&&... forwarded) : M(std::forward<Arguments>(forwarded)...) {}
  };
  template <class M>
  static std::shared_ptr<M> ready(std::shared_ptr<M> model) {
    KROModel& base = *model;
    base._registerSubModelProperties();
    base.initialize();
    return model;
  }

  std::shared_ptr<const vorn::Style> style_;
  std::vector<vorn::AbstractProperty*> subModels_;
  std::vector<vorn::AbstractProperty*> subModelArrays_;
};

/// The factories of a concrete model class Self derived from Base: `create` makes a new
/// model, `createCopy` a copy of a source (an empty handle for an empty source). Self
/// keeps its constructors protected; `make` reaches them.
template <class Self, class Base>
class KRO_EXPORT MadeAs : public Base {
public:
  static std::shared_ptr<Self> create() { return KROModel::make<Self>(); }
  static std::shared_ptr<Self> createCopy(const std::shared_ptr<Self>& source) {
    return source ? KROModel::make<Self>(*source) : nullptr;
  }

protected:
  using Base::Base;
  MadeAs() = default;
  MadeAs(const MadeAs&) = default;
};

}  // namespace kro
