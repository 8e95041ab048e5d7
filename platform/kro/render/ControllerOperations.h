#pragma once

#include <memory>
#include <vector>

#include "kro/Export.h"
#include "kro/render/KROPickResult.h"
#include "plavex/DisplayList.h"

namespace kro {

struct Rect;

using PickedNodeInfos = std::vector<plavex::CVSelectionInfoStruct>;
using PickResults = std::vector<std::shared_ptr<KROPickResult>>;

/// What a renderer offers its gesture controllers and the host beside its gestures: the
/// frame that gestures are given in, and pick results for picked display objects.
class KRO_EXPORT ControllerOperations {
public:
  virtual ~ControllerOperations() = default;
  /// The view's frame, in the coordinates of the touches it is given.
  virtual Rect getControllerBounds() const = 0;
  /// Appends to `results` a result per info that names something the renderer draws,
  /// and answers `results`.
  virtual std::shared_ptr<PickResults> getPickResults(const std::shared_ptr<const PickedNodeInfos>& infos,
                                                      std::shared_ptr<PickResults> results) = 0;
};

}  // namespace kro
