#pragma once

#include <memory>

#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesModelProperty.h"
#include "linvora/Export.h"
#include "linvora/model/NodeLinkDiagram.h"

namespace kro {

/// The model of a network diagram: nodes placed at data positions and links between
/// them, one data row per node or link. The rows say which they are (`type`), identify
/// nodes and links, name the two ends of each link and carry label, colour and size
/// values. See `NodeLinkDiagram` for copies.
class LINVORA_EXPORT NetworkDiagram : public NodeLinkDiagram {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30003;

  /// Style element ids of the attribute objects' style chains.
  static constexpr std::int32_t NODE_STYLE = 26;
  static constexpr std::int32_t COLOR_MODEL_STYLE = 38;
  static constexpr std::int32_t LABEL_STYLE = 108;
  static constexpr std::int32_t LINK_STYLE = 111;

  static constexpr float DEFAULT_MIN_NODE_SIZE = 10.0f;
  static constexpr float DEFAULT_MAX_NODE_SIZE = 100.0f;

  static std::shared_ptr<NetworkDiagram> create();
  static std::shared_ptr<NetworkDiagram> createCopy(const std::shared_ptr<NetworkDiagram>& source);

  // Roles.
  /// The horizontal and vertical data position of a node.
  vorn::Property<std::shared_ptr<PlotRole>> nodeX{this};
  vorn::Property<std::shared_ptr<PlotRole>> nodeY{this};
  /// Whether a row is a node or a link.
  vorn::Property<std::shared_ptr<ClassificationRole>> type{this};
  vorn::Property<std::shared_ptr<ClassificationRole>> linkId{this};
  /// The node identifiers at a link's start and end.
  vorn::Property<std::shared_ptr<ClassificationRole>> fromId{this};
  vorn::Property<std::shared_ptr<ClassificationRole>> toId{this};
  /// Which arrows a link shows.
  vorn::Property<std::shared_ptr<Role>> linkDirection{this};
  vorn::Property<std::shared_ptr<ClassificationRole>> nodeId{this};
  vorn::Property<std::shared_ptr<Role>> nodeLabel{this};
  vorn::Property<std::shared_ptr<ClassificationRole>> nodeColorGroup{this};
  /// Node and link colours by value, through `nodeColorModel` and `linkColorModel`.
  vorn::Property<std::shared_ptr<AnalysisRole>> nodeColorResponse{this};
  vorn::Property<std::shared_ptr<AnalysisRole>> linkColorResponse{this};
  /// Node size by value, onto `minNodeSize` to `maxNodeSize`.
  vorn::Property<std::shared_ptr<AnalysisRole>> nodeSizeResponse{this};

  AttributesModelProperty<std::shared_ptr<ColorModel>> nodeColorModel;
  AttributesModelProperty<std::shared_ptr<ColorModel>> linkColorModel;
  /// The screen size range of nodes; no template sets them.
  vorn::Property<float> minNodeSize{this, DEFAULT_MIN_NODE_SIZE};
  vorn::Property<float> maxNodeSize{this, DEFAULT_MAX_NODE_SIZE};
  AttributesModelProperty<std::shared_ptr<LineAttributes>> linkAttrs;
  AttributesModelProperty<std::shared_ptr<FillAttributes>> nodeFillAttrs;
  AttributesModelProperty<std::shared_ptr<LineAttributes>> nodeOutlineAttrs;
  AttributesModelProperty<std::shared_ptr<TextAttributes>> nodeLabelAttrs;

  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }
  /// A new `NetworkDiagramRenderer`.
  std::shared_ptr<AbstractRenderer> createRenderer() override;
  /// A new `NetworkDiagramRoleMetadata` on every call.
  std::shared_ptr<RoleMetadata> createRoleMetadata() override;

protected:
  NetworkDiagram();
  NetworkDiagram(const NetworkDiagram& other);
  void _registerSubModelProperties() override;
};

}  // namespace kro
