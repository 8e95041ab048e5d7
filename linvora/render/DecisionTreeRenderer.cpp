#include "linvora/render/DecisionTreeRenderer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/DecisionTreeItemRenderers.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/NLDViewportController.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "linvora/render/PathHighlight.h"
#include "vorn/events/Callbacks.h"

namespace kro {

namespace Names = NodeLinkDiagramRoleNames;

namespace {
// Display-node widths: a node's box is 150 units; detail thresholds are given in them.
constexpr float NODE_EXTENT = 150.0f;
// Orthogonal and direct links are this thick at the ends of their response's range.
constexpr double THINNEST_LINK = 1.0, THICKEST_LINK = 15.0;
// Lines of text take this much height per point of font size.
constexpr float LINE_HEIGHT_PER_POINT = 1.25f;
// What a class bar leaves of the gap below its node for the label.
constexpr float BAR_LABEL_SHARE = 0.75f;
// The part of a node's width that its label may reach beyond it, with several children.
constexpr float WIDE_LABEL_REACH = 2.5f;
// Entry type of the discrete legend's swatches, and the attributes they carry.
constexpr int SWATCH_ENTRY = 1;

// Widths that are no number compare equal, as the thickness rule reads them alike.
bool sameWidths(const DecisionTreeRenderer::CurvedWidths& a, const DecisionTreeRenderer::CurvedWidths& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.forEach([&](const TreeNodeItem& node, float width) {
    const float* found = b.find(node);
    if (found == nullptr || (width != *found && !(std::isnan(width) && std::isnan(*found)))) same = false;
  });
  return same;
}

// Calls `visit` with each node of the trees under `roots` (empty ones skipped), in no set
// order; `visit` leaves the children as they are.
template <typename Visit>
void forEachNodeUnder(std::initializer_list<TreeNodeItem*> roots, Visit&& visit) {
  std::vector<TreeNodeItem*> stack;
  for (TreeNodeItem* root : roots)
    if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    TreeNodeItem* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->getChildren()) stack.push_back(child.get());
    visit(*node);
  }
}
}  // namespace

std::shared_ptr<DecisionTreeRenderer> DecisionTreeRenderer::create() {
  std::shared_ptr<DecisionTreeRenderer> renderer(new DecisionTreeRenderer());
  renderer->initialize();
  return renderer;
}

void DecisionTreeRenderer::initialize() {
  TreeDiagramRenderer::initialize();
  treeArrangement_ =
      std::make_shared<DecisionTreeArrangement>(std::static_pointer_cast<DecisionTreeRenderer>(shared_from_this()));
  arrangement_ = treeArrangement_;
  getItemManager()->setItemRenderer(NodeLinkDiagramItemType::NODE, DecisionTreeNodeRenderer::create());
  getItemManager()->setItemRenderer(NodeLinkDiagramItemType::LINK, DecisionTreeLinkRenderer::create());
}

void DecisionTreeRenderer::setRendererModel(std::shared_ptr<RendererModel> model) {
  if (const auto old = getDecisionTree()) old->removeEventListener(vorn::EventDispatcher::ALL, this);
  decisionTree_ = std::dynamic_pointer_cast<DecisionTree>(model);
  TreeDiagramRenderer::setRendererModel(std::move(model));
  // The data commit that a new model brings keeps the items, and with them the layout of
  // the old model's window, link type and styles: the new one lays them out anew.
  invalidateArrangement();
  if (const auto& tree = getDecisionTree()) {
    tree->addEventListener(vorn::EventDispatcher::ALL,
                           vorn::EventCallback<DecisionTreeRenderer>::create(
                               std::static_pointer_cast<DecisionTreeRenderer>(shared_from_this()),
                               &DecisionTreeRenderer::onModelPropertyChange));
  }
}

