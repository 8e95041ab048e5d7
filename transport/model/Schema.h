#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "transport/Export.h"
#include "transport/model/ClassList.h"
#include "transport/model/Enumeration.h"
#include "transport/model/PropertyInstances.h"
#include "transport/templates/TransportWeakProperty.h"
#include "vorn/model/ModelDatabase.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/VectorProperty.h"

namespace vorn {
class XmlWriter;
}

/// How a model class describes itself to the schema registry, once.
///
/// A class states its element name, schema versions and route in one `ClassSchema`, and
/// each property in one `TRANSPORT_FIELD` line whose `FieldSchema` gives its XML form per version:
///
///   TRANSPORT_FIELD(TextProperty, userId, .wire(1, ELEMENT).alias("userid").required().from(2).optional());
///
/// Declaration order is the property's index; its value type id and traits follow from
/// the member's C++ type. A description runs in steps: the cache form (version 0), then
/// the wire form from the version named in `wire`, then at most one change from the
/// version named in `from`. A version of the class takes the newest step not newer than
/// itself; a wire version older than the first wire step does not know the property.
/// The registry (`TransportModelDatabase`) turns these into the definitions of every
/// version on its first lookup.

namespace transport {

/// Where a value travels. The numbers are those of the definitions.
/// Unscoped, so that field declarations read `.wire(1, ELEMENT)`.
enum Placement : std::int32_t {
  DEFAULT_PLACEMENT = 0,  // the cache form's rule: models as child elements, values as attributes
  ATTRIBUTE = vorn::Placement::ATTRIBUTE,
  TEXT = vorn::Placement::TEXT,
  ELEMENT_NAME = vorn::Placement::ELEMENT_NAME,
  MODEL_ELEMENTS = vorn::Placement::MODEL_ELEMENTS,
  ELEMENT = vorn::Placement::ELEMENT,
  SINGLE_MODEL_ELEMENT = vorn::Placement::SINGLE_MODEL_ELEMENT,
  HTTP_HEADER = vorn::Placement::HTTP_HEADER,
  QUERY_PARAMETER = vorn::Placement::QUERY_PARAMETER,
  PATH_PLACEHOLDER = vorn::Placement::PATH_PLACEHOLDER,
  REQUEST_BODY = vorn::Placement::REQUEST_BODY,
};

/// The value type ids of properties that hold no model or enumeration.
namespace PrimitiveTypeId {
inline constexpr int BOOL = -1;
inline constexpr int DOUBLE = -2;
inline constexpr int FLOAT = -3;
inline constexpr int INT = -4;
inline constexpr int UNSIGNED = -7;
inline constexpr int EXTENDED_DOUBLE = -8;
inline constexpr int DATE_TIME = -9;
inline constexpr int TEXT = vorn::TEXT_TYPE_ID;
inline constexpr int UNSIGNED_INT = -12;
}  // namespace PrimitiveTypeId

/// A further name of a property (or of a document root). `typeId` 0 means the property's
/// own type; otherwise the class to create for an item found under this name, or the
/// text form (`PrimitiveTypeId::TEXT`) of enumeration items.
struct TRANSPORT_EXPORT AliasSchema {
  std::string_view name;
  int typeId = 0;
};

/// One step of a property's description.
struct TRANSPORT_EXPORT FieldStep {
  int from = 0;
  Placement placement = DEFAULT_PLACEMENT;
  bool written = true;
  bool required = false;
  std::array<AliasSchema, 2> aliases{};
  int aliasCount = 0;
};

/// The whole XML description of one property, built by chaining from `FieldSchema{name}`.
/// Each call acts on the latest step.
struct TRANSPORT_EXPORT FieldSchema {
  static constexpr int MAX_STEPS = 3;

  std::string_view name;
  std::string_view container;  // the element that encloses a vector's items
  bool isKey = false;          // the `uuid` by which weak references find their model
  std::array<FieldStep, MAX_STEPS> steps{};
  int stepCount = 1;

  constexpr explicit FieldSchema(std::string_view propertyName) : name(propertyName) {}

