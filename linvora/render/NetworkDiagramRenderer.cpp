#include "linvora/render/NetworkDiagramRenderer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_map>

#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/ItemRenderers.h"
#include "linvora/render/NLDViewportController.h"
#include "linvora/render/NetworkDiagramItemRenderers.h"
#include "linvora/render/NodeDragController.h"
#include "linvora/render/ViewportManager.h"
#include "vorn/events/Callbacks.h"

namespace kro {

namespace Names = NodeLinkDiagramRoleNames;

namespace {

// The display list keeps every detail of a network at any scale.
constexpr float NO_DETAIL_THRESHOLD = std::numeric_limits<float>::max();
// Framing items moves the view over half a second; a settle after a twist over the
// standard quarter.
constexpr double ZOOM_TO_ITEMS_DURATION = 0.5;

vornui::Transition viewTransition(double duration) {
  vornui::Transition transition = vornui::Transition::standardView();
  transition.end = transition.start + duration;
  transition.phases = {vornui::TransitionPhase{2, 0.0, 1.0}};
  return transition;
}

const std::shared_ptr<Variable>* find(const NodeLinkDiagramRenderer::VariableTable& variables,
                                      const std::string& name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : &found->second;
}

}  // namespace

std::shared_ptr<NetworkDiagramRenderer> NetworkDiagramRenderer::create() {
  std::shared_ptr<NetworkDiagramRenderer> renderer(new NetworkDiagramRenderer());
  renderer->initialize();
  return renderer;
}

void NetworkDiagramRenderer::initialize() {
  NodeLinkDiagramRenderer::initialize();
  getItemManager()->setItemRenderer(NodeLinkDiagramItemType::NODE, NetworkDiagramNodeRenderer::create());
  getItemManager()->setItemRenderer(NodeLinkDiagramItemType::LINK, NetworkDiagramLinkRenderer::create());
  // The pan range is the same whether or not the content fits: the viewport may go
  // anywhere that keeps some of the content on show.
  getViewportManager()->setAnchorsWhenContentFits(0.0f, 0.0f, 1.0f, 1.0f);
  getViewportManager()->setAnchorsWhenContentLarger(0.0f, 0.0f, 1.0f, 1.0f);
}

void NetworkDiagramRenderer::setRendererModel(std::shared_ptr<RendererModel> model) {
  if (const auto old = getNetworkDiagram()) old->removeEventListener(vorn::EventDispatcher::ALL, this);
  NodeLinkDiagramRenderer::setRendererModel(std::move(model));
  if (const auto network = getNetworkDiagram()) {
    network->addEventListener(vorn::EventDispatcher::ALL,
                              vorn::EventCallback<NetworkDiagramRenderer>::create(
                                  std::static_pointer_cast<NetworkDiagramRenderer>(shared_from_this()),
                                  &NetworkDiagramRenderer::onModelPropertyChange));
  }
}

void NetworkDiagramRenderer::onModelPropertyChange(std::shared_ptr<vorn::PortableEvent> event) {
  const auto network = getNetworkDiagram();
  if (!network || !event) return;
  const auto* source = event->getOriginalSource();
  // What the item renderers read as they draw needs a new drawing only; the rest feeds
  // the mappers and the node sizes, which a data commit makes.
  for (const void* drawn :
       std::initializer_list<const void*>{&network->linkAttrs, &network->nodeFillAttrs, &network->nodeOutlineAttrs,
                                          &network->nodeLabelAttrs, &network->transparency, &network->renderingMode}) {
    if (source == drawn) {
      requestDisplayListRebuild();
      return;
    }
  }
  invalidateDataSource();
}

std::shared_ptr<NetworkDiagram> NetworkDiagramRenderer::getNetworkDiagram() const {
  // Asked for each item drawn: the cast of the last model is remembered.
  return castShared<NetworkDiagram>(getRendererModel());
}

void NetworkDiagramRenderer::zoomToItems(ItemIds ids, bool, bool) {
  getViewportManager()->fitToItems(std::move(ids));
  scheduleTransition(viewTransition(ZOOM_TO_ITEMS_DURATION));
}

std::vector<std::shared_ptr<KROGestureHandler>> NetworkDiagramRenderer::installKROGestureHandlers() {
  auto viewport = NLDViewportController::create(getRendererModel());
  viewport->setRotationEnabled(true);
  return {NodeDragController::create(getRendererModel()), std::move(viewport)};
}

bool NetworkDiagramRenderer::updateItems() {
  ++dataCommits_;
  readWithinTwist_.clear();
  const bool changed = updateItemsCaching(passes_);
  sizedNodes_ = getPositionMapperForRole(Names::NODE_SIZE_RESPONSE) != nullptr;
  if (startPositions_) restartTwistAfterCommit();
  return changed;
}

void NetworkDiagramRenderer::restartTwistAfterCommit() {
  // A node whose position the commit read stands at its data position, unturned: the twist
  // turns it from there. One whose position it did not read still stands where the twist
  // put it, so it keeps the start the twist took, lest it turn twice. One the commit added
  // without a position turns from where it stands; one the commit took out is dropped.
  std::unordered_map<const NodeItem*, RectangularItem::Point> recorded;
  recorded.reserve(startPositions_->size());
  for (const auto& [node, start] : *startPositions_) recorded.emplace(node.get(), start);
  auto starts = std::make_shared<StartPositions>();
  starts->reserve(startPositions_->size());
  for (const auto& item : getItemManager()->getItemCollection()->getItems()) {
    if (!item->isNode()) continue;
    auto node = std::static_pointer_cast<NodeItem>(item);
    const auto found = readWithinTwist_.contains(node.get()) ? recorded.end() : recorded.find(node.get());
    const auto start = found == recorded.end() ? node->getPosition() : found->second;
    starts->emplace_back(std::move(node), start);
  }
  readWithinTwist_.clear();
  startPositions_ = std::move(starts);
  // Turned within this validation, so that no node is drawn unturned among turned ones.
  rotationPending_ = true;
  invalidateProperties();
}

const NetworkDiagramRenderer::PassColumns& NetworkDiagramRenderer::passColumnsOf(const VariableTable& variables) {
  // Within a commit, the passes read one table for every item: its columns are looked
  // up once, not by name for each item.
  if (passes_.within && passes_.table == &variables) return passes_.columns;
  passes_.table = passes_.within ? &variables : nullptr;
  passes_.columns = {find(variables, Names::FROM_ID), find(variables, Names::TO_ID), find(variables, Names::NODE_X),
                     find(variables, Names::NODE_Y), find(variables, Names::NODE_SIZE_RESPONSE)};
  return passes_.columns;
}

void NetworkDiagramRenderer::updateItemFirstPass(const ItemPtr& item, const VariableTable& variables) {
  NodeLinkDiagramRenderer::updateItemFirstPass(item, variables);
  // Told by the kind, with no cast: the passes ask it of every item.
  if (!item->isLink()) return;
  auto& link = static_cast<LinkItem&>(*item);
  const auto& columns = passColumnsOf(variables);
  const auto *from = columns.from, *to = columns.to;
  if (from == nullptr || to == nullptr) return;
  const auto row = static_cast<std::size_t>(link.getObservationIndex());
  const auto& manager = *getItemManager();
  // The items pass in row order: the ends a few rows on are fetched now, so that their
  // lookups find their slots in the cache.
  constexpr std::size_t ENDS_LOOKAHEAD = 8;
  manager.prefetchItemById((*from)->getStringValue(row + ENDS_LOOKAHEAD));
  manager.prefetchItemById((*to)->getStringValue(row + ENDS_LOOKAHEAD));
  const auto fromNode = manager.getItemById((*from)->getStringValue(row));
  const auto toNode = manager.getItemById((*to)->getStringValue(row));
  if (!fromNode || !toNode || !fromNode->isNode() || !toNode->isNode()) return;
  link.setFromPort(static_cast<const NodeItem&>(*fromNode).getOutputPort());
  link.setToPort(static_cast<const NodeItem&>(*toNode).getInputPort());
}

void NetworkDiagramRenderer::updateItemSecondPass(const ItemPtr& item, const VariableTable& variables) {
  NodeLinkDiagramRenderer::updateItemSecondPass(item, variables);
  if (!item->isNode()) return;
  auto* node = static_cast<NodeItem*>(item.get());
  const auto& columns = passColumnsOf(variables);
  if (columns.size != nullptr || sizedNodes_) {
    // A node kept from an earlier commit has the size of its former value and range, or
    // of a size column the data no longer have: it is measured again, so that its size
    // follows the data of this commit.
    auto& manager = *getItemManager();
    node->setMetrics(manager.getPreferredItemBounds(*node));
    manager.invalidateItemBounds();
  }
  const auto *x = columns.x, *y = columns.y;
  if (x == nullptr || y == nullptr) return;
  const auto row = static_cast<std::size_t>(node->getObservationIndex());
  const auto px = static_cast<float>((*x)->getNumericValue(row)), py = static_cast<float>((*y)->getNumericValue(row));
  // A row whose position does not read keeps the node where it stood, rather than at a
  // place that no bounds or fit can take in.
  if (!std::isfinite(px) || !std::isfinite(py)) return;
  node->setPosition(px, py);
  if (startPositions_) readWithinTwist_.insert(node);
}

void NetworkDiagramRenderer::createMappers() {
  NodeLinkDiagramRenderer::createMappers();
  const auto network = getNetworkDiagram();
  const auto variable = getVariable(Names::NODE_SIZE_RESPONSE);
  std::shared_ptr<PositionMapper> mapper;
  if (variable && network) {
    mapper = std::make_shared<PositionMapper>();
    mapper->setDataRange(DataRange::of(*variable));
    mapper->setScreenMinMax(static_cast<double>(network->minNodeSize.get()),
                            static_cast<double>(network->maxNodeSize.get()));
  }
  setPositionMapperForRole(Names::NODE_SIZE_RESPONSE, std::move(mapper));
}

std::shared_ptr<ColorModel> NetworkDiagramRenderer::getNodeColorModel() {
  const auto network = getNetworkDiagram();
  return network ? network->nodeColorModel.get() : nullptr;
}

std::shared_ptr<ColorModel> NetworkDiagramRenderer::getLinkColorModel() {
  const auto network = getNetworkDiagram();
  return network ? network->linkColorModel.get() : nullptr;
}

std::uint32_t NetworkDiagramRenderer::mapItemColor(const ItemPtr& item) {
  const auto network = getNetworkDiagram();
  if (!item || !network) return 0;
  if (item->isNode()) {
    const auto& fill = network->nodeFillAttrs.get();
    std::uint32_t color = fill ? fill->color.get() : 0;
    if (const auto& response = network->nodeColorResponse.get()) {
      if (const auto mapper = getColorMapperForRole(Names::NODE_COLOR_RESPONSE))
        color = mapper->mapFloat(item->getNumericValue(response));
    } else if (const auto& group = network->nodeColorGroup.get()) {
      if (const auto mapper = getStyleMapperForRole(Names::NODE_COLOR_GROUP)) {
        if (const auto style = mapper->map(vorn::textView(item->getStringValue(group)))) color = *style;
      }
    }
    return color;
  }
  // Every item that is no node is a link.
  const auto& line = network->linkAttrs.get();
  std::uint32_t color = line ? line->color.get() : 0;
  if (const auto& response = network->linkColorResponse.get()) {
    if (const auto mapper = getColorMapperForRole(Names::LINK_COLOR_RESPONSE))
      color = mapper->mapFloat(item->getNumericValue(response));
  }
  return color;
}

std::shared_ptr<ContinuousLegendInfo> NetworkDiagramRenderer::getContinuousLegendInfo() {
  const auto& source = getDataSource();
  const auto network = getNetworkDiagram();
  if (!source || !network) return nullptr;
  bool forNodes = true;
  auto variable = source->getVariable(network->nodeColorResponse.get());
  if (!variable) {
    forNodes = false;
    variable = source->getVariable(network->linkColorResponse.get());
    if (!variable) return nullptr;
  }
  auto mapper = getColorMapperForRole(forNodes ? Names::NODE_COLOR_RESPONSE : Names::LINK_COLOR_RESPONSE);
  if (!mapper) return nullptr;
  auto info = ContinuousLegendInfo::create();
  info->dataSource = source;
  info->role = variable->getRole();
  info->colorMapper = std::move(mapper);
  info->formatName = variable->getFormatName();
  info->transparency = network->transparency.get();
  if (forNodes) {
    if (const auto& fill = network->nodeFillAttrs.get(); fill && fill->transparency.hasOverride()) {
      info->transparency = fill->transparency.get();
    }
  } else if (const auto& line = network->linkAttrs.get(); line && line->transparency.hasOverride()) {
    info->transparency = line->transparency.get();
  }
  return info;
}

void NetworkDiagramRenderer::beginRotation(RectangularItem::Point centre) {
  const auto& viewport = *getViewportManager();
  rotationAngle_ = 0.0f;
  const auto content = viewport.screenToContent({centre.x, centre.y});
  rotationContentCentre_ = {content.x, content.y};
  const auto translation = viewport.getTranslation();
  startTranslation_ = {translation[0], translation[1]};
  startPositions_ = std::make_shared<StartPositions>();
  for (const auto& item : getItemManager()->getItemCollection()->getItems()) {
    if (item->isNode()) {
      auto node = std::static_pointer_cast<NodeItem>(item);
      const auto position = node->getPosition();
      startPositions_->emplace_back(std::move(node), position);
    }
  }
}

void NetworkDiagramRenderer::rotateBy(float delta) {
  if (delta == 0.0f || std::isnan(delta)) return;
  rotationAngle_ = std::clamp(rotationAngle_ + delta, -MAXIMUM_ROTATION, MAXIMUM_ROTATION);
  rotationPending_ = true;
  invalidateProperties();
}

void NetworkDiagramRenderer::commitLayout() {
  NodeLinkDiagramRenderer::commitLayout();
  if (!rotationPending_) return;
  rotationPending_ = false;
  if (startPositions_) applyRotation();
}

void NetworkDiagramRenderer::applyRotation() {
  plavex::Matrix m;
  plavex::mtxLoadRotateZ(m, rotationAngle_);
  const auto [cx, cy] = rotationContentCentre_;
  const auto [px, py] = transformPoint(m, cx, cy);
  auto& viewport = *getViewportManager();
  viewport.setTranslationX(startTranslation_.x - cx + px);
  viewport.setTranslationY(startTranslation_.y - cy + py);
  // Only nodes the diagram holds: a data commit within the twist takes the starts afresh,
  // without the nodes it took out. A listener of the moves may commit, or end the twist:
  // the starts are held here. After a commit this turn stops, since the commit placed
  // every node (and, within a twist, turned them); a twist ended alone is turned to the end.
  const auto starts = startPositions_;
  const auto commits = dataCommits_;
  for (const auto& [node, start] : *starts) {
    const auto [x, y] = transformPoint(m, start.x, start.y);
    node->setPosition(x, y);
    if (dataCommits_ != commits) break;
  }
  getItemManager()->markAllForRestyle();
  invalidateDisplayList();
}

void NetworkDiagramRenderer::endRotation() {
  startPositions_.reset();
  getViewportManager()->settle({});
  scheduleTransition(vornui::Transition::standardView());
}

void NetworkDiagramRenderer::onItemsMoved(const std::shared_ptr<std::vector<std::shared_ptr<RectangularItem>>>& nodes) {
  const auto network = getNetworkDiagram();
  if (!nodes || !network || !network->nodeX.get() || !network->nodeY.get()) return;
  const auto& manager = *getItemManager();
  for (const auto& node : *nodes) {
    // A node that a commit took out since the drag began keeps a row that may name
    // another node by now.
    if (manager.containsItem(node)) writeNodePosition(node, network->nodeX.get(), network->nodeY.get());
  }
}

void NetworkDiagramRenderer::updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) {
  NodeLinkDiagramRenderer::updateDisplayList(editor);
  editor->setDetailThreshold(NO_DETAIL_THRESHOLD);
}

}  // namespace kro