namespace {

/// Whether the property is one of the styles that the diagram is drawn with: the attribute
/// objects but the colour model (inside them or a new one in their place), the
/// transparency and the rendering mode.
bool isDrawnStyle(const DecisionTree& tree, const void* property) {
  for (const void* drawn : std::initializer_list<const void*>{
           &tree.nodeFillAttrs, &tree.linkAttrs, &tree.linkFillAttrs, &tree.nodeOutlineAttrs, &tree.nodeTitleAttrs,
           &tree.nodeInputLabelAttrs, &tree.nodeOutputLabelAttrs, &tree.nodeDetailsAttrs, &tree.overviewNodeLabelAttrs,
           &tree.transparency, &tree.renderingMode})
    if (property == drawn) return true;
  return false;
}

}  // namespace

void DecisionTreeRenderer::onModelPropertyChange(std::shared_ptr<vorn::PortableEvent> event) {
  const auto tree = getDecisionTree();
  if (!tree || !event) return;
  const auto* source = event->getOriginalSource();
  if (source == &tree->displayDepth || source == &tree->displayRoot) {
    // A new window shows items that have no display object yet and moves those that
    // stay, so the display is built anew rather than restyled.
    requestDisplayListRebuild();
    invalidateDisplayRoot();
    invalidateTreeDepth();
    invalidateArrangement();
  } else if (source == &tree->linkType) {
    requestDisplayListRebuild();
    invalidateArrangement();
  } else if (isDrawnStyle(*tree, source)) {
    // What the item renderers and the legend draw with: drawn anew, and laid out again,
    // since the links' thickness and the labels' heights take part in the layout.
    discreteLegendEntries_.reset();
    requestDisplayListRebuild();
    invalidateArrangement();
  } else {
    // The colour model, the roles and the settings feed the mappers and the items, which
    // a data commit makes; it keeps the view where it is.
    invalidateDataSource();
  }
}

void DecisionTreeRenderer::commitDataSource() {
  TreeDiagramRenderer::commitDataSource();
  discreteLegendEntries_.reset();
  // The label heights follow the colour roles and the nodes' boxes, which a commit may
  // change without a new layout: the first node drawn builds them again.
  levelLabelHeights_.clear();
  // A commit that changes the width values alone leaves the tree as it was, yet its
  // curved links take other widths and start at other offsets: lay it out again. A
  // commit that changed the tree lays it out anyway, and needs no comparison. Without a
  // data source the commit leaves the tree as the last rows made it, widths and all.
  const auto& tree = getDecisionTree();
  if (tree && isValidDataSource() && !isArrangementInvalid() && tree->linkType.get() == DecisionTreeLinkType::CURVED &&
      !sameWidths(computeCurvedLinkWidths(), curvedLinkWidths_)) {
    invalidateArrangement();
  }
}

int DecisionTreeRenderer::getDisplayDepth() {
  const auto tree = getDecisionTree();
  return tree ? tree->displayDepth.get() : -1;
}

void DecisionTreeRenderer::updateDisplayRoot() {
  const auto tree = getDecisionTree();
  chooseDisplayRoot(
      tree ? std::dynamic_pointer_cast<TreeNodeItem>(getItemManager()->getItemById(tree->displayRoot.get())) : nullptr);
  TreeDiagramRenderer::updateDisplayRoot();
}

std::shared_ptr<ColorModel> DecisionTreeRenderer::getNodeColorModel() {
  const auto tree = getDecisionTree();
  return tree ? tree->nodeColorModel.get() : nullptr;
}

std::vector<std::shared_ptr<Variable>> DecisionTreeRenderer::getVariablesForRoles(
    const std::vector<std::shared_ptr<Role>>& roles) const {
  std::vector<std::shared_ptr<Variable>> variables;
  const auto& source = getDataSource();
  if (!source) return variables;
  for (const auto& role : roles) {
    if (auto variable = source->getVariable(role)) variables.push_back(std::move(variable));
  }
  return variables;
}

