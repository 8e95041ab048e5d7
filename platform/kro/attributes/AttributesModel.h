#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "kro/Export.h"
#include "kro/model/KROModel.h"
#include "vorn/style/Style.h"
#include "vorn/text/Text.h"

namespace kro {

class StyleBinding;

/// The style element ids a styled value tries, in order, when neither its own element nor
/// a data style gives it a value. Shared and never changed once made.
using StyleChain = std::shared_ptr<const std::vector<std::int32_t>>;

/// The base of the attribute objects (fill, line, text attributes and colour models): a
/// model whose styled values (`StyleAttributeProperty`) take what they are not explicitly
/// given from a style.
///
/// The object holds the styling context its values resolve in:
/// - the model's style (`setStyle`; empty means the shared style,
///   `vorn::Style::getSharedInstance`);
/// - its style element id (0 or less: none), which a user style name sets by looking the
///   name up in the style;
/// - the graph data style index of its data series (below 0: none);
/// - the style chain that the model holding the object hands it.
/// Every change of the context makes its values resolve again. A copy (`createCopy` of
/// each class) copies the values with both of their bits and the whole context, so that
/// it resolves as its source does. Main thread only.
class KRO_EXPORT AttributesModel : public KROModel {
public:
  static constexpr std::int32_t NO_ELEMENT = 0;
  static constexpr std::int32_t NO_DATA_STYLE = -1;

  static StyleChain createStyleChain(std::initializer_list<std::int32_t> elementIds) {
    return std::make_shared<const std::vector<std::int32_t>>(elementIds);
  }

  /// The style the values read: the object's own, else the shared style.
  const vorn::Style& getResolutionStyle() const {
    const auto& own = getStyleNoDefault();
    return own ? *own : *vorn::Style::getSharedInstance();
  }
  /// Also looks the user style name up again in the new style.
  void setStyle(std::shared_ptr<const vorn::Style> style) override;

  std::int32_t getElementId() const { return elementId_; }
  void setElementId(std::int32_t elementId);

  std::int32_t getGraphDataStyleIndex() const { return dataStyleIndex_; }
  void setGraphDataStyleIndex(std::int32_t index);

  const StyleChain& getStyleChain() const { return styleChain_; }
  virtual void setStyleChain(StyleChain chain);

  /// Picks the style element named `name` in the style. Answers whether the style knows
  /// the name; when it does not, the element id becomes none. The name is kept, and looked
  /// up again when the style changes.
  bool setUserStyleName(vorn::Text name);
  const vorn::Text& getUserStyleName() const { return userStyleName_; }

  /// The styled values of this object, in declaration order.
  const std::vector<StyleBinding*>& getStyledValues() const { return styledValues_; }

protected:
  AttributesModel() = default;
  /// Copies the context; the values copy themselves.
  AttributesModel(const AttributesModel& other);

private:
  friend class StyleBinding;
  void addStyledValue(StyleBinding* value) { styledValues_.push_back(value); }
  void removeStyledValue(StyleBinding* value);
  bool lookUpUserStyle();

  std::int32_t elementId_ = NO_ELEMENT;
  std::int32_t dataStyleIndex_ = NO_DATA_STYLE;
  StyleChain styleChain_;
  vorn::Text userStyleName_;
  std::vector<StyleBinding*> styledValues_;
};

}  // namespace kro
