#include "linvora/render/NodeLinkDiagramRenderer.h"

#include <array>
#include <cmath>
#include <string>

#include "kro/roles/RoleMetadata.h"
#include "kro/roles/RoleProperties.h"
#include "linvora/model/ItemEvents.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "linvora/render/ViewportManager.h"
#include "vorn/events/Callbacks.h"

namespace kro {

namespace Names = NodeLinkDiagramRoleNames;

// The standard fit: centred on both axes, scaled to show both, at most 1.0.
constexpr int FIT_CENTRE = 1;
constexpr int FIT_BOTH = 3;
// How many rows ahead of the one it reads a commit fetches the slot of an id.
constexpr std::size_t ID_LOOKAHEAD = 8;

namespace {

/// The id texts of the items one commit makes, a run of them in each block, so that a
/// commit of a million rows makes a block per run rather than a text of its own for each
/// id. Each text holds its block, which goes with the last of its texts; short blocks keep
/// what one surviving id holds on to small. Any thread may let go of a text.
class RowIdTexts {
public:
  vorn::Text make(std::string_view text) {
    if (!block_ || used_ == BLOCK) {
      block_ = std::make_shared<Block>();
      used_ = 0;
    }
    std::string& slot = block_->texts[used_++];
    slot.assign(text);
    return vorn::Text(block_, &slot);
  }

private:
  static constexpr std::size_t BLOCK = 64;
  // A type of this unit's own, so that its shared count's type stays out of the
  // library's exports.
  struct Block {
    std::array<std::string, BLOCK> texts;
  };
  std::shared_ptr<Block> block_;
  std::size_t used_ = 0;
};

/// Runs `step` unless a run of its kind is under way (`running`): a listener inside that
/// run which asks for another only marks it (`again`), and the run goes round once more
/// when its step ends, so that a step never runs inside itself. The flag is cleared
/// however the run ends, so that a run that throws holds no later one back.
template <class Step>
void runOneAtATime(bool& running, bool& again, Step step) {
  if (running) {
    again = true;
    return;
  }
  running = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } guard{running};
  do {
    again = false;
    step();
  } while (again);
}

}  // namespace

NodeLinkDiagramRenderer::NodeLinkDiagramRenderer() : defaultItemType_(NodeLinkDiagramItemType::NODE) {}

void NodeLinkDiagramRenderer::initialize() {
  auto self = std::static_pointer_cast<NodeLinkDiagramRenderer>(shared_from_this());
  itemManager_ = ItemManager::create(self);
  // The factories live in the manager, and so never outlive its arena.
  ItemArena* arena = &itemManager_->getItemArena();
  itemManager_->registerItemFactory(NodeLinkDiagramItemType::NODE, [arena] { return NodeItem::create(*arena); });
  itemManager_->registerItemFactory(NodeLinkDiagramItemType::LINK, [arena] { return LinkItem::create(*arena); });
  viewportManager_ = std::make_shared<ViewportManager>(self);
}

std::shared_ptr<NodeLinkDiagram> NodeLinkDiagramRenderer::getNodeLinkDiagram() const {
  return std::dynamic_pointer_cast<NodeLinkDiagram>(getRendererModel());
}

std::shared_ptr<Role> NodeLinkDiagramRenderer::getRoleForXMLName(const std::string& name) const {
  const auto model = std::dynamic_pointer_cast<DataRendererModel>(getRendererModel());
  if (!model) return nullptr;
  const auto& metadata = model->getRoleMetadata();
  if (!metadata) return nullptr;
  if (const auto* property = metadata->getRolePropertyForXMLName(name)) return RoleProperties::getRole(*property);
  if (const auto* property = metadata->getRoleVectorPropertyForXMLName(name)) {
    const auto roles = RoleProperties::getRoles(*property);
    return roles.empty() ? nullptr : roles.front();
  }
  return nullptr;
}

std::shared_ptr<Role> NodeLinkDiagramRenderer::getIdRoleForItemType(const std::string& type) const {
  if (type == NodeLinkDiagramItemType::NODE) return getRoleForXMLName(Names::NODE_ID);
  if (type == NodeLinkDiagramItemType::LINK) return getRoleForXMLName(Names::LINK_ID);
  return nullptr;
}

std::shared_ptr<Variable> NodeLinkDiagramRenderer::getVariable(const std::string& xmlName) const {
  const auto& source = getDataSource();
  return source ? source->getVariable(getRoleForXMLName(xmlName)) : nullptr;
}

