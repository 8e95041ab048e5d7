#include "linvora/render/DecisionTreeItemRenderers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kro/render/Mappers.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/render/DecisionTreeRenderer.h"
#include "vorn/text/StringUtilities.h"

namespace kro {

namespace Names = NodeLinkDiagramRoleNames;

std::uint32_t NodeLinkDiagramItemRenderer::blendColor(std::uint32_t current, std::uint32_t override, float factor) {
  return interpolateColor(factor, grayScale(current), override);
}

namespace {

enum Label { TITLE = 0, DETAILS = 1, INPUT = 2, OUTPUT = 3, OVERVIEW = 4 };

bool isBound(const NodeLinkDiagramItem& item, const std::shared_ptr<Role>& role) {
  return role && item.getDataSource() && item.getDataSource()->getVariable(role);
}

template <class Item>
ItemParts<Item, DecisionTree, DecisionTreeRenderer> partsOf(const std::shared_ptr<NodeLinkDiagramItem>& item) {
  return itemPartsOf<Item, DecisionTree, DecisionTreeRenderer>(item);
}

void setLabel(plavex::CVNLDNode& node, Label index, std::string_view text,
              const std::shared_ptr<TextAttributes>& attributes, bool everyLine) {
  // Set in place from the column's text, with no copy of it on the way.
  node.SetModifiedFlag(true);
  node.labels.set(index, text);
  const int lines = everyLine ? node.GetNumLinesForLabel(index) : 1;
  for (int line = 0; line < lines; ++line) {
    if (auto* object = node.GetLabelTextObject(index, line)) applyTextAttributes(attributes, *object);
  }
}

void setTextBox(plavex::CVText* text, float width, float height) {
  if (text == nullptr || (text->boxWidth == width && text->boxHeight == height)) return;
  text->SetModifiedFlag(true);
  text->boxWidth = width, text->boxHeight = height;
}

}  // namespace

namespace {

using NodeParts = ItemParts<TreeNodeItem, DecisionTree, DecisionTreeRenderer>;

// The box at the node's bounds in the model's fill and outline; links from the parent
// arrive at its top edge and links to the children leave from the bottom one, since
// diagram space has y up.
plavex::CVNLDNode* newBox(const NodeParts& parts, plavex::DisplayListEditor& editor, const Rect& b) {
  const auto& tree = parts.model;
  editor.setFillAttributes(fillStyleOf(tree->nodeFillAttrs.get()));
  editor.setLineAttributes(lineStyleOf(tree->nodeOutlineAttrs.get()));
  plavex::CVNLDNode* shape = editor.newNode(b.x, b.y, b.width, b.height, 0, 0);
  shape->SetRenderingAttribute(static_cast<int>(tree->renderingMode.get()));
  shape->SetInLinkConnectionPoint(b.width * 0.5f, b.height);
  shape->SetOutLinkConnectionPoint(b.width * 0.5f, 0.0f);
  return shape;
}

// The fill of the colour response, else of the colour group; answers whether the colour
// response is bound.
bool fillByColour(const NodeParts& parts, plavex::CVNLDNode& shape) {
  const auto& [node, tree, renderer] = parts;
  const auto colorRole = tree->nodeColorResponse.get();
  const auto groupRole = tree->nodeColorGroup.get();
  if (isBound(*node, colorRole)) {
    // A value of no number maps to no colour (0): the node keeps the fill colour.
    if (const auto mapper = renderer->getColorMapperForRole(Names::NODE_COLOR_RESPONSE)) {
      if (const auto color = mapper->mapFloat(node->getNumericValue(colorRole)); color != 0) shape.fillColor = color;
    }
    return true;
  }
  if (isBound(*node, groupRole)) {
    if (const auto mapper = renderer->getStyleMapperForRole(Names::NODE_COLOR_GROUP)) {
      if (const auto color = mapper->map(vorn::textView(node->getStringValue(groupRole)))) shape.fillColor = *color;
    }
  }
  return false;
}

// A role's text at the item's row, read in place; none when the role is not bound. The
// view stays valid while `column` holds the role's column.
std::optional<std::string_view> columnValueOf(const NodeLinkDiagramItem& item, const std::shared_ptr<Role>& role,
                                              std::shared_ptr<Variable>& column) {
  const auto& source = item.getDataSource();
  if (!role || !source || item.getObservationIndex() < 0) return std::nullopt;
  column = source->getVariable(role);
  if (!column) return std::nullopt;
  return column->getStringValue(static_cast<std::size_t>(item.getObservationIndex()));
}

// The texts of a node's labels, read before any is set, so that the node makes room for
// all of their lines at once. Label texts are read from their columns in place; only the
// details and a joined overview label are put together.
// The overview may point into `joinedOverview`, so the texts stay where they are made.
struct LabelTexts {
  LabelTexts() = default;
  LabelTexts(const LabelTexts&) = delete;
  LabelTexts& operator=(const LabelTexts&) = delete;

