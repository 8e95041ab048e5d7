// The renderer's side of gestures, picking and selection: the handlers it installs, the
// dispatch of each gesture to one of them, and the framework's share of a pick result.

#include <utility>

#include "kro/data/DataSource.h"
#include "kro/render/AbstractRenderer.h"

namespace kro {

using vornui::GestureRecognizerType;
using vornui::GestureState;

const std::vector<std::shared_ptr<KROGestureHandler>>& AbstractRenderer::getGestureHandlers() {
  if (gestureHandlersInstalled_) return gestureHandlers_;
  gestureHandlersInstalled_ = true;
  gestureHandlers_ = installKROGestureHandlers();
  const std::shared_ptr<ControllerOperations> self = shared_from_this();
  for (const auto& handler : gestureHandlers_) {
    if (handler) handler->setControllerOperations(self);
  }
  return gestureHandlers_;
}

void AbstractRenderer::forgetGestureHandlers() {
  // Let go of first, so that a controller that ends its gesture into this renderer finds
  // nothing of the old set; the owners of the gestures under way are held while they end.
  const auto pinch = std::exchange(pinchOwner_, nullptr);
  const auto pan = std::exchange(panOwner_, nullptr);
  const auto handlers = std::exchange(gestureHandlers_, {});
  gestureHandlersInstalled_ = false;
  if (pinch) pinch->gestureAbandoned(GestureRecognizerType::PINCH);
  if (pan) pan->gestureAbandoned(GestureRecognizerType::PAN);
}

void AbstractRenderer::deliverGesture(const vornui::Gesture& gesture) {
  switch (gesture.type) {
    case GestureRecognizerType::TAP:
      handleTap(gesture);
      return;
    case GestureRecognizerType::PAN:
      handlePan(gesture);
      return;
    case GestureRecognizerType::PINCH:
      handlePinch(gesture);
      return;
    default:
      return;
  }
}

std::shared_ptr<KROGestureHandler> AbstractRenderer::findAcceptingHandler(const vornui::Gesture& gesture) {
  std::shared_ptr<const PickedNodeInfos> picked;
  for (const auto& handler : getGestureHandlers()) {
    if (!handler) continue;
    if (handler->needsPickedNodeIds()) {
      if (!picked) picked = pickAt(gesture.location());
      handler->setPickedNodeInfoVector(picked);
    }
    if (handler->acceptsGesture(gesture)) return handler;
  }
  return nullptr;
}

bool AbstractRenderer::dispatchGesture(const vornui::Gesture& gesture) {
  const bool tap = gesture.type == GestureRecognizerType::TAP;
  auto& owner = gesture.type == GestureRecognizerType::PINCH ? pinchOwner_ : panOwner_;
  std::shared_ptr<KROGestureHandler> handler;
  if (tap || gesture.state == GestureState::BEGAN) {
    // A pan or pinch that begins while one of its kind is still under way: the earlier one
    // will never end, so its controller ends it now, lest a drag or an elastic pan or zoom
    // outlast it.
    if (!tap && owner) std::exchange(owner, nullptr)->gestureAbandoned(gesture.type);
    handler = findAcceptingHandler(gesture);
    if (!tap) owner = handler;
  } else {
    handler = owner;
  }
  if (!tap && gesture.state == GestureState::ENDED) owner.reset();
  if (!handler) return false;
  switch (gesture.type) {
    case GestureRecognizerType::TAP:
      return handler->handleTap(gesture);
    case GestureRecognizerType::PAN:
      return handler->handlePan(gesture);
    case GestureRecognizerType::PINCH:
      return handler->handlePinch(gesture);
    default:
      return false;
  }
}

std::shared_ptr<PickedNodeInfos> AbstractRenderer::pickAt(vornui::Point point) const {
  auto infos = std::make_shared<PickedNodeInfos>();
  if (editor_) *infos = editor_->getDisplayList()->pick(point.x, point.y);
  return infos;
}

void AbstractRenderer::populatePickResult(KROPickResult& pick, int row,
                                          const std::vector<std::shared_ptr<Role>>& roles) const {
  pick.setObservationIndex(row);
  if (!dataSource_ || row < 0) return;
  for (const auto& role : roles) {
    const auto variable = dataSource_->getVariable(role);
    if (!variable) continue;
    pick.addValue({role, role->column.get(), vorn::makeText(variable->getStringValue(static_cast<std::size_t>(row)))});
  }
}

}  // namespace kro