void DecisionTreeRenderer::createMappers() {
  TreeDiagramRenderer::createMappers();
  const auto tree = getDecisionTree();
  const auto& source = getDataSource();
  if (!tree || !source) return;
  // The overview groups' mapper is made afresh or dropped, as the width mapper is: one
  // kept from a commit whose nodes the groups coloured would give the discrete legend
  // swatches of colours that no node is drawn in.
  std::shared_ptr<DataStyleMapper> groups;
  if (!source->getVariable(tree->nodeColorResponse.get()) && !source->getVariable(tree->nodeColorGroup.get())) {
    const auto variables = getVariablesForRoles(rolesOf(tree->overviewNodeColorGroup));
    if (!variables.empty()) groups = DataStyleMapper::create(variables);
  }
  setStyleMapperForRole(Names::OVERVIEW_NODE_COLOR_GROUP, std::move(groups));
  // Each commit makes the width mapper afresh or drops it, so that one of a column that is
  // gone does not outlive it and thicken the links by no number.
  std::shared_ptr<PositionMapper> widths;
  if (const auto width = source->getVariable(tree->linkWidthResponse.get())) {
    widths = std::make_shared<PositionMapper>();
    widths->setDataRange(DataRange::of(*width));
    widths->setScreenMinMax(THINNEST_LINK, THICKEST_LINK);
  }
  setPositionMapperForRole(Names::LINK_WIDTH_RESPONSE, std::move(widths));
}

float DecisionTreeRenderer::getLinkThickness(const std::shared_ptr<LinkItem>& link) {
  const auto& tree = getDecisionTree();
  if (!tree) return 1.0f;
  const auto& attributes = tree->linkAttrs.get();
  const float thickness = attributes ? static_cast<float>(attributes->thickness.get()) : 1.0f;
  if (!link || (attributes && attributes->thickness.hasOverride())) return thickness;
  // By address: each link of a full display update asks, and a count on its node would
  // cost more than the answer.
  const NodeItem* target = link->toNodeAddress();
  if (tree->linkType.get() != DecisionTreeLinkType::CURVED) {
    const auto mapper = getPositionMapperForRole(Names::LINK_WIDTH_RESPONSE);
    if (!mapper || target == nullptr) return thickness;
    // A node without a width value has no place in the range: its link is as thick as
    // the line attributes say, as a curved link of no share is, and draws and weighs a
    // number.
    const auto mapped =
        static_cast<float>(mapper->mapContinuous(target->getNumericValue(tree->linkWidthResponse.get())));
    return std::isfinite(mapped) ? mapped : thickness;
  }
  if (target == nullptr || !target->isTreeNode()) return thickness;
  const float* found = curvedLinkWidths_.find(static_cast<const TreeNodeItem&>(*target));
  return found != nullptr && std::isfinite(*found) ? *found : thickness;
}

DecisionTreeRenderer::CurvedWidths DecisionTreeRenderer::computeCurvedLinkWidths() const {
  CurvedWidths widths;
  const auto& root = getTreeRoot();
  const auto tree = getDecisionTree();
  if (!root || !tree) return widths;
  // An unbound response counts as 0 for every child.
  const auto& source = getDataSource();
  if (source) widths.reserve(source->getObservationCount());
  widths.set(*root, ROOT_LINK_WIDTH);
  const std::shared_ptr<Role> widthRole =
      source && source->getVariable(tree->linkWidthResponse.get()) ? tree->linkWidthResponse.get() : nullptr;
  // The column is looked up once for the children of this data source, which are all
  // of them after a commit; a child of another source asks its own.
  const auto widthColumn = widthRole ? source->getVariable(widthRole) : nullptr;
  const auto valueOf = [&](const TreeNodeItem& child) {
    if (!widthRole) return 0.0;
    if (child.getDataSource() != source || child.getObservationIndex() < 0) return child.getNumericValue(widthRole);
    return widthColumn->getNumericValue(static_cast<std::size_t>(child.getObservationIndex()));
  };
  std::vector<std::pair<TreeNodeItem*, int>> stack{{root.get(), getTreeDepth()}};
  std::vector<double> values;
  while (!stack.empty()) {
    const auto [node, rowsLeft] = stack.back();
    stack.pop_back();
    const auto& children = node->getChildren();
    if (rowsLeft < 1 || children.empty()) continue;
    values.clear();
    double total = 0.0;
    for (const auto& child : children) {
      values.push_back(valueOf(*child));
      total += values.back();
    }
    const double width = *widths.find(*node);
    for (std::size_t i = 0; i < children.size(); ++i) {
      // A zero total gives no number, which the thickness rule replaces.
      widths.set(*children[i], static_cast<float>(values[i] * width / total));
      stack.emplace_back(children[i].get(), rowsLeft - 1);
    }
  }
  return widths;
}

