#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kro/data/DataCoordinate.h"
#include "kro/render/AbstractRenderer.h"
#include "kro/render/Legends.h"
#include "kro/render/Mappers.h"
#include "linvora/Export.h"
#include "linvora/items/ItemManager.h"
#include "linvora/layout/Arrangement.h"
#include "linvora/model/NodeLinkDiagram.h"

namespace kro {

class NodeLinkDiagramOverviewContentRenderer;
class ViewportManager;

/// The common renderer of node-link diagrams. The update cycle drives it:
/// - the data commit turns rows into items (reused while their id and type stay, removed
///   when the rows no longer name them), builds the mappers and marks the layout dirty;
/// - the layout commit runs the arrangement when it is dirty;
/// - the display update draws: every display object afresh after a data commit or a
///   rebuild request, otherwise only the items marked for restyle; then the view transform.
/// Subclasses (the tree and decision-tree renderers) override the hooks of each step.
///
/// Made by a subclass's static `create`, which calls `initialize` once it is held by a
/// shared handle. Owns its item manager, viewport manager, arrangement and mappers; all
/// of them refer back weakly. Main thread only.
class LINVORA_EXPORT NodeLinkDiagramRenderer : public AbstractRenderer, public ContinuousLegendInfoSource {
public:
  using VariableTable = std::unordered_map<std::string, std::shared_ptr<Variable>>;
  using ItemPtr = std::shared_ptr<NodeLinkDiagramItem>;
  using Positions = std::unordered_map<const NodeLinkDiagramItem*, RectangularItem::Point>;

  const std::shared_ptr<ItemManager>& getItemManager() const { return itemManager_; }
  const std::shared_ptr<ViewportManager>& getViewportManager() const { return viewportManager_; }
  std::shared_ptr<NodeLinkDiagram> getNodeLinkDiagram() const;
  /// The role a model binds under an XML name (the first role of a role list); empty
  /// without a model, its metadata or such a role.
  std::shared_ptr<Role> getRoleForXMLName(const std::string& name) const;
  std::shared_ptr<Role> getIdRoleForItemType(const std::string& type) const;
  /// Per XML name, the column of each single role the model binds.
  VariableTable getVariablesByXmlName() const;
  std::shared_ptr<Variable> getVariable(const std::string& xmlName) const;

  ItemPtr getOrCreateItem(const std::string& type, const std::shared_ptr<DataSource>& source, int row, vorn::Text id);
  ItemPtr createItemWithFreshId(const std::string& type);
  std::shared_ptr<LinkItem> createLinkBetween(const std::shared_ptr<NodeItem>& from,
                                              const std::shared_ptr<NodeItem>& to);
  /// The link from a's output port to b's input port; walks the shorter of the two lists.
  static std::shared_ptr<LinkItem> findLinkBetween(const std::shared_ptr<NodeItem>& a,
                                                   const std::shared_ptr<NodeItem>& b);
  static std::shared_ptr<LinkItem> findLinkBetween(const NodeItem& a, const NodeItem& b);
  void addToTopLevel(const ItemPtr& item);
  void moveItemToCollection(const ItemPtr& item, const std::shared_ptr<ItemCollection>& collection);

  void setColorMapperForRole(const std::string& role, std::shared_ptr<ColorMapper> mapper);
  std::shared_ptr<ColorMapper> getColorMapperForRole(const std::string& role) const;
  void setStyleMapperForRole(const std::string& role, std::shared_ptr<DataStyleMapper> mapper);
  std::shared_ptr<DataStyleMapper> getStyleMapperForRole(const std::string& role) const;
  void setPositionMapperForRole(const std::string& role, std::shared_ptr<PositionMapper> mapper);
  std::shared_ptr<PositionMapper> getPositionMapperForRole(const std::string& role) const;

