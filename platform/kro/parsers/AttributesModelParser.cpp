/*
 * Turns the attribute text of a template into typed values and stores them in an existing
 * attribute object. `createFor` picks the parser by the object's class; its `setAttribute` matches
 * the attribute's name and hands the property, with a small reader function, to `readInto` or
 * `readInRange`. A reader answers an empty optional for text it refuses, which leaves the property
 * untouched and raises a warning. Those warnings name the element kept by `startElement`, so that
 * call has to come before the attributes are set.
 */
#include "kro/parsers/AttributesModelParser.h"

#include "vorn/style/AttributeNames.h"
#include "vorn/style/ColorUtilities.h"
#include "vorn/style/Dimension.h"
#include "vorn/text/NumberConversions.h"
#include "vorn/text/StringUtilities.h"

namespace kro {

namespace {

constexpr float MOST_TRANSPARENT = 1.0f;
constexpr unsigned LAST_FLAG_VALUE = 1;
// The ranges of the drawn values: what lies outside them could only reach the drawing
// library as an error or a picture of nothing.
constexpr unsigned MOST_THICKNESS = 1000;
// Sizes below a point stay: the network's label boxes are scaled from them.
constexpr float MOST_FONT_POINTS = 1000.0f;
// The limits are repeated as words in the `readInRange` calls below ("0 to 3", "0 to 1000"), so a
// limit and its text must change together.
constexpr unsigned LAST_LINE_STYLE = vorn::LineStyle::DASH_DOTTED;

bool isThickness(unsigned value) { return value <= MOST_THICKNESS; }
bool isLineStyle(vorn::LineStyle::type value) { return value <= LAST_LINE_STYLE; }
// Compares in points, whatever unit the template used. The handle is not tested for null:
// `readInRange` calls this only after `readDimension` gave a value, and that value holds an
// object.
bool isFontSize(const std::shared_ptr<const vorn::Dimension>& size) {
  const float points = size->inPoints();
  return points > 0 && points <= MOST_FONT_POINTS;
}

/// A style flag: 0 or 1 only.
template <class E>
std::optional<E> readFlag(std::string_view value) {
  std::optional<unsigned> number = vorn::NumberConversions::parse<unsigned>(value);
  // The sign is tested apart from the number, so "-0" and "-1" are refused whatever the parse
  // makes of them. "2" is refused by the limit, and is then reported as unreadable, not as out of
  // range.
  if (!number || *number > LAST_FLAG_VALUE || vorn::StringUtilities::trim(value).starts_with('-')) return std::nullopt;
  return static_cast<E>(*number);
}

// Gives `makeText` the optional result that `readInto` expects of a reader; no text is refused
// here.
std::optional<vorn::Text> readText(std::string_view value) { return vorn::makeText(value); }

// Failure is the empty optional, not a null handle inside a full one, so a property never receives
// a null size from here.
std::optional<std::shared_ptr<const vorn::Dimension>> readDimension(std::string_view value) {
  std::optional<vorn::Dimension> dimension = vorn::Dimension::fromString(value);
  if (!dimension) return std::nullopt;
  return std::make_shared<const vorn::Dimension>(*dimension);
}

}  // namespace

bool AttributesModelParser::setUserStyleName(const std::shared_ptr<AttributesModel>& object, std::string_view name) {
  if (!object) return false;
  return object->setUserStyleName(vorn::makeText(name));
}

std::shared_ptr<vorn::Parser> AttributesModelParser::createFor(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                               std::shared_ptr<GraphParserResults> results,
                                                               const std::shared_ptr<AttributesModel>& object) {
  // The casts are tried in turn and the first that fits returns. `contexts` and `results` are
  // moved only in the branch that returns, so a failed cast leaves them whole for the next. A null
  // object fails each cast and ends at the empty handle.
  if (auto fill = std::dynamic_pointer_cast<FillAttributes>(object))
    return FillAttributesParser::create(std::move(contexts), std::move(results), std::move(fill));
  if (auto line = std::dynamic_pointer_cast<LineAttributes>(object))
    return LineAttributesParser::create(std::move(contexts), std::move(results), std::move(line));
  if (auto text = std::dynamic_pointer_cast<TextAttributes>(object))
    return TextAttributesParser::create(std::move(contexts), std::move(results), std::move(text));
  if (auto ramp = std::dynamic_pointer_cast<ColorModel>(object))
    return ColorModelParser::create(std::move(contexts), std::move(results), std::move(ramp));
  return nullptr;
}

// The name is copied into a string of the parser's own, since warnings use it after this call has
// returned.
void AttributesModelParser::startElement(std::string_view name, const vorn::XmlAttributes&) { element_ = name; }

std::optional<unsigned> AttributesModelParser::readColor(std::string_view value) {
  return vorn::ColorUtilities::parseColor(vorn::StringUtilities::trim(value));
}

std::optional<float> AttributesModelParser::readTransparency(std::string_view value) {
  std::optional<float> number = vorn::NumberConversions::parse<float>(value);
  // Written as a negated "inside the range" so that NaN, for which both comparisons are false, is
  // refused too. "1.5" reads as a number but is also answered with nothing, so its warning says
  // unreadable.
  if (!number || !(*number >= 0.0f && *number <= MOST_TRANSPARENT)) return std::nullopt;
  return number;
}

std::optional<unsigned> AttributesModelParser::readUnsigned(std::string_view value) {
  // A negative number is no unsigned value, not a zero.
  if (vorn::StringUtilities::trim(value).starts_with('-')) return std::nullopt;
  return vorn::NumberConversions::parse<unsigned>(value);
}

// For a thickness of "1200" on `LinkAttrs` the warning ends with "is outside 0 to 1000; the
// default is used".
void AttributesModelParser::warnOutOfRange(std::string_view attribute, std::string_view value,
                                           std::string_view range) const {
  std::string warning = "value \"";
  warning.append(value).append("\" of ").append(attribute).append(" on <").append(element_);
  warning.append("> is outside ").append(range).append("; the default is used");
  warn(std::move(warning));
}

void AttributesModelParser::warnUnreadable(std::string_view attribute, std::string_view value) const {
  std::string warning = "unreadable value \"";
  warning.append(value).append("\" of ").append(attribute).append(" on <").append(element_).append(">; ignored");
  warn(std::move(warning));
}

// True means that the name is known, even when the value was refused with a warning; false is kept
// for names that a fill does not have.
bool FillAttributesParser::setAttribute(std::string_view name, std::string_view value) {
  if (name == "color") return readInto(object().color, name, value, readColor);
  if (name == "transparency") return readInto(object().transparency, name, value, readTransparency);
  return false;
}

bool LineAttributesParser::setAttribute(std::string_view name, std::string_view value) {
  if (name == "color") return readInto(object().color, name, value, readColor);
  // A number too large saturates as it is read, so the range check catches it too.
  if (name == "thickness") return readInRange(object().thickness, name, value, readUnsigned, isThickness, "0 to 1000");
  if (name == "lineStyle") {
    // The property is of the enum type, and an optional unsigned does not convert to an optional
    // enum, hence this reader. It does not judge the number: "4" passes through and `isLineStyle`
    // refuses it, which gives the range warning, while "-1" stops here as unreadable.
    const auto readStyle = [](std::string_view text) -> std::optional<vorn::LineStyle::type> {
      std::optional<unsigned> number = readUnsigned(text);
      if (!number) return std::nullopt;
      return static_cast<vorn::LineStyle::type>(*number);
    };
    return readInRange(object().lineStyle, name, value, readStyle, isLineStyle, "0 to 3");
  }
  if (name == "transparency") return readInto(object().transparency, name, value, readTransparency);
  return false;
}

bool TextAttributesParser::setAttribute(std::string_view name, std::string_view value) {
  if (name == "color") return readInto(object().color, name, value, readColor);
  if (name == "fontName") return readInto(object().fontName, name, value, readText);
  // "0pt" reads as a dimension and is then refused by `isFontSize`, so it gets the range warning;
  // text that is no dimension gets the unreadable one.
  if (name == "fontSize")
    return readInRange(object().fontSize, name, value, readDimension, isFontSize, "0 to 1000 points, 0 excluded");
  if (name == "fontStyle") return readInto(object().fontStyle, name, value, readFlag<vorn::FontStyle::type>);
  if (name == "fontWeight") return readInto(object().fontWeight, name, value, readFlag<vorn::FontWeight::type>);
  return false;
}

bool ColorModelParser::setAttribute(std::string_view name, std::string_view value) {
  if (name == "startColor") return readInto(object().startColor, name, value, readColor);
  if (name == "endColor") return readInto(object().endColor, name, value, readColor);
  return false;
}

}  // namespace kro
