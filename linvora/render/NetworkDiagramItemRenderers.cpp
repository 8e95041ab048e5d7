/*
 * Turns the nodes and links of a network diagram into display list objects, reading style from the
 * model and colours from the network renderer. A node is made empty and then filled by the same
 * update that refreshes an existing one, so both paths give the same look. Its size is worked out
 * apart from drawing: the preferred bounds feed the item's metrics, and drawing copies only the
 * item's current bounds. A link is drawn in one step, and its display id is recorded on the item
 * afterwards.
 */
#include "linvora/render/NetworkDiagramItemRenderers.h"

#include <algorithm>
#include <cmath>

#include "linvora/model/NetworkDiagram.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "vorn/text/StringUtilities.h"

namespace kro {

namespace {

// The direction values that show arrowheads, compared without regard to case.
constexpr std::string_view BOTH_ENDS = "BOTH", FROM_END = "FROM", TO_END = "TO";

// Fixes the model and renderer types, so that callers name only the kind of item. The result has
// to be tested before it is unpacked.
template <class Item>
ItemParts<Item, NetworkDiagram, NetworkDiagramRenderer> partsOf(const std::shared_ptr<NodeLinkDiagramItem>& item) {
  return itemPartsOf<Item, NetworkDiagram, NetworkDiagramRenderer>(item);
}

// Writes a member only when it changes, marking the object modified first.
template <class Object, class T>
void setMember(Object& object, T& member, T value) {
  if (member == value) return;
  object.SetModifiedFlag(true);
  member = value;
}

// Shared by the full update and by applyBounds, so that a box refreshed alone matches a redrawn
// one.
void setBounds(plavex::CVNLDNode& shape, RectangularItem& item) {
  const Rect b = item.getBounds();
  shape.SetSize(b.x, b.y, b.width, b.height);
}

}  // namespace

plavex::CVGeometry* NetworkDiagramNodeRenderer::createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                                      plavex::DisplayListEditor& editor) {
  // Tested before an id is generated, so a refused item uses none up and keeps the display id it
  // had.
  if (!item || !item->isNode() || !castShared<NetworkDiagram>(item->getModel())) {
    return nullptr;
  }
  const std::int32_t id = editor.generateUniqueDisplayNodeId(1);
  // Item and shape carry the same id, which is how a picked shape leads back to its item.
  item->setDisplayNodeId(static_cast<std::uint32_t>(id));
  plavex::CVNLDNode* shape = editor.newNode(0, 0, 0, 0, 0, 0);
  shape->displayId = id;
  updateDisplayListNode(item, editor, shape);
  return shape;
}

void NetworkDiagramNodeRenderer::updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                       plavex::DisplayListEditor&, plavex::CVGeometry* node) {
  auto* shape = node != nullptr ? node->asNode() : nullptr;
  const auto parts = partsOf<NodeItem>(item);
  if (shape == nullptr || !parts) return;
  const auto& [nodeItem, network, renderer] = parts;
  setBounds(*shape, *nodeItem);
  // Zero stands for no mapped colour, and the shape then keeps the fill it already has.
  if (const std::uint32_t color = renderer->mapItemColor(item); color != 0) shape->fillColor = color;
  if (const auto& fill = network->nodeFillAttrs.get()) {
    const float transparency = fill->transparency.get();
    // The model holds transparency and the shape opacity: 0.25 becomes 0.75, and a NaN draws the
    // node opaque.
    shape->opacity = std::isnan(transparency) ? 1.0f : 1.0f - transparency;
  }
  if (const auto& outline = network->nodeOutlineAttrs.get()) {
    shape->outlineColor = outline->color.get();
    shape->outlineWidth = static_cast<float>(outline->thickness.get());
    shape->outlineStyle = static_cast<int>(outline->lineStyle.get());
  }
  shape->SetRenderingAttribute(static_cast<int>(network->renderingMode.get()));
  setMember(*shape, shape->kind, NODE_KIND);

  const auto text = nodeItem->getFormattedValue(network->nodeLabel.get());
  if (!text || text->empty()) return;
  shape->SetLabel(LABEL_INDEX, *text, 0);
  shape->label4Flag = 0;
  for (int line = 0; line < shape->GetNumLinesForLabel(LABEL_INDEX); ++line) {
    plavex::CVText* object = shape->GetLabelTextObject(LABEL_INDEX, line);
    if (object == nullptr) continue;
    // The attributes go on before the box is measured, since the width is taken from the font size
    // the text object then holds. A size of 12 gives 12000; below 0.05 the minimum of 50 applies.
    applyTextAttributes(network->nodeLabelAttrs.get(), *object);
    const float width = std::max(LABEL_MIN_WIDTH, object->fontSize * LABEL_WIDTH_PER_FONT_SIZE);
    setMember(*object, object->boxWidth, width);
    setMember(*object, object->boxHeight, LABEL_HEIGHT);
  }
}