  void invalidateArrangement();
  /// Whether the arrangement waits to run again.
  bool isArrangementInvalid() const { return arrangementDirty_; }
  void updateArrangementIfDirty(bool force);
  void requestDisplayListRebuild();
  /// An item moved by hand: its display object takes the new bounds at the next update.
  void itemMoved(const ItemPtr& item);
  /// Stores a node's position as the x and y columns' values at its row, so that it
  /// survives the next data commit; nothing unless all three are given, nor for a node
  /// whose position is not known (no number), whose row keeps what it holds.
  static void writeNodePosition(const std::shared_ptr<RectangularItem>& node, const std::shared_ptr<Role>& x,
                                const std::shared_ptr<Role>& y);
  void listenToItemMoves(const ItemPtr& item);
  void stopListeningToItemMoves(const ItemPtr& item);

  // Hooks of the item passes, which the item manager calls.
  virtual void updateItemFirstPass(const ItemPtr& item, const VariableTable& variables);
  virtual void updateItemSecondPass(const ItemPtr& item, const VariableTable& variables);
  /// After the removals of a commit: the items taken out.
  virtual void onItemsRemoved(const std::unordered_set<ItemPtr>&) {}

  /// The overview's content renderer, made afresh; the renderer keeps the latest weakly,
  /// and marks it for drawing anew when its own items change (an earlier one is no longer
  /// marked). A view that shows part of a tree is laid out again at its next validation,
  /// so that the overview has a place for every node of the tree it shows; an overview
  /// validated before it has it validated first.
  virtual std::shared_ptr<NodeLinkDiagramOverviewContentRenderer> createOverviewContentRenderer();
  virtual bool isPartialDisplay() { return false; }
  virtual const std::shared_ptr<Positions>& getOverviewPositions() const;
  std::shared_ptr<ContinuousLegendInfo> getContinuousLegendInfo() override { return nullptr; }
  /// Whether the whole diagram is on show; nothing here shows part of it.
  virtual bool isCompleteDisplay() { return true; }
  /// The colour an item's data maps it to, 0 when none; picking reports it.
  virtual std::uint32_t mapItemColor(const ItemPtr&) { return 0; }

  // Hooks of the gesture controllers: a two-finger twist about a screen point, turned by
  // radians in steps; and the nodes a finished drag moved. Nothing happens here; a
  // diagram that rotates or keeps dragged positions overrides them.
  virtual void beginRotation(RectangularItem::Point) {}
  virtual void endRotation() {}
  virtual void rotateBy(float) {}
  virtual void onItemsMoved(const std::shared_ptr<std::vector<std::shared_ptr<RectangularItem>>>&) {}

  // Picking, selection and view actions (NodeLinkDiagramInteraction.cpp). Screen points
  // are view coordinates (y up); content points are item coordinates, which are also
  // the data coordinates of a diagram whose items stand at their data positions.

  /// A result per info that names an item, in order: the object's screen bounds, the
  /// values of the model's roles and then of its node or link tip roles (once tip roles
  /// were used, later items of the call get them too), a target at a node's centre or
  /// at the midpoint between a link's node centres, and a node's `mapItemColor`.
  std::shared_ptr<PickResults> getPickResults(const std::shared_ptr<const PickedNodeInfos>& infos,
                                              std::shared_ptr<PickResults> results) override;
  /// Selects the rows of the picked items; false, selection untouched, when none is an
  /// item or there is no data source.
  bool updateSelection(const std::shared_ptr<const PickedNodeInfos>& infos, bool additive) override;
  /// Selects in the display list the drawn items of the selected rows, or clears the
  /// selection group when no row is selected.
  void updateSelectionDisplay() override;
  /// The first rectangular item whose bounds hold the screen point; hidden ones too.
  ItemPtr getItemAtScreenPoint(vornui::Point screen) const;
  DataCoordinate screenToDataCoordinate(vornui::Point screen) const;
  vornui::Point dataToScreenPoint(const DataCoordinate& coordinate) const;
  /// An elastic pan by a screen distance (x right, y up); `ended` settles the view back
  /// into range over the standard transition. Answers true.
  bool panBy(float dx, float dy, bool ended);
  /// Fits all content, centred, over the standard transition.
  void fitToView();
  /// Multiplies the scale by `factor`, elastically limited, keeping the content point
  /// under `centre` where it is; `ended` settles the scale into range about `centre`.
  void pinchZoom(float factor, vornui::Point centre, bool ended);
  /// Sets the scale, keeping the content point under the screen point where it is; a
  /// scale that is not a positive number, or a point with no content point that a float
  /// holds (at infinity or as far off), leaves the view as it is.
  void zoomAbout(float scale, vornui::Point point);

protected:
  NodeLinkDiagramRenderer();
  virtual void initialize();

