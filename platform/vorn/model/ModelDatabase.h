#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vorn {

class BaseModel;

/// The constant records through which a library describes its model classes to the
/// platform's generic XML writer, reader and validator. A library's registry owns them
/// for the life of the process; every view and span here points into that storage.

/// A further name of a property or a document root, with the type found under it.
struct Alias {
  std::string_view name;
  std::int32_t typeId = 0;
};

/// An HTTP route: the verb code (0 GET, 1 POST, 2 PUT, 3 DELETE), the path below the
/// server's base address (":name" marks a placeholder) and the response's type id.
struct ServiceRoute {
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

/// One property as one schema version of one class knows it.
struct PropertyDefinition {
  std::string_view name;
  std::int32_t index = 0;
  std::int32_t typeId = 0;
  std::uint32_t traits = 0;
  std::int32_t placement = 0;
  /// 2 on weak references and on the keys they are resolved by, else 0.
  std::int32_t referenceKind = 0;
  bool required = false;
  /// The first is the name written; without one, `name` is.
  std::span<const Alias> aliases;
  /// The element enclosing a vector's items; empty when they stand alone.
  std::string_view containerName;

  bool isVector() const { return (traits & PropertyTrait::VECTOR) != 0; }
  bool isWritten() const { return (traits & PropertyTrait::WRITTEN) != 0; }
  bool isWeakReference() const { return (traits & PropertyTrait::WEAK_REFERENCE) != 0; }
  std::string_view writtenName() const { return aliases.empty() ? name : aliases.front().name; }
};

/// Model flag bits.
namespace ModelFlag {
inline constexpr std::uint32_t DOCUMENT_ROOT = 0x1;
inline constexpr std::uint32_t HAS_ELEMENT_NAME_PROPERTY = 0x2;
inline constexpr std::uint32_t ROOT_MARK = 0x4;
}  // namespace ModelFlag

/// One class in one schema version. The empty definition has type id 0 and nothing else.
struct ModelDefinition {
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
};

/// A library's schema registry, as the platform's generic model services see it.
///
/// Each library registers one, under its package id, before its first model exists.
/// Lookups are constant and may run on any thread; registration is thread-safe.
class ModelDatabase {
public:
  virtual ~ModelDatabase() = default;

  int getPackageId() const { return packageId_; }

  /// The definition serving `typeId` at `schemaVersion`; never null (the empty one).
  virtual const ModelDefinition& getModelDefinition(int typeId, int schemaVersion) const = 0;
  /// A new, initialised model of that class, or an empty handle.
  virtual std::shared_ptr<BaseModel> createModel(int typeId) const = 0;
  /// The class that a document root of that name starts, or 0.
  virtual int getTypeIdForElementName(std::string_view elementName) const = 0;

  virtual bool isModelType(int typeId) const = 0;
  virtual bool isEnumeratedType(int typeId) const = 0;
  virtual bool isPrimitiveType(int typeId) const = 0;

  /// Keeps `database` for its package id, replacing an earlier one.
  static void registerModelDatabase(std::shared_ptr<ModelDatabase> database);
  /// The registry of a package, or an empty handle.
  static std::shared_ptr<ModelDatabase> getModelDatabase(int packageId);

protected:
  explicit ModelDatabase(int packageId) : packageId_(packageId) {}

private:
  int packageId_;
};

}  // namespace vorn
