#pragma once

#include <memory>

#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesModelProperty.h"
#include "linvora/Export.h"
#include "linvora/model/DecisionTreeLinkType.h"
#include "linvora/model/TreeDiagram.h"

namespace kro {

/// The model of a decision tree: a tree diagram whose nodes show a title, an input and an
/// output label and a list of details, coloured by class or by a response, with an
/// overview that shows a coloured, labelled thumbnail of each node.
///
/// A new decision tree has its four role vectors present and empty (the inherited tip
/// vectors start without one), every attribute object present with its style chain, and
/// the settings at their defaults. See `NodeLinkDiagram` for copies.
class LINVORA_EXPORT DecisionTree : public TreeDiagram {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30001;

  /// Style element ids of the attribute objects' style chains.
  static constexpr std::int32_t NODE_STYLE = 26;
  static constexpr std::int32_t COLOR_MODEL_STYLE = 38;
  static constexpr std::int32_t TITLE_STYLE = 107;
  static constexpr std::int32_t LABEL_STYLE = 108;
  static constexpr std::int32_t INPUT_LABEL_STYLE = 109;
  static constexpr std::int32_t DETAILS_STYLE = 110;
  static constexpr std::int32_t LINK_STYLE = 111;

  static std::shared_ptr<DecisionTree> create();
  static std::shared_ptr<DecisionTree> createCopy(const std::shared_ptr<DecisionTree>& source);

  // Roles: the texts of a node's labels.
  vorn::Property<std::shared_ptr<Role>> nodeTitle{this};
  vorn::Property<std::shared_ptr<Role>> nodeInputLabel{this};
  vorn::Property<std::shared_ptr<Role>> nodeOutputLabel{this};
  vorn::VectorProperty<std::shared_ptr<Role>> nodeDetails{this};
  /// The width of a link by a continuous value.
  vorn::Property<std::shared_ptr<AnalysisRole>> linkWidthResponse{this};
  /// Colours nodes by class, or (`nodeColorResponse`) by a value through `nodeColorModel`.
  vorn::Property<std::shared_ptr<ClassificationRole>> nodeColorGroup{this};
  vorn::Property<std::shared_ptr<AnalysisRole>> nodeColorResponse{this};
  /// Colour and fill of the overview's nodes; the texts of their labels.
  vorn::VectorProperty<std::shared_ptr<ClassificationRole>> overviewNodeColorGroup{this};
  vorn::VectorProperty<std::shared_ptr<AnalysisRole>> overviewNodeFillRatio{this};
  vorn::VectorProperty<std::shared_ptr<Role>> overviewNodeLabel{this};

  // Attribute objects.
  AttributesModelProperty<std::shared_ptr<FillAttributes>> nodeFillAttrs;
  AttributesModelProperty<std::shared_ptr<LineAttributes>> linkAttrs;
  AttributesModelProperty<std::shared_ptr<FillAttributes>> linkFillAttrs;
  AttributesModelProperty<std::shared_ptr<LineAttributes>> nodeOutlineAttrs;
  AttributesModelProperty<std::shared_ptr<TextAttributes>> nodeTitleAttrs;
  AttributesModelProperty<std::shared_ptr<TextAttributes>> nodeInputLabelAttrs;
  AttributesModelProperty<std::shared_ptr<TextAttributes>> nodeOutputLabelAttrs;
  AttributesModelProperty<std::shared_ptr<TextAttributes>> nodeDetailsAttrs;
  /// The text style of the overview labels; no template sets it.
  AttributesModelProperty<std::shared_ptr<TextAttributes>> overviewNodeLabelAttrs;
  AttributesModelProperty<std::shared_ptr<ColorModel>> nodeColorModel;

  // Settings.
  /// How many levels are shown, the displayed root's the first (1 shows the root alone);
  /// below 1 (-1 by default) every level is.
  vorn::Property<int> displayDepth{this, -1};
  /// The identifier of the node drawn as the root; empty means the tree's own root.
  vorn::Property<vorn::Text> displayRoot{this};
  /// Whether nodes that have children are coloured too.
  vorn::Property<bool> colorBranchNodes{this, true};
  /// Joins the texts of an overview label.
  vorn::Property<vorn::Text> overviewNodeLabelDelimiter;
  /// Replaces the renderer's own detail threshold when it holds a number; NaN means none.
  vorn::Property<float> nodeDetailThreshold;
  vorn::Property<DecisionTreeLinkType::type> linkType{this, DecisionTreeLinkType::CURVED};

  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }
  /// A new `DecisionTreeRoleMetadata` on every call.
  std::shared_ptr<RoleMetadata> createRoleMetadata() override;
  /// A new `DecisionTreeRenderer` on every call.
  std::shared_ptr<AbstractRenderer> createRenderer() override;

protected:
  DecisionTree();
  DecisionTree(const DecisionTree& other);
  void _registerSubModelProperties() override;
};

}  // namespace kro
