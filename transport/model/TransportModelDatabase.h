#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "transport/Export.h"
#include "vorn/model/ModelDatabase.h"

namespace vorn {
class AbstractProperty;
class BaseModel;
class Parser;
}  // namespace vorn

namespace transport {

struct ClassSchema;

/// The schema registry of the library: every model class in every schema version in which
/// it travels, with its element name, properties and, for requests, its route.
///
/// Version 0 is the cache form; versions 1 to 8 are wire versions. Definitions exist for
/// 0, 1, 2, 3, 5 and 7, and a lookup takes the newest definition not newer than the
/// version asked for (a negative version reads as 0). Every definition is derived, on the
/// first lookup, from the classes' own declarations (`TRANSPORT_FIELD`, `ClassSchema`) and the class
/// list; afterwards the registry is constant.
///
/// One shared instance per process, registered with the platform under package id 6.
/// Lookups never allocate and may run on any thread; building is race-free.
class TRANSPORT_EXPORT TransportModelDatabase : public vorn::ModelDatabase {
public:
  static constexpr int PACKAGE_ID = 6;
  /// Parsers exist for the versions 0 to this.
  static constexpr int HIGHEST_PARSER_VERSION = 8;

  /// The one registry, made and registered on the first call.
  static std::shared_ptr<TransportModelDatabase> getSharedInstance();

  const vorn::ModelDefinition& getModelDefinition(int typeId, int schemaVersion) const override;
  /// A new, initialised model for each of the 92 creatable ids; an empty handle otherwise.
  std::shared_ptr<vorn::BaseModel> createModel(int typeId) const override;
  std::shared_ptr<vorn::BaseModel> createModelIn(int typeId, vorn::ModelArena& arena) const override;
  std::size_t getModelFootprint(int typeId) const override;
  /// Exact, case-sensitive; 0 for a name that no document root has.
  int getTypeIdForElementName(std::string_view elementName) const override;

  bool isModelType(int typeId) const override;
  bool isEnumeratedType(int typeId) const override;
  bool isPrimitiveType(int typeId) const override;

  // Values by type id (see `PropertyValues.h` for their text forms).
  bool appendValueText(const vorn::AbstractProperty& property, int typeId, std::string& out) const override;
  bool appendElementText(const vorn::AbstractProperty& property, int typeId, std::size_t index,
                         std::string& out) const override;
  std::size_t getElementCount(const vorn::AbstractProperty& property, int typeId) const override;
  bool setValueFromText(vorn::AbstractProperty& property, int typeId, std::string_view text) const override;
  bool appendElementFromText(vorn::AbstractProperty& property, int typeId, std::string_view text) const override;
  /// Also for vectors of models.
  bool setEmptyVector(vorn::AbstractProperty& property, int typeId) const override;

  /// The model that a property holds (owned or weakly), found by the property's value
  /// type id; an empty handle when it holds none or is not a property of that class.
  std::shared_ptr<vorn::BaseModel> getModel(const vorn::AbstractProperty& property, int typeId) const override;
  const vorn::BaseModel* findModel(const vorn::AbstractProperty& property, int typeId) const override;
  /// A copy of the elements of a vector property of models of type `typeId` (empty
  /// handles included); nothing when it holds no vector or is of another class.
  std::vector<std::shared_ptr<vorn::BaseModel>> getModels(const vorn::AbstractProperty& property,
                                                          int typeId) const override;
  /// Stores a model into a property of model type `typeId`, or appends it to a vector
  /// property of such models (`vectorElement`), creating the vector silently when there
  /// is none. The store goes through a checked cast: a model of another class is refused
  /// (false) and the property is left untouched; so is a property of another kind.
  bool setModelValue(vorn::AbstractProperty& property, const std::shared_ptr<vorn::BaseModel>& model, int typeId,
                     bool vectorElement) const override;

  /// The function that makes a root parser of `schemaVersion`: versions 1 to 8 have their
  /// own, any other value reads as 0.
  std::function<std::shared_ptr<vorn::Parser>()> getParserCreator(int schemaVersion) const;

  /// Every class's type id, ascending.
  std::span<const int> getClassTypeIds() const;
  /// What the class says of itself besides its properties (its hooks among it); null for
  /// a type id that names no class.
  const ClassSchema* getClassSchema(int typeId) const;

  /// Sizes of the constant schema data, as fixed answers: `mode` 0 a count, 1 the size of
  /// one item, 2 their product (for `void`, the whole schema's bytes). 0 for anything not
  /// listed.
  std::size_t getStaticDataSize(const std::type_info& type, bool indirect, int mode) const;

  TransportModelDatabase(const TransportModelDatabase&) = delete;
  TransportModelDatabase& operator=(const TransportModelDatabase&) = delete;

protected:
  TransportModelDatabase();
};

}  // namespace transport
