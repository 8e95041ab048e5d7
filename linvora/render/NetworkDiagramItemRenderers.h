#pragma once

#include <memory>

#include "linvora/render/ItemRenderers.h"

namespace kro {

/// Draws a network node: a square centred on the node's position, 25 units wide or as
/// wide as the node size response maps it, filled with the colour the network renderer
/// maps for the node, outlined as the model says, with the node's label. Network nodes
/// have no overview objects.
class NetworkDiagramNodeRenderer : public RectangularItemRenderer {
public:
  static constexpr float DEFAULT_NODE_SIZE = 25.0f;
  /// The display list's node kind of network nodes.
  static constexpr int NODE_KIND = 2;
  /// The label's text box: at least this wide, a thousand times its font size at most,
  /// and this high.
  static constexpr float LABEL_MIN_WIDTH = 50.0f;
  static constexpr float LABEL_WIDTH_PER_FONT_SIZE = 1000.0f;
  static constexpr float LABEL_HEIGHT = 50.0f;
  /// The label a network node's text goes into.
  static constexpr int LABEL_INDEX = 4;

  static std::shared_ptr<NetworkDiagramNodeRenderer> create() { return std::make_shared<NetworkDiagramNodeRenderer>(); }

  /// An empty node with a display id of its own, then filled by `updateDisplayListNode`;
  /// null for an item that is no node or a model that is no network diagram.
  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override;
  /// Box, fill colour and opacity, outline, rendering attribute, kind and label; nothing
  /// without a node item, a network model and renderer, or a display node.
  void updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                             plavex::CVGeometry* node) override;
  plavex::CVGeometry* createOverviewDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>&,
                                                    plavex::DisplayListEditor&, const Rect*, const std::uint32_t*,
                                                    float) override {
    return nullptr;
  }
  Rect getPreferredBounds(NodeLinkDiagramItem& item) override;
  void applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                   plavex::CVGeometry* node) override;
};

/// Draws a network link: a straight line in the model's link style and the colour the
/// network renderer maps for it, with arrowheads at the ends its direction value names
/// ("BOTH", "FROM" or "TO", in any case). The item manager joins it to its end nodes.
/// Each object gets a display id of its own list; only the main view's names the item,
/// since picking and selection look items up by it there.
class NetworkDiagramLinkRenderer : public SharedBodyItemRenderer {
public:
  static std::shared_ptr<NetworkDiagramLinkRenderer> create() { return std::make_shared<NetworkDiagramLinkRenderer>(); }

  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override;

protected:
  plavex::CVGeometry* drawLink(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                               const std::uint32_t* color, float blend) override;
};

}  // namespace kro
