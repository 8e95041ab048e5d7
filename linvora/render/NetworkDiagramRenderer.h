#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linvora/Export.h"
#include "linvora/model/NetworkDiagram.h"
#include "linvora/render/NetworkDiagramOperations.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "vorn/text/Text.h"

namespace kro {

/// Draws a network diagram: every row is a node or a link; nodes stand at the data
/// positions of the `nodeX` and `nodeY` columns, links join the nodes their `fromId` and
/// `toId` values name, whatever the order of the rows; node colours follow the colour
/// response (through the model's colour model and the role's range bands) or else the
/// colour group, link colours the link colour response, node sizes the size response
/// mapped onto the model's size range.
///
/// A two-finger twist turns the whole diagram about the content origin, the point under
/// the gesture's centre staying where it is; the turn is not stored, so the next data
/// commit after it puts the nodes back at their data positions. A commit within it is
/// turned with it: a node whose position the commit read turns from its new place, one
/// the commit added from its own, the others from where the twist began. A finished drag
/// writes the dragged nodes' positions into the `nodeX` and `nodeY` columns, so they stay.
///
/// Gestures: the node-drag controller first, so that a pan that begins on a selected node
/// drags the selection, then the viewport controller with its rotation on (pan, pinch
/// zoom, double-tap fit, twist).
///
/// Made by `create` (`NetworkDiagram::createRenderer`). Main thread only.
class LINVORA_EXPORT NetworkDiagramRenderer : public virtual NetworkDiagramOperations, public NodeLinkDiagramRenderer {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30004;
  /// A twist turns at most half a turn either way.
  static constexpr float MAXIMUM_ROTATION = 3.1415927f;

  static std::shared_ptr<NetworkDiagramRenderer> create();

  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }
  /// Draws this model, and follows its changes: a change of its line, fill or label
  /// styles, its transparency or rendering mode redraws the diagram; any other (its
  /// colour models, its size range, its roles) also commits the data again, so that the
  /// mappers and the node sizes follow.
  void setRendererModel(std::shared_ptr<RendererModel> model) override;
  /// The renderer model as a network diagram; empty when it is none.
  std::shared_ptr<NetworkDiagram> getNetworkDiagram() const;

  /// Frames the items with these ids, animated over half a second; ids that name no item
  /// are left out, and with none left the view stays. The two flags have no effect.
  void zoomToItems(ItemIds ids, bool, bool) override;

  /// A node's colour: the colour response through its mapper, else the colour group's
  /// style, else the node fill's colour; a link's: the link colour response through its
  /// mapper, else the link line's colour. 0 (none) for other items.
  std::uint32_t mapItemColor(const ItemPtr& item) override;
  /// The node colours' legend when a colour response binds a column, else the links';
  /// none without a network model, a data source, a bound response or its mapper.
  std::shared_ptr<ContinuousLegendInfo> getContinuousLegendInfo() override;

  /// A twist begins about a screen point: every node's position is kept as the start of
  /// the turn.
  void beginRotation(RectangularItem::Point centre) override;
  /// Turns further by radians; the angle of the twist stays within half a turn either
  /// way (clamped, not wrapped). The next layout commit moves the nodes; 0 does nothing.
  void rotateBy(float delta) override;
  /// The twist ends: the view settles back into its range, animated.
  void endRotation() override;
  /// The angle of the current twist, radians.
  float getRotationAngle() const { return rotationAngle_; }
  /// Writes the nodes' positions into the `nodeX` and `nodeY` columns at their rows;
  /// nothing unless the model binds both, and nothing for a node the diagram no longer holds.
  void onItemsMoved(const std::shared_ptr<std::vector<std::shared_ptr<RectangularItem>>>& nodes) override;

protected:
  NetworkDiagramRenderer() = default;
  void initialize() override;
  void commitLayout() override;
  void createMappers() override;
  std::shared_ptr<ColorModel> getNodeColorModel() override;
  std::shared_ptr<ColorModel> getLinkColorModel() override;
  /// A link joins the output port of its from node to the input port of its to node.
  void updateItemFirstPass(const ItemPtr& item, const VariableTable& variables) override;
  /// A node takes its data position when both of its numbers read.
  void updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) override;
  bool updateItems() override;
  void updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) override;
  std::vector<std::shared_ptr<KROGestureHandler>> installKROGestureHandlers() override;

private:
  void applyRotation();
  /// After a data commit within a twist: each node's start of the turn as the commit left
  /// it, and the turn applied at this validation's layout commit.
  void restartTwistAfterCommit();
  /// The from, to, x, y and size columns of the passes' table of columns, each null when the
  /// table lacks it.
  struct PassColumns {
    const std::shared_ptr<Variable>*from = nullptr, *to = nullptr, *x = nullptr, *y = nullptr, *size = nullptr;
  };
  const PassColumns& passColumnsOf(const VariableTable& variables);
  void onModelPropertyChange(std::shared_ptr<vorn::PortableEvent> event);

  // While a commit runs its item passes: the table of columns they read and its columns,
  // looked up once rather than for each item.
  struct Passes {
    bool within = false;
    const VariableTable* table = nullptr;
    PassColumns columns;
  } passes_;
  // Whether the last data commit sized the nodes by a size column.
  bool sizedNodes_ = false;

  float rotationAngle_ = 0.0f;
  RectangularItem::Point rotationContentCentre_{0.0f, 0.0f};
  RectangularItem::Point startTranslation_{0.0f, 0.0f};
  bool rotationPending_ = false;
  // Each node's position when the twist began; present only while a twist runs.
  using StartPositions = std::vector<std::pair<std::shared_ptr<NodeItem>, RectangularItem::Point>>;
  std::shared_ptr<StartPositions> startPositions_;
  // The nodes whose position the data commit under way read from their rows; filled only
  // within a twist.
  std::unordered_set<const NodeItem*> readWithinTwist_;
  // The data commits made so far, by which a turn sees that a listener of its moves committed.
  std::uint64_t dataCommits_ = 0;
};

}  // namespace kro
