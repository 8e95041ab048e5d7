#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <typeinfo>

#include "vorn/model/ModelDatabase.h"

namespace vorn {
class BaseModel;
}

namespace transport {

/// The schema registry of the library: every model class in every schema version in which
/// it travels, with its element name, properties and, for requests, its route.
///
/// Version 0 is the cache form; versions 1 to 8 are wire versions. Definitions exist for
/// 0, 1, 2, 3, 5 and 7, and a lookup takes the newest definition not newer than the
/// version asked for (a negative version reads as 0). Every definition is derived, on the
/// first lookup, from the classes' own declarations (`FIELD`, `ClassSchema`) and the class
/// list; afterwards the registry is constant.
///
/// One shared instance per process, registered with the platform under package id 6.
/// Lookups never allocate and may run on any thread; building is race-free.
class TransportModelDatabase : public vorn::ModelDatabase {
public:
  static constexpr int PACKAGE_ID = 6;
  /// Parsers exist for the versions 0 to this.
  static constexpr int HIGHEST_PARSER_VERSION = 8;

  /// The one registry, made and registered on the first call.
  static std::shared_ptr<TransportModelDatabase> getSharedInstance();

  const vorn::ModelDefinition& getModelDefinition(int typeId, int schemaVersion) const override;
  /// A new, initialised model for each of the 92 creatable ids; an empty handle otherwise.
  std::shared_ptr<vorn::BaseModel> createModel(int typeId) const override;
  /// Exact, case-sensitive; 0 for a name that no document root has.
  int getTypeIdForElementName(std::string_view elementName) const override;

  bool isModelType(int typeId) const override;
  bool isEnumeratedType(int typeId) const override;
  bool isPrimitiveType(int typeId) const override;

  /// Every class's type id, ascending.
  std::span<const int> getClassTypeIds() const;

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
