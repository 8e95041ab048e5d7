#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "transport/model/ClassList.h"
#include "transport/model/Schema.h"

namespace vorn {
class AbstractProperty;
class BaseModel;
}  // namespace vorn

namespace transport::detail {

/// The registry's per-class tables, made by instantiating a few templates for every class
/// of the list. The classes are dealt out to `CLASS_SLICES` slices, each instantiated in a
/// file of its own, so that no one file compiles them all; the build makes those files from
/// ClassSlice.cpp.in, as many as `CLASS_SLICES` says. Internal to the registry.

inline constexpr int CLASS_SLOTS = LAST_CLASS_TYPE_ID - FIRST_CLASS_TYPE_ID + 1;
inline constexpr int CLASS_SLICES = 6;

constexpr int slotOf(int typeId) { return typeId - FIRST_CLASS_TYPE_ID; }
constexpr bool isClassSlot(int typeId) { return typeId >= FIRST_CLASS_TYPE_ID && typeId <= LAST_CLASS_TYPE_ID; }
constexpr int sliceOf(int typeId) { return slotOf(typeId) % CLASS_SLICES; }

/// One recorded field of a prototype.
struct RecordedField {
  const FieldSchema* schema;
  FieldType type;
};

/// What a class is, apart from its fields.
struct ClassFacts {
  int typeId;
  std::string_view name;
  const ClassSchema* schema;
  int parentTypeId;  // 0 for the root of the hierarchy
  bool root;
  std::shared_ptr<vorn::BaseModel> (*factory)();
  std::shared_ptr<vorn::BaseModel> (*arenaFactory)(vorn::ModelArena&);  // the same, in a reader's arena
  std::size_t footprint;  // what one shared model of the class costs, for answer budgets
  std::vector<RecordedField> fields;
};

/// Typed access to the properties that hold models of one class.
struct ModelAccess {
  std::shared_ptr<vorn::BaseModel> (*get)(const vorn::AbstractProperty&);
  const vorn::BaseModel* (*find)(const vorn::AbstractProperty&);  // `get` without a share
  std::vector<std::shared_ptr<vorn::BaseModel>> (*elements)(const vorn::AbstractProperty&);
  bool (*append)(vorn::AbstractProperty&, const std::shared_ptr<vorn::BaseModel>&);
  bool (*makeEmpty)(vorn::AbstractProperty&);
};

using ModelAccessTable = std::array<ModelAccess, CLASS_SLOTS>;

/// Makes `recorder` receive the fields that this thread constructs (none for null).
void setFieldRecorder(FieldRecorder* recorder);

/// The classes of one slice.
template <int Slice>
struct ClassSlice {
  /// Appends the facts of each class, building one prototype of each; the caller has
  /// switched `recordingFields` on.
  static void addFacts(std::vector<ClassFacts>& classes);
  /// Fills the access entries of each class.
  static void addAccess(ModelAccessTable& table);
};

// One for each slice: the build instantiates each in a file of its own.
static_assert(CLASS_SLICES == 6, "declare one extern instance for each slice");
extern template struct ClassSlice<0>;
extern template struct ClassSlice<1>;
extern template struct ClassSlice<2>;
extern template struct ClassSlice<3>;
extern template struct ClassSlice<4>;
extern template struct ClassSlice<5>;

}  // namespace transport::detail