void DecisionTreeRenderer::updateArrangement() {
  const auto tree = getDecisionTree();
  if (!tree) return;
  auto& arrangement = *treeArrangement_;
  arrangement.curvedLinks = tree->linkType.get() == DecisionTreeLinkType::CURVED;
  overviewPositions_.reset();
  // The widths come first, so that the whole-tree layout below spreads the curved links
  // on their parents by the widths it draws them with, as a layout of that tree alone
  // would, rather than by those of the last update. Only curved links are drawn with
  // them; the other kinds keep no table of them.
  if (arrangement.curvedLinks) {
    curvedLinkWidths_ = computeCurvedLinkWidths();
  } else {
    curvedLinkWidths_ = {};
  }
  if (!overviewRenderer_.expired() && isPartialDisplay()) {
    // The overview shows the whole of the tree that the window lies in: the tree root's,
    // or the other tree of a forest that holds the display root. Only the nodes of that
    // tree have a place in it; those of the other trees stand wherever an earlier layout
    // left them, or nowhere, and the overview leaves them out.
    const auto& displayRoot = getDisplayRoot();
    const std::shared_ptr<TreeNodeItem> top = displayRoot ? displayRoot->getRoot() : getTreeRoot();
    arrangement.root = top;
    arrangement.depthLimit = -1;
    TreeDiagramRenderer::updateArrangement();
    overviewPositions_ = std::make_shared<Positions>();
    forEachNodeUnder({top.get()}, [&](TreeNodeItem& node) { (*overviewPositions_)[&node] = node.getPosition(); });
  }
  arrangement.root = getDisplayRoot();
  arrangement.depthLimit = getDisplayDepth();
  TreeDiagramRenderer::updateArrangement();
  levelLabelHeights_.clear();
  // The overview places the nodes where this layout put them, also when the view's own
  // places stayed.
  if (const auto overview = overviewRenderer_.lock()) overview->invalidateDisplayList();
}

void DecisionTreeRenderer::buildLevelLabelHeights() {
  const int depth = getTreeDepth();
  levelLabelHeights_.clear();
  if (depth < 0) return;
  const auto rows = static_cast<std::size_t>(depth) + 1;
  levelLabelHeights_.assign(rows, std::numeric_limits<float>::max());
  if (depth == 0) {
    levelLabelHeights_[0] = NODE_EXTENT;
    return;
  }
  const auto& gaps = treeArrangement_->getLevelGaps();
  const auto tree = getDecisionTree();
  const auto& source = getDataSource();
  const bool colourRole =
      tree && source &&
      (source->getVariable(tree->nodeColorResponse.get()) || source->getVariable(tree->nodeColorGroup.get()) ||
       !rolesOf(tree->overviewNodeColorGroup).empty());
  const bool barOnBranches = tree && tree->colorBranchNodes.get() && colourRole;
  // The rows are those of the trees that the depths were counted in: the tree's own and,
  // for a display root in another tree of a forest, that one. The nodes of any other tree
  // keep whatever depth they last had, also one that stood in these rows before its
  // parent went, and size none of them. Each node gives a candidate for its row alone,
  // so the order of the walk does not matter.
  const auto& treeRoot = getTreeRoot();
  TreeNodeItem* otherTop = nullptr;
  if (const auto& displayRoot = getDisplayRoot()) {
    const auto displayTop = displayRoot->getRoot();
    if (displayTop != treeRoot) otherTop = displayTop.get();
  }
  forEachNodeUnder({treeRoot.get(), otherTop}, [&](TreeNodeItem& node) {
    const int d = node.getDepth();
    // A row past the gaps or the depth gets no height; the other rows still do.
    if (d < 0 || static_cast<std::size_t>(d) >= gaps.size() || static_cast<std::size_t>(d) >= rows) return;
    const auto at = static_cast<std::size_t>(d);
    float candidate;
    if (node.getChildren().empty() || barOnBranches) {
      candidate = gaps[at] * BAR_LABEL_SHARE;
    } else {
      const float gap = d == 0 ? gaps[0] : d == depth ? gaps[at - 1] : std::min(gaps[at - 1], gaps[at]);
      candidate = node.getBounds().height + gap;
    }
    levelLabelHeights_[at] = std::min(levelLabelHeights_[at], candidate);
  });
  float smallest = levelLabelHeights_[0];
  for (std::size_t d = 1; d + 1 < rows; ++d) {
    smallest = std::min(smallest, levelLabelHeights_[d]);
    levelLabelHeights_[d] = smallest;
  }
  levelLabelHeights_[rows - 1] = smallest;
}