NodeLinkDiagramRenderer::VariableTable NodeLinkDiagramRenderer::getVariablesByXmlName() const {
  VariableTable table;
  const auto model = std::dynamic_pointer_cast<DataRendererModel>(getRendererModel());
  const auto& source = getDataSource();
  if (!model || !source || !model->getRoleMetadata()) return table;
  const auto& metadata = *model->getRoleMetadata();
  for (const vorn::AbstractProperty* property : metadata.getRoleProperties()) {
    if (!RoleProperties::isSingleRoleProperty(*property)) continue;
    const auto& names = metadata.getXMLNamesForRoleProperty(property);
    if (names.empty() || !names.front()) continue;
    if (auto variable = source->getVariable(RoleProperties::getRole(*property)))
      table.emplace(*names.front(), std::move(variable));
  }
  return table;
}

NodeLinkDiagramRenderer::ItemPtr NodeLinkDiagramRenderer::getOrCreateItem(const std::string& type,
                                                                          const std::shared_ptr<DataSource>& source,
                                                                          int row, vorn::Text id) {
  auto item = itemManager_->createItem(type);
  if (!item) return nullptr;
  const auto model = itemModel();
  // A commit makes its items with one renderer, model and source: all take one context.
  // Only a fresh item takes or leaves the context: one a factory hands out with parts of
  // its own keeps them.
  const bool fresh = !item->hasContext();
  auto context = fresh ? newItemContext_.lock() : nullptr;
  if (context && context->model == model && context->dataSource == source) {
    item->setContext(std::move(context));
  } else {
    item->setRenderer(std::static_pointer_cast<NodeLinkDiagramRenderer>(shared_from_this()));
    item->setModel(model);
    item->setDataSource(source);
    if (fresh) newItemContext_ = item->getContext();
  }
  item->setObservationIndex(row);
  item->setId(std::move(id));
  return item;
}

std::shared_ptr<NodeLinkDiagram> NodeLinkDiagramRenderer::itemModel() {
  // Compared by owner, so that a new model at the address of a dead one is cast anew.
  const auto& model = getRendererModel();
  if (itemModelSource_.owner_before(model) || model.owner_before(itemModelSource_)) {
    itemModelSource_ = model;
    itemModel_ = std::dynamic_pointer_cast<NodeLinkDiagram>(model);
  }
  return itemModel_.lock();
}

NodeLinkDiagramRenderer::ItemPtr NodeLinkDiagramRenderer::createItemWithFreshId(const std::string& type) {
  auto item = getOrCreateItem(type, nullptr, -1, nullptr);
  if (item) item->giveFreshIdWhenAsked();
  return item;
}

std::shared_ptr<LinkItem> NodeLinkDiagramRenderer::createLinkBetween(const std::shared_ptr<NodeItem>& from,
                                                                     const std::shared_ptr<NodeItem>& to) {
  if (!from || !to) return nullptr;
  auto item = createItemWithFreshId(NodeLinkDiagramItemType::LINK);
  if (!item || !item->isLink()) return nullptr;
  auto link = std::static_pointer_cast<LinkItem>(std::move(item));
  link->setFromPort(from->getOutputPort());
  link->setToPort(to->getInputPort());
  return link;
}

std::shared_ptr<LinkItem> NodeLinkDiagramRenderer::findLinkBetween(const std::shared_ptr<NodeItem>& a,
                                                                   const std::shared_ptr<NodeItem>& b) {
  if (!a || !b) return nullptr;
  return findLinkBetween(*a, *b);
}

std::shared_ptr<LinkItem> NodeLinkDiagramRenderer::findLinkBetween(const NodeItem& a, const NodeItem& b) {
  const auto& out = a.getOutputPort();
  const auto& in = b.getInputPort();
  if (!out || !in) return nullptr;
  if (out->getLinks().size() < in->getLinks().size()) {
    for (const auto& link : out->getLinks()) {
      if (link->getToPort() == in) return link;
    }
    return nullptr;
  }
  for (const auto& link : in->getLinks()) {
    if (link->getFromPort() == out) return link;
  }
  return nullptr;
}

void NodeLinkDiagramRenderer::addToTopLevel(const ItemPtr& item) {
  moveItemToCollection(item, itemManager_->getItemCollection());
}

