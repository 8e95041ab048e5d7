#pragma once

#include <cstdint>
#include <memory>

#include "kro/Export.h"
#include "kro/attributes/AttributesModel.h"
#include "kro/attributes/StyleAttributeProperty.h"
#include "vorn/style/AttributeNames.h"
#include "vorn/style/Dimension.h"
#include "vorn/text/Text.h"

/// The attribute objects of the graph framework. Each is a model of styled values (see
/// `StyleAttributeProperty` for how a value is resolved), made by `create` and copied with
/// `createCopy`, which copies every value with its bits and the styling context. Colours
/// are 32-bit ARGB. Main thread only.

namespace kro {

/// How an area is filled.
class KRO_EXPORT FillAttributes : public MadeAs<FillAttributes, AttributesModel> {
public:
  StyleAttributeProperty<unsigned> color{this, vorn::AttributeNames::FILL_COLOR};
  StyleAttributeProperty<float> transparency{this, vorn::AttributeNames::TRANSPARENCY};

protected:
  FillAttributes() = default;
  FillAttributes(const FillAttributes& other)
      : MadeAs(other), color(this, other.color), transparency(this, other.transparency) {}
};

/// How a line is stroked.
class KRO_EXPORT LineAttributes : public MadeAs<LineAttributes, AttributesModel> {
public:
  StyleAttributeProperty<unsigned> color{this, vorn::AttributeNames::LINE_COLOR};
  StyleAttributeProperty<unsigned> thickness{this, vorn::AttributeNames::LINE_THICKNESS};
  StyleAttributeProperty<vorn::LineStyle::type> lineStyle{this, vorn::AttributeNames::LINE_STYLE};
  StyleAttributeProperty<float> transparency{this, vorn::AttributeNames::LINE_TRANSPARENCY};

protected:
  LineAttributes() = default;
  LineAttributes(const LineAttributes& other)
      : MadeAs(other),
        color(this, other.color),
        thickness(this, other.thickness),
        lineStyle(this, other.lineStyle),
        transparency(this, other.transparency) {}
};

/// How a text is set.
class KRO_EXPORT TextAttributes : public MadeAs<TextAttributes, AttributesModel> {
public:
  StyleAttributeProperty<unsigned> color{this, vorn::AttributeNames::TEXT_COLOR};
  StyleAttributeProperty<vorn::Text> fontName{this, vorn::AttributeNames::FONT_NAME};
  StyleAttributeProperty<std::shared_ptr<const vorn::Dimension>> fontSize{this, vorn::AttributeNames::FONT_SIZE};
  StyleAttributeProperty<vorn::FontStyle::type> fontStyle{this, vorn::AttributeNames::FONT_STYLE};
  StyleAttributeProperty<vorn::FontWeight::type> fontWeight{this, vorn::AttributeNames::FONT_WEIGHT};

protected:
  TextAttributes() = default;
  TextAttributes(const TextAttributes& other)
      : MadeAs(other),
        color(this, other.color),
        fontName(this, other.fontName),
        fontSize(this, other.fontSize),
        fontStyle(this, other.fontStyle),
        fontWeight(this, other.fontWeight) {}
};

/// A colour ramp: values from the low end of a range to its high end take colours from
/// `startColor` to `endColor`.
class KRO_EXPORT ColorModel : public MadeAs<ColorModel, AttributesModel> {
public:
  StyleAttributeProperty<unsigned> startColor{this, vorn::AttributeNames::START_COLOR};
  StyleAttributeProperty<unsigned> endColor{this, vorn::AttributeNames::END_COLOR};

protected:
  ColorModel() = default;
  ColorModel(const ColorModel& other)
      : MadeAs(other), startColor(this, other.startColor), endColor(this, other.endColor) {}
};

}  // namespace kro