  /// The cache form's placement, where the rule does not give it.
  constexpr FieldSchema cache(Placement placement) const {
    FieldSchema next = *this;
    next.steps[0].placement = placement;
    return next;
  }
  /// The wire form from version `version` on; it keeps the cache form's names.
  constexpr FieldSchema wire(int version, Placement placement) const {
    FieldSchema next = *this;
    FieldStep step;
    step.from = version;
    step.placement = placement;
    step.aliases = steps[0].aliases;
    step.aliasCount = steps[0].aliasCount;
    next.steps[next.stepCount++] = step;
    return next;
  }
  /// A change of the wire form from version `version` on; it starts as the form before.
  constexpr FieldSchema from(int version) const {
    FieldSchema next = *this;
    FieldStep step = steps[stepCount - 1];
    step.from = version;
    next.steps[next.stepCount++] = step;
    return next;
  }
  constexpr FieldSchema alias(std::string_view aliasName, int typeId = 0) const {
    FieldSchema next = *this;
    FieldStep& step = next.steps[stepCount - 1];
    step.aliases[step.aliasCount++] = {aliasName, typeId};
    return next;
  }
  constexpr FieldSchema ownName() const {
    FieldSchema next = *this;
    next.steps[stepCount - 1].aliasCount = 0;
    return next;
  }
  constexpr FieldSchema in(std::string_view containerName) const {
    FieldSchema next = *this;
    next.container = containerName;
    return next;
  }
  constexpr FieldSchema required() const { return withRequired(true); }
  constexpr FieldSchema optional() const { return withRequired(false); }
  /// Never put into XML in this step (weak references, secrets, request bookkeeping).
  constexpr FieldSchema unwritten() const {
    FieldSchema next = *this;
    next.steps[stepCount - 1].written = false;
    return next;
  }
  constexpr FieldSchema key() const {
    FieldSchema next = *this;
    next.isKey = true;
    return next;
  }

private:
  constexpr FieldSchema withRequired(bool required) const {
    FieldSchema next = *this;
    next.steps[stepCount - 1].required = required;
    return next;
  }
};

/// HTTP verbs, by the codes the network layer takes.
enum class Verb : std::int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3 };

/// Where a route's path starts: every server path sits below the transport path, most
/// of them below its services path; one route is a placeholder for a whole address.
enum class RouteBase : std::int32_t { None, Services, Transport, Whole, Empty };

/// A request's route, the same in all its wire versions.
struct TRANSPORT_EXPORT RouteSchema {
  RouteBase base = RouteBase::None;
  Verb verb = Verb::GET;
  std::string_view path;
  int responseTypeId = 0;
};

template <class Response>
constexpr RouteSchema service(Verb verb, std::string_view path) {
  return {RouteBase::Services, verb, path, typeIdOf<Response>};
}
template <class Response>
constexpr RouteSchema transportRoute(Verb verb, std::string_view path) {
  return {RouteBase::Transport, verb, path, typeIdOf<Response>};
}
template <class Response>
constexpr RouteSchema wholeAddress(Verb verb, std::string_view placeholder) {
  return {RouteBase::Whole, verb, placeholder, typeIdOf<Response>};
}
/// A route of its own that leads nowhere: no verb, no path, no response.
inline constexpr RouteSchema emptyRoute{RouteBase::Empty, Verb::GET, {}, 0};

/// The schema versions in which a class has a definition.
class TRANSPORT_EXPORT VersionSet {
public:
  static constexpr int HIGHEST = 7;
  constexpr VersionSet(std::initializer_list<int> versions) {
    for (int version : versions) bits_ |= 1u << version;
  }
  constexpr bool contains(int version) const { return version >= 0 && version <= HIGHEST && (bits_ >> version) & 1u; }

private:
  std::uint32_t bits_ = 0;
};

/// What a class says of itself besides its properties.
struct TRANSPORT_EXPORT ClassSchema {
  VersionSet versions{0};
  std::string_view element;
  /// Further names under which a document root of this class is known.
  std::array<std::string_view, 5> rootAliases{};
  /// Whether a document may have this class at its root; subclasses inherit it.
  bool root = false;
  /// Whether the registry's factory makes this class.
  bool creatable = true;
  RouteSchema route{};

  // The hooks of a class whose XML form is not the one its fields give. The writer and
  // the reader ask the registry for them and name no class of their own.

  /// Writes the whole element of a model of the class, in place of its fields.
  void (*writeElement)(vorn::XmlWriter& writer, const vorn::BaseModel& model) = nullptr;
  /// The text of the element in which a property holding a model of the class writes it,
  /// in place of the model's own element.
  std::string (*contentText)(const vorn::BaseModel& model) = nullptr;
  /// Whether a document may make a model of the class; one that names only local things
  /// (a file to upload) must come from local code.
  bool readable = true;
};

/// What a member's C++ type says of its value.
struct TRANSPORT_EXPORT FieldType {
  int typeId = 0;
  bool vector = false;
  bool weak = false;
  bool model = false;
  bool enumeration = false;
  bool text = false;
};

/// A date and time, held as seconds since 1970 UTC in a double.
class TRANSPORT_EXPORT DateTimeProperty : public vorn::Property<double> {
public:
  using vorn::Property<double>::Property;
  using vorn::Property<double>::operator=;
};

