#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/text/Text.h"

namespace vorn {

class AbstractProperty;
class BaseModel;
class ModelArena;
class PropertyOwner;

/// The constant records through which a library describes its model classes to the
/// platform's generic XML writer, reader and validator. A library's registry owns them
/// for the life of the process; every view and span here points into that storage.

/// Where a value travels, as property definitions give it.
namespace Placement {
inline constexpr std::int32_t ATTRIBUTE = 1;
inline constexpr std::int32_t TEXT = 2;
inline constexpr std::int32_t ELEMENT_NAME = 3;
inline constexpr std::int32_t MODEL_ELEMENTS = 4;
inline constexpr std::int32_t ELEMENT = 7;
inline constexpr std::int32_t SINGLE_MODEL_ELEMENT = 8;
inline constexpr std::int32_t HTTP_HEADER = 9;
inline constexpr std::int32_t QUERY_PARAMETER = 10;
inline constexpr std::int32_t PATH_PLACEHOLDER = 11;
inline constexpr std::int32_t REQUEST_BODY = 12;
}  // namespace Placement

/// The value type id of texts, the one kind of value that reading never trims.
inline constexpr std::int32_t TEXT_TYPE_ID = -11;

/// A further name of a property or a document root, with the type found under it.
struct VORN_EXPORT Alias {
  std::string_view name;
  std::int32_t typeId = 0;
};

/// An HTTP route: the verb code (0 GET, 1 POST, 2 PUT, 3 DELETE), the path below the
/// server's base address (":name" marks a placeholder) and the response's type id.
struct VORN_EXPORT ServiceRoute {
  std::int32_t verb = 0;
  std::string_view path;
  std::int32_t responseTypeId = 0;
};

/// Trait bits of a property definition.
namespace PropertyTrait {
inline constexpr std::uint32_t VECTOR = 0x001;
inline constexpr std::uint32_t WEAK_REFERENCE = 0x004;
inline constexpr std::uint32_t PRIMITIVE = 0x010;
inline constexpr std::uint32_t ENUMERATION = 0x020;
inline constexpr std::uint32_t MODEL = 0x040;
inline constexpr std::uint32_t VECTOR_VALUE = 0x080;
inline constexpr std::uint32_t WRITTEN = 0x100;
inline constexpr std::uint32_t SCALAR_VALUE = 0x400;
inline constexpr std::uint32_t OWNED_VALUE = 0x800;
}  // namespace PropertyTrait

struct PropertyDefinition;

/// What a name found in a document stands for, for the reader: one entry of a
/// definition's sorted name tables.
struct VORN_EXPORT NameEntry {
  enum Role : std::int32_t {
    ATTRIBUTE,   // an attribute holding a value or a weak reference's key
    VALUE,       // a child element holding one value
    CONTAINER,   // a child element enclosing a vector's items
    MODEL,       // a child element holding one model
    VALUE_ITEM,  // one value of a vector
    MODEL_ITEM,  // one model of a vector
  };
  std::string_view name;
  Role role = ATTRIBUTE;
  const PropertyDefinition* property = nullptr;
  /// The class to make for a model found under this name.
  std::int32_t typeId = 0;
};

/// The entry called `name` in a table sorted by name, or null.
VORN_EXPORT const NameEntry* findName(std::span<const NameEntry> table, std::string_view name);

/// One property as one schema version of one class knows it.
struct VORN_EXPORT PropertyDefinition {
  std::string_view name;
  std::int32_t index = 0;
  std::int32_t typeId = 0;
  std::uint32_t traits = 0;
  std::int32_t placement = 0;
  /// `REFERENCE` on weak references and on the keys they are resolved by, else 0.
  static constexpr std::int32_t REFERENCE = 2;
  std::int32_t referenceKind = 0;
  bool required = false;
  /// The first is the name written; without one, `name` is.
  std::span<const Alias> aliases;
  /// The element enclosing a vector's items; empty when they stand alone.
  std::string_view containerName;
  /// For a vector with a container: the names its items are read under.
  std::span<const NameEntry> itemNames;

  bool isVector() const { return (traits & PropertyTrait::VECTOR) != 0; }
  bool isWritten() const { return (traits & PropertyTrait::WRITTEN) != 0; }
  bool isWeakReference() const { return (traits & PropertyTrait::WEAK_REFERENCE) != 0; }
  /// The key by which weak references to the model are resolved (its `uuid`).
  bool isKey() const { return referenceKind == REFERENCE && !isWeakReference(); }
  std::string_view writtenName() const { return aliases.empty() ? name : aliases.front().name; }
};

/// The member of `model` that `definition` describes; null when the model has no
/// property at its index.
VORN_EXPORT AbstractProperty* propertyOf(PropertyOwner& model, const PropertyDefinition& definition);
VORN_EXPORT const AbstractProperty* propertyOf(const PropertyOwner& model, const PropertyDefinition& definition);

/// Model flag bits.
namespace ModelFlag {
inline constexpr std::uint32_t DOCUMENT_ROOT = 0x1;
inline constexpr std::uint32_t HAS_ELEMENT_NAME_PROPERTY = 0x2;
inline constexpr std::uint32_t ROOT_MARK = 0x4;
}  // namespace ModelFlag

/// One class in one schema version. The empty definition has type id 0 and nothing else.
struct VORN_EXPORT ModelDefinition {
  std::string_view className;
  std::int32_t typeId = 0;
  std::int32_t schemaVersion = 0;
  std::uint32_t modelFlags = 0;
  /// In index order, which is the order of writing.
  std::span<const PropertyDefinition* const> properties;
  std::span<const Alias> rootAliases;
  const ServiceRoute* route = nullptr;
  std::string_view elementName;
  /// The ids the class answers to: its bases from the nearest outward, then its own.
  std::span<const std::int32_t> typeIdChain;
  /// What the reader finds in an element of this class, sorted by name.
  std::span<const NameEntry> attributeNames;
  std::span<const NameEntry> childNames;

