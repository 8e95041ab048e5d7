#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "kro/render/Legends.h"
#include "linvora/Export.h"
#include "linvora/layout/Arrangement.h"
#include "linvora/model/DecisionTree.h"
#include "linvora/render/CurvedLinkWidths.h"
#include "linvora/render/TreeDiagramRenderer.h"

namespace kro {

/// Draws a decision tree: the tree renderer with the decision-tree item renderers and
/// arrangement, a display root and depth from the model, link thicknesses that follow a
/// response's share among siblings, a whole-tree layout for the overview when the main
/// view shows part of the tree, label heights shared by a row, a highlight of the path
/// from each selected node to the root, and the colour legends.
///
/// Made by `create` (`DecisionTree::createRenderer`). Main thread only.
class LINVORA_EXPORT DecisionTreeRenderer : public TreeDiagramRenderer, public DiscreteLegendEntrySource {
public:
  /// The renderer's own detail threshold, for a model that sets none.
  static constexpr float DEFAULT_DETAIL_THRESHOLD = 0.38f;
  /// The width of the link into the root, from which the curved links' shares are taken.
  static constexpr float ROOT_LINK_WIDTH = 140.0f;

  /// Curved link widths by the node each link enters.
  using CurvedWidths = CurvedLinkWidths;

  static std::shared_ptr<DecisionTreeRenderer> create();

  /// The renderer model as a decision tree, cast once when the model is set.
  const std::shared_ptr<DecisionTree>& getDecisionTree() const { return decisionTree_; }
  const std::shared_ptr<DecisionTreeArrangement>& getArrangement() const { return treeArrangement_; }
  float getLinkThickness(const std::shared_ptr<LinkItem>& link) override;
  /// The label box of a node: a width reaching halfway to its row neighbours, and its
  /// row's label height.
  std::array<float, 2> getLabelBox(const std::shared_ptr<TreeNodeItem>& node);
  std::vector<std::shared_ptr<Variable>> getVariablesForRoles(const std::vector<std::shared_ptr<Role>>& roles) const;

  int getDisplayDepth() override;
  const std::shared_ptr<Positions>& getOverviewPositions() const override { return overviewPositions_; }
  std::shared_ptr<ContinuousLegendInfo> getContinuousLegendInfo() override;
  std::shared_ptr<Entries> getDiscreteLegendEntries() override;
  /// Drops the cached discrete legend.
  void invalidateLegendContent() { discreteLegendEntries_.reset(); }
  /// Also follows the model's display depth, display root and link type, its styles
  /// (drawn anew and laid out again) and the rest of it (the data committed again). A new
  /// model lays the items it keeps out anew.
  void setRendererModel(std::shared_ptr<RendererModel> model) override;
  /// The path highlight of the selection, drawn at once.
  void updateSelectionDisplay() override;

protected:
  DecisionTreeRenderer() = default;
  void initialize() override;
  void commitDataSource() override;
  void updateArrangement() override;
  void createMappers() override;
  std::shared_ptr<ColorModel> getNodeColorModel() override;
  std::optional<std::array<int, 4>> getContentMargins() override;
  void updateDisplayRoot() override;
  void updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) override;
  /// Nothing: every display update shows the selection once the ids are renumbered.
  void showSelectionOfRebuild() override {}
  virtual void buildDiscreteLegendEntries();
  /// The viewport controller alone: pan, double-tap fit and pinch zoom; no node drags and
  /// no rotation.
  std::vector<std::shared_ptr<KROGestureHandler>> installKROGestureHandlers() override;

private:
  void onModelPropertyChange(std::shared_ptr<vorn::PortableEvent> event);

  std::shared_ptr<DecisionTree> decisionTree_;
  /// The width of the curved link into each node of the tree root's subtree (down to the
  /// tree depth), the root's own 140: a table of the present nodes alone.
  CurvedWidths computeCurvedLinkWidths() const;
  void buildLevelLabelHeights();
  void updateSelectionDisplay(plavex::DisplayListEditor& editor);

  std::shared_ptr<DecisionTreeArrangement> treeArrangement_;
  std::shared_ptr<Positions> overviewPositions_;
  std::vector<float> levelLabelHeights_;
  std::shared_ptr<Entries> discreteLegendEntries_;
  // Rebuilt at each arrangement, so that it holds the nodes of the present tree alone:
  // a node made later at the address of one gone finds no width of the other's.
  CurvedWidths curvedLinkWidths_;
};

}  // namespace kro
