#pragma once

#include <memory>
#include <vector>

#include "kro/render/ControllerOperations.h"
#include "linvora/Export.h"
#include "vorn/text/Text.h"
#include "vornui/Gestures.h"

namespace kro {

/// What a host asks of a network view beside its gestures and picks: to frame some of its
/// items. The network renderer implements it; a host holding a renderer of an unknown kind
/// finds out with a cast whether it is a network view.
class LINVORA_EXPORT NetworkDiagramOperations : public virtual ControllerOperations,
                                                public virtual vornui::GestureHandler {
public:
  using ItemIds = std::shared_ptr<const std::vector<vorn::Text>>;

  NetworkDiagramOperations(const NetworkDiagramOperations&) = default;
  NetworkDiagramOperations& operator=(const NetworkDiagramOperations&) = default;
  ~NetworkDiagramOperations() override = default;

  /// Frames the items with these ids, animated. What the two flags would ask is not
  /// offered: they have no effect.
  virtual void zoomToItems(ItemIds ids, bool, bool) = 0;

protected:
  NetworkDiagramOperations() = default;
};

}  // namespace kro