  /// Whether the class is `typeId` or derives from it.
  bool isA(std::int32_t typeId) const;
};

/// A library's schema registry, as the platform's generic model services see it.
///
/// Each library registers one, under its package id, before its first model exists.
/// Lookups are constant and may run on any thread; registration is thread-safe.
class VORN_EXPORT ModelDatabase {
public:
  virtual ~ModelDatabase() = default;

  int getPackageId() const { return packageId_; }

  /// The definition serving `typeId` at `schemaVersion`; never null (the empty one).
  virtual const ModelDefinition& getModelDefinition(int typeId, int schemaVersion) const = 0;
  /// A new, initialised model of that class, or an empty handle.
  virtual std::shared_ptr<BaseModel> createModel(int typeId) const = 0;
  /// The same, made in `arena` (the reader's, for the models of one document) where the
  /// library can; by default as `createModel`.
  virtual std::shared_ptr<BaseModel> createModelIn(int typeId, ModelArena&) const { return createModel(typeId); }
  /// The bytes that a new model of that class holds, its properties included; what a
  /// reader charges against its parse's budget for each model it makes. 0 for an id that
  /// names no class.
  virtual std::size_t getModelFootprint(int typeId) const = 0;
  /// The class that a document root of that name starts, or 0.
  virtual int getTypeIdForElementName(std::string_view elementName) const = 0;

  virtual bool isModelType(int typeId) const = 0;
  virtual bool isEnumeratedType(int typeId) const = 0;
  virtual bool isPrimitiveType(int typeId) const = 0;

  // The hooks through which every single value crosses between a property and text. Each
  // is called with the property's own value type id (of one element, for a vector), finds
  // the property's concrete class by a checked cast, and answers false, touching nothing,
  // when the id, the class or the index does not fit.

  /// Appends the text of a scalar value; false also for an unset text.
  virtual bool appendValueText(const AbstractProperty& property, int typeId, std::string& out) const = 0;
  /// Appends the text of element `index` of a vector of values.
  virtual bool appendElementText(const AbstractProperty& property, int typeId, std::size_t index,
                                 std::string& out) const = 0;
  /// How many elements a vector property holds; 0 when it holds no vector.
  virtual std::size_t getElementCount(const AbstractProperty& property, int typeId) const = 0;
  /// Stores the value that `text` holds; the caller has trimmed what is not a text.
  virtual bool setValueFromText(AbstractProperty& property, int typeId, std::string_view text) const = 0;
  /// Appends the value that `text` holds to a vector property, creating its vector.
  virtual bool appendElementFromText(AbstractProperty& property, int typeId, std::string_view text) const = 0;
  /// Gives a vector property an empty vector when it holds none.
  virtual bool setEmptyVector(AbstractProperty& property, int typeId) const = 0;

  /// The model a property holds, owned or weakly referenced.
  virtual std::shared_ptr<BaseModel> getModel(const AbstractProperty& property, int typeId) const = 0;
  /// The same model by address, without taking a share of it: for a walk that reads
  /// through many models and changes nothing. The address is valid while something holds
  /// the model (the property itself, when it owns it) and the thread does nothing else.
  virtual const BaseModel* findModel(const AbstractProperty& property, int typeId) const {
    return getModel(property, typeId).get();
  }
  /// A copy of the models a vector property holds.
  virtual std::vector<std::shared_ptr<BaseModel>> getModels(const AbstractProperty& property, int typeId) const = 0;
  /// Stores a model into a property, or appends it to a vector property, through a
  /// checked cast: a model of another class is refused.
  virtual bool setModelValue(AbstractProperty& property, const std::shared_ptr<BaseModel>& model, int typeId,
                             bool vectorElement) const = 0;

  /// The text of a value as headers, query parameters and paths carry it; an empty handle
  /// for a property without one.
  Text getPropertyAsString(const AbstractProperty& property, int typeId, bool vectorElement = false,
                           std::size_t index = 0) const;

  /// Keeps `database` for its package id, replacing an earlier one.
  static void registerModelDatabase(std::shared_ptr<ModelDatabase> database);
  /// The registry of a package, or an empty handle.
  static std::shared_ptr<ModelDatabase> getModelDatabase(int packageId);
  /// The registered registry that describes class `typeId` in `schemaVersion`, or an
  /// empty handle.
  static std::shared_ptr<ModelDatabase> findModelDatabase(int typeId, int schemaVersion);

protected:
  explicit ModelDatabase(int packageId) : packageId_(packageId) {}

private:
  int packageId_;
};

}  // namespace vorn