std::array<float, 2> DecisionTreeRenderer::getLabelBox(const std::shared_ptr<TreeNodeItem>& node) {
  if (!node) return {0, 0};
  if (levelLabelHeights_.empty()) buildLevelLabelHeights();
  const int depth = node->getDepth();
  const float height = depth >= 0 && static_cast<std::size_t>(depth) < levelLabelHeights_.size()
                           ? levelLabelHeights_[static_cast<std::size_t>(depth)]
                           : 0.0f;
  const Rect b = node->getBounds();
  const float cx = b.x + b.width * 0.5f;
  const float w = node->getWidth();
  const Rect all = getItemManager()->getItemBounds(false);
  float lo = all.x, hi = all.x + all.width;
  if (const auto left = treeArrangement_->getLeftNeighbour(node)) {
    const Rect n = left->getBounds();
    lo = std::max(lo, (n.x + n.width + b.x) * 0.5f);
  }
  if (const auto right = treeArrangement_->getRightNeighbour(node)) {
    const Rect n = right->getBounds();
    hi = std::min(hi, (b.x + b.width + n.x) * 0.5f);
  }
  const auto& root = getDisplayRoot();
  const int rows = depth + 1 - (root ? root->getDepth() : 0);
  if (rows < getDisplayDepth()) {
    const auto& children = node->getChildren();
    if (children.size() < 2) {
      lo = std::max(lo, cx - w), hi = std::min(hi, cx + w);
    } else {
      const Rect first = children.front()->getBounds(), last = children.back()->getBounds();
      lo = std::max({lo, first.x, cx - WIDE_LABEL_REACH * w});
      hi = std::min({hi, last.x + last.width, cx + WIDE_LABEL_REACH * w});
    }
  }
  return {2.0f * std::min(hi - cx, cx - lo), height};
}

std::optional<std::array<int, 4>> DecisionTreeRenderer::getContentMargins() {
  const auto tree = getDecisionTree();
  if (!tree) return std::nullopt;
  const auto textHeight = [](const std::shared_ptr<TextAttributes>& attributes) {
    plavex::CVText sample("Wg");
    applyTextAttributes(attributes, sample);
    return static_cast<int>(std::ceil(sample.fontSize * LINE_HEIGHT_PER_POINT));
  };
  return std::array<int, 4>{0, textHeight(tree->nodeInputLabelAttrs.get()), 0,
                            textHeight(tree->nodeOutputLabelAttrs.get())};
}

void DecisionTreeRenderer::updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) {
  TreeDiagramRenderer::updateDisplayList(editor);
  const auto& manager = getItemManager();
  const auto& items = manager->getItemCollection()->getItems();
  manager->renumberDisplayIds(*editor, editor->generateUniqueDisplayNodeId(static_cast<std::int32_t>(items.size())));
  const auto tree = getDecisionTree();
  if (!tree) return;
  const float threshold = tree->nodeDetailThreshold.get();
  editor->setDetailThreshold(std::isnan(threshold) ? DEFAULT_DETAIL_THRESHOLD : threshold / NODE_EXTENT);
  editor->setOverviewLabelDelimiter(std::string(vorn::textView(tree->overviewNodeLabelDelimiter.get())));
  updateSelectionDisplay(*editor);
}

void DecisionTreeRenderer::updateSelectionDisplay() {
  if (const auto& editor = getDisplayListEditor()) updateSelectionDisplay(*editor);
}

std::vector<std::shared_ptr<KROGestureHandler>> DecisionTreeRenderer::installKROGestureHandlers() {
  return {NLDViewportController::create(getRendererModel())};
}

