#pragma once

#include <memory>
#include <vector>

#include "kro/render/KROGestureHandler.h"
#include "linvora/items/Items.h"

namespace kro {

class NodeLinkDiagramRenderer;

/// Drags the selected nodes of a node-link view. A pan that begins on a selected node
/// takes every selected row's node along, each keeping its offset from the finger; the
/// pan's end hands the moved nodes to the renderer's `onItemsMoved`. A pan that begins
/// anywhere else is refused, so the next controller (the viewport's) takes it.
///
/// Takes pans and pre-recognised touches (mask 0x804). Made by `create` with the
/// renderer's model; holds the renderer weakly. Main thread only.
class NodeDragController : public KROGestureHandler {
public:
  static constexpr std::uint32_t ACCEPTED_GESTURES = 0x804;
  using Nodes = std::vector<std::shared_ptr<RectangularItem>>;

  static std::shared_ptr<NodeDragController> create(std::shared_ptr<RendererModel> model);

  void setControllerOperations(const std::shared_ptr<ControllerOperations>& operations) override;
  bool needsPickedNodeIds() const override { return true; }
  /// Kept for the host; the drag finds its node by the point.
  void setPickedNodeInfoVector(std::shared_ptr<const PickedNodeInfos> infos) override {
    pickedNodeInfos_ = std::move(infos);
  }
  const std::shared_ptr<const PickedNodeInfos>& getPickedNodeInfoVector() const { return pickedNodeInfos_; }
  /// Enabled, of a kind in the mask, and at its first touch a drag may start.
  bool acceptsGesture(const vornui::Gesture& gesture) override;
  /// While a drag runs: yes. Else a drag starts when the node drawn on top at `point` is
  /// a selected row's: every selected row's node becomes a dragged node, with its grab
  /// offset.
  bool acceptsGestureRecognizerTypeAtPoint(vornui::GestureRecognizerType type, vornui::Point point) override;
  /// Moves the dragged nodes after the pan's first touch; at its end, hands them to the
  /// renderer and lets go of them.
  bool handlePan(const vornui::Gesture& pan) override;
  /// A drag whose end will never come is dropped, its nodes unreported: the next pan
  /// starts a drag of its own or none.
  void gestureAbandoned(vornui::GestureRecognizerType type) override;
  /// The nodes of the drag under way; empty between drags.
  const Nodes& getDraggedNodes() const { return draggedNodes_; }

  /// Use `create`, which also sets the model.
  NodeDragController() : KROGestureHandler(ACCEPTED_GESTURES) {}

private:
  void endDrag();

  std::weak_ptr<NodeLinkDiagramRenderer> renderer_;
  std::shared_ptr<const PickedNodeInfos> pickedNodeInfos_;
  Nodes draggedNodes_;
  std::vector<vornui::Point> grabOffsets_;
};

}  // namespace kro
