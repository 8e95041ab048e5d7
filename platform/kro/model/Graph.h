#pragma once

#include <memory>
#include <string_view>

#include "kro/Export.h"
#include "kro/attributes/AttributesMap.h"
#include "kro/model/Region.h"
#include "vorn/properties/VectorProperty.h"

namespace kro {

/// The root model of a graph template: its layout region and the attributes maps that
/// its roles may name.
class KRO_EXPORT Graph : public KROModel {
public:
  static std::shared_ptr<Graph> create() { return make<Graph>(); }

  vorn::Property<std::shared_ptr<LayoutRegion>> layoutRegion{this};
  /// In document order; a map that a later one of the same name follows is shadowed by it.
  vorn::VectorProperty<std::shared_ptr<AttributesMap>> attributesMaps{this};

  /// The last map of that name, or an empty handle.
  std::shared_ptr<AttributesMap> getAttributesMapForName(std::string_view name) const {
    const auto& maps = attributesMaps.get();
    if (!maps) return nullptr;
    for (auto it = maps->elements().rbegin(); it != maps->elements().rend(); ++it)
      if (*it && vorn::textView((*it)->name.get()) == name) return *it;
    return nullptr;
  }

protected:
  Graph() = default;
  void _registerSubModelProperties() override {
    KROModel::_registerSubModelProperties();
    registerSubModelProperty(layoutRegion);
    registerSubModelArrayProperty(attributesMaps);
  }
};

}  // namespace kro
