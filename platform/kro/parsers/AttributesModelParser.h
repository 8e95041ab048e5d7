#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kro/Export.h"
#include "kro/attributes/Attributes.h"
#include "kro/parsers/ModelParser.h"

namespace kro {

/// The parsers of the attribute elements of a template (`NodeFillAttrs`, `LinkAttrs`,
/// `NodeTitleAttrs`, `NodeColorModel` and the like). Each fills an existing attribute
/// object in place, one explicit value per attribute; a value that does not read is
/// ignored with a warning, and an attribute the object does not have is not taken.
///
/// Values: a colour is "#AARRGGBB" or "#RRGGBB" (alpha FF); a transparency a number from 0
/// to 1; thickness and line style unsigned numbers; font style and weight 0 or 1; a font
/// size a number with an optional unit ("11pt", "14px", "1.2em"; points without one); a
/// font name any text.
class KRO_EXPORT AttributesModelParser : public ModelParser {
public:
  /// Makes `object` take its style element from the style element called `name`; answers
  /// whether the object's style knows the name.
  static bool setUserStyleName(const std::shared_ptr<AttributesModel>& object, std::string_view name);
  /// The parser for an element that fills `object`, by the object's class; empty for an
  /// object of no class below.
  static std::shared_ptr<vorn::Parser> createFor(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                 std::shared_ptr<GraphParserResults> results,
                                                 const std::shared_ptr<AttributesModel>& object);

  void startElement(std::string_view name, const vorn::XmlAttributes& attributes) override;

protected:
  using ModelParser::ModelParser;

  /// Reads `value` with `read` into `property`; warns and leaves the property alone when
  /// it does not read. Always true: the attribute is known.
  template <class T, class Read>
  bool readInto(StyleAttributeProperty<T>& property, std::string_view attribute, std::string_view value, Read&& read) {
    std::optional<T> parsed = read(value);
    if (!parsed) {
      warnUnreadable(attribute, value);
      return true;
    }
    property = *parsed;
    return true;
  }

  /// Reads as `readInto` does, and then takes the value only when `inRange` accepts it;
  /// else warns that it lies outside `range` and leaves the default. Always true.
  template <class T, class Read, class InRange>
  bool readInRange(StyleAttributeProperty<T>& property, std::string_view attribute, std::string_view value, Read&& read,
                   InRange&& inRange, std::string_view range) {
    std::optional<T> parsed = read(value);
    if (!parsed) {
      warnUnreadable(attribute, value);
      return true;
    }
    if (!inRange(*parsed)) {
      warnOutOfRange(attribute, value, range);
      return true;
    }
    property = *parsed;
    return true;
  }

  static std::optional<unsigned> readColor(std::string_view value);
  static std::optional<float> readTransparency(std::string_view value);
  static std::optional<unsigned> readUnsigned(std::string_view value);

private:
  void warnUnreadable(std::string_view attribute, std::string_view value) const;
  void warnOutOfRange(std::string_view attribute, std::string_view value, std::string_view range) const;

  std::string element_;
};

/// Makes the parser for one kind of attribute object A, on an existing object.
template <class Self, class A>
class KRO_EXPORT AttributesParserOf : public AttributesModelParser {
public:
  static std::shared_ptr<vorn::Parser> create(std::weak_ptr<vorn::ParserContextManager> contexts,
                                              std::shared_ptr<GraphParserResults> results, std::shared_ptr<A> object) {
    if (!object) return nullptr;
    return std::make_shared<Self>(std::move(contexts), std::move(results), std::move(object));
  }

  AttributesParserOf(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
                     std::shared_ptr<A> object)
      : AttributesModelParser(std::move(contexts), std::move(results), object), object_(std::move(object)) {}

protected:
  A& object() { return *object_; }

private:
  std::shared_ptr<A> object_;
};

/// `color`, `transparency`.
class KRO_EXPORT FillAttributesParser final : public AttributesParserOf<FillAttributesParser, FillAttributes> {
public:
  using AttributesParserOf::AttributesParserOf;
  bool setAttribute(std::string_view name, std::string_view value) override;
};

/// `color`, `thickness`, `lineStyle`, `transparency`.
class KRO_EXPORT LineAttributesParser final : public AttributesParserOf<LineAttributesParser, LineAttributes> {
public:
  using AttributesParserOf::AttributesParserOf;
  bool setAttribute(std::string_view name, std::string_view value) override;
};

/// `color`, `fontName`, `fontSize`, `fontStyle`, `fontWeight`.
class KRO_EXPORT TextAttributesParser final : public AttributesParserOf<TextAttributesParser, TextAttributes> {
public:
  using AttributesParserOf::AttributesParserOf;
  bool setAttribute(std::string_view name, std::string_view value) override;
};

/// `startColor`, `endColor`.
class KRO_EXPORT ColorModelParser final : public AttributesParserOf<ColorModelParser, ColorModel> {
public:
  using AttributesParserOf::AttributesParserOf;
  bool setAttribute(std::string_view name, std::string_view value) override;
};

}  // namespace kro
