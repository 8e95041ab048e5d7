#include "linvora/render/NodeDragController.h"

#include <cmath>
#include <utility>

#include "kro/data/DataCoordinate.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "plavex/DisplayList.h"

namespace kro {

using vornui::GestureState;

std::shared_ptr<NodeDragController> NodeDragController::create(std::shared_ptr<RendererModel> model) {
  auto controller = std::make_shared<NodeDragController>();
  controller->setRendererModel(std::move(model));
  return controller;
}

void NodeDragController::setControllerOperations(const std::shared_ptr<ControllerOperations>& operations) {
  renderer_ = std::dynamic_pointer_cast<NodeLinkDiagramRenderer>(operations);
}

bool NodeDragController::acceptsGesture(const vornui::Gesture& gesture) {
  if (!isEnabled() || !hasTypeInMask(gesture.type) || gesture.touches.empty()) return false;
  return acceptsGestureRecognizerTypeAtPoint(gesture.type, gesture.location());
}

bool NodeDragController::acceptsGestureRecognizerTypeAtPoint(vornui::GestureRecognizerType type, vornui::Point point) {
  if (!isEnabled() || !hasTypeInMask(type)) return false;
  if (!draggedNodes_.empty()) return true;
  const auto renderer = renderer_.lock();
  if (!renderer) return false;
  // The node drawn on top under the finger, the one a tap there picks: neither one drawn
  // beneath it nor one that the view does not show.
  const auto& editor = renderer->getDisplayListEditor();
  const plavex::CVNLDNode* shape = editor ? editor->getDisplayList()->hitTest(point.x, point.y) : nullptr;
  const auto item = shape ? renderer->getItemManager()->getItemForDisplayNodeId(shape->displayId) : nullptr;
  const auto& source = renderer->getDataSource();
  if (!item || !source) return false;
  const auto& flags = source->getSelected();
  const int row = item->getObservationIndex();
  if (row < 0 || static_cast<std::size_t>(row) >= flags.size() || !flags[static_cast<std::size_t>(row)]) return false;
  Nodes nodes;
  std::vector<vornui::Point> offsets;
  for (const std::size_t selected : source->getSelectedIndices()) {
    auto node = std::dynamic_pointer_cast<RectangularItem>(
        renderer->getItemManager()->getItemForObservation(static_cast<int>(selected)));
    if (!node) continue;
    const auto position = node->getPosition();
    const auto screen = renderer->dataToScreenPoint(
        DataCoordinate(vorn::DataValue::numeric(position.x), vorn::DataValue::numeric(position.y)));
    nodes.push_back(std::move(node));
    offsets.push_back({point.x - screen.x, point.y - screen.y});
  }
  draggedNodes_ = std::move(nodes);
  grabOffsets_ = std::move(offsets);
  return !draggedNodes_.empty();
}

bool NodeDragController::handlePan(const vornui::Gesture& pan) {
  if (draggedNodes_.empty()) return false;
  const auto renderer = renderer_.lock();
  if (pan.state != GestureState::ENDED) {
    if (renderer && !pan.touches.empty()) {
      const auto p = pan.location();
      // A listener of a node's move may end the drag, which lets go of its nodes: the node
      // at hand is held, and the move goes no further than the drag's nodes.
      // A touch that is no point moves no node: the drag's end writes the positions into
      // the rows, which must keep numbers.
      for (std::size_t i = 0; i < draggedNodes_.size(); ++i) {
        const auto node = draggedNodes_[i];
        const auto c = renderer->screenToDataCoordinate({p.x - grabOffsets_[i].x, p.y - grabOffsets_[i].y});
        const auto x = static_cast<float>(c.getX().getNumericValue());
        const auto y = static_cast<float>(c.getY().getNumericValue());
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        node->setPosition(x, y);
        renderer->itemMoved(node);
      }
    }
    return true;
  }
  endDrag();
  return true;
}

void NodeDragController::gestureAbandoned(vornui::GestureRecognizerType type) {
  // Dropped as the drag of a view given its model again is: the nodes are not reported,
  // and the next pan starts a drag of its own or none.
  if (type == vornui::GestureRecognizerType::PAN) {
    draggedNodes_.clear();
    grabOffsets_.clear();
  }
}

void NodeDragController::endDrag() {
  // Let go first: the renderer's answer may start another drag or let go of this view.
  const auto nodes = std::make_shared<Nodes>(std::exchange(draggedNodes_, {}));
  grabOffsets_.clear();
  if (const auto renderer = renderer_.lock()) renderer->onItemsMoved(nodes);
}

}  // namespace kro