  std::shared_ptr<Variable> columns[3];
  std::optional<std::string_view> title, input, output, overview;
  std::string details, joinedOverview;
  // How many lines the labels take, and how many characters beside their newlines.
  std::pair<std::size_t, std::size_t> size() const {
    std::size_t lines = 0, chars = 0;
    const auto add = [&](std::string_view text) {
      const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      lines += breaks + 1;
      chars += text.size() - breaks;
    };
    if (!details.empty()) add(details);
    for (const auto* text : {&title, &input, &output, &overview}) {
      if (*text) add(**text);
    }
    return {lines, chars};
  }
};

// One details line per details role that has a column: its name, a colon and the value.
std::string detailsOf(const NodeParts& parts) {
  const auto& [node, tree, renderer] = parts;
  std::string details;
  std::shared_ptr<Variable> column;
  for (const auto& role : rolesOf(tree->nodeDetails)) {
    const auto value = columnValueOf(*node, role, column);
    if (!value) continue;
    if (!details.empty()) details += '\n';
    details += vorn::textView(column->getName());
    details += ':';
    details += *value;
  }
  return details;
}

// The overview label: the overview label roles' values that are not blank, joined by the
// model's delimiter, or else the output label.
void readOverview(const NodeParts& parts, LabelTexts& texts) {
  const auto& [node, tree, renderer] = parts;
  const auto overviewRoles = rolesOf(tree->overviewNodeLabel);
  if (overviewRoles.empty()) {
    texts.overview = texts.output;
    return;
  }
  bool any = false;
  std::shared_ptr<Variable> column;
  for (const auto& role : overviewRoles) {
    const auto value = columnValueOf(*node, role, column);
    if (!value || vorn::StringUtilities::trim(*value).empty()) continue;
    if (any) texts.joinedOverview += vorn::textView(tree->overviewNodeLabelDelimiter.get());
    texts.joinedOverview += *value;
    any = true;
  }
  if (any) texts.overview = texts.joinedOverview;
}

void readLabelTexts(const NodeParts& parts, LabelTexts& texts) {
  const auto& [node, tree, renderer] = parts;
  texts.title = columnValueOf(*node, tree->nodeTitle.get(), texts.columns[0]);
  texts.input = columnValueOf(*node, tree->nodeInputLabel.get(), texts.columns[1]);
  texts.output = columnValueOf(*node, tree->nodeOutputLabel.get(), texts.columns[2]);
  texts.details = detailsOf(parts);
  readOverview(parts, texts);
}

// Title, details, input and output labels, the last two in boxes as wide as the label box
// and as high as the node.
void setLabels(const NodeParts& parts, const LabelTexts& texts, plavex::CVNLDNode& shape, float labelWidth,
               float height) {
  const auto& tree = parts.model;
  if (texts.title) setLabel(shape, TITLE, *texts.title, tree->nodeTitleAttrs.get(), false);
  if (texts.input) {
    setLabel(shape, INPUT, *texts.input, tree->nodeInputLabelAttrs.get(), false);
    setTextBox(shape.GetLabelTextObject(INPUT, 0), labelWidth, height);
  }
  if (texts.output) {
    setLabel(shape, OUTPUT, *texts.output, tree->nodeOutputLabelAttrs.get(), false);
    setTextBox(shape.GetLabelTextObject(OUTPUT, 0), labelWidth, height);
  }
  if (!texts.details.empty()) setLabel(shape, DETAILS, texts.details, tree->nodeDetailsAttrs.get(), true);
}

// The class bar, shown on leaves and, with `colorBranchNodes`, on branches that have a
// colour: one band per overview colour group, as wide as its fill ratio. Answers whether
// the content is shown.
bool setClassBar(const NodeParts& parts, plavex::CVNLDNode& shape, bool colorBound) {
  const auto& [node, tree, renderer] = parts;
  const auto groups = rolesOf(tree->overviewNodeColorGroup);
  const std::size_t count = colorBound ? 0 : groups.size();
  const bool shown = node->getChildren().empty() || (tree->colorBranchNodes.get() && (colorBound || count > 0));
  shape.contentShown = shown;
  if (!shown || count == 0) return shown;
  const auto mapper = renderer->getStyleMapperForRole(Names::OVERVIEW_NODE_COLOR_GROUP);
  if (!mapper) return shown;
  const auto ratios = rolesOf(tree->overviewNodeFillRatio);
  for (std::size_t i = 0; i < count; ++i) {
    const auto color = mapper->map(vorn::textView(node->getStringValue(groups[i])));
    if (!color) continue;
    float ratio = 1.0f;
    if (i < ratios.size()) {
      const auto value = static_cast<float>(node->getNumericValue(ratios[i]));
      ratio = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
    }
    shape.AddNodeContentColor(*color, ratio);
  }
  return shown;
}

// The overview label, fitted into the label box.
void setOverviewLabel(const NodeParts& parts, plavex::CVNLDNode& shape, std::optional<std::string_view> overview,
                      bool shown, std::array<float, 2> labelBox) {
  if (!overview) return;
  setLabel(shape, OVERVIEW, *overview, parts.model->overviewNodeLabelAttrs.get(), true);
  shape.label4Flag = shown ? 1 : 0;
  for (int line = 0; line < shape.GetNumLinesForLabel(OVERVIEW); ++line) {
    shape.GetLabelTextObject(OVERVIEW, line)->SetFitConstraint(labelBox[0], labelBox[1]);
  }
}

}  // namespace

plavex::CVGeometry* DecisionTreeNodeRenderer::createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                                    plavex::DisplayListEditor& editor) {
  const auto parts = partsOf<TreeNodeItem>(item);
  if (!parts) return nullptr;
  const Rect b = parts.item->getBounds();
  plavex::CVNLDNode* shape = newBox(parts, editor, b);
  const bool colorBound = fillByColour(parts, *shape);
  const auto labelBox = parts.renderer->getLabelBox(parts.item);
  LabelTexts texts;
  readLabelTexts(parts, texts);
  const auto [lines, chars] = texts.size();
  shape->ReserveLabelLines(lines, chars);
  setLabels(parts, texts, *shape, labelBox[0], b.height);
  const bool shown = setClassBar(parts, *shape, colorBound);
  setOverviewLabel(parts, *shape, texts.overview, shown, labelBox);
  return shape;
}