void NodeLinkDiagramRenderer::moveItemToCollection(const ItemPtr& item,
                                                   const std::shared_ptr<ItemCollection>& collection) {
  // An item already there, as every item of a commit but the new ones is, costs no count.
  if (item->isInCollection(collection)) return;
  const auto old = item->getCollection();
  if (old == collection) return;
  if (old) {
    old->removeItem(item);
    itemManager_->detachItemFromCollection(item, old);
  }
  if (collection) {
    collection->addItem(item);
    itemManager_->attachItemToCollection(item, collection);
  }
  item->setCollection(collection);
}

namespace {

template <class Map, class Mapper>
void setMapper(Map& map, const std::string& role, Mapper mapper) {
  if (mapper) {
    map[role] = std::move(mapper);
  } else {
    map.erase(role);
  }
}

template <class Map>
typename Map::mapped_type getMapper(const Map& map, const std::string& role) {
  const auto found = map.find(role);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

void NodeLinkDiagramRenderer::setColorMapperForRole(const std::string& role, std::shared_ptr<ColorMapper> mapper) {
  setMapper(colorMappers_, role, std::move(mapper));
}
std::shared_ptr<ColorMapper> NodeLinkDiagramRenderer::getColorMapperForRole(const std::string& role) const {
  return getMapper(colorMappers_, role);
}
void NodeLinkDiagramRenderer::setStyleMapperForRole(const std::string& role, std::shared_ptr<DataStyleMapper> mapper) {
  setMapper(styleMappers_, role, std::move(mapper));
}
std::shared_ptr<DataStyleMapper> NodeLinkDiagramRenderer::getStyleMapperForRole(const std::string& role) const {
  return getMapper(styleMappers_, role);
}
void NodeLinkDiagramRenderer::setPositionMapperForRole(const std::string& role,
                                                       std::shared_ptr<PositionMapper> mapper) {
  setMapper(positionMappers_, role, std::move(mapper));
}
std::shared_ptr<PositionMapper> NodeLinkDiagramRenderer::getPositionMapperForRole(const std::string& role) const {
  return getMapper(positionMappers_, role);
}

void NodeLinkDiagramRenderer::invalidateArrangement() {
  if (arrangementDirty_) return;
  arrangementDirty_ = true;
  invalidateProperties();
}

void NodeLinkDiagramRenderer::updateArrangementIfDirty(bool force) {
  if (!arrangementDirty_ && !force) return;
  // A listener of the moves may commit again: the layout of that commit waits for this
  // one, whose passes hold the nodes and buffers of the run, and this one then runs
  // again over what that commit left.
  const bool outermost = !arranging_;
  runOneAtATime(arranging_, arrangeAgain_, [this] { updateArrangement(); });
  if (outermost) arrangementDirty_ = false;
}

void NodeLinkDiagramRenderer::requestDisplayListRebuild() {
  displayListRebuildPending_ = true;
  invalidateDisplayList();
}

void NodeLinkDiagramRenderer::itemMoved(const ItemPtr& item) {
  itemManager_->markItemForRestyle(item);
  invalidateDisplayList();
}

void NodeLinkDiagramRenderer::writeNodePosition(const std::shared_ptr<RectangularItem>& node,
                                                const std::shared_ptr<Role>& x, const std::shared_ptr<Role>& y) {
  if (!node || !x || !y) return;
  const auto position = node->getPosition();
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
  node->setNumericValue(x, static_cast<double>(position.x));
  node->setNumericValue(y, static_cast<double>(position.y));
}

void NodeLinkDiagramRenderer::listenToItemMoves(const ItemPtr& item) {
  // Only rectangular items move; the hook costs them one handle, where a listener
  // would cost each a table of its own.
  if (item->isNode()) static_cast<RectangularItem&>(*item).hearMovesThrough(itemManager_->getMoveHook());
}

void NodeLinkDiagramRenderer::stopListeningToItemMoves(const ItemPtr& item) {
  if (!item->isNode()) return;
  auto& node = static_cast<RectangularItem&>(*item);
  if (node.getMoveHook() == itemManager_->getMoveHook()) node.hearMovesThrough(nullptr);
}

void NodeLinkDiagramRenderer::updateItemFirstPass(const ItemPtr& item, const VariableTable&) {
  if (!item->isLink()) addToTopLevel(item);
}

void NodeLinkDiagramRenderer::updateItemSecondPass(const ItemPtr& item, const VariableTable&) {
  if (item->isLink()) addToTopLevel(item);
}

std::shared_ptr<NodeLinkDiagramOverviewContentRenderer> NodeLinkDiagramRenderer::createOverviewContentRenderer() {
  auto overview = NodeLinkDiagramOverviewContentRenderer::create(
      std::static_pointer_cast<NodeLinkDiagramRenderer>(shared_from_this()));
  overviewRenderer_ = overview;
  // A view that shows part of the diagram laid out without an overview holds no places
  // for what it hides: the next validation lays it out again, for the overview too.
  if (isPartialDisplay() && !getOverviewPositions()) invalidateArrangement();
  return overview;
}

const std::shared_ptr<NodeLinkDiagramRenderer::Positions>& NodeLinkDiagramRenderer::getOverviewPositions() const {
  static const std::shared_ptr<Positions> none;
  return none;
}

void NodeLinkDiagramRenderer::commitDataSource() {
  // A listener of the moves that a commit makes as it places its items may commit again:
  // that commit waits for this one, whose passes hold the items and the rows of the run,
  // and this one then runs again over the data source of that moment.
  runOneAtATime(committing_, commitAgain_, [this] { commitDataSourceOnce(); });
}

void NodeLinkDiagramRenderer::commitDataSourceOnce() {
  if (!isValidDataSource()) return;
  const bool wasEmpty = dataSourceEmpty_;
  dataSourceEmpty_ = getDataSource()->getObservationCount() == 0;
  // Columns filled row by row without a reserve hold up to as much room again in their
  // row indexes, which would stand beside the items made from them: a commit that starts
  // with no items, and so makes them all, first gives the columns it reads that room back,
  // where the copies cost far less than the commit's peak. A later commit leaves them as
  // they are: a host appending rows would otherwise pay a copy of every index at each
  // commit, and another as its next row grows the index again.
  if (resetItemsOnNextCommit_ || wasEmpty) {
    for (const auto& [name, variable] : getVariablesByXmlName()) variable->releaseSpareRows();
  }
  createMappers();
  if (resetItemsOnNextCommit_) {
    itemManager_->removeAllItems();
    itemManager_->getItemsByObservation().clear();
  }
  const bool changed = updateItems();
  if (resetItemsOnNextCommit_ || wasEmpty) {
    if (dataSourceEmpty_) {
      viewportManager_->setTranslationX(0.0f);
      viewportManager_->setTranslationY(0.0f);
      viewportManager_->setScale(1.0f);
    } else {
      viewportManager_->fit(FIT_CENTRE, FIT_CENTRE, FIT_BOTH);
    }
  }
  if (changed && !dataSourceEmpty_) invalidateArrangement();
  resetItemsOnNextCommit_ = false;
  requestDisplayListRebuild();
}

bool NodeLinkDiagramRenderer::updateItems() {
  const auto& source = getDataSource();
  const std::size_t rows = source->getObservationCount();
  const auto typeVariable = source->getVariable(getRoleForXMLName(Names::TYPE));
  std::unordered_map<std::string, std::shared_ptr<Variable>> idVariables;
  auto& byRow = itemManager_->getItemsByObservation();
  byRow.resize(rows);
  int created = 0;
  // A row whose type changed gives up its old item here; all of them leave together at
  // the end of the rows, before the passes read the items.
  itemManager_->reserveForCommit(rows, rows);
  keptItemsChangedRows_ = false;
  // A kept item takes the model too: one given in the place of another draws with its own
  // styles and roles.
  const auto model = itemModel();
  itemManager_->beginRemovalBatch();
  // Rows mostly come in runs of one type, so the id column is looked up again only
  // where the type changes; a row's id becomes a text only for an item made anew.
  std::string type = defaultItemType_;
  const std::string* runType = nullptr;
  const std::shared_ptr<Variable>* idColumn = nullptr;
  RowIdTexts idTexts;
  for (std::size_t row = 0; row < rows; ++row) {
    if (typeVariable) type.assign(typeVariable->getStringValue(row));
    if (runType == nullptr || *runType != type) {
      auto [slot, fresh] = idVariables.try_emplace(type);
      if (fresh) slot->second = source->getVariable(getIdRoleForItemType(type));
      runType = &slot->first;
      idColumn = &slot->second;
    }
    const auto& idVariable = *idColumn;
    // The id a few rows on is fetched now, from the column of this row's type (rows come
    // in runs of one type), so that its lookup finds its slot in the cache.
    if (idVariable && row + ID_LOOKAHEAD < rows)
      itemManager_->prefetchItemById(idVariable->getStringValue(row + ID_LOOKAHEAD));
    const std::string_view idText = idVariable ? idVariable->getStringValue(row) : std::string_view();
    auto item = itemManager_->getItemById(idText);
    const int index = static_cast<int>(row);
    if (item && item->getItemType() == type) {
      item->setModel(model);
      item->setDataSource(source);
      keptItemsChangedRows_ |= item->getObservationIndex() != index;
      item->setObservationIndex(index);
      itemManager_->addItem(item, true);
    } else {
      const bool retyped = item != nullptr;
      if (retyped) itemManager_->removeItem(item, true);
      item = getOrCreateItem(type, source, index, idVariable ? idTexts.make(idText) : nullptr);
      if (item) {
        itemManager_->addItem(item, true);
        if (!retyped) ++created;
      }
    }
    byRow[row] = std::move(item);
  }
  itemManager_->endRemovalBatch();
  // The links the passes drop leave in one pass too, before the untouched items go.
  itemManager_->beginRemovalBatch();
  itemManager_->updateQueuedItems();
  afterItemPasses();
  itemManager_->endRemovalBatch();
  itemManager_->pruneUntouchedItems(true);
  const int removed = itemManager_->commitPendingRemovals();
  return created > 0 || removed > 0;
}

void NodeLinkDiagramRenderer::updateArrangement() {
  if (!arrangement_ || itemManager_->getItemCollection()->getItemCount() == 0) return;
  arrangement_->reset(itemManager_->getItemCollection());
  arrangement_->arrange(false);
}

std::shared_ptr<ColorMapper> NodeLinkDiagramRenderer::createColorMapper(const Variable& variable,
                                                                        std::shared_ptr<ColorModel> model) {
  auto mapper = ColorMapper::create();
  mapper->setDataRange(DataRange::of(variable));
  mapper->setColorModel(std::move(model), false);
  if (const auto& role = variable.getRole()) {
    mapper->setRangeAttributesMap(std::dynamic_pointer_cast<RangeAttributesMap>(role->getAttributesMap()), 0);
  }
  return mapper;
}

void NodeLinkDiagramRenderer::createMappers() {
  const auto colorVariable = getVariable(Names::NODE_COLOR_RESPONSE);
  const auto groupVariable = getVariable(Names::NODE_COLOR_GROUP);
  std::shared_ptr<ColorMapper> colorMapper;
  std::shared_ptr<DataStyleMapper> styleMapper;
  if (colorVariable) {
    colorMapper = createColorMapper(*colorVariable, getNodeColorModel());
  } else if (groupVariable) {
    styleMapper = DataStyleMapper::create({groupVariable});
  }
  setColorMapperForRole(Names::NODE_COLOR_RESPONSE, std::move(colorMapper));
  setStyleMapperForRole(Names::NODE_COLOR_GROUP, std::move(styleMapper));
  if (const auto linkVariable = getVariable(Names::LINK_COLOR_RESPONSE)) {
    setColorMapperForRole(Names::LINK_COLOR_RESPONSE, createColorMapper(*linkVariable, getLinkColorModel()));
  }
}

void NodeLinkDiagramRenderer::updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) {
  const bool incremental = viewportManager_->hasAnimationNodeIn(*editor) && !displayListRebuildPending_;
  // The overview draws the items, not the view's pan and zoom: what changes them has it
  // drawn anew at its next validation.
  if (!incremental || itemManager_->isRestylePending()) {
    if (const auto overview = overviewRenderer_.lock()) overview->invalidateDisplayList();
  }
  if (incremental) {
    itemManager_->restylePendingItems(*editor);
    viewportManager_->reattachAnimationNode(*editor);
  } else {
    viewportManager_->createAnimationNode(*editor);
    itemManager_->updateDisplayList(*editor);
    editor->finishRebuild();
    showSelectionOfRebuild();
  }
  viewportManager_->margins = getContentMargins();
  viewportManager_->applyPendingChange(getTransition(), getTransitionAnimation());
  displayListRebuildPending_ = false;
}

void NodeLinkDiagramRenderer::onResize() {
  AbstractRenderer::onResize();
  if (viewportManager_) viewportManager_->fit(FIT_CENTRE, FIT_CENTRE, FIT_BOTH);
}

}  // namespace kro
