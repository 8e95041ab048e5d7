#pragma once

#include <memory>

#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/ItemRenderers.h"

namespace kro {

/// Draws a decision-tree node: a 150 x 150 box with a title, details, input and output
/// labels, an overview label and a class bar; in the overview, the box with its colour.
class DecisionTreeNodeRenderer : public RectangularItemRenderer {
public:
  static constexpr float NODE_SIZE = 150.0f;
  static std::shared_ptr<DecisionTreeNodeRenderer> create() { return std::make_shared<DecisionTreeNodeRenderer>(); }

  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override;
  void updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>&, plavex::DisplayListEditor&,
                             plavex::CVGeometry*) override {}
  plavex::CVGeometry* createOverviewDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                    plavex::DisplayListEditor& editor, const Rect* bounds,
                                                    const std::uint32_t* color, float blend) override;
  Rect getPreferredBounds(NodeLinkDiagramItem&) override {
    return {-NODE_SIZE / 2, -NODE_SIZE / 2, NODE_SIZE, NODE_SIZE};
  }
  void applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                   plavex::CVGeometry* node) override;
};

/// Draws a decision-tree link as a thick curve, an orthogonal or a straight line, by the
/// model's link type, as thick as the renderer says.
class DecisionTreeLinkRenderer : public SharedBodyItemRenderer {
public:
  static std::shared_ptr<DecisionTreeLinkRenderer> create() { return std::make_shared<DecisionTreeLinkRenderer>(); }

protected:
  plavex::CVGeometry* drawLink(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                               const std::uint32_t* color, float blend) override;
};

}  // namespace kro
