#pragma once

#include <cstdint>
#include <memory>

#include "linvora/items/Items.h"
#include "plavex/DisplayList.h"

namespace kro {

/// Turns one kind of item into display-list objects. One instance per item type and
/// diagram renderer, registered with its item manager; stateless. The objects belong to
/// the display list.
class NodeLinkDiagramItemRenderer {
public:
  virtual ~NodeLinkDiagramItemRenderer() = default;
  /// The item's object in the main display list; null when nothing is drawn for it (an
  /// item, model or renderer of another class than expected).
  virtual plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                    plavex::DisplayListEditor& editor) = 0;
  virtual void updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                     plavex::DisplayListEditor& editor, plavex::CVGeometry* node) = 0;
  /// A simplified object for the overview, at `bounds` when given, its colour blended
  /// towards `color` by `blend` when given.
  virtual plavex::CVGeometry* createOverviewDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                            plavex::DisplayListEditor& editor, const Rect* bounds,
                                                            const std::uint32_t* color, float blend) = 0;

  /// The object's grey, moved towards `override` by `factor`.
  static std::uint32_t blendColor(std::uint32_t current, std::uint32_t override, float factor);
};

/// The item renderer of rectangular items: it also sizes them and moves their objects.
class RectangularItemRenderer : public NodeLinkDiagramItemRenderer {
public:
  /// The item's box relative to its position.
  virtual Rect getPreferredBounds(NodeLinkDiagramItem& item) = 0;
  /// Gives the node the item's bounds; does nothing without a node.
  virtual void applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                           plavex::CVGeometry* node) = 0;
};

}  // namespace kro
