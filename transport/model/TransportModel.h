#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "transport/Export.h"
#include "transport/model/ClassList.h"
#include "transport/model/Schema.h"
#include "vorn/model/ModelArena.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/text/Text.h"

namespace transport {

/// The base of every model class of the library: records, requests, responses, the
/// cache root and the depot's data.
///
/// A model carries no persistence of its own: its properties' XML names, placements and
/// versions are data of the schema registry, and one serializer, parser and validator
/// work on every model through it. A model made by `create` dispatches no property change
/// until a caller (or the class's own `initialize`) switches dispatch on again.
///
/// The first construction in the process sets up the shared registry; constructions may
/// happen on any thread (responses are parsed on a connection's queue), and the set-up
/// happens once. A model itself is used by one thread at a time.
class TRANSPORT_EXPORT TransportModel : public vorn::BaseModel {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "TransportModel", .creatable = false};

  /// A bare model, without `initialize`.
  static std::shared_ptr<TransportModel> create();

  TransportModel(const TransportModel& other);
  TransportModel& operator=(const TransportModel& other);
  ~TransportModel() override;

  unsigned getWrapperTypeId() const override;

  /// One line feed, whatever the depth.
  vorn::Text getDescription(int depth) const;
  void print(int) const {}

  /// The class name and the values of the properties the cache form writes; the values
  /// of those it does not (passwords, session tokens) show only as set or unset.
  virtual vorn::Text toString() const;

  /// The type id this model's definitions are keyed by.
  int getTypeId() const { return static_cast<int>(getWrapperTypeId()); }

protected:
  TransportModel();

  /// Links held models into the change tree, then switches dispatch off on every property.
  void initialize() override;
};

namespace detail {
/// What `Model<C, Base>::create` does, in a function that is not inline: the library's
/// units and the programs built from its objects see it `extern` for the classes of the
/// list (`ClassList.h`), and the registry's slice of each class compiles it, with the
/// shared handle's control block and the class's final type, which every unit that makes
/// a model would otherwise compile again.
template <class C>
std::shared_ptr<C> createModel();
template <class C>
std::shared_ptr<C> createModel(vorn::ModelArena& arena);
/// Whether `model` is of the class that `create` makes for a `C`, and so a `C` that a
/// static cast reaches without the checked one; false for a subclass of `C`.
template <class C>
bool isMadeAs(const vorn::BaseModel& model);
}  // namespace detail

/// The base that a model class names: `class Folder : public Model<Folder, ReportCollectionOwner>`.
/// Supplies `create` and `getWrapperTypeId` from the class list.
template <class Self, class Base = TransportModel>
class TRANSPORT_EXPORT Model : public Base {
public:
  using Parent = Base;

  /// A new, initialised, empty model: the one way to make one, since a class's own
  /// constructor is protected and so cannot skip `initialize`.
  static std::shared_ptr<Self> create() { return detail::createModel<Self>(); }
  /// The same, made in a reader's arena beside the other models of its document, whose
  /// block the model keeps alive.
  static std::shared_ptr<Self> create(vorn::ModelArena& arena) { return detail::createModel<Self>(arena); }

  unsigned getWrapperTypeId() const override { return static_cast<unsigned>(typeIdOf<Self>); }

protected:
  Model() = default;
  Model(const Model& other) = default;
  Model& operator=(const Model&) = default;

private:
  template <class C>
  friend std::shared_ptr<C> detail::createModel();
  template <class C>
  friend std::shared_ptr<C> detail::createModel(vorn::ModelArena& arena);
  template <class C>
  friend bool detail::isMadeAs(const vorn::BaseModel& model);

  // What both ways of making a model make: one type, so that a class brings one set of
  // type information and shared-count tables whichever way its models are made.
  struct Made;
  // Where the class's properties lie, which its models take whole once the first is made.
  // Any binary that makes models keeps its own, which learns the same list.
  TRANSPORT_LOCAL static vorn::ClassLayout& layout();
};

// Defined apart from the class: only so does the hidden mark reach the object within.
template <class Self, class Base>
vorn::ClassLayout& Model<Self, Base>::layout() {
  static vorn::ClassLayout shared;
  return shared;
}

template <class Self, class Base>
struct Model<Self, Base>::Made final : Self {
  ~Made() override { this->beginRelease(); }
};

template <class C>
std::shared_ptr<C> detail::createModel() {
  using Base = Model<C, typename C::Parent>;
  // `Parent` names the class's own base (a class that declared another would be made as
  // another class here).
  static_assert(std::is_base_of_v<Base, C>, "a model class keeps the Parent that Model gives it");
  std::shared_ptr<C> model =
      Base::makeOfClass(Base::layout(), [] { return std::shared_ptr<C>(std::make_shared<typename Base::Made>()); });
  model->initialize();
  return model;
}

template <class C>
std::shared_ptr<C> detail::createModel(vorn::ModelArena& arena) {
  using Base = Model<C, typename C::Parent>;
  static_assert(std::is_base_of_v<Base, C>, "a model class keeps the Parent that Model gives it");
  std::shared_ptr<C> model = Base::makeOfClass(Base::layout(), [&arena] {
    return std::shared_ptr<C>(vorn::makeInArena<typename Base::Made>(arena, typeIdOf<C>));
  });
  model->initialize();
  return model;
}

template <class C>
bool detail::isMadeAs(const vorn::BaseModel& model) {
  if constexpr (std::is_same_v<C, TransportModel>)
    return false;
  else
    return typeid(model) == typeid(typename Model<C, typename C::Parent>::Made);
}

#ifdef TRANSPORT_OWN_MODEL_CREATION
// Compiled in the registry's slices (transport/model/ClassSlice.cpp.in), which are objects
// of libtransport and of the programs that link its objects, for every creatable class of
// the list but those that make their own; the declarations of the others are never used.
#define TRANSPORT_DECLARE_MODEL_CREATION(id, Class)                    \
  extern template std::shared_ptr<Class> detail::createModel<Class>(); \
  extern template std::shared_ptr<Class> detail::createModel<Class>(vorn::ModelArena & arena);
TRANSPORT_MODEL_CLASSES(TRANSPORT_DECLARE_MODEL_CREATION)
#undef TRANSPORT_DECLARE_MODEL_CREATION
#endif

}  // namespace transport
