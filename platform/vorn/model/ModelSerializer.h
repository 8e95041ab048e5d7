#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/model/ModelDatabase.h"
#include "vorn/xml/Serializer.h"
#include "vorn/xml/XmlWriter.h"

namespace vorn {

class AbstractProperty;

/// Writes a model as XML by its definitions in one schema version of a `ModelDatabase`.
///
/// Each written property goes where its placement says, in index order: attributes
/// first (an embedded model's among them), then the element's text and child elements.
/// - An attribute or child element holds a value as the database renders it; numbers,
///   flags and enumerations are always written, an unset text, model or vector is left
///   out, an empty text stays an empty text.
/// - A weak reference is an attribute holding its target's key.
/// - A single model is an element named by the property's first alias, else its name.
/// - A vector's items stand inside its container element when it has one (so an empty
///   vector is an empty container); a model item is named by the first alias made for its
///   class, else by its class's element name; a value item by the first alias, else by
///   the property's name.
/// - An embedded model's values stand directly in the element that embeds it.
/// - A property that receives the element's name is read only: it is not written.
/// The root element is named by the embedded model it holds (the first alias of the
/// first aliased embedded property that holds one), else by the class's first root
/// alias, else by its element name. Escaping and the declaration are `XmlWriter`'s.
/// A weak reference whose name found nothing when it was read is written with that name.
///
/// A tree that nests models deeper than `MAX_DEPTH`, or whose elements (containers and
/// value children included) would nest deeper than a reader takes (`XML_MAX_DEPTH`; a
/// model that holds itself nests for ever), is not written: `serialize` answers an
/// empty string, or sets the stream's failbit after what it wrote, and `lastWriteFailed`
/// says so.
///
/// One thread at a time.
class VORN_EXPORT ModelSerializer : public Serializer {
public:
  /// The document of `model` at `schemaVersion`; an empty string for an empty handle.
  std::string serialize(const std::shared_ptr<BaseModel>& model, int schemaVersion);
  void serialize(std::ostream& out, const std::shared_ptr<BaseModel>& model, int schemaVersion);

  /// The deepest nesting of model elements written.
  static constexpr int MAX_DEPTH = 512;
  /// Whether the last `serialize` refused a tree nested too deep.
  bool lastWriteFailed() const { return tooDeep_; }

protected:
  enum class Pass { ATTRIBUTES, CONTENT };
  // The element of a model and one value child inside it.
  static constexpr std::size_t ELEMENTS_PER_MODEL = 2;

  explicit ModelSerializer(std::shared_ptr<const ModelDatabase> database) : database_(std::move(database)) {}

  /// Writes `model` as one element called `name`.
  virtual void serializeModel(XmlWriter& writer, const BaseModel& model, std::string_view name, int schemaVersion);
  /// Writes what one property of `owner` puts into the pass.
  virtual void serializeProperty(XmlWriter& writer, const BaseModel& owner, const AbstractProperty& property,
                                 const PropertyDefinition& definition, Pass pass, int schemaVersion);
  /// Every written property of `model`, in index order, for one pass.
  void serializeProperties(XmlWriter& writer, const BaseModel& model, Pass pass, int schemaVersion);

  const ModelDatabase& getDatabase() const { return *database_; }
  static int typeIdOf(const BaseModel& model);

private:
  void writeRoot(XmlWriter& writer, const BaseModel& model, int schemaVersion);
  void writeVector(XmlWriter& writer, const AbstractProperty& property, const PropertyDefinition& definition,
                   int schemaVersion);
  void writeWeakReference(XmlWriter& writer, const AbstractProperty& property, const PropertyDefinition& definition);

  std::shared_ptr<const ModelDatabase> database_;
  std::string value_;  // one value's text at a time
  int depth_ = 0;      // model elements open
  bool tooDeep_ = false;
};

}  // namespace vorn
