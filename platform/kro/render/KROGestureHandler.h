#pragma once

#include <cstdint>
#include <memory>

#include "kro/Export.h"
#include "kro/model/RendererModel.h"
#include "kro/render/ControllerOperations.h"
#include "vornui/Gestures.h"

namespace kro {

/// The base of a renderer's gesture controllers. A controller takes the gesture kinds of
/// its mask (`vornui::GestureRecognizerType` bits); the framework asks it, in the order
/// the renderer installed its controllers, whether it accepts a gesture that begins, and
/// hands the gesture to the first that does until the gesture ends.
///
/// Made by a subclass's `create` with the renderer's model; the framework then hands it
/// the renderer (`setControllerOperations`), which a controller keeps weakly. Main thread
/// only.
class KRO_EXPORT KROGestureHandler : public vornui::GestureHandler {
public:
  const std::shared_ptr<RendererModel>& getRendererModel() const { return model_; }
  void setRendererModel(std::shared_ptr<RendererModel> model) { model_ = std::move(model); }
  /// A controller that is not enabled accepts nothing. Enabled when made.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  virtual void setControllerOperations(const std::shared_ptr<ControllerOperations>&) {}
  /// Whether the controller takes `gesture`, which is beginning: enabled and of a kind
  /// in the mask.
  virtual bool acceptsGesture(const vornui::Gesture& gesture) {
    return acceptsGestureRecognizerTypeAtPoint(gesture.type, gesture.location());
  }
  /// Whether the controller takes a gesture of `type` at a view point: as above, wherever
  /// it is.
  virtual bool acceptsGestureRecognizerTypeAtPoint(vornui::GestureRecognizerType type, vornui::Point) {
    return isEnabled() && hasTypeInMask(type);
  }
  /// A controller that answers true is handed what lies under a gesture's first touch
  /// (`setPickedNodeInfoVector`) before it is asked whether it accepts the gesture.
  virtual bool needsPickedNodeIds() const { return false; }
  virtual void setPickedNodeInfoVector(std::shared_ptr<const PickedNodeInfos>) {}
  /// The framework lets go of the controller while a pan or pinch (`type`) that it took is
  /// under way, when the renderer is given a model or another gesture of that kind begins:
  /// none of that gesture's later events, its end among them, reach the controller.
  /// Nothing here; a controller whose gesture keeps state in the renderer until it ends
  /// ends it here as its end would.
  virtual void gestureAbandoned(vornui::GestureRecognizerType) {}

protected:
  explicit KROGestureHandler(std::uint32_t mask) : mask_(mask) {}
  bool hasTypeInMask(vornui::GestureRecognizerType type) const { return (mask_ & vornui::maskOf(type)) != 0; }

private:
  std::uint32_t mask_;
  std::shared_ptr<RendererModel> model_;
  bool enabled_ = true;
};

}  // namespace kro
