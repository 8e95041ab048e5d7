// The node-link renderer's picking, selection and view actions, which the gesture
// controllers and the host call.

#include <cmath>
#include <set>

#include "kro/roles/RoleMetadata.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "linvora/render/ViewportManager.h"

namespace kro {

namespace {

// The standard fit: centred on both axes, scaled to show both, at most 1.0.
constexpr int FIT_MODE_CENTRE = 1;
constexpr int FIT_MODE_BOTH = 3;

// Copies the property's roles out, so the caller may move or replace the list without touching the
// model. A property that holds no vector gives an empty list, the same as a vector with no roles,
// and the callers take either to mean that no tip roles are set.
std::vector<std::shared_ptr<Role>> rolesOf(const vorn::VectorProperty<std::shared_ptr<Role>>& property) {
  const auto& vector = property.get();
  if (!vector) return {};
  return {vector->begin(), vector->end()};
}

}  // namespace

// Appends one result for each info whose display node still belongs to an item and skips the
// others, so results do not pair with infos by index. A list passed in is extended and returned;
// with no infos it comes back as it was, null included.
std::shared_ptr<PickResults> NodeLinkDiagramRenderer::getPickResults(
    const std::shared_ptr<const PickedNodeInfos>& infos, std::shared_ptr<PickResults> results) {
  if (!infos || infos->empty()) return results;
  if (!results) results = std::make_shared<PickResults>();
  const auto model = getNodeLinkDiagram();
  const auto& editor = getDisplayListEditor();
  std::vector<std::shared_ptr<Role>> roles;
  if (model && model->getRoleMetadata()) roles = model->getRoleMetadata()->getAllRoles();
  const auto centreOnScreen = [this](RectangularItem& node) {
    // The bounds are in content units, so their middle is found there first and then taken through
    // the viewport: x 10 with width 40 gives content x 30, wherever the pan and zoom then put it.
    const Rect b = node.getBounds();
    return dataToScreenPoint(
        DataCoordinate(vorn::DataValue::numeric(b.x + 0.5 * b.width), vorn::DataValue::numeric(b.y + 0.5 * b.height)));
  };
  for (const auto& info : *infos) {
    const auto item = getItemManager()->getItemForDisplayNodeId(info.displayNodeId);
    if (!item) continue;
    auto pick = KROPickResult::create();
    // The bounds are those of the picked part, and stay unset when there is no editor or it knows
    // none for that part.
    if (editor) {
      if (const auto b = editor->getDisplayNodeBounds(info.displayNodeId, info.part)) {
        pick->setDisplayListNodeBounds({b->x, b->y, b->width, b->height});
      }
    }
    const int row = item->getObservationIndex();
    populatePickResult(*pick, row, roles);
    if (auto* node = dynamic_cast<NodeItem*>(item.get())) {
      if (model) {
        if (auto tips = rolesOf(model->nodeTip); !tips.empty()) roles = std::move(tips);
      }
      populatePickResult(*pick, row, roles);
      pick->setPreferredTargetLocation(centreOnScreen(*node));
      pick->setColor(mapItemColor(item));
    } else if (auto* link = dynamic_cast<LinkItem*>(item.get())) {
      if (model) {
        if (auto tips = rolesOf(model->linkTip); !tips.empty()) roles = std::move(tips);
      }
      populatePickResult(*pick, row, roles);
      const auto from = link->getFromNode();
      const auto to = link->getToNode();
      // The target is halfway between the two node centres on screen: (100, 40) and (300, 80) give
      // (200, 60). A link that lacks either end gets no target here.
      if (from && to) {
        const auto a = centreOnScreen(*from), b = centreOnScreen(*to);
        pick->setPreferredTargetLocation({(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f});
      }
    }
    results->push_back(std::move(pick));
  }
  return results;
}

// Turns picks into rows and leaves the selecting to the data source. Several picks of one row
// count once. False means that no pick led to a row, and the selection is then left as it was,
// even when additive is false.
bool NodeLinkDiagramRenderer::updateSelection(const std::shared_ptr<const PickedNodeInfos>& infos, bool additive) {
  const auto& source = getDataSource();
  if (!infos || infos->empty() || !source) return false;
  std::set<std::size_t> rows;
  for (const auto& info : *infos) {
    const auto item = getItemManager()->getItemForDisplayNodeId(info.displayNodeId);
    // Items made without a row carry the index -1, which must be left out before the cast: as an
    // unsigned number it would name an enormous row.
    if (item && item->getObservationIndex() >= 0) rows.insert(static_cast<std::size_t>(item->getObservationIndex()));
  }
  if (rows.empty()) return false;
  source->applySelection(rows, additive);
  return true;
}

// Carries the data source's selection over to the editor's selection group, and never changes the
// selection itself.
void NodeLinkDiagramRenderer::updateSelectionDisplay() {
  const auto& editor = getDisplayListEditor();
  if (!editor) return;
  const int group = getSelectionGroupID();
  const auto& source = getDataSource();
  if (!source || source->getSelectedIndices().empty()) {
    editor->clearSelection(group);
    return;
  }
  // Each selected row's drawn item, looked up by row, so that a selection costs its rows
  // rather than a walk of every item.
  std::vector<std::int32_t> ids;
  for (const std::size_t row : source->getSelectedIndices()) {
    if (const auto* item = getItemManager()->getDrawnItemOfRow(row))
      ids.push_back(static_cast<std::int32_t>(item->getDisplayNodeId()));
  }
  // A selection of rows none of whose items is drawn lights nothing.
  if (ids.empty()) {
    editor->clearSelection(group);
  } else {
    editor->select(group, ids, nullptr, true);
  }
}

// Looks the item up by its place in content units, not through the display list's hit test as the
// node drag does.
NodeLinkDiagramRenderer::ItemPtr NodeLinkDiagramRenderer::getItemAtScreenPoint(vornui::Point screen) const {
  const auto content = getViewportManager()->screenToContent({screen.x, screen.y});
  return getItemManager()->getItemAtPoint(content.x, content.y);
}

// Data coordinates are content coordinates here, with no further scale between them. The node drag
// takes its grab offsets through dataToScreenPoint and places nodes through this method, so the
// two must stay inverses or a grabbed node would jump at the first move.
DataCoordinate NodeLinkDiagramRenderer::screenToDataCoordinate(vornui::Point screen) const {
  const auto content = getViewportManager()->screenToContent({screen.x, screen.y});
  DataCoordinate coordinate;
  coordinate.setX(vorn::DataValue::numeric(content.x));
  coordinate.setY(vorn::DataValue::numeric(content.y));
  return coordinate;
}

vornui::Point NodeLinkDiagramRenderer::dataToScreenPoint(const DataCoordinate& coordinate) const {
  const auto screen = getViewportManager()->contentToScreen({static_cast<float>(coordinate.getX().getNumericValue()),
                                                             static_cast<float>(coordinate.getY().getNumericValue())});
  return {screen.x, screen.y};
}

// While the pan runs the view follows the finger directly; only its end settles the view, with the
// standard transition.
bool NodeLinkDiagramRenderer::panBy(float dx, float dy, bool ended) {
  getViewportManager()->panBy(dx, dy);
  invalidateFrameBuffer();
  if (ended) {
    getViewportManager()->settle({});
    scheduleTransition(vornui::Transition::standardView());
  }
  return true;
}

// Uses the same modes as the fit after a resize or a first commit, but schedules a transition,
// which those do not.
void NodeLinkDiagramRenderer::fitToView() {
  getViewportManager()->fit(FIT_MODE_CENTRE, FIT_MODE_CENTRE, FIT_MODE_BOTH);
  scheduleTransition(vornui::Transition::standardView());
}

void NodeLinkDiagramRenderer::pinchZoom(float factor, vornui::Point centre, bool ended) {
  zoomAbout(getViewportManager()->zoomBy(factor), centre);
  if (ended) {
    getViewportManager()->settle({centre.x, centre.y});
    scheduleTransition(vornui::Transition::standardView());
  }
}

// Sets the scale and shifts the translation so that the content under the point stays under it.
// Content is q / s + t, with q measured from the view's corner: at scale 1, translation 20 and q
// 100 it is 120, so scale 2 needs the translation 120 - 100 / 2 = 70.
void NodeLinkDiagramRenderer::zoomAbout(float scale, vornui::Point point) {
  auto& viewport = *getViewportManager();
  const float s = viewport.getScale();
  // A scale of no size, or a point that is not one, has no content point to keep.
  if (!(scale > 0) || !std::isfinite(scale) || !(s > 0) || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
  const Rect b = getGlobalBounds();
  const float qx = point.x - b.x, qy = point.y - b.y;
  const auto [tx, ty] = viewport.getTranslation();
  const float cx = qx / s + tx, cy = qy / s + ty;
  const float x = cx - qx / scale, y = cy - qy / scale;
  // Nor does a point so far off that the content point under it lies beyond a float.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // Scale and translation are written only after both checks, so a refused zoom leaves the old
  // pair, which belong together, untouched.
  viewport.setScale(scale);
  viewport.setTranslationX(x);
  viewport.setTranslationY(y);
  viewport.applyTransform(false);
  invalidateFrameBuffer();
}

}  // namespace kro