using BoolProperty = vorn::Property<bool>;
using IntProperty = vorn::Property<int>;
using UnsignedProperty = vorn::Property<unsigned>;
using FloatProperty = vorn::Property<float>;
using DoubleProperty = vorn::Property<double>;
using TextProperty = vorn::Property<vorn::Text>;
template <class E>
using EnumProperty = vorn::Property<E>;
template <class M>
using ModelProperty = vorn::Property<std::shared_ptr<M>>;
template <class M>
using ModelVectorProperty = vorn::VectorProperty<std::shared_ptr<M>>;
using TextVectorProperty = vorn::VectorProperty<vorn::Text>;
template <class E>
using EnumVectorProperty = vorn::VectorProperty<E>;
template <class M>
using WeakModelProperty = TransportWeakProperty<M>;

namespace detail {

/// The type id and kind of one value (or vector element) of type T.
template <class T>
constexpr FieldType valueType() {
  FieldType type;
  if constexpr (std::is_same_v<T, bool>) {
    type.typeId = PrimitiveTypeId::BOOL;
  } else if constexpr (std::is_same_v<T, double>) {
    type.typeId = PrimitiveTypeId::DOUBLE;
  } else if constexpr (std::is_same_v<T, float>) {
    type.typeId = PrimitiveTypeId::FLOAT;
  } else if constexpr (std::is_same_v<T, int>) {
    type.typeId = PrimitiveTypeId::INT;
  } else if constexpr (std::is_same_v<T, unsigned>) {
    type.typeId = PrimitiveTypeId::UNSIGNED_INT;
  } else if constexpr (std::is_same_v<T, vorn::Text>) {
    type.typeId = PrimitiveTypeId::TEXT;
    type.text = true;
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(enumerationTypeId<T> != 0, "an enumeration property needs the enumeration's table");
    type.typeId = enumerationTypeId<T>;
    type.enumeration = true;
  } else if constexpr (vorn::detail::isHandle<T>) {
    using Model = typename vorn::detail::HandleTraits<T>::Pointee;
    static_assert(typeIdOf<Model> != 0, "a model property needs a class of the list");
    type.typeId = typeIdOf<Model>;
    type.model = true;
  } else {
    static_assert(sizeof(T) == 0, "no schema type for this value");
  }
  return type;
}

/// A value property, or a class derived from one that keeps its value type.
template <class P>
struct TRANSPORT_EXPORT FieldTypeOf {
  static constexpr FieldType value = valueType<typename P::value_type>();
};
template <>
struct FieldTypeOf<DateTimeProperty> {
  static constexpr FieldType value{PrimitiveTypeId::DATE_TIME};
};
template <class E>
struct FieldTypeOf<vorn::VectorProperty<E>> {
  static constexpr FieldType value = [] {
    FieldType type = valueType<E>();
    type.vector = true;
    return type;
  }();
};
template <class M>
struct FieldTypeOf<TransportWeakProperty<M>> {
  static constexpr FieldType value{typeIdOf<M>, false, true, true};
};

/// Receives the fields of the one prototype per class that the registry builds.
class TRANSPORT_EXPORT FieldRecorder {
public:
  virtual ~FieldRecorder() = default;
  virtual void record(const FieldSchema& schema, const FieldType& type) = 0;
};

/// Set while some thread builds the definitions, so that ordinary constructions pay one
/// relaxed load and no thread-local lookup.
extern TRANSPORT_EXPORT std::atomic<bool> recordingFields;
TRANSPORT_EXPORT FieldRecorder* currentFieldRecorder();

}  // namespace detail

/// Reports a field being constructed to the recorder of this thread, if any, and passes
/// the owner on to the property's constructor.
template <class P>
vorn::BaseModel* recordField(vorn::BaseModel* owner, const FieldSchema& schema) {
  if (detail::recordingFields.load(std::memory_order_relaxed)) [[unlikely]] {
    if (detail::FieldRecorder* recorder = detail::currentFieldRecorder())
      recorder->record(schema, detail::FieldTypeOf<P>::value);
  }
  return owner;
}

}  // namespace transport

/// Declares one property: its schema description and its member, in declaration order.
#define TRANSPORT_FIELD(Type, name, ...)                                                                \
  static constexpr ::transport::FieldSchema name##Schema = ::transport::FieldSchema{#name} __VA_ARGS__; \
  Type name { ::transport::recordField<Type>(this, name##Schema) }

/// The same, for a property whose initial value differs from its type's default; the
/// value counts as given.
#define TRANSPORT_FIELD_INIT(Type, name, initial, ...)                                                  \
  static constexpr ::transport::FieldSchema name##Schema = ::transport::FieldSchema{#name} __VA_ARGS__; \
  Type name { ::transport::recordField<Type>(this, name##Schema), initial }