Rect NetworkDiagramNodeRenderer::getPreferredBounds(NodeLinkDiagramItem& item) {
  float size = DEFAULT_NODE_SIZE;
  const auto network = castShared<NetworkDiagram>(item.getModel());
  const auto renderer = castShared<NetworkDiagramRenderer>(item.getRenderer());
  // Without a size response in the model, or a mapper for its role, the node keeps the default
  // size.
  if (item.isNode() && network && network->nodeSizeResponse.get() && renderer) {
    if (const auto mapper = renderer->getPositionMapperForRole(NodeLinkDiagramRoleNames::NODE_SIZE_RESPONSE)) {
      // A row without a size value keeps the default size rather than a box of no size.
      const auto mapped =
          static_cast<float>(mapper->mapContinuous(item.getNumericValue(network->nodeSizeResponse.get())));
      if (std::isfinite(mapped)) size = mapped;
    }
  }
  // The box is relative to the node's position, with its centre at the origin: a size of 25 gives
  // -12.5, -12.5, 25, 25. A change of size therefore leaves the centre in place.
  return {-size * 0.5f, -size * 0.5f, size, size};
}

void NetworkDiagramNodeRenderer::applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                             plavex::DisplayListEditor&, plavex::CVGeometry* node) {
  plavex::CVNLDNode* shape = node != nullptr ? node->asNode() : nullptr;
  // The cast is unchecked and relies on isNode to tell that the item is rectangular.
  auto* rect = item && item->isNode() ? static_cast<RectangularItem*>(item.get()) : nullptr;
  if (shape != nullptr && rect != nullptr) setBounds(*shape, *rect);
}

plavex::CVGeometry* NetworkDiagramLinkRenderer::createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                                      plavex::DisplayListEditor& editor) {
  plavex::CVGeometry* line = SharedBodyItemRenderer::createDisplayListNode(item, editor);
  // When no line was made, the item's earlier display id stays.
  if (line != nullptr) item->setDisplayNodeId(static_cast<std::uint32_t>(line->displayId));
  return line;
}

plavex::CVGeometry* NetworkDiagramLinkRenderer::drawLink(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                         plavex::DisplayListEditor& editor, const std::uint32_t* color,
                                                         float blend) {
  const auto parts = partsOf<LinkItem>(item);
  if (!parts) return nullptr;
  const auto& [link, network, renderer] = parts;
  // The style is set on the editor, not on the link, so this comes before newLink.
  editor.setLineAttributes(lineStyleOf(network->linkAttrs.get()));
  plavex::CVNLDLink* line = editor.newLink(nullptr, nullptr, 0, false, 0);
  line->displayId = editor.generateUniqueDisplayNodeId(1);
  setMember(*line, line->shape, 0);

  // A missing or unrecognised direction value leaves both ends bare.
  bool fromArrow = false, toArrow = false;
  if (network->linkDirection.get()) {
    if (const auto direction = link->getFormattedValue(network->linkDirection.get())) {
      using vorn::StringUtilities;
      if (StringUtilities::equalsIgnoreCase(*direction, BOTH_ENDS)) {
        fromArrow = toArrow = true;
      } else if (StringUtilities::equalsIgnoreCase(*direction, FROM_END)) {
        fromArrow = true;
      } else if (StringUtilities::equalsIgnoreCase(*direction, TO_END)) {
        toArrow = true;
      }
    }
  }
  line->SetFromArrowVisible(fromArrow);
  line->SetToArrowVisible(toArrow);

  if (const std::uint32_t mapped = renderer->mapItemColor(item); mapped != 0) line->color = line->secondColor = mapped;
  // Blended last, so that the mapped colour is the base of the blend and does not overwrite it.
  // Only the first colour is blended; secondColor stays as set above.
  if (color != nullptr) line->color = blendColor(line->color, *color, blend);
  return line;
}

}  // namespace kro
