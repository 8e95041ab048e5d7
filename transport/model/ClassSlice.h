#pragma once

// The bodies of `ClassSlice`, for the files that instantiate one slice each. Such a file
// includes the headers of its own classes first; the others stay declared only (ClassList.h),
// which is all that a class of another slice needs here.

#include <type_traits>
#include <typeinfo>

#include "transport/model/ClassTables.h"
#include "transport/model/Schema.h"
#include "transport/model/TransportModel.h"

namespace transport::detail {

namespace slice {

class PrototypeRecorder final : public FieldRecorder {
public:
  void record(const FieldSchema& schema, const FieldType& type) override { fields.push_back({&schema, type}); }
  std::vector<RecordedField> fields;
};

/// A class constructed only to learn its fields; construction is all it is for.
template <class C>
struct Prototype final : C {};

template <class C>
std::vector<RecordedField> recordFieldsOf() {
  PrototypeRecorder recorder;
  setFieldRecorder(&recorder);
  { auto prototype = std::make_unique<Prototype<C>>(); }
  setFieldRecorder(nullptr);
  return std::move(recorder.fields);
}

template <class C>
std::shared_ptr<vorn::BaseModel> make() {
  return C::create();
}

/// A class that makes its models its own way (a collection) makes them so in a reader's
/// arena too.
template <class C>
std::shared_ptr<vorn::BaseModel> makeIn(vorn::ModelArena& arena) {
  if constexpr (requires { C::create(arena); })
    return C::create(arena);
  else
    return C::create();
}

// What one shared model costs beside its own object: the shared handle's control block,
// the allocator's bookkeeping and what its properties allocate once made and linked into
// the change tree (an empty report metadata made alone measures 712 bytes in all, 688 of
// them its object; the allowance leaves room for listener tables).
constexpr std::size_t MODEL_OVERHEAD_BYTES = 192;

template <class C>
constexpr std::size_t footprintOf() {
  return sizeof(C) + MODEL_OVERHEAD_BYTES;
}

template <class C>
ClassFacts factsOf(int typeId, std::string_view name) {
  ClassFacts facts{
      typeId, name, &C::schema, 0, C::schema.root, nullptr, nullptr, footprintOf<C>(), recordFieldsOf<C>()};
  if constexpr (!std::is_same_v<C, TransportModel>) {
    using Parent = typename C::Parent;
    static_assert(&C::schema != &Parent::schema, "each model class declares its own schema");
    facts.parentTypeId = typeIdOf<Parent>;
    facts.root = C::schema.root || Parent::schema.root;
  }
  // Known at compile time, so that a class whose models are never made compiles no way to
  // make them (transport/CMakeLists.txt makes them for the creatable classes only).
  if constexpr (C::schema.creatable) {
    facts.factory = &make<C>;
    facts.arenaFactory = &makeIn<C>;
  }
  return facts;
}

template <class C>
std::shared_ptr<vorn::BaseModel> heldModel(const vorn::AbstractProperty& property) {
  // The plain model property, by far the most common, is told by its exact class alone.
  using Owned = vorn::Property<std::shared_ptr<C>>;
  if (typeid(property) == typeid(Owned)) return static_cast<const Owned&>(property).get();
  if (auto* owned = dynamic_cast<const vorn::Property<std::shared_ptr<C>>*>(&property)) return owned->get();
  if (auto* weak = dynamic_cast<const vorn::WeakProperty<C>*>(&property)) return weak->get();
  return nullptr;
}

template <class C>
const vorn::BaseModel* heldModelAddress(const vorn::AbstractProperty& property) {
  using Owned = vorn::Property<std::shared_ptr<C>>;
  if (typeid(property) == typeid(Owned)) return static_cast<const Owned&>(property).get().get();
  if (auto* owned = dynamic_cast<const vorn::Property<std::shared_ptr<C>>*>(&property)) return owned->get().get();
  // A weak reference holds no share: the model lives on while its owners hold it.
  if (auto* weak = dynamic_cast<const vorn::WeakProperty<C>*>(&property)) return weak->get().get();
  return nullptr;
}

template <class C>
bool makeEmptyModelVector(vorn::AbstractProperty& property) {
  auto* typed = vorn::propertyAs<vorn::VectorProperty<std::shared_ptr<C>>>(&property);
  if (!typed) return false;
  typed->makeSilentVector();
  return true;
}

template <class C>
std::vector<std::shared_ptr<vorn::BaseModel>> heldModels(const vorn::AbstractProperty& property) {
  auto* typed = vorn::propertyAs<const vorn::VectorProperty<std::shared_ptr<C>>>(&property);
  if (!typed || !typed->get()) return {};
  return {typed->get()->begin(), typed->get()->end()};
}

template <class C>
bool appendModel(vorn::AbstractProperty& property, const std::shared_ptr<vorn::BaseModel>& model) {
  auto* typed = vorn::propertyAs<vorn::VectorProperty<std::shared_ptr<C>>>(&property);
  // A model that `create` made as a C exactly, as a reader makes the items of a vector, is
  // told by its class alone.
  auto element =
      model && isMadeAs<C>(*model) ? std::static_pointer_cast<C>(model) : std::dynamic_pointer_cast<C>(model);
  if (!typed || (model && !element)) return false;
  // Filled silently, yet linked: a tree read from XML passes changes up as one built by
  // `push_back` does.
  typed->fill(element);
  return true;
}

/// Only the classes of the slice are instantiated; the others are discarded here.
template <int Slice, int Id, class C>
void addFactsIfInSlice(std::vector<ClassFacts>& classes, std::string_view name) {
  if constexpr (sliceOf(Id) == Slice) classes.push_back(factsOf<C>(Id, name));
}

template <int Slice, int Id, class C>
void addAccessIfInSlice(ModelAccessTable& table) {
  if constexpr (sliceOf(Id) == Slice)
    table[slotOf(Id)] = {&heldModel<C>, &heldModelAddress<C>, &heldModels<C>, &appendModel<C>,
                         &makeEmptyModelVector<C>};
}

}  // namespace slice

template <int Slice>
void ClassSlice<Slice>::addFacts(std::vector<ClassFacts>& classes) {
#define TRANSPORT_CLASS_FACTS(id, Class) slice::addFactsIfInSlice<Slice, id, Class>(classes, #Class);
  TRANSPORT_MODEL_CLASSES(TRANSPORT_CLASS_FACTS)
#undef TRANSPORT_CLASS_FACTS
}

template <int Slice>
void ClassSlice<Slice>::addAccess(ModelAccessTable& table) {
#define TRANSPORT_CLASS_ACCESS(id, Class) slice::addAccessIfInSlice<Slice, id, Class>(table);
  TRANSPORT_MODEL_CLASSES(TRANSPORT_CLASS_ACCESS)
#undef TRANSPORT_CLASS_ACCESS
}

}  // namespace transport::detail