  void commitDataSource() override;
  void commitProperties() override { commitLayout(); }
  void updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) override;
  void onResize() override;

  virtual bool updateItems();
  /// `updateItems` with `passes`, a subclass's cache of what the passes over every item
  /// look up, trusted only while it runs: emptied and marked `within` before, emptied on
  /// every way out, a throw included, so that no later pass trusts a table that has gone.
  template <class Passes>
  bool updateItemsCaching(Passes& passes) {
    passes = {};
    passes.within = true;
    struct Clear {
      Passes& passes;
      ~Clear() { passes = {}; }
    } clear{passes};
    return NodeLinkDiagramRenderer::updateItems();
  }
  /// After both item passes of a data commit, before untouched items are pruned.
  virtual void afterItemPasses() {}
  /// After a display update that drew every object afresh, whose ids the selection group
  /// may still name: shows the data source's selection on the new objects. A renderer that
  /// gives its objects their ids later in its update shows it itself and overrides this.
  virtual void showSelectionOfRebuild() { updateSelectionDisplay(); }
  /// Whether the data commit under way bound an item it kept to another row than before.
  bool keptItemsChangedRows() const { return keptItemsChangedRows_; }
  virtual void commitLayout() { updateArrangementIfDirty(false); }
  virtual void updateArrangement();
  virtual void createMappers();
  virtual std::shared_ptr<ColorModel> getNodeColorModel() { return nullptr; }
  virtual std::shared_ptr<ColorModel> getLinkColorModel() { return nullptr; }
  /// Space kept free inside the viewport: left, top, right, bottom.
  virtual std::optional<std::array<int, 4>> getContentMargins() { return std::nullopt; }

  std::shared_ptr<ColorMapper> createColorMapper(const Variable& variable, std::shared_ptr<ColorModel> model);

  std::shared_ptr<Arrangement> arrangement_;
  std::weak_ptr<NodeLinkDiagramOverviewContentRenderer> overviewRenderer_;
  std::string defaultItemType_;

private:
  /// The model as the items hold it, cast once for as long as the renderer's model stays.
  std::shared_ptr<NodeLinkDiagram> itemModel();
  /// One data commit; `commitDataSource` runs it again for a commit asked for within it.
  void commitDataSourceOnce();

  std::shared_ptr<ItemManager> itemManager_;
  std::weak_ptr<RendererModel> itemModelSource_;
  std::weak_ptr<NodeLinkDiagram> itemModel_;
  // The context of the last item made with a data source, which the next one made with
  // the same model and source takes as it is; held weakly, so that it keeps no source.
  std::weak_ptr<const ItemContext> newItemContext_;
  std::shared_ptr<ViewportManager> viewportManager_;
  bool arrangementDirty_ = false;
  // Whether the arrangement runs, and whether a commit within it asked for another run.
  bool arranging_ = false, arrangeAgain_ = false;
  // Whether a data commit runs, and whether a commit within it asked for another one.
  bool committing_ = false, commitAgain_ = false;
  bool resetItemsOnNextCommit_ = true;
  bool dataSourceEmpty_ = false;
  bool keptItemsChangedRows_ = false;
  bool displayListRebuildPending_ = false;
  std::map<std::string, std::shared_ptr<DataStyleMapper>> styleMappers_;
  std::map<std::string, std::shared_ptr<ColorMapper>> colorMappers_;
  std::map<std::string, std::shared_ptr<PositionMapper>> positionMappers_;
};

}  // namespace kro