plavex::CVGeometry* DecisionTreeNodeRenderer::createOverviewDisplayListNode(
    const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor, const Rect* bounds,
    const std::uint32_t* color, float blend) {
  const auto parts = partsOf<TreeNodeItem>(item);
  if (!parts) return nullptr;
  const auto& [node, tree, renderer] = parts;
  editor.setFillAttributes(fillStyleOf(tree->nodeFillAttrs.get()));
  const Rect b = bounds != nullptr ? *bounds : node->getBounds();
  plavex::CVNLDNode* shape = editor.newNode(b.x, b.y, b.width, b.height, 0, 0);
  shape->SetRenderingAttribute(0);
  shape->overviewFlag = false;
  if (color != nullptr) {
    shape->fillColor = blendColor(shape->fillColor, *color, blend);
    return shape;
  }
  if (!node->getChildren().empty() && !tree->colorBranchNodes.get()) return shape;
  if (isBound(*node, tree->nodeColorResponse.get())) {
    if (const auto mapper = renderer->getColorMapperForRole(Names::NODE_COLOR_RESPONSE)) {
      const auto mapped = mapper->mapFloat(node->getNumericValue(tree->nodeColorResponse.get()));
      if (mapped != 0) shape->fillColor = mapped;
    }
    return shape;
  }
  std::shared_ptr<Role> role;
  std::shared_ptr<DataStyleMapper> mapper;
  const auto groups = rolesOf(tree->overviewNodeColorGroup);
  if (isBound(*node, tree->nodeColorGroup.get())) {
    role = tree->nodeColorGroup.get();
    mapper = renderer->getStyleMapperForRole(Names::NODE_COLOR_GROUP);
  } else if (!groups.empty()) {
    role = groups.front();
    mapper = renderer->getStyleMapperForRole(Names::OVERVIEW_NODE_COLOR_GROUP);
  }
  if (role && mapper) {
    if (const auto mapped = mapper->map(vorn::textView(node->getStringValue(role)))) shape->fillColor = *mapped;
  }
  return shape;
}

void DecisionTreeNodeRenderer::applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor&,
                                           plavex::CVGeometry* node) {
  plavex::CVNLDNode* shape = node != nullptr ? node->asNode() : nullptr;
  auto* rect = item && item->isNode() ? static_cast<RectangularItem*>(item.get()) : nullptr;
  if (shape == nullptr || rect == nullptr) return;
  const Rect b = rect->getBounds();
  shape->SetSize(b.x, b.y, b.width, b.height);
}

plavex::CVGeometry* DecisionTreeLinkRenderer::drawLink(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                       plavex::DisplayListEditor& editor, const std::uint32_t* color,
                                                       float blend) {
  const auto parts = partsOf<LinkItem>(item);
  if (!parts) return nullptr;
  const auto& [link, tree, renderer] = parts;
  editor.setFillAttributes(fillStyleOf(tree->linkFillAttrs.get()));
  editor.setLineAttributes(lineStyleOf(tree->linkAttrs.get()));
  plavex::CVNLDLink* line = editor.newLink(nullptr, nullptr, 0, false, 0);
  const float thickness = renderer->getLinkThickness(link);
  switch (tree->linkType.get()) {
    case DecisionTreeLinkType::ORTHOGONAL:
    case DecisionTreeLinkType::DIRECT: {
      const int shape = tree->linkType.get() == DecisionTreeLinkType::ORTHOGONAL ? 1 : 0;
      if (line->shape != shape || line->lineWidth != thickness) line->SetModifiedFlag(true);
      line->shape = shape;
      line->lineWidth = thickness;
      break;
    }
    default:
      line->SetThickSpline(nullptr, nullptr, link->getStartOffset(), 0.0f, thickness);
      if (line->splineFlag) line->SetModifiedFlag(true);
      line->splineFlag = false;
      break;
  }
  if (color != nullptr) line->color = blendColor(line->color, *color, blend);
  return line;
}

}  // namespace kro