void DecisionTreeRenderer::updateSelectionDisplay(plavex::DisplayListEditor& editor) {
  constexpr int SELECTION_GROUP = 0;
  const auto& source = getDataSource();
  const std::vector<std::size_t> selected = source ? source->getSelectedIndices() : std::vector<std::size_t>{};
  if (selected.empty()) {
    editor.clearSelection(SELECTION_GROUP);
    return;
  }
  // Each selected row's drawn item, looked up by row: the highlight costs the rows it
  // lights and the links above them, not a walk of every item at each display update.
  PathHighlight highlight([this](const std::shared_ptr<LinkItem>& link) { return getLinkThickness(link); });
  for (const std::size_t row : selected) {
    if (auto* item = getItemManager()->getDrawnItemOfRow(row)) highlight.select(*item);
  }
  std::vector<std::int32_t> ids;
  std::vector<float> weights;
  highlight.finish(ids, weights);
  // A selection of rows none of whose items is drawn lights nothing; the ids of an
  // earlier highlight may name other objects by now.
  if (ids.empty()) {
    editor.clearSelection(SELECTION_GROUP);
  } else {
    editor.select(SELECTION_GROUP, ids, &weights, true);
  }
}

std::shared_ptr<ContinuousLegendInfo> DecisionTreeRenderer::getContinuousLegendInfo() {
  const auto& source = getDataSource();
  const auto tree = getDecisionTree();
  if (!source || !tree) return nullptr;
  const auto variable = source->getVariable(tree->nodeColorResponse.get());
  const auto mapper = getColorMapperForRole(Names::NODE_COLOR_RESPONSE);
  if (!variable || !mapper) return nullptr;
  auto info = ContinuousLegendInfo::create();
  info->dataSource = source;
  info->role = variable->getRole();
  info->colorMapper = mapper;
  info->formatName = variable->getFormatName();
  info->transparency = tree->transparency.get();
  if (const auto& fill = tree->nodeFillAttrs.get(); fill && fill->transparency.hasOverride()) {
    info->transparency = fill->transparency.get();
  }
  return info;
}

std::shared_ptr<DiscreteLegendEntrySource::Entries> DecisionTreeRenderer::getDiscreteLegendEntries() {
  if (!discreteLegendEntries_) buildDiscreteLegendEntries();
  return discreteLegendEntries_;
}

void DecisionTreeRenderer::buildDiscreteLegendEntries() {
  discreteLegendEntries_.reset();
  const auto tree = getDecisionTree();
  const auto& source = getDataSource();
  if (!tree || !source || source->getObservationCount() == 0) return;
  auto mapper = getStyleMapperForRole(Names::NODE_COLOR_GROUP);
  if (!mapper) mapper = getStyleMapperForRole(Names::OVERVIEW_NODE_COLOR_GROUP);
  std::shared_ptr<Role> role;
  const auto groups = rolesOf(tree->overviewNodeColorGroup);
  if (source->getVariable(tree->nodeColorResponse.get())) {
    role = nullptr;
  } else if (source->getVariable(tree->nodeColorGroup.get())) {
    role = tree->nodeColorGroup.get();
  } else if (groups.size() == 1) {
    role = groups.front();
  }
  if (!mapper) return;
  discreteLegendEntries_ = std::make_shared<Entries>();
  for (const auto& value : mapper->getDataRange()) {
    auto entry = DiscreteLegendEntry::create(SWATCH_ENTRY);
    entry->dataSource = source;
    entry->role = role;
    entry->stringValue = value;
    entry->dataVisualization = tree;
    entry->label = value;
    auto bundle = vorn::AttributeBundle::create();
    bundle->setUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, mapper->map(value).value_or(0));
    const auto& fill = tree->nodeFillAttrs.get();
    bundle->setFloatAttribute(vorn::AttributeNames::TRANSPARENCY, fill ? fill->transparency.get() : 0.0f);
    bundle->setUnsignedAttribute(vorn::AttributeNames::RENDERING_MODE, tree->renderingMode.get());
    entry->styleAttributes = std::move(bundle);
    discreteLegendEntries_->push_back(std::move(entry));
  }
}

}  // namespace kro
